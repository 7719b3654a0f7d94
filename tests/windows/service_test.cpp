// The helper service as a real Windows service: zmr-enumsrv registers itself
// with the service control manager, the library starts, asks and stops it
// through the manager and its named pipe, and a second process that dies
// holding its clear-at-exit request has the stored list emptied.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/service_devices.h"
#include "zmrlib.h"

namespace {

using namespace zmr::test::service_devices;

constexpr const char *kHoldArgument = "--hold-clear-at-exit";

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

template <class F>
bool eventually(F condition) {
    for (int i = 0; i < 600; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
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
    expect_answers_about_the_three();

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
    // Every line out at once: the service's life spans other processes.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
