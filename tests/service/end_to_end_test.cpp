// The helper service end to end with real processes: the library starts the
// daemon, stores devices and asks about them, a second process asks for the
// stored list to be cleared at its exit, and the service stops again.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "service/service.h"
#include "support/child_process.h"
#include "support/isolation.h"
#include "support/service_devices.h"
#include "test_server.h"
#include "zmrlib.h"

namespace {

const bool g_isolated = zmr::test::isolate_machine_wide_names();

using namespace zmr::test::service_devices;

// Generous: the daemon runs under the sanitizers beside a parallel test run.
bool stored_list_empties() {
    for (int i = 0; i < 3000; ++i) {
        if (stored_count() == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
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
    expect_answers_about_the_three();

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
