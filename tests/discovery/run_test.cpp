// Discovery runs: the device-library calls, merging with the stored list, the
// shared result table and its limits.
#include <cstring>
#include <string>
#include <vector>

#include "fake_veladll.h"

namespace {

using fake::Discovery;
using fake::vela;

// Every result the session still has, and the status that ended the reading.
std::vector<zmrDeviceInfo> read_all(zmrDiscoveryHandle h, zmrStatus &end) {
    std::vector<zmrDeviceInfo> out;
    for (;;) {
        zmrDeviceInfo info;
        // The 0xCC fill makes any field left unwritten stand out.
        std::memset(&info, 0xCC, sizeof info);
        end = zmrDiscoveryGetResults(h, &info);
        if (end != zmrOK) return out;
        out.push_back(info);
    }
}

// A device the search finds, named by its serial number.
fake::Device found(uint32_t serial) {
    fake::Device d;
    d.serial = serial;
    // Distinct per serial, so each result shows which record it came from.
    d.text1 = "found-" + std::to_string(serial);
    return d;
}

// A stored device, named by its serial number.
fake::Stored stored(uint32_t serial) {
    fake::Stored s;
    s.serial = serial;
    s.text1 = "stored-" + std::to_string(serial);
    return s;
}

// A device text up to its terminator, or all 256 bytes.
std::string text(const char (&field)[256]) { return std::string(field, strnlen(field, sizeof field)); }

TEST_F(Discovery, TimesAreCheckedAndHandedOnTimeoutFirst) {
    const zmrDiscoveryHandle h = session();
    // Either time above 10000 is refused before any device-library call; 10000 itself passes
    // below.
    EXPECT_EQ(zmrDiscoveryStartEx(h, 10001, 0, 0), zmrERR_PARAMETER);
    EXPECT_EQ(zmrDiscoveryStartEx(h, 0, 10001, 0), zmrERR_PARAMETER);
    EXPECT_TRUE(vela().calls.empty());

    ASSERT_EQ(zmrDiscoveryStartEx(h, 300, 700, 0), zmrOK);
    // StartEx(h, 300, 700) builds with 700 first, and a run without stored reporting reads no
    // stored device; the broadcast list is the address text with a trailing comma.
    EXPECT_EQ(vela().calls, (std::vector<std::string>{"Broadcast 192.168.1.255,", "Allocate", "Build 700 300", "Free"}));
    vela().calls.clear();
    ASSERT_EQ(zmrDiscoveryStart(h, 10000, 10000), zmrOK);
    // Start begins with Get 0, the stored-list read, which the empty fake store refuses at once.
    EXPECT_EQ(vela().calls, (std::vector<std::string>{"Get 0", "Broadcast 192.168.1.255,", "Allocate",
                                                      "Build 10000 10000", "Free"}));
}

TEST_F(Discovery, AReopenedSlotKeepsNothingOfItsLastSession) {
    vela().found = {fake::device_record(found(1))};
    const zmrDiscoveryHandle h = session();
    ASSERT_EQ(zmrDiscoveryStartEx(h, 0, 0, 0), zmrOK);
    ASSERT_EQ(zmrDiscoveryClose(h), zmrOK);
    zmrDiscoveryHandle again = -1;
    ASSERT_EQ(zmrDiscoveryOpen(&again), zmrOK);
    // The next open reuses a closed slot, and neither its run nor its address list carries over.
    ASSERT_EQ(again, h) << "the same slot";
    zmrDeviceInfo info;
    EXPECT_EQ(zmrDiscoveryGetResults(again, &info), zmrERR_PARAMETER) << "no run on this session yet";
    EXPECT_EQ(zmrDiscoveryStartEx(again, 0, 0, 0), zmrERR_PARAMETER) << "no address list on this session yet";
}

TEST_F(Discovery, StoredDevicesComeFirstAndMergeWithFoundOnes) {
    fake::Stored a = stored(1), b = stored(2);
    a.password = "pa";
    b.password = "pb";
    b.key = "kb";
    b.kind = 9;
    b.address = "10.0.0.2";
    vela().stored = {fake::stored_record(a), fake::stored_record(b)};
    fake::Device fb = found(2), fc = found(3);
    fb.kind = 4;  // a stored device keeps its own kind
    fb.state = 0;
    fb.address = {192, 168, 1, 22};
    fc.state = 5;
    vela().found = {fake::device_record(fb), fake::device_record(fc)};

    // Reference secrets, scrambled as a caller would attach them.
    zmrDeviceInfo ref{};
    ASSERT_EQ(zmrDiscoverySetPassword(&ref, "pb"), zmrOK);
    ASSERT_EQ(zmrDiscoverySetEncryptionKey(&ref, "kb"), zmrOK);

    const zmrDiscoveryHandle h = session();
    ASSERT_EQ(zmrDiscoveryStart(h, 0, 0), zmrOK);
    zmrStatus end = zmrOK;
    const auto r = read_all(h, end);
    EXPECT_EQ(end, zmrERR_NO_RESULTS);
    ASSERT_EQ(r.size(), 3u);

    // Results come stored first in stored order, then devices only the search found: stored 1
    // alone has flags 2 and no peer, serial 2 found and stored has 3, and serial 3 found only has
    // 1.
    EXPECT_EQ(r[0].serial, 1u);
    EXPECT_EQ(r[0].flags, 2u);
    EXPECT_EQ(r[0].reply_state, 0u);
    EXPECT_EQ(r[0].peer_address.type, 0u);
    EXPECT_EQ(text(r[0].device_text_1), "stored-1");
    EXPECT_EQ(r[0].device_address.type, zmrAddressTypeIPV4);
    EXPECT_EQ(r[0].device_address.address[3], 5);

    EXPECT_EQ(r[1].serial, 2u);
    EXPECT_EQ(r[1].flags, 3u);
    EXPECT_EQ(r[1].reply_state, 1u) << "state 0 reads as 1";
    EXPECT_EQ(r[1].reply_mode, 7u);
    EXPECT_EQ(r[1].reply_values[2], 13u);
    // The merged entry takes its kind from the stored record (9, not the found 4), but its text,
    // address, reply and peer from the search.
    EXPECT_EQ(r[1].device_kind, 9u);
    EXPECT_EQ(text(r[1].device_text_1), "found-2");
    EXPECT_EQ(r[1].device_address.address[3], 22);
    EXPECT_EQ(r[1].peer_address.type, zmrAddressTypeIPV4);
    EXPECT_EQ(0, std::memcmp(r[1].peer_address.address, "\xC0\xA8\x01\x01", 4));
    // Its secrets come from the stored record and match what SetPassword and SetEncryptionKey
    // produce for the same texts.
    EXPECT_EQ(0, std::memcmp(r[1].password_record, ref.password_record, 256));
    EXPECT_EQ(0, std::memcmp(r[1].key_record, ref.key_record, 32));

    EXPECT_EQ(r[2].serial, 3u);
    EXPECT_EQ(r[2].flags, 1u);
    // Found state 5 reads as 6, just as state 0 reads as 1 above.
    EXPECT_EQ(r[2].reply_state, 6u);
    EXPECT_EQ(r[2].device_kind, 2u);
    for (const auto &info : r) {
        EXPECT_EQ(info.struct_size, 1428u);
        for (uint8_t byte : info.reserved_2) ASSERT_EQ(byte, 0);
    }
}

TEST_F(Discovery, WithoutStoredReportingEveryListedDeviceIsOneResult) {
    vela().stored = {fake::stored_record(stored(1))};
    vela().found = {fake::device_record(found(1)), fake::device_record(found(1))};
    for (int32_t report : {0, 2, -1}) {
        SCOPED_TRACE(report);
        vela().calls.clear();
        const zmrDiscoveryHandle h = session();
        // Report values 0, 2 and -1 each skip the stored list, so the two identical found records
        // stay two results and neither is flagged as stored.
        ASSERT_EQ(zmrDiscoveryStartEx(h, 0, 0, report), zmrOK);
        EXPECT_EQ(vela().count("Get"), 0u);
        zmrStatus end = zmrOK;
        const auto r = read_all(h, end);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].flags, 1u);
        EXPECT_EQ(r[1].flags, 1u);
        zmrDiscoveryClose(h);
    }
}

