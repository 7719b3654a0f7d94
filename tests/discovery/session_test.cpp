// Sessions, address lists, default addresses and secret records.
#include <cstring>
#include <string>

#include "fake_veladll.h"

namespace {

using fake::Discovery;
using fake::vela;

// Sixty-four slots are handed out lowest first. A null out-pointer is refused before any slot is
// taken, so the loop below still starts at slot 0.
TEST_F(Discovery, OpenTakesLowestFreeSlotUntilTableIsFull) {
    EXPECT_EQ(zmrDiscoveryOpen(nullptr), zmrERR_PARAMETER);
    for (int i = 0; i < 64; ++i) {
        zmrDiscoveryHandle h = -1;
        ASSERT_EQ(zmrDiscoveryOpen(&h), zmrOK);
        EXPECT_EQ(h, i);
    }
    // Presetting 77 shows that an open refused for a full table leaves the caller's handle exactly
    // as it was given.
    zmrDiscoveryHandle h = 77;
    EXPECT_EQ(zmrDiscoveryOpen(&h), zmrERR_OUT_OF_SPACE);
    EXPECT_EQ(h, 77);
    // Closing slot 5 frees it, and the next open returns 5, the lowest free slot, rather than
    // failing for a full table.
    EXPECT_EQ(zmrDiscoveryClose(5), zmrOK);
    EXPECT_EQ(zmrDiscoveryOpen(&h), zmrOK);
    EXPECT_EQ(h, 5);
}

// The unload drops both sessions along with their address lists. After the next initialize, the
// old handle a (slot 0) is refused by Start.
TEST_F(Discovery, UnloadDropsSessionsAndTheirLists) {
    const zmrDiscoveryHandle a = session();
    session();
    zmrUnloadLibrary();
    zmrInitializeLibrary();
    EXPECT_EQ(zmrDiscoveryStart(a, 0, 0), zmrERR_PARAMETER);
    zmrDiscoveryHandle h = -1;
    EXPECT_EQ(zmrDiscoveryOpen(&h), zmrOK);
    EXPECT_EQ(h, 0);
    // Reopening gives slot 0 again, but the unload dropped its list with the session. A session
    // that has never had a list set cannot start.
    EXPECT_EQ(zmrDiscoveryStart(h, 0, 0), zmrERR_PARAMETER) << "a reopened slot has no list";
}

TEST_F(Discovery, BadHandlesAreRefusedEverywhere) {
    const zmrDiscoveryHandle closed = session();
    ASSERT_EQ(zmrDiscoveryClose(closed), zmrOK);
    zmrAddress a{zmrAddressTypeIPV4, {10, 0, 0, 255}};
    zmrDeviceInfo info{};
    // The five values are refused for different reasons: below the range, one past the last of the
    // 64 slots, a closed slot, and the two int32 extremes.
    for (zmrDiscoveryHandle h : {-1, 64, closed, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(zmrDiscoveryClose(h), zmrERR_PARAMETER);
        EXPECT_EQ(zmrDiscoverySetAddresses(h, &a, 1), zmrERR_PARAMETER);
        EXPECT_EQ(zmrDiscoveryStart(h, 0, 0), zmrERR_PARAMETER);
        EXPECT_EQ(zmrDiscoveryStartEx(h, 0, 0, 0), zmrERR_PARAMETER);
        EXPECT_EQ(zmrDiscoveryGetResults(h, &info), zmrERR_PARAMETER);
    }
    // None of these refusals reaches the device library, so its call log stays empty.
    EXPECT_TRUE(vela().calls.empty());
}

TEST_F(Discovery, AddressListTextEndsInCommaAndDropsPorts) {
    zmrDiscoveryHandle h = -1;
    ASSERT_EQ(zmrDiscoveryOpen(&h), zmrOK);
    const zmrAddress list[] = {{zmrAddressTypeIPV4, {192, 168, 1, 255}},
                               {zmrAddressTypeIPV4_PORT, {10, 0, 0, 255, 0x90, 0x1F}}};
    ASSERT_EQ(zmrDiscoverySetAddresses(h, list, 2), zmrOK);
    ASSERT_EQ(zmrDiscoveryStart(h, 0, 0), zmrOK);
    // Each address is written in dotted form and followed by a comma, so the text ends in a comma.
    // The port-carrying entry contributes only its four octets.
    EXPECT_EQ(vela().broadcast_list, "192.168.1.255,10.0.0.255,");

    // A null pointer with count 0 sets an empty list. Unlike a session with no list at all, this
    // session can start, and the text it hands on is empty.
    ASSERT_EQ(zmrDiscoverySetAddresses(h, nullptr, 0), zmrOK);
    ASSERT_EQ(zmrDiscoveryStart(h, 0, 0), zmrOK) << "an empty list is a list";
    EXPECT_EQ(vela().broadcast_list, "");
}

TEST_F(Discovery, FailedSetAddressesLeavesSessionWithoutList) {
    const zmrAddress bad[] = {{zmrAddressTypeIPV4, {10, 0, 0, 255}}, {zmrAddressTypeMAC, {1, 2, 3, 4, 5, 6}}};
    // Two failing calls: a list holding a MAC entry (count 2), and a null pointer with count 1.
    // Either one leaves the fresh session with no list.
    for (uint32_t count : {2u, 1u}) {
        const zmrDiscoveryHandle h = session();
        const zmrAddress *addresses = count == 2 ? bad : nullptr;
        EXPECT_EQ(zmrDiscoverySetAddresses(h, addresses, count), zmrERR_PARAMETER);
        EXPECT_EQ(zmrDiscoveryStart(h, 0, 0), zmrERR_PARAMETER);
    }
    // Because every Start was refused, the broadcast text was never handed to the device library.
    EXPECT_EQ(vela().count("Broadcast"), 0u);
}

TEST_F(Discovery, DefaultAddressesCheckArgumentsAndWriteCountOnSuccessOnly) {
    zmrAddress out[4]{};
    uint32_t n = 99;
    // The checks are a zero array size, a null array and a null count. Each is refused, and n
    // keeps 99 through all of them, because only a success writes the count.
    EXPECT_EQ(zmrDiscoveryGetDefaultAddresses(out, 0, &n, 3), zmrERR_PARAMETER);
    EXPECT_EQ(zmrDiscoveryGetDefaultAddresses(nullptr, 4, &n, 3), zmrERR_PARAMETER);
    EXPECT_EQ(zmrDiscoveryGetDefaultAddresses(out, 4, nullptr, 3), zmrERR_PARAMETER);
    EXPECT_EQ(n, 99u);
    EXPECT_EQ(zmrDiscoveryGetDefaultAddresses(out, 4, &n, 0), zmrOK);
    EXPECT_EQ(n, 0u);
}

TEST_F(Discovery, DefaultAddressesOfStoredDevices) {
    // Appends a stored record with the next serial and the given address text. Four of the six
    // records below parse.
    auto add = [](const std::string &address) {
        fake::Stored s;
        s.serial = uint32_t(vela().stored.size() + 1);
        s.address = address;
        vela().stored.push_back(fake::stored_record(s));
    };
    add("10.0.0.5");
    add("not an address");
    add(" 172.16.0.1:80");  // leading blank skipped, port ignored
    add("300.1.2.-1");      // low 8 bits of each number
    // Unterminated in its 52 bytes: the key field that follows must not be
    // read as the fourth number.
    add("1.2.3." + std::string(46, ' '));
    vela().stored.back()[1464] = '7';
    add("10.9.8.7");

    zmrAddress out[8];
    // The 0xEE fill shows which bytes the call writes: only each entry's type and its first four
    // octets.
    std::memset(out, 0xEE, sizeof out);
    uint32_t n = 0;
    ASSERT_EQ(zmrDiscoveryGetDefaultAddresses(out, 8, &n, 2), zmrOK);
    ASSERT_EQ(n, 4u);
    // The order follows the stored order, with the text and the unterminated record skipped. 300
    // becomes 300 & 0xFF = 44, and -1 becomes 255.
    const uint8_t want[4][4] = {{10, 0, 0, 5}, {172, 16, 0, 1}, {44, 1, 2, 255}, {10, 9, 8, 7}};
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(out[i].type, zmrAddressTypeIPV4);
        EXPECT_EQ(0, std::memcmp(out[i].address, want[i], 4)) << i;
        EXPECT_EQ(out[i].address[4], 0xEE) << "bytes past the octets are the caller's";
    }

    // A full array ends the reading.
    vela().calls.clear();
    // With room for 2, record 0 gives the first address and record 1 is skipped. Record 2 fills
    // the array, so reading stops after three Get calls and record 3 is never asked for.
    ASSERT_EQ(zmrDiscoveryGetDefaultAddresses(out, 2, &n, 2), zmrOK);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(vela().count("Get"), 3u);
}

// Sixty-four stored records read without filling the array end the collection
// with OUT_OF_SPACE and no count; a caller whose array fills first succeeds.
TEST_F(Discovery, DefaultAddressesStopAtSixtyFourStoredDevices) {
    for (uint32_t i = 0; i < 64; ++i) {
        fake::Stored s;
        s.serial = i;
        s.address = "10.0.1." + std::to_string(i);
        vela().stored.push_back(fake::stored_record(s));
    }
    zmrAddress out[100];
    uint32_t n = 1234;
    // A 100-entry array never fills from 64 records, so reading the sixty-fourth ends the
    // collection with OUT_OF_SPACE, and n keeps 1234.
    EXPECT_EQ(zmrDiscoveryGetDefaultAddresses(out, 100, &n, 2), zmrERR_OUT_OF_SPACE);
    EXPECT_EQ(n, 1234u);
    EXPECT_EQ(out[63].address[3], 63) << "addresses written before the failure stay";

    // With room for exactly 64, the array fills on the last record, and that counts as success.
    ASSERT_EQ(zmrDiscoveryGetDefaultAddresses(out, 64, &n, 2), zmrOK);
    EXPECT_EQ(n, 64u);

    // With 63 records the list ends before the limit, so the call succeeds with a count of 63.
    vela().stored.pop_back();
    ASSERT_EQ(zmrDiscoveryGetDefaultAddresses(out, 100, &n, 2), zmrOK);
    EXPECT_EQ(n, 63u);
}

// The key is the build's setting, parsed digit pair by digit pair.
TEST_F(Discovery, SecretsAreEncipheredWithTheBuildKey) {
    zmrDeviceInfo info{};
    // The password serves only to make the fake record the key it was handed for enciphering.
    ASSERT_EQ(zmrDiscoverySetPassword(&info, "x"), zmrOK);
    const std::string hex = TEST_SCRAMBLE_KEY_HEX;
    ASSERT_EQ(vela().last_key.size(), 8u);
    // Key byte i must equal hex digits 2i and 2i+1 of the build setting, read together as one
    // base-16 number.
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(vela().last_key[i], std::stoul(hex.substr(2 * i, 2), nullptr, 16)) << i;
}

TEST_F(Discovery, SecretRecordLayoutRunningSumAndChecksum) {
    vela().cipher = false;  // leaves the running sum and checksum alone
    zmrDeviceInfo info;
    // The 0x5A fill shows which parts of info the call writes and which it leaves alone.
    std::memset(&info, 0x5A, sizeof info);
    ASSERT_EQ(zmrDiscoverySetPassword(&info, "abc"), zmrOK);
    // For "abc" the record is six bytes: the length 3 followed by five more bytes. Every later
    // byte of the 256-byte record must be zero.
    const uint8_t want[] = {3, 0xDF, 0xBA, 0xD5, 0x37, 0x9A};
    EXPECT_EQ(0, std::memcmp(info.password_record, want, sizeof want));
    for (size_t i = sizeof want; i < sizeof info.password_record; ++i) ASSERT_EQ(info.password_record[i], 0) << i;
    EXPECT_EQ(info.key_record[0], 0x5A) << "the password leaves the key alone";

    // The key record is built the same way, so the same secret gives the same six bytes.
    ASSERT_EQ(zmrDiscoverySetEncryptionKey(&info, "abc"), zmrOK);
    EXPECT_EQ(0, std::memcmp(info.key_record, want, sizeof want));
}

TEST_F(Discovery, SecretLengthLimits) {
    struct Case {
        bool key;
        size_t length;
        zmrStatus want;
    } const cases[] = {
        {false, 0, zmrOK},  {false, 253, zmrOK}, {false, 254, zmrERR_PARAMETER}, {false, 300, zmrERR_PARAMETER},
        {true, 0, zmrOK},   {true, 29, zmrOK},   {true, 30, zmrERR_PARAMETER},   {true, 32, zmrERR_PARAMETER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + " " + std::to_string(c.length));
        zmrDeviceInfo info;
        // The 0xA5 fill and the copy in before let a refused call be checked as changing no byte
        // of info.
        std::memset(&info, 0xA5, sizeof info);
        const zmrDeviceInfo before = info;
        const std::string text(c.length, 'p');
        const zmrStatus st = c.key ? zmrDiscoverySetEncryptionKey(&info, text.c_str())
                                   : zmrDiscoverySetPassword(&info, text.c_str());
        EXPECT_EQ(st, c.want);
        const uint8_t *record = c.key ? info.key_record : info.password_record;
        const size_t size = c.key ? sizeof info.key_record : sizeof info.password_record;
        if (c.want != zmrOK) {
            EXPECT_EQ(0, std::memcmp(&info, &before, sizeof info)) << "a refused secret changes nothing";
        } else if (c.length == 0) {
            for (size_t i = 0; i < size; ++i) ASSERT_EQ(record[i], 0) << "an empty secret clears the record";
        } else {
            // On success, the first byte of the record holds the secret's length.
            EXPECT_EQ(record[0], c.length);
        }
    }
}

TEST_F(Discovery, UnterminatedSecretIsMeasuredWithinItsRecordSize) {
    // Exactly the bytes a key may span, none of them a terminator.
    char key[32];
    std::memset(key, 'k', sizeof key);
    zmrDeviceInfo info{};
    EXPECT_EQ(zmrDiscoverySetEncryptionKey(&info, key), zmrERR_PARAMETER);
    char password[256];
    std::memset(password, 'p', sizeof password);
    EXPECT_EQ(zmrDiscoverySetPassword(&info, password), zmrERR_PARAMETER);
}

TEST_F(Discovery, SecretNullPointersAndCipherFailure) {
    zmrDeviceInfo info{};
    EXPECT_EQ(zmrDiscoverySetPassword(nullptr, "a"), zmrERR_PARAMETER);
    EXPECT_EQ(zmrDiscoverySetPassword(&info, nullptr), zmrERR_PARAMETER);
    EXPECT_EQ(zmrDiscoverySetEncryptionKey(nullptr, "a"), zmrERR_PARAMETER);
    EXPECT_EQ(zmrDiscoverySetEncryptionKey(&info, nullptr), zmrERR_PARAMETER);

    // A record made before the failure. When the cipher call fails with -3, the call answers
    // GENERIC and info stays byte for byte as before.
    ASSERT_EQ(zmrDiscoverySetPassword(&info, "old"), zmrOK);
    const zmrDeviceInfo before = info;
    vela().encrypt_result = -3;
    EXPECT_EQ(zmrDiscoverySetPassword(&info, "new"), zmrERR_GENERIC);
    EXPECT_EQ(0, std::memcmp(&info, &before, sizeof info)) << "no half-made record in the clear";
}

}  // namespace
