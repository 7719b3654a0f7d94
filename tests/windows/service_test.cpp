// The helper service as a real Windows service: zmr-enumsrv registers itself
// with the service control manager, the library starts, asks and stops it
// through the manager and its named pipe, and a second process that dies
// holding its clear-at-exit request has the stored list emptied.
#include <windows.h>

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
#include "zmrlib.h"

namespace {

constexpr uint32_t kEanHi = 0x20123;
constexpr uint32_t kFree = 0x45200012, kBusy = 0x45200029, kWirelink = 0x45100015;
constexpr const char *kSecret = "e2e-secret-pw";
constexpr const char *kHoldArgument = "--hold-clear-at-exit";

std::string home() { return std::getenv("ZMR_SIM_HOME"); }

// Runs a program with arguments and waits: its exit code, or -1.
int run(const std::string &command_line) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::string line = command_line;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = DWORD(-1);
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return int(code);
}

std::string in_quotes(const std::string &s) { return "\"" + s + "\""; }

std::string enumsrv(const std::string &arguments) {
    std::string path = ZMR_ENUMSRV_PATH;
    for (char &c : path)
        if (c == '/') c = '\\';
    return in_quotes(path) + " " + arguments;
}

std::string own_program() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    return std::string(path, n);
}

void write_devices() {
    std::filesystem::create_directories(home());
    std::ofstream out(home() + "/devices.json");
    out << R"({"devices": [
      {"ean": "2012345200012", "serial": 1001, "address": "10.9.0.1"},
      {"ean": "2012345200029", "serial": 1002, "address": "10.9.0.2", "peer_address": "10.9.0.50", "busy": true},
      {"ean": "2012345100015", "serial": 2001, "address": "10.9.0.3"},
      {"ean": "2012345200012", "serial": 1005, "address": "10.9.0.5", "profiles": ["bench-wpa2"]}]})";
    out.close();
    ASSERT_TRUE(out) << "cannot write " << home() << "/devices.json";
}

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

template <class F>
bool eventually(F condition) {
    for (int i = 0; i < 600; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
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

class WindowsService : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(write_devices());
        run(enumsrv("--uninstall"));
        ASSERT_EQ(run(enumsrv("--install --sim-home " + in_quotes(home()))), 0);
        zmrInitializeLibrary();
    }
    void TearDown() override {
        zmrServiceStop(nullptr);
        eventually([] { return zmrServiceQuery(nullptr) != zmrOK; });
        zmrUnloadLibrary();
        run(enumsrv("--uninstall"));
    }
};

TEST_F(WindowsService, InstallStartAskClearAtExitStopUninstall) {
    uint32_t error = 99;
    EXPECT_EQ(zmrServiceQuery(&error), zmrERR_NO_SERVICE) << "installed, not started";
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(zmrServiceStop(&error), zmrOK);
    EXPECT_EQ(error, 1062u) << "ERROR_SERVICE_NOT_ACTIVE";

    ASSERT_EQ(zmrServiceStart(&error), zmrOK);
    EXPECT_EQ(error, 0u);
    ASSERT_TRUE(eventually([] { return zmrServiceQuery(nullptr) == zmrOK; })) << "the service reports running";
    EXPECT_EQ(zmrServiceStart(&error), zmrOK);
    EXPECT_EQ(error, 1056u) << "ERROR_SERVICE_ALREADY_RUNNING";
    zmrInitializeLibrary();  // the service created the device-list mutex: open it now

    store_three();
    expect_state(kFree, 1001, 4, 0);      // STATE_STARTED
    expect_state(kFree, 1005, 3, 3);      // STATE_STARTING, VELA_START_ERR_PWD
    expect_state(kBusy, 1002, 8, 2);      // STATE_UNWILLING, VELA_START_ERR_IN_USE
    expect_state(kWirelink, 2001, 0, 0);  // not stored: STATE_VOID
    EXPECT_EQ(text_of(kFree, 1001), "2012345200012:1001: STATE_STARTED: connected at 10.9.0.1 (VELA_START_OK)");
    EXPECT_EQ(text_of(kBusy, 1002),
              "2012345200029:1002: STATE_UNWILLING: the device is in use by 10.9.0.50 (VELA_START_ERR_IN_USE)");

    // A process asks for clearing at its exit and ends holding the mutex.
    ASSERT_EQ(run(in_quotes(own_program()) + " " + kHoldArgument), 0);
    EXPECT_TRUE(eventually([] { return stored_count() == 0; }));
    expect_state(kFree, 1001, 0, 0);

    ASSERT_EQ(zmrServiceStop(&error), zmrOK);
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(eventually([] { return zmrServiceQuery(nullptr) == zmrERR_NO_SERVICE; }));
    const zmrDeviceInfo d = identity(kFree, 1001);
    uint32_t state = 0, start_info = 0;
    EXPECT_EQ(zmrDeviceGetServiceStatus(&d, &state, &start_info), zmrERR_TIMEOUT) << "nobody serves the pipe";

    ASSERT_EQ(run(enumsrv("--uninstall")), 0);
    // The manager may let a removed service linger until its last handle closes.
    EXPECT_TRUE(eventually([&] { return zmrServiceQuery(&error) == zmrERR_PERMISSION_DENIED; }));
    EXPECT_EQ(error, 1060u) << "ERROR_SERVICE_DOES_NOT_EXIST";

    std::ifstream log(home() + "/service/enumsrv.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("stored device list emptied"), std::string::npos) << text;
    EXPECT_NE(text.find("stopped"), std::string::npos) << text;
    EXPECT_EQ(text.find(kSecret), std::string::npos) << "no secret in the log";
}

TEST(WindowsServiceProgram, RefusesToRunAsAServiceOutsideTheManager) {
    EXPECT_EQ(run(enumsrv("--service")), 1);
    EXPECT_EQ(run(enumsrv("--no-such-option")), 2);
}

}  // namespace

// The test program doubles as the process that dies holding its request.
int main(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], kHoldArgument) == 0) {
        zmrInitializeLibrary();
        ExitProcess(zmrDiscoveryClearDevicesAtExit(1) == zmrOK ? 0 : 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
