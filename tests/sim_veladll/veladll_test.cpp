// The simulated device-discovery library: search rule, device records, device
// files, and the machine-wide stored list across threads and processes.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"

#include "common/bytes.h"
#include "devicelibs/device_record.h"
#include "devicelibs/product_range.h"
#include "devicelibs/veladll.h"

namespace fs = std::filesystem;
using Record = std::array<uint8_t, zmr::devicelibs::kRecordSize>;
namespace sr = zmr::devicelibs::stored_record;

namespace {

using zmr::test::Signal;
using zmr::test::spawn;
using zmr::test::wait_exit;

using zmr::common::load_le32;
using zmr::common::store_le32;

// Record words at literal offsets, so that the checks do not share the layout
// header with the code under test.
uint32_t u32_at(const uint8_t *r, size_t off) { return load_le32(r + off); }

// Each test has its own simulation folder: ctest may run the cases of this
// executable at the same time.
class VelaSim : public ::testing::Test {
protected:
    // The per-test folder. SetUp points ZMR_SIM_HOME at it, so the library calls made afterwards
    // in that test read and write only there.
    fs::path home;

    void SetUp() override {
        // The test runner must set ZMR_SIM_HOME. Without it the ASSERT ends SetUp, and the test
        // body does not run.
        const char *base = std::getenv("ZMR_SIM_HOME");
        ASSERT_NE(base, nullptr);
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The subfolder name joins suite and test names, for example
        // base/VelaSim.SearchReachesDevicesByBroadcastNetwork.
        home = fs::path(base) / (std::string(info->test_suite_name()) + "." + info->name());
        // Removing the folder first drops devices.json and stored.dat left by an earlier run.
        // Otherwise an old stored list or device file would leak into the checks.
        fs::remove_all(home);
        fs::create_directories(home);
        // The variable is overwritten with the per-test path, because that is where the library
        // looks for its files.
        setenv("ZMR_SIM_HOME", home.c_str(), 1);
    }

    // The temporary ofstream is flushed and closed at the end of the statement, so the next
    // library call sees the whole text.
    void write_devices(const std::string &json) { std::ofstream(home / "devices.json") << json; }

    // Serials of the devices that answer a search at list.
    std::vector<uint32_t> search(const char *list) {
        // EXPECT, not ASSERT, because the helper returns a value. A failure is recorded and the
        // walk still runs.
        EXPECT_EQ(VelaSetBroadcastList(list), 0) << list;
        void *l = VelaAllocateList();
        EXPECT_NE(l, nullptr);
        EXPECT_EQ(VelaBuildListOfExplicitDevices(l, 1000, 100), 0);
        std::vector<uint32_t> serials;
        // The walk starts with GetFirstDevice and calls GetNextDevice until it returns null. The
        // serial is the word at offset 8 of each record.
        for (const uint8_t *r = VelaGetFirstDevice(l); r != nullptr; r = VelaGetNextDevice(l))
            serials.push_back(u32_at(r, 8));
        // Every list from VelaAllocateList is handed back here, including one whose build failed.
        VelaFreeList(l);
        return serials;
    }

