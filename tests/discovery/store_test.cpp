// Storing devices: the exclusive access, the record checks and the stored
// record's layout.
#include <cstring>
#include <string>
#include <vector>

#include "fake_veladll.h"

namespace {

using fake::Discovery;
using fake::vela;

// A valid device record without secrets.
zmrDeviceInfo device(uint32_t serial) {
    // A valid device: both EAN halves, the serial, two texts, an IPv4 address whose last octet is
    // the serial, and kind 2. Both secret records stay zero.
    zmrDeviceInfo d{};
    d.ean_hi = 0x20123;
    d.ean_lo = 0x45200012;
    d.serial = serial;
    std::strcpy(d.device_text_1, "unit");
    std::strcpy(d.device_text_2, "bench");
    d.device_address = {zmrAddressTypeIPV4, {10, 1, 2, uint8_t(serial)}};
    d.device_kind = 2;
    return d;
}

// The calls of a store that writes exactly one record: enter the exclusive access with a 60000
// wait, clear the list, set record 0, then leave.
const std::vector<std::string> kOneStored = {"Enter 60000", "Clean", "Set 0 0", "Leave"};

TEST_F(Discovery, StoreWritesOneRecordPerDevice) {
    zmrDeviceInfo d[2] = {device(1), device(2)};
    d[0].device_address.type = zmrAddressTypeMAC;  // not looked at
    d[1].device_kind = 3;
    // Because d was zero-initialised, 255 'T's leave the last byte of the 256-byte text as its
    // terminator.
    std::memset(d[1].device_text_1, 'T', 255);
    ASSERT_EQ(zmrDiscoverySetPassword(&d[0], "hunter2"), zmrOK);
    ASSERT_EQ(zmrDiscoverySetEncryptionKey(&d[0], "k3y"), zmrOK);

    ASSERT_EQ(zmrDiscoveryStoreDevices(d, 2), zmrOK);
    // Every record is written after the list is cleared, passing its index twice, and all of it
    // happens inside one Enter/Leave pair.
    EXPECT_EQ(vela().calls, (std::vector<std::string>{"Enter 60000", "Clean", "Set 0 0", "Set 1 1", "Leave"}));
    ASSERT_EQ(vela().stored.size(), 2u);
    const fake::Record &r0 = vela().stored[0], &r1 = vela().stored[1];
    // Record offsets: 0 and 4 hold the EAN halves and 8 the serial. The texts are at 12 and 268,
    // the password at 1364, the kind word at 1408, the address text at 1412 (52 bytes) and the key
    // at 1464. The stored secrets read back as plain text.
    EXPECT_EQ(fake::word(r0, 0), 0x20123u);
    EXPECT_EQ(fake::word(r0, 4), 0x45200012u);
    EXPECT_EQ(fake::word(r0, 8), 1u);
    EXPECT_EQ(fake::field(r0, 12, 256), "unit");
    EXPECT_EQ(fake::field(r0, 268, 256), "bench");
    EXPECT_EQ(fake::field(r0, 1364, 32), "hunter2");
    EXPECT_EQ(fake::field(r0, 1464, 32), "k3y");
    EXPECT_EQ(fake::field(r0, 1412, 52), "10.1.2.1");
    EXPECT_EQ(fake::word(r0, 1408), 2u);
    // Byte 543 is a flag that is 1 for kind 3 and 0 for kind 2.
    EXPECT_EQ(r0[543], 0);
    EXPECT_EQ(r1[543], 1) << "kind 3 sets the flag byte";
    EXPECT_EQ(fake::field(r1, 12, 256), std::string(255, 'T'));
    // A device with no password set stores an empty password field.
    EXPECT_EQ(fake::field(r1, 1364, 32), "");

    // Nothing outside the written fields.
    fake::Record expect_zero = r0;
    // Zeroing each field checked above must leave the 1528-byte record all zeros, so nothing else
    // is written for this kind-2 device.
    for (auto [at, n] : {std::pair{0, 12}, {12, 256}, {268, 256}, {1364, 32}, {1408, 4}, {1412, 52}, {1464, 32}})
        std::fill_n(expect_zero.begin() + at, n, 0);
    EXPECT_EQ(expect_zero, fake::Record(1528, 0));
}

TEST_F(Discovery, StoredSecretsAreTheirFirstThirtyOneBytes) {
    // A stored secret keeps at most 31 bytes, so its 32-byte field stays terminated, and a
    // 252-byte password is cut to its first 31. Keys are capped at 28, the longest key a store
    // accepts.
    for (size_t length : {1u, 30u, 31u, 32u, 200u, 252u}) {
        SCOPED_TRACE(length);
        std::string pw;
        // The bytes run from 0x21 to 0x21 + 0xDD = 0xFE. None of them is zero, so the cut falls
        // exactly at 31.
        for (size_t i = 0; i < length; ++i) pw += char(0x21 + (i * 7) % 0xDE);  // high bytes too
        const std::string key(std::min<size_t>(length, 28), 'K');
        zmrDeviceInfo d = device(1);
        ASSERT_EQ(zmrDiscoverySetPassword(&d, pw.c_str()), zmrOK);
        ASSERT_EQ(zmrDiscoverySetEncryptionKey(&d, key.c_str()), zmrOK);
        ASSERT_EQ(zmrDiscoveryStoreDevices(&d, 1), zmrOK);
        EXPECT_EQ(fake::field(vela().stored[0], 1364, 32), pw.substr(0, 31));
        EXPECT_EQ(fake::field(vela().stored[0], 1464, 32), key);
    }
}

TEST_F(Discovery, StoreThenRunGivesTheSameSecretsBack) {
    zmrDeviceInfo d = device(4);
    ASSERT_EQ(zmrDiscoverySetPassword(&d, "pass word"), zmrOK);
    ASSERT_EQ(zmrDiscoverySetEncryptionKey(&d, "0123456789ABCDEF"), zmrOK);
    ASSERT_EQ(zmrDiscoveryStoreDevices(&d, 1), zmrOK);
    const zmrDiscoveryHandle h = session();
    ASSERT_EQ(zmrDiscoveryStart(h, 0, 0), zmrOK);
    zmrDeviceInfo back{};
    ASSERT_EQ(zmrDiscoveryGetResults(h, &back), zmrOK);
    // The run must report secret records identical to those set before the store, although the
    // stored record holds them as plain text.
    EXPECT_EQ(0, std::memcmp(back.password_record, d.password_record, 256));
    EXPECT_EQ(0, std::memcmp(back.key_record, d.key_record, 32));
    EXPECT_EQ(0, std::memcmp(&back.device_address, &d.device_address, sizeof d.device_address));
}

TEST_F(Discovery, EmptyArrayEmptiesTheList) {
    vela().stored = {fake::stored_record({})};
    zmrDeviceInfo d = device(1);
    // A null array is refused before any access, even with count 0.
    EXPECT_EQ(zmrDiscoveryStoreDevices(nullptr, 0), zmrERR_PARAMETER);
    EXPECT_TRUE(vela().calls.empty());
    // A zero count with a real pointer empties the list: enter, clean and leave, with no Set.
    ASSERT_EQ(zmrDiscoveryStoreDevices(&d, 0), zmrOK);
    EXPECT_EQ(vela().calls, (std::vector<std::string>{"Enter 60000", "Clean", "Leave"}));
    EXPECT_TRUE(vela().stored.empty());
}

// Each fault sits in the second of three records: the first is stored, the
// rest are not, and the access always ends.
TEST_F(Discovery, FaultyRecordStopsTheStoreThere) {
    struct Case {
        const char *name;
        void (*spoil)(zmrDeviceInfo (&)[3]);
        zmrStatus want;
    } const cases[] = {
        {"unterminated first text", [](auto &d) { std::memset(d[1].device_text_1, 'x', 256); }, zmrERR_PARAMETER},
        {"unterminated second text", [](auto &d) { std::memset(d[1].device_text_2, 'x', 256); }, zmrERR_PARAMETER},
        {"password of 253",
         [](auto &d) { zmrDiscoverySetPassword(&d[1], std::string(253, 'p').c_str()); }, zmrERR_PARAMETER},
        {"key of 29", [](auto &d) { zmrDiscoverySetEncryptionKey(&d[1], std::string(29, 'k').c_str()); },
         zmrERR_PARAMETER},
        {"password byte altered",
         [](auto &d) {
             zmrDiscoverySetPassword(&d[1], "secret");
             // A single flipped bit in the enciphered body must fail the record check.
             d[1].password_record[5] ^= 1;
         },
         zmrERR_PARAMETER},
        {"password length altered",
         [](auto &d) {
             zmrDiscoverySetPassword(&d[1], "secret");
             // A length of 5 for the six-byte "secret" no longer agrees with the rest of the
             // record.
             d[1].password_record[0] = 5;
         },
         zmrERR_PARAMETER},
        {"key checksum altered",
         [](auto &d) {
             zmrDiscoverySetEncryptionKey(&d[1], "key");
             d[1].key_record[2] ^= 0x80;
         },
         zmrERR_PARAMETER},
        {"key length beyond its record",
         [](auto &d) {
             zmrDiscoverySetEncryptionKey(&d[1], "key");
             // A length of 0xFF would reach past the 32-byte key record.
             d[1].key_record[0] = 0xFF;
         },
         zmrERR_PARAMETER},
        {"duplicate later", [](auto &d) { d[2].serial = d[1].serial; }, zmrERR_DUPLICATED_DEVICE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake::reset();
        // Four records held before the store show that the list is cleared first, so after the
        // failure only device 1 remains.
        vela().stored = {fake::stored_record({}), fake::stored_record({}), fake::stored_record({}),
                         fake::stored_record({})};
        zmrDeviceInfo d[3] = {device(1), device(2), device(3)};
        c.spoil(d);
        EXPECT_EQ(zmrDiscoveryStoreDevices(d, 3), c.want);
        // The faulty record is caught before its Set, and Leave still runs.
        EXPECT_EQ(vela().calls, kOneStored);
        ASSERT_EQ(vela().stored.size(), 1u) << "the list held before is gone";
        EXPECT_EQ(fake::word(vela().stored[0], 8), 1u);
    }
}

TEST_F(Discovery, LongestAcceptedSecretsAreStored) {
    zmrDeviceInfo d = device(1);
    // 252 and 28 are the longest secrets a store accepts. The setters accept one more byte (253
    // and 29), but the store refuses those.
    ASSERT_EQ(zmrDiscoverySetPassword(&d, std::string(252, 'p').c_str()), zmrOK);
    ASSERT_EQ(zmrDiscoverySetEncryptionKey(&d, std::string(28, 'k').c_str()), zmrOK);
    EXPECT_EQ(zmrDiscoveryStoreDevices(&d, 1), zmrOK);
}

TEST_F(Discovery, RefusedAccessLeavesTheListAlone) {
    vela().stored = {fake::stored_record({})};
    // An enter result of 0 makes the exclusive access fail.
    vela().enter_result = 0;
    zmrDeviceInfo d = device(1);
    // Refused at once, not after the 60 s wait: the list cannot be written.
    EXPECT_EQ(zmrDiscoveryStoreDevices(&d, 1), zmrERR_PERMISSION_DENIED);
    // Only Enter is called. Since the access was never entered, there is no Clean and no Leave.
    EXPECT_EQ(vela().calls, (std::vector<std::string>{"Enter 60000"}));
    EXPECT_EQ(vela().stored.size(), 1u);
}

TEST_F(Discovery, MoreThanARunCanReportIsRefusedUpFront) {
    std::vector<zmrDeviceInfo> d;
    for (uint32_t i = 0; i < 65; ++i) d.push_back(device(i));
    vela().stored = {fake::stored_record({})};
    // 65 records exceed the 64 a run can report, and they are refused before Enter.
    EXPECT_EQ(zmrDiscoveryStoreDevices(d.data(), 65), zmrERR_PARAMETER);
    EXPECT_TRUE(vela().calls.empty());
    ASSERT_EQ(zmrDiscoveryStoreDevices(d.data(), 64), zmrOK);
    EXPECT_EQ(vela().stored.size(), 64u);
    const zmrDiscoveryHandle h = session();
    EXPECT_EQ(zmrDiscoveryStart(h, 0, 0), zmrOK) << "what was stored can be run";
}

TEST_F(Discovery, DeviceLibraryFailuresWhileStoringAreReported) {
    zmrDeviceInfo d = device(1);
    ASSERT_EQ(zmrDiscoverySetPassword(&d, "pw"), zmrOK);
    // A nonzero Set result fails the first Set, and the trace still ends with Leave.
    vela().set_result = 1;
    EXPECT_EQ(zmrDiscoveryStoreDevices(&d, 1), zmrERR_GENERIC);
    EXPECT_EQ(vela().calls, kOneStored);

    fake::reset();
    // With the cipher call failing, no Set follows Clean, so the list is left empty.
    vela().encrypt_result = -3;
    EXPECT_EQ(zmrDiscoveryStoreDevices(&d, 1), zmrERR_GENERIC);
    EXPECT_EQ(vela().calls, (std::vector<std::string>{"Enter 60000", "Clean", "Leave"}));
}

TEST_F(Discovery, AddMergesTheHeldListInsideOneAccess) {
    fake::Stored one, two;
    one.serial = 1;
    one.password = "one";
    two.serial = 2;
    two.password = "old";
    vela().stored = {fake::stored_record(one), fake::stored_record(two)};
    // Kept so the record for serial 1 can be shown to be written back byte for byte.
    const fake::Record first = vela().stored[0];
    zmrDeviceInfo d[2] = {device(2), device(3)};
    ASSERT_EQ(zmrDiscoverySetPassword(&d[0], "new"), zmrOK);
    ASSERT_EQ(zmrDiscoverySetPassword(&d[1], "three"), zmrOK);
    ASSERT_EQ(zmrDiscoveryStoreDevicesEx(d, 2, zmrSTORE_ADD), zmrOK);
    // Add reads the held list record by record, with the failing Get 2 marking its end. It then
    // clears the list and writes back the merged list in one pass.
    EXPECT_EQ(vela().calls, (std::vector<std::string>{"Enter 60000", "Get 0", "Get 1", "Get 2", "Clean", "Set 0 0",
                                                      "Set 1 1", "Set 2 2", "Leave"}));
    ASSERT_EQ(vela().stored.size(), 3u);
    EXPECT_EQ(vela().stored[0], first) << "an untouched device keeps its record";
    EXPECT_EQ(fake::word(vela().stored[1], 8), 2u) << "a device stored again keeps its place";
    EXPECT_EQ(fake::field(vela().stored[1], 1364, 32), "new");
    EXPECT_EQ(fake::word(vela().stored[2], 8), 3u);
    EXPECT_EQ(fake::field(vela().stored[2], 1364, 32), "three");

    fake::reset();
    // Unlike StoreDevices, an add of nothing with a null pointer succeeds without entering the
    // access.
    EXPECT_EQ(zmrDiscoveryStoreDevicesEx(nullptr, 0, zmrSTORE_ADD), zmrOK);
    EXPECT_TRUE(vela().calls.empty()) << "nothing to add touches nothing";
    // REPLACE stores as StoreDevices does: only the two given devices remain.
    EXPECT_EQ(zmrDiscoveryStoreDevicesEx(d, 2, zmrSTORE_REPLACE), zmrOK);
    EXPECT_EQ(vela().stored.size(), 2u) << "replace is the specified store";
}

TEST_F(Discovery, RefusedAddsLeaveTheListAsItWas) {
    std::vector<fake::Record> full;
    // Sixty-four held records with serials 100 to 163 make the list full.
    for (uint32_t i = 0; i < 64; ++i) {
        fake::Stored s;
        s.serial = 100 + i;
        full.push_back(fake::stored_record(s));
    }
    std::vector<zmrDeviceInfo> many;
    for (uint32_t i = 0; i < 65; ++i) many.push_back(device(i));
    zmrDeviceInfo twice[2] = {device(7), device(7)};
    zmrDeviceInfo bad = device(8);
    bad.password_record[0] = 5;  // length without a matching checksum
    zmrDeviceInfo again = device(100);  // already stored: fits a full list
    struct Case {
        const char *name;
        const zmrDeviceInfo *devices;
        uint32_t count, mode;
        zmrStatus status;
        bool touches;  // reaches the device library
    } cases[] = {
        {"65 records", many.data(), 65, zmrSTORE_ADD, zmrERR_PARAMETER, false},
        {"same device twice", twice, 2, zmrSTORE_ADD, zmrERR_DUPLICATED_DEVICE, false},
        {"corrupted secret", &bad, 1, zmrSTORE_ADD, zmrERR_PARAMETER, false},
        {"null records", nullptr, 1, zmrSTORE_ADD, zmrERR_PARAMETER, false},
        {"unknown mode", many.data(), 1, 2, zmrERR_PARAMETER, false},
        {"list would overflow", many.data(), 1, zmrSTORE_ADD, zmrERR_OUT_OF_SPACE, true},
        {"stored again in a full list", &again, 1, zmrSTORE_ADD, zmrOK, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake::reset();
        // Every case starts from the same full list.
        vela().stored = full;
        EXPECT_EQ(zmrDiscoveryStoreDevicesEx(c.devices, c.count, c.mode), c.status);
        // Cases refused on their arguments never reach the device library. The overflow and the
        // in-place replacement both need to read the held list.
        EXPECT_EQ(vela().calls.empty(), !c.touches);
        EXPECT_EQ(vela().stored.size(), 64u);
        if (c.status != zmrOK) {
            // A refused add writes nothing, so the full list is kept as it was.
            EXPECT_EQ(vela().stored, full);
        }
        // Every Enter is matched by a Leave, including when the add is refused after reading.
        EXPECT_EQ(vela().count("Enter"), vela().count("Leave"));
    }
    fake::reset();
    vela().enter_result = 0;
    // A refused access is reported even for a record that would fit.
    EXPECT_EQ(zmrDiscoveryStoreDevicesEx(&again, 1, zmrSTORE_ADD), zmrERR_PERMISSION_DENIED);
}

}  // namespace
