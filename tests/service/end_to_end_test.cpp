// The helper service end to end with real processes: the library starts the
// daemon, stores devices and asks about them, a second process asks for the
// stored list to be cleared at its exit, and the service stops again.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "devicelibs/veladll.h"
#include "service/service.h"
#include "support/child_process.h"
#include "support/isolation.h"
#include "test_server.h"
#include "zmrlib.h"

namespace {

const bool g_isolated = zmr::test::isolate_machine_wide_names();

constexpr uint32_t kEanHi = 0x20123;
constexpr uint32_t kFree = 0x45200012, kBusy = 0x45200029, kWirelink = 0x45100015;
constexpr const char *kSecret = "e2e-secret-pw";

// The simulation folder does not exist yet on a fresh build tree.
void write_devices() {
    const std::string home = std::getenv("ZMR_SIM_HOME");
    std::filesystem::create_directories(home);
    std::ofstream out(home + "/devices.json");
    out << R"({"devices": [
      {"ean": "2012345200012", "serial": 1001, "address": "10.9.0.1"},
      {"ean": "2012345200029", "serial": 1002, "address": "10.9.0.2", "peer_address": "10.9.0.50", "busy": true},
      {"ean": "2012345100015", "serial": 2001, "address": "10.9.0.3"},
      {"ean": "2012345200012", "serial": 1005, "address": "10.9.0.5", "profiles": ["bench-wpa2"]}]})";
    out.close();
    ASSERT_TRUE(out) << "cannot write " << home << "/devices.json";
}

// The devices a search at 10.9.0.255 finds.
std::vector<zmrDeviceInfo> discover() {
    std::vector<zmrDeviceInfo> found;
    zmrDiscoveryHandle h = -1;
    EXPECT_EQ(zmrDiscoveryOpen(&h), zmrOK);
    zmrAddress a{};
    EXPECT_EQ(zmrAddressFromString(zmrAddressTypeIPV4, &a, "10.9.0.255"), zmrOK);
    EXPECT_EQ(zmrDiscoverySetAddresses(h, &a, 1), zmrOK);
    EXPECT_EQ(zmrDiscoveryStartEx(h, 0, 100, 0), zmrOK);
    zmrDeviceInfo d{};
    while (zmrDiscoveryGetResults(h, &d) == zmrOK) found.push_back(d);
    zmrDiscoveryClose(h);
    return found;
}

size_t stored_count() {
    uint8_t record[1528];
    size_t n = 0;
    while (VelaGetDevData(record, int32_t(n)) == 0) ++n;
    return n;
}