    std::vector<uint8_t> stored_file() {
        std::ifstream in(home / "stored.dat", std::ios::binary);
        // The file is read whole as raw bytes. An absent file gives an empty vector.
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

Record stored_record(uint32_t serial, const char *password = "", const char *key = "") {
    // The record is zero-initialised, so bytes not written below compare equal when a round trip
    // is checked.
    Record r{};
    store_le32(r.data() + sr::kEanHi, 0x20123);
    store_le32(r.data() + sr::kEanLo, 0x45200012);
    store_le32(r.data() + sr::kSerial, serial);
    std::snprintf(reinterpret_cast<char *>(r.data() + sr::kText1), 256, "device %u", serial);
    std::snprintf(reinterpret_cast<char *>(r.data() + sr::kPassword), sr::kSecretSize, "%s", password);
    std::snprintf(reinterpret_cast<char *>(r.data() + sr::kAddress), sr::kAddressSize, "10.0.0.%u", serial % 256);
    std::snprintf(reinterpret_cast<char *>(r.data() + sr::kKey), sr::kSecretSize, "%s", key);
    return r;
}

// Replaces the stored list with records, as a writer does.
bool store(const std::vector<Record> &records) {
    // A zero result means the access was not obtained. The tests treat any nonzero result as
    // success.
    if (VelaEnterRegistry(5000) == 0) return false;
    // Cleaning first makes this a replacement of the whole list, not a merge with it.
    VelaCleanDevData();
    bool ok = true;
    // Index i is written as both arguments, because SetDevData accepts only the next or an
    // existing index. The && stops further writes after the first failure.
    for (size_t i = 0; i < records.size(); ++i) ok = ok && VelaSetDevData(records[i].data(), int32_t(i), int32_t(i)) == 0;
    // Leaving publishes the changes. Other threads keep seeing the old list until then, as
    // ChangesNeedTheAccessAndAnExactIndex checks.
    VelaLeaveRegistry();
    return ok;
}

std::vector<Record> read_stored() {
    std::vector<Record> out;
    Record r{};
    while (VelaGetDevData(r.data(), int32_t(out.size())) == 0) out.push_back(r);
    return out;
}


// Devices 1 and 2 share 10.1.x.x, device 3 is elsewhere in 10.x.x.x, and device 4 is in
// 192.168.5.x. The nesting lets each broadcast width pick a different subset.
const char *kFourDevices = R"({"devices": [
  {"ean": "2012345200012", "serial": 1, "address": "10.1.2.3"},
  {"ean": "2012345200012", "serial": 2, "address": "10.1.9.9"},
  {"ean": "2012345100015", "serial": 3, "address": "10.7.0.1"},
  {"ean": "2012345200029", "serial": 4, "address": "192.168.5.20"}]})";

TEST_F(VelaSim, SearchReachesDevicesByBroadcastNetwork) {
    write_devices(kFourDevices);
    const struct {
        const char *list;
        std::vector<uint32_t> serials;
    } cases[] = {
        {"10.1.2.255,", {1}},
        {"10.1.255.255,", {1, 2}},
        {"10.255.255.255,", {1, 2, 3}},
        {"255.255.255.255,", {1, 2, 3, 4}},
        {"192.168.5.20,", {4}},  // not a broadcast: that one device
        {"192.168.5.21,", {}},
        {"10.1.3.255,192.168.5.255,", {4}},
        {"10.1.2.255,10.1.255.255,", {1, 2}},  // reached twice, answers once
        {"10.1.2.255", {1}},                   // the final comma may be missing
        {"", {}},
    };
    // The vectors are compared as they are, so the order of the serials matters as well.
    for (const auto &c : cases) EXPECT_EQ(search(c.list), c.serials) << c.list;
}

TEST_F(VelaSim, MalformedBroadcastListIsRefusedAndKeepsTheOldOne) {
    write_devices(kFourDevices);
    ASSERT_EQ(VelaSetBroadcastList("192.168.5.255,"), 0);
    // Each bad list shows one fault: a missing octet, an octet above 255, letters, an empty entry,
    // a leading space, and a wrong separator.
    for (const char *bad : {"10.1.2,", "10.1.2.256,", "a.b.c.d,", "10.1.2.3,,", " 10.1.2.3,", "10.1.2.3;"})
        EXPECT_NE(VelaSetBroadcastList(bad), 0) << bad;
    EXPECT_NE(VelaSetBroadcastList(nullptr), 0);
    void *l = VelaAllocateList();
    ASSERT_EQ(VelaBuildListOfExplicitDevices(l, 0, 0), 0);
    const uint8_t *r = VelaGetFirstDevice(l);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(u32_at(r, 8), 4u);
    VelaFreeList(l);
}