TEST_F(Discovery, DeviceListedTwiceMergesWithoutCorruptingFlags) {
    vela().stored = {fake::stored_record(stored(1))};
    vela().found = {fake::device_record(found(1)), fake::device_record(found(2)), fake::device_record(found(1)),
                    fake::device_record(found(2))};
    const zmrDiscoveryHandle h = session();
    ASSERT_EQ(zmrDiscoveryStart(h, 0, 0), zmrOK);
    zmrStatus end = zmrOK;
    const auto r = read_all(h, end);
    // Four found records give two results, because with stored reporting the repeats of one device
    // merge into one entry.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].flags, 3u);
    EXPECT_EQ(r[1].flags, 1u) << "a device that answered twice is not a stored one";
}

TEST_F(Discovery, ResultsNeedACompletedRunOnTheSession) {
    const zmrDiscoveryHandle h = session();
    zmrDeviceInfo info{};
    // No run yet gives PARAMETER, a null info is refused too, and a run that found nothing gives
    // NO_RESULTS.
    EXPECT_EQ(zmrDiscoveryGetResults(h, &info), zmrERR_PARAMETER);
    ASSERT_EQ(zmrDiscoveryStart(h, 0, 0), zmrOK);
    EXPECT_EQ(zmrDiscoveryGetResults(h, nullptr), zmrERR_PARAMETER);
    EXPECT_EQ(zmrDiscoveryGetResults(h, &info), zmrERR_NO_RESULTS);
}