// Generous: the daemon runs under the sanitizers beside a parallel test run.
bool stored_list_empties() {
    for (int i = 0; i < 3000; ++i) {
        if (stored_count() == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

zmrDeviceInfo identity(uint32_t ean_lo, uint32_t serial) {
    zmrDeviceInfo d{};
    d.ean_hi = kEanHi;
    d.ean_lo = ean_lo;
    d.serial = serial;
    return d;
}

std::string text_of(uint32_t ean_lo, uint32_t serial) {
    const zmrDeviceInfo d = identity(ean_lo, serial);
    char text[4096] = "";
    EXPECT_EQ(zmrDeviceGetServiceStatusText(&d, text, sizeof text), zmrOK);
    return text;
}

void expect_state(uint32_t ean_lo, uint32_t serial, uint32_t want_state, uint32_t want_start_info) {
    const zmrDeviceInfo d = identity(ean_lo, serial);
    uint32_t state = 99, start_info = 99;
    ASSERT_EQ(zmrDeviceGetServiceStatus(&d, &state, &start_info), zmrOK);
    EXPECT_EQ(state, want_state);
    EXPECT_EQ(start_info, want_start_info);
}

// Stores all but the wirelink; the free one and the protected one get a
// password that the protected one does not take.
void store_three() {
    std::vector<zmrDeviceInfo> stored;
    for (zmrDeviceInfo d : discover()) {
        if (d.serial == 1001 || d.serial == 1005) {
            ASSERT_EQ(zmrDiscoverySetPassword(&d, kSecret), zmrOK);
        }
        if (d.serial != 2001) stored.push_back(d);
    }
    ASSERT_EQ(stored.size(), 3u);
    ASSERT_EQ(zmrDiscoveryStoreDevices(stored.data(), uint32_t(stored.size())), zmrOK);
    ASSERT_EQ(stored_count(), 3u);
}

TEST(ServiceEndToEnd, StatusAndClearAtExitThroughTheRunningService) {
    if (!g_isolated && !zmr::test::shared_socket_free(zmr::service::kPipeName))
        GTEST_SKIP() << "another helper service holds the machine-wide socket";
    ASSERT_NO_FATAL_FAILURE(write_devices());
    zmrInitializeLibrary();
    ASSERT_EQ(zmrServiceStart(nullptr), zmrOK);
    ASSERT_EQ(zmrServiceQuery(nullptr), zmrOK);
    zmrInitializeLibrary();  // the daemon created the device-list mutex: open it now

    store_three();
    expect_state(kFree, 1001, 4, 0);      // STATE_STARTED
    expect_state(kFree, 1005, 3, 3);      // STATE_STARTING, VELA_START_ERR_PWD
    expect_state(kBusy, 1002, 8, 2);      // STATE_UNWILLING, VELA_START_ERR_IN_USE
    expect_state(kWirelink, 2001, 0, 0);  // not stored: STATE_VOID
    EXPECT_EQ(text_of(kFree, 1001), "2012345200012:1001: STATE_STARTED: connected at 10.9.0.1 (VELA_START_OK)");
    EXPECT_EQ(text_of(kBusy, 1002),
              "2012345200029:1002: STATE_UNWILLING: the device is in use by 10.9.0.50 (VELA_START_ERR_IN_USE)");
    EXPECT_EQ(text_of(kFree, 1005),
              "2012345200012:1005: STATE_STARTING: the device refuses the stored password (VELA_START_ERR_PWD)");
    EXPECT_NE(text_of(kWirelink, 2001).find("unknown device"), std::string::npos);

    // A process asks for clearing at its exit and dies holding the mutex.
    const pid_t dying = zmr::test::spawn([] {
        zmrInitializeLibrary();
        return zmrDiscoveryClearDevicesAtExit(1) == zmrOK ? 0 : 1;
    });
    ASSERT_EQ(zmr::test::wait_exit(dying), 0);
    EXPECT_TRUE(stored_list_empties());
    expect_state(kFree, 1001, 0, 0);

    // One that releases its request's mutex before it ends: nothing happens
    // while it holds on.
    store_three();
    zmr::test::Signal taken, go;
    const pid_t holder = zmr::test::spawn([&] {
        zmrInitializeLibrary();
        if (zmrDiscoveryClearDevicesAtExit(1) != zmrOK) return 1;
        taken.raise();
        go.wait();
        return zmrDiscoveryClearDevicesAtExit(0) == zmrOK ? 0 : 2;
    });
    taken.wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(stored_count(), 3u) << "cleared only when the requester lets go";
    go.raise();
    ASSERT_EQ(zmr::test::wait_exit(holder), 0);
    EXPECT_TRUE(stored_list_empties());

    ASSERT_EQ(zmrServiceStop(nullptr), zmrOK);
    EXPECT_EQ(zmrServiceQuery(nullptr), zmrERR_NO_SERVICE);
    zmrUnloadLibrary();

    std::ifstream log(std::string(std::getenv("ZMR_SIM_HOME")) + "/service/enumsrv.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("stored device list emptied"), std::string::npos) << text;
    EXPECT_NE(text.find("stopped"), std::string::npos) << text;
    EXPECT_EQ(text.find(kSecret), std::string::npos) << "no secret in the log";
}

}  // namespace