TEST_F(VelaSim, DeviceRecordHoldsEveryFieldAtItsOffset) {
    // The file sets every field to a distinct value, so a field read at the wrong offset shows up
    // as a mismatch.
    write_devices(R"({"devices": [{"ean": "2012345100022", "serial": 77, "device_text_1": "first",
        "device_text_2": "second", "address": "10.20.30.40", "peer_address": "10.20.30.1", "state": 5,
        "mode": 6, "reply_values": [7, 8, 4294967295], "device_kind": 3}]})");
    ASSERT_EQ(VelaSetBroadcastList("255.255.255.255,"), 0);
    void *l = VelaAllocateList();
    ASSERT_EQ(VelaBuildListOfExplicitDevices(l, 0, 0), 0);
    const uint8_t *r = VelaGetFirstDevice(l);
    ASSERT_NE(r, nullptr);
    // The EAN digits are packed one per nibble. For "2012345100022", 2,0,1,2,3 fill the high word,
    // giving 0x20123. The remaining eight digits fill the low word, giving 0x45100022.
    EXPECT_EQ(u32_at(r, 0), 0x20123u);
    EXPECT_EQ(u32_at(r, 4), 0x45100022u);
    EXPECT_EQ(u32_at(r, 8), 77u);
    EXPECT_STREQ(reinterpret_cast<const char *>(r + 12), "first");
    EXPECT_STREQ(reinterpret_cast<const char *>(r + 268), "second");
    // The address is four bytes in octet order, not a packed integer.
    EXPECT_EQ(std::vector<uint8_t>(r + 524, r + 528), (std::vector<uint8_t>{10, 20, 30, 40}));
    EXPECT_EQ(u32_at(r, 528), 5u);
    EXPECT_EQ(u32_at(r, 536), 6u);
    EXPECT_EQ(u32_at(r, 1352), 7u);
    EXPECT_EQ(u32_at(r, 1356), 8u);
    // 4294967295 is kept whole, so reply values use the full unsigned 32-bit range.
    EXPECT_EQ(u32_at(r, 1360), 0xFFFFFFFFu);
    EXPECT_EQ(u32_at(r, 1408), 3u);
    EXPECT_EQ(std::vector<uint8_t>(r + 1448, r + 1452), (std::vector<uint8_t>{10, 20, 30, 1}));
    EXPECT_EQ(VelaGetNextDevice(l), nullptr);
    VelaFreeList(l);
}