TEST_F(Discovery, AllSessionsShareOneResultTable) {
    const zmrDiscoveryHandle a = session(), b = session();
    vela().found = {fake::device_record(found(1)), fake::device_record(found(2))};
    ASSERT_EQ(zmrDiscoveryStartEx(b, 0, 0, 0), zmrOK);
    zmrDeviceInfo info{};
    // b reads serial 1 from its own run, which moves its cursor to 1.
    ASSERT_EQ(zmrDiscoveryGetResults(b, &info), zmrOK);
    vela().found = {fake::device_record(found(7)), fake::device_record(found(8))};
    // a's run replaces the shared table without resetting b's cursor, so b goes on at index 1
    // while a starts at 0.
    ASSERT_EQ(zmrDiscoveryStartEx(a, 0, 0, 0), zmrOK);
    ASSERT_EQ(zmrDiscoveryGetResults(b, &info), zmrOK);
    EXPECT_EQ(info.serial, 8u) << "b reads a's run from its own cursor";
    EXPECT_EQ(zmrDiscoveryGetResults(b, &info), zmrERR_NO_RESULTS);
    ASSERT_EQ(zmrDiscoveryGetResults(a, &info), zmrOK);
    EXPECT_EQ(info.serial, 7u);
}

TEST_F(Discovery, DeviceLibraryFailuresReleaseTheListAndKeepTheCursor) {
    // One failure per stage: a refused broadcast list fails before any list is allocated, a failed
    // allocation reports OUT_OF_SPACE, and a failed search still frees its list.
    struct Case {
        const char *name;
        void (*script)();
        zmrStatus want;
        bool allocated;
    } const cases[] = {
        {"broadcast refused", [] { vela().broadcast_result = 5; }, zmrERR_GENERIC, false},
        {"no list", [] { vela().allocate_ok = false; }, zmrERR_OUT_OF_SPACE, false},
        {"search failed", [] { vela().build_result = -1; }, zmrERR_GENERIC, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake::reset();
        vela().found = {fake::device_record(found(1))};
        const zmrDiscoveryHandle done = session(), fresh = session();
        ASSERT_EQ(zmrDiscoveryStartEx(done, 0, 0, 0), zmrOK);
        zmrDeviceInfo info{};
        c.script();
        EXPECT_EQ(zmrDiscoveryStartEx(done, 0, 0, 0), c.want);
        EXPECT_EQ(zmrDiscoveryStartEx(fresh, 0, 0, 0), c.want);
        EXPECT_EQ(vela().lists_alive, 0);
        // The first, successful run makes one Free; each failing start adds one more only when a
        // list was allocated, which gives 3 or 1.
        EXPECT_EQ(vela().count("Free"), c.allocated ? 3u : 1u);
        // A session whose runs all failed still counts as having no run.
        EXPECT_EQ(zmrDiscoveryGetResults(fresh, &info), zmrERR_PARAMETER);
        EXPECT_EQ(zmrDiscoveryGetResults(done, &info), zmrERR_NO_RESULTS) << "the table was cleared, cursor kept";
        zmrDiscoveryClose(done);
        zmrDiscoveryClose(fresh);
    }
}

TEST_F(Discovery, ResultTableHoldsSixtyFourDevices) {
    for (uint32_t i = 0; i < 64; ++i) vela().found.push_back(fake::device_record(found(i)));
    const zmrDiscoveryHandle h = session();
    ASSERT_EQ(zmrDiscoveryStart(h, 0, 0), zmrOK);
    zmrStatus end = zmrOK;
    EXPECT_EQ(read_all(h, end).size(), 64u);
    // Sixty-four results fit, and asking for a 65th returns OUT_OF_SPACE rather than NO_RESULTS.
    EXPECT_EQ(end, zmrERR_OUT_OF_SPACE) << "reading past the table";

    vela().found.push_back(fake::device_record(found(64)));
    // A 65th found device fails the run, and its list is still freed.
    EXPECT_EQ(zmrDiscoveryStart(h, 0, 0), zmrERR_OUT_OF_SPACE);
    EXPECT_EQ(vela().lists_alive, 0);

    // Stored and found count together.
    vela().found = {fake::device_record(found(100))};
    // 64 stored records plus the one found device make 65.
    for (uint32_t i = 0; i < 64; ++i) vela().stored.push_back(fake::stored_record(stored(i)));
    EXPECT_EQ(zmrDiscoveryStart(h, 0, 0), zmrERR_OUT_OF_SPACE);
    vela().stored.push_back(fake::stored_record(stored(64)));
    vela().calls.clear();
    EXPECT_EQ(zmrDiscoveryStart(h, 0, 0), zmrERR_OUT_OF_SPACE);
    // With 65 stored records the run fails before the broadcast list is even sent.
    EXPECT_EQ(vela().count("Broadcast"), 0u);
}

// Records are exactly as long as the last field read; texts fill their fields
// without a terminator.
TEST_F(Discovery, RecordFieldsAreReadWithinTheirBounds) {
    fake::Device d = found(1);
    d.text1 = std::string(256, 'A');
    d.text2 = "second";
    vela().found = {fake::device_record(d)};
    fake::Stored s = stored(2);
    s.text1 = std::string(256, 'S');
    s.password = std::string(32, 'p');
    s.key = std::string(32, 'k');
    s.address = std::string(52, '9');
    vela().stored = {fake::stored_record(s)};

    const zmrDiscoveryHandle h = session();
    ASSERT_EQ(zmrDiscoveryStart(h, 0, 0), zmrOK);
    zmrStatus end = zmrOK;
    const auto r = read_all(h, end);
    ASSERT_EQ(r.size(), 2u);
    // The stored serial 2 comes first and the found serial 1 second, since their serials differ
    // and nothing merges; both 256-byte texts fill their fields with no terminator.
    EXPECT_EQ(std::string(r[0].device_text_1, 256), std::string(256, 'S'));
    // The password record's length byte counts all 32 characters.
    EXPECT_EQ(r[0].password_record[0], 32);
    // The key record is 32 bytes, and 32 less its three leading bytes leaves room for 29
    // characters.
    EXPECT_EQ(r[0].key_record[0], 29) << "the key record holds no more";
    // An address of 52 digits and no dot still gives type IPV4, with all four bytes zero.
    EXPECT_EQ(r[0].device_address.type, zmrAddressTypeIPV4);
    EXPECT_EQ(0, std::memcmp(r[0].device_address.address, "\0\0\0\0", 4));
    EXPECT_EQ(std::string(r[1].device_text_1, 256), std::string(256, 'A'));
    EXPECT_EQ(text(r[1].device_text_2), "second");
}

TEST_F(Discovery, CipherFailureOnStoredSecretFailsTheRun) {
    fake::Stored s = stored(1);
    s.password = "pw";
    vela().stored = {fake::stored_record(s)};
    // A stored password with a failing cipher makes the whole Start fail with GENERIC, rather than
    // dropping only that device.
    vela().encrypt_result = -3;
    const zmrDiscoveryHandle h = session();
    EXPECT_EQ(zmrDiscoveryStart(h, 0, 0), zmrERR_GENERIC);
}

}  // namespace