TEST_F(VelaSim, FreshFolderGetsADemoSetOfValidDevices) {
    // With no devices.json in the fresh folder, the library writes a demo set.
    ASSERT_EQ(VelaSetBroadcastList("255.255.255.255,"), 0);
    void *l = VelaAllocateList();
    ASSERT_EQ(VelaBuildListOfExplicitDevices(l, 0, 0), 0);
    int stormwing = 0, wirelink = 0;
    for (const uint8_t *r = VelaGetFirstDevice(l); r != nullptr; r = VelaGetNextDevice(l)) {
        const uint32_t hi = u32_at(r, 0), lo = u32_at(r, 4);
        // The check digit of the 13 packed digits.
        int digits[13], sum = 0;
        for (int i = 0; i < 5; ++i) digits[i] = int(hi >> (4 * (4 - i))) & 0xF;
        for (int i = 0; i < 8; ++i) digits[5 + i] = int(lo >> (4 * (7 - i))) & 0xF;
        // Weights alternate 1,3,1,3 over the first 12 digits. For 2012345200012 the sum is 38, and
        // (10 − 8) % 10 = 2 matches the last digit.
        for (int i = 0; i < 12; ++i) sum += digits[i] * (i % 2 == 0 ? 1 : 3);
        EXPECT_EQ((10 - sum % 10) % 10, digits[12]);
        const auto family = zmr::products::product_family(hi, lo);
        stormwing += family == zmr::products::kFamilyStormwing;
        wirelink += family == zmr::products::kFamilyWirelink;
        EXPECT_NE(r[524], 0) << "every demo device has an address";
    }
    VelaFreeList(l);
    EXPECT_GE(stormwing, 2);
    EXPECT_GE(wirelink, 1);
    // Masking with perms::all ignores file-type bits, so the file mode must be exactly 0600.
    EXPECT_EQ(fs::status(home / "devices.json").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(VelaSim, MalformedDeviceFileFailsTheSearchClearly) {
    const struct {
        const char *json;
        const char *says;
    } cases[] = {
        {"{\"devices\": [", "parse error"},
        {"[]", "\"devices\" list"},
        {R"({"devices": [{"serial": 1, "address": "10.0.0.1"}]})", "device 1: \"ean\""},
        {R"({"devices": [{"ean": "2012345200013", "serial": 1, "address": "10.0.0.1"}]})", "check digit"},
        {R"({"devices": [{"ean": "2012345200012", "serial": -1, "address": "10.0.0.1"}]})", "\"serial\""},
        {R"({"devices": [{"ean": "2012345200012", "serial": 4294967296, "address": "10.0.0.1"}]})", "\"serial\""},
        {R"({"devices": [{"ean": "2012345200012", "serial": 1}]})", "\"address\" is missing"},
        {R"({"devices": [{"ean": "2012345200012", "serial": 1, "address": "10.0.0.300"}]})", "\"address\""},
        {R"({"devices": [{"ean": "2012345200012", "serial": 1, "address": "10.0.0.1", "adress": "x"}]})",
         "unknown field \"adress\""},
        {R"({"devices": [{"ean": "2012345200012", "serial": 1, "address": "10.0.0.1", "reply_values": [1, 2]}]})",
         "\"reply_values\""},
        {R"({"devices": [{"ean": "2012345200012", "serial": 1, "address": "10.0.0.1", "device_text_1": 5}]})",
         "\"device_text_1\""},
    };
    // The broadcast list is set once. It stays in force for every case below.
    ASSERT_EQ(VelaSetBroadcastList("255.255.255.255,"), 0);
    for (const auto &c : cases) {
        write_devices(c.json);
        void *l = VelaAllocateList();
        ::testing::internal::CaptureStderr();
        // A failed build must leave the list empty. Stderr must name devices.json and the specific
        // problem, such as the unknown field "adress".
        EXPECT_NE(VelaBuildListOfExplicitDevices(l, 0, 0), 0) << c.json;
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("devices.json"), std::string::npos) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(VelaGetFirstDevice(l), nullptr);
        VelaFreeList(l);
    }
    // 256 text bytes do not fit a 256-byte field with its terminator; 255 do.
    const std::string text(255, 'x');
    // Exactly 255 characters fit, leaving the last byte of the field for the terminator.
    write_devices(R"({"devices": [{"ean": "2012345200012", "serial": 1, "address": "10.0.0.1", "device_text_2": ")" +
                  text + "\"}]}");
    EXPECT_EQ(search("255.255.255.255,").size(), 1u);
    write_devices(R"({"devices": [{"ean": "2012345200012", "serial": 1, "address": "10.0.0.1", "device_text_2": ")" +
                  text + "x\"}]}");
    void *l = VelaAllocateList();
    ::testing::internal::CaptureStderr();
    EXPECT_NE(VelaBuildListOfExplicitDevices(l, 0, 0), 0);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("\"device_text_2\""), std::string::npos);
    VelaFreeList(l);
}

TEST_F(VelaSim, ListsAreIndependentAndSafeToMisuse) {
    write_devices(kFourDevices);
    ASSERT_EQ(VelaSetBroadcastList("10.1.255.255,"), 0);
    void *a = VelaAllocateList();
    ASSERT_EQ(VelaBuildListOfExplicitDevices(a, 0, 0), 0);
    ASSERT_EQ(VelaSetBroadcastList("255.255.255.255,"), 0);
    void *b = VelaAllocateList();
    ASSERT_NE(a, b);
    ASSERT_EQ(VelaBuildListOfExplicitDevices(b, 0, 0), 0);
    // Walking one list does not move the other.
    ASSERT_NE(VelaGetFirstDevice(a), nullptr);
    ASSERT_NE(VelaGetFirstDevice(b), nullptr);
    // With two devices in a, one GetNextDevice succeeds. Every later call stays null.
    EXPECT_NE(VelaGetNextDevice(a), nullptr);
    EXPECT_EQ(VelaGetNextDevice(a), nullptr);
    EXPECT_EQ(VelaGetNextDevice(a), nullptr);
    // The count starts at 1 for the device GetFirstDevice already returned. All four devices
    // answer 255.255.255.255.
    int in_b = 1;
    while (VelaGetNextDevice(b) != nullptr) ++in_b;
    EXPECT_EQ(in_b, 4);
    // A list that was never built is empty.
    void *c = VelaAllocateList();
    EXPECT_EQ(VelaGetFirstDevice(c), nullptr);
    VelaFreeList(c);
    VelaFreeList(a);
    VelaFreeList(b);
    // A null or freed list is no list.
    EXPECT_EQ(VelaGetFirstDevice(nullptr), nullptr);
    EXPECT_EQ(VelaGetNextDevice(nullptr), nullptr);
    EXPECT_NE(VelaBuildListOfExplicitDevices(nullptr, 0, 0), 0);
    // The library must reject a handle it has already freed. Calling VelaFreeList on it a second
    // time must do nothing.
    EXPECT_EQ(VelaGetFirstDevice(a), nullptr);
    EXPECT_NE(VelaBuildListOfExplicitDevices(a, 0, 0), 0);
    VelaFreeList(nullptr);
    VelaFreeList(a);
}

TEST_F(VelaSim, StoredListRoundTripsWithSecretsHiddenOnDisk) {
    const std::vector<Record> list = {stored_record(1, "hunter2-secret", "KEYKEYKEY0123"),
                                      stored_record(2, "hunter2-secret", "KEYKEYKEY0123"), stored_record(3)};
    // A missing stored.dat reads as an empty list.
    EXPECT_TRUE(read_stored().empty()) << "no file: an empty list";
    ASSERT_TRUE(store(list));
    EXPECT_EQ(read_stored(), list);
    Record r{};
    // Index 3 is one past the three stored records, and -1 is below zero. Both reads must fail, as
    // must a null buffer.
    EXPECT_NE(VelaGetDevData(r.data(), 3), 0);
    EXPECT_NE(VelaGetDevData(r.data(), -1), 0);
    EXPECT_NE(VelaGetDevData(nullptr, 0), 0);

    EXPECT_EQ(fs::status(home / "stored.dat").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const std::vector<uint8_t> bytes = stored_file();
    // Prefixes of the password and the key are searched for, so a partial plaintext leak is caught
    // too.
    for (const std::string secret : {"hunter2", "KEYKEYKEY"})
        EXPECT_EQ(std::search(bytes.begin(), bytes.end(), secret.begin(), secret.end()), bytes.end()) << secret;

    // Emptying is a change like any other.
    ASSERT_TRUE(store({}));
    EXPECT_TRUE(read_stored().empty());
}

// The list holds 1024 devices: a full list is written, read back whole and
// refuses one more.
TEST_F(VelaSim, StoredListAtExactlyItsCapacity) {
    std::vector<Record> full;
    // Serials run from 0 to 1023, giving 1024 distinct records.
    for (uint32_t i = 0; i < 1024; ++i) full.push_back(stored_record(i, "pw"));
    ASSERT_TRUE(store(full));
    EXPECT_EQ(read_stored(), full);

    ASSERT_NE(VelaEnterRegistry(1000), 0);
    const Record extra = stored_record(5000);
    // With the access held and the list full, appending at index 1024 fails.
    EXPECT_NE(VelaSetDevData(extra.data(), 1024, 1024), 0) << "a 1025th device";
    VelaLeaveRegistry();
    // The refused append leaves the committed list at 1024 records.
    EXPECT_EQ(read_stored().size(), 1024u);
}

TEST_F(VelaSim, ChangesNeedTheAccessAndAnExactIndex) {
    ASSERT_TRUE(store({stored_record(1), stored_record(2)}));
    const Record extra = stored_record(9);
    // Outside the access nothing changes.
    VelaCleanDevData();
    // Writes without the access fail, and the VelaCleanDevData before them leaves the list
    // untouched as well.
    EXPECT_NE(VelaSetDevData(extra.data(), 0, 0), 0);
    EXPECT_EQ(read_stored().size(), 2u);

    ASSERT_NE(VelaEnterRegistry(1000), 0);
    // With two records, valid indices are 0 to 2 with equal arguments. Index 3 leaves a gap, (1,2)
    // does not match, and -1 is out of range.
    EXPECT_NE(VelaSetDevData(extra.data(), 3, 3), 0) << "a gap is refused";
    EXPECT_NE(VelaSetDevData(extra.data(), 1, 2), 0);
    EXPECT_NE(VelaSetDevData(extra.data(), -1, -1), 0);
    EXPECT_NE(VelaSetDevData(nullptr, 0, 0), 0);
    // Index 1 overwrites serial 2. The list is still two long, so index 2 then appends.
    EXPECT_EQ(VelaSetDevData(extra.data(), 1, 1), 0) << "replaces";
    EXPECT_EQ(VelaSetDevData(extra.data(), 2, 2), 0) << "appends";
    Record r{};
    ASSERT_EQ(VelaGetDevData(r.data(), 2), 0) << "the holder sees its own changes";
    EXPECT_EQ(r, extra);
    // Another thread still sees the list as it was.
    size_t seen = 0;
    // A separate thread reads only the committed list, so it still counts two records.
    std::thread([&] { seen = read_stored().size(); }).join();
    EXPECT_EQ(seen, 2u);
    VelaLeaveRegistry();
    // After leaving, the list is serial 1 followed by two copies of extra.
    const auto now = read_stored();
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(now[0], stored_record(1));
    EXPECT_EQ(now[1], extra);
    EXPECT_EQ(now[2], extra);
}

TEST_F(VelaSim, AccessExcludesOtherThreadsAndIsNotReentrant) {
    ASSERT_NE(VelaEnterRegistry(1000), 0);
    const auto start = std::chrono::steady_clock::now();
    // The holder entering again fails at once rather than waiting the full timeout, which the
    // 5-second bound checks.
    EXPECT_EQ(VelaEnterRegistry(60000), 0) << "the holder entering again fails at once";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    int32_t short_wait = -1, long_wait = -1;
    // Another thread cannot enter while the access is held, so its short wait fails.
    std::thread([&] { short_wait = VelaEnterRegistry(50); }).join();
    EXPECT_EQ(short_wait, 0);
    std::atomic<bool> left{false};
    // The main thread sets left before it leaves. The waiter can therefore see true only if it
    // obtained the access after the leave.
    std::thread waiter([&] {
        long_wait = VelaEnterRegistry(20000);
        EXPECT_TRUE(left.load()) << "obtained only after the holder left";
        VelaLeaveRegistry();
    });
    // The pause gives the waiter time to start waiting. It is not a strict ordering guarantee.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    left = true;
    VelaLeaveRegistry();
    waiter.join();
    // long_wait is read only after join, so the waiter's write to it is visible.
    EXPECT_NE(long_wait, 0);
    // Leaving without holding the access does nothing.
    VelaLeaveRegistry();
    // A zero timeout succeeds when the access is free.
    EXPECT_NE(VelaEnterRegistry(0), 0);
    VelaLeaveRegistry();
}

TEST_F(VelaSim, AccessExcludesOtherProcesses) {
    // Both Signals are created before spawn forks, so parent and child share the same pipes.
    Signal entered, release;
    const pid_t child = spawn([&] {
        if (VelaEnterRegistry(1000) == 0) return 2;
        entered.raise();
        release.wait();
        VelaLeaveRegistry();
        return 0;
    });
    entered.wait();
    // While the child holds the access, the parent's short wait fails.
    EXPECT_EQ(VelaEnterRegistry(100), 0);
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        release.raise();
    });
    // A thread releases the child after about 100 ms. The child then leaves, and this long wait
    // succeeds.
    EXPECT_NE(VelaEnterRegistry(20000), 0);
    VelaLeaveRegistry();
    later.join();
    // Exit code 2 would mean the child never obtained the access.
    EXPECT_EQ(wait_exit(child), 0);
}

TEST_F(VelaSim, WriterDyingInsideTheAccessLeavesTheOldList) {
    const std::vector<Record> old = {stored_record(1, "pw"), stored_record(2)};
    ASSERT_TRUE(store(old));
    const pid_t child = spawn([] {
        // The child cleans the list and writes one record, then exits without leaving.
        if (VelaEnterRegistry(1000) == 0) return 2;
        VelaCleanDevData();
        const Record r = stored_record(7);
        VelaSetDevData(r.data(), 0, 0);
        _exit(0);  // no leave: the process dies inside the access
        return 0;
    });
    EXPECT_EQ(wait_exit(child), 0);
    // Changes made inside an access that was never left are not published, so the old list
    // remains.
    EXPECT_EQ(read_stored(), old);
    EXPECT_NE(VelaEnterRegistry(1000), 0) << "a dead holder's access is free again";
    VelaLeaveRegistry();
}

// Version v of the list has v % 5 + 1 records with serials v*100, v*100+1, ...
std::vector<Record> version(uint32_t v) {
    std::vector<Record> list;
    // Version v holds v % 5 + 1 records. For example, v = 7 gives 3 records with serials 700, 701
    // and 702.
    for (uint32_t i = 0; i <= v % 5; ++i) list.push_back(stored_record(v * 100 + i, "secret"));
    return list;
}

TEST_F(VelaSim, ReadersSeeWholeListsWhileWritersReplaceThem) {
    ASSERT_TRUE(store(version(1)));
    // The writer process publishes versions 2 to 299 in turn, each replacing the whole list.
    const pid_t writer = spawn([] {
        for (uint32_t v = 2; v < 300; ++v)
            if (!store(version(v))) return 2;
        return 0;
    });
    int walks = 0, bad = 0, status = 0;
    for (;;) {
        // The writer's state is checked before reading, so one last read always follows its exit.
        // waitpid returns 0 while the child runs, and any other result ends the loop after this
        // walk.
        const bool writer_done = waitpid(writer, &status, WNOHANG) != 0;
        const std::vector<Record> seen = read_stored();
        ++walks;
        // The first serial names the version. Serial 1200 gives v = 12, and the whole list must
        // then equal version(12), so a torn or mixed list counts as bad.
        if (seen.empty() || seen != version(u32_at(seen[0].data(), 8) / 100)) ++bad;
        if (writer_done) break;
    }
    EXPECT_EQ(bad, 0) << "of " << walks << " walks";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // When the writer has finished, the last version written, 299, is the one stored.
    EXPECT_EQ(read_stored(), version(299));
}

TEST_F(VelaSim, DamagedListFileReadsAsEmptyAndIsReplacedByTheNextWrite) {
    ASSERT_TRUE(store({stored_record(1), stored_record(2)}));
    std::vector<uint8_t> bytes = stored_file();
    // The file must be longer than 100 bytes, so offset 40 and the 10-byte cut both lie inside it.
    ASSERT_GT(bytes.size(), 100u);
    // The damaged variants are a file one byte short, the first 10 bytes, one flipped bit, and an
    // empty file.
    const std::vector<std::vector<uint8_t>> damaged = {
        std::vector<uint8_t>(bytes.begin(), bytes.end() - 1),  // torn
        std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10),
        [&] { auto b = bytes; b[40] ^= 1; return b; }(),  // one flipped bit
        {},
    };
    for (const auto &d : damaged) {
        // trunc replaces the old contents entirely with the damaged bytes.
        std::ofstream(home / "stored.dat", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(d.data()), std::streamsize(d.size()));
        ::testing::internal::CaptureStderr();
        // Each damaged file must read as an empty list, with a report on stderr naming stored.dat.
        EXPECT_TRUE(read_stored().empty());
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("stored.dat"), std::string::npos);
    }
    ::testing::internal::CaptureStderr();
    // Stderr is captured and thrown away around this write, so any report about the damaged file
    // being replaced stays out of the test output.
    ASSERT_TRUE(store({stored_record(3)}));
    ::testing::internal::GetCapturedStderr();
    // The write must work over a damaged file, leaving exactly the one new record.
    EXPECT_EQ(read_stored(), std::vector<Record>{stored_record(3)});
}

}  // namespace
