// The stand-in service manager with the real zmr-enumsrv, through the
// library's control exports: start, query, stop, their repeated forms, a
// killed daemon, a missing daemon, and a caller without the right to act.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "service/service.h"
#include "support/isolation.h"
#include "test_server.h"
#include "zmrlib.h"

namespace {

// Called during static initialisation, before any test runs. When it reports false, each SetUp
// below skips the test unless the helper service's socket is free, so a service already holding it
// is left alone.
const bool g_isolated = zmr::test::isolate_machine_wide_names();

// Read on every call. The lock file and the log checked below both sit in its service folder.
std::string sim_home() { return std::getenv("ZMR_SIM_HOME"); }

// The daemon's pid from its lock file; 0 when there is none.
pid_t daemon_pid() {
    std::ifstream in(sim_home() + "/service/enumsrv.lock");
    // Stays 0 when the lock file is absent or holds no number, and the caller reads that as no
    // daemon.
    long pid = 0;
    in >> pid;
    return pid_t(pid);
}

// Polls the query until it gives want, for at most two seconds.
bool query_becomes(zmrStatus want) {
    // 200 rounds of 10 ms give the two seconds, plus the time each query itself takes.
    for (int i = 0; i < 200; ++i) {
        if (zmrServiceQuery(nullptr) == want) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class ServiceManager : public ::testing::Test {
protected:
    void SetUp() override {
        if (!g_isolated && !zmr::test::shared_socket_free(zmr::service::kPipeName))
            GTEST_SKIP() << "another helper service holds the machine-wide socket";
        zmrInitializeLibrary();
    }
    // Unsets the program override before stopping, so the stop and the next test no longer name a
    // missing or scripted program. As AMissingDaemonIsNotInstalled shows, a stop made while that
    // override names a missing program is refused. The stop's result is ignored because several
    // tests end with no daemon running.
    void TearDown() override {
        ::unsetenv("ZMR_SIM_ENUMSRV");
        zmrServiceStop(nullptr);
        zmrUnloadLibrary();
    }
};

TEST_F(ServiceManager, StartQueryStopQuery) {
    // Seeded with 99 so each call is seen to write the detail code, 0 included. A stop with
    // nothing running and a second start both still return zmrOK, and only the detail code (1062,
    // then 1056) tells them apart from a real stop or start.
    uint32_t error = 99;
    EXPECT_EQ(zmrServiceQuery(&error), zmrERR_NO_SERVICE);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(zmrServiceStop(&error), zmrOK);
    EXPECT_EQ(error, 1062u) << "not active";

    EXPECT_EQ(zmrServiceStart(&error), zmrOK);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(zmrServiceQuery(&error), zmrOK) << "the start returns once the daemon serves";
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(zmrServiceStart(&error), zmrOK);
    EXPECT_EQ(error, 1056u) << "already running";

    EXPECT_EQ(zmrServiceStop(&error), zmrOK);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(zmrServiceQuery(&error), zmrERR_NO_SERVICE) << "the stop returns once the daemon is gone";
    EXPECT_EQ(error, 0u);
}

TEST_F(ServiceManager, AKilledDaemonLeavesNothingThatStopsTheNextStart) {
    ASSERT_EQ(zmrServiceStart(nullptr), zmrOK);
    // Read right after the start, which returns only once the daemon serves. SIGKILL gives the
    // daemon no chance to remove its lock file, so the next start must cope with the old one.
    const pid_t pid = daemon_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    EXPECT_TRUE(query_becomes(zmrERR_NO_SERVICE));
    uint32_t error = 99;
    EXPECT_EQ(zmrServiceStart(&error), zmrOK);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(zmrServiceQuery(nullptr), zmrOK);
    // A different pid in the lock file shows that a fresh daemon wrote it, not the killed one.
    EXPECT_NE(daemon_pid(), pid);
}

TEST_F(ServiceManager, AMissingDaemonIsNotInstalled) {
    ::setenv("ZMR_SIM_ENUMSRV", "/nonexistent/zmr-enumsrv", 1);
    // The query, the start and the stop are each refused the same way, with detail code 1060, when
    // the configured program does not exist.
    for (auto call : {zmrServiceQuery, zmrServiceStart, zmrServiceStop}) {
        uint32_t error = 0;
        EXPECT_EQ(call(&error), zmrERR_PERMISSION_DENIED);
        EXPECT_EQ(error, 1060u);
    }
}

TEST_F(ServiceManager, ADaemonThatCannotServeFailsTheStart) {
    // Someone else holds the service's socket.
    const int taken = zmr::test::listen_abstract(zmr::service::kPipeName);
    ASSERT_GE(taken, 0);
    uint32_t error = 0;
    EXPECT_EQ(zmrServiceStart(&error), zmrERR_NO_SERVICE);
    EXPECT_EQ(error, 1066u);
    EXPECT_EQ(zmrServiceQuery(nullptr), zmrERR_NO_SERVICE);
    ::close(taken);
    // The daemon's own log must give the reason, which is what detail code 1066 promises.
    std::ifstream log(sim_home() + "/service/enumsrv.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("another program serves"), std::string::npos) << text;
}

// 1066 promises that the log says why; a daemon that ends without a word in
// its log gets 1067 instead.
TEST_F(ServiceManager, ADaemonThatEndsWithoutAWordIsNotSaidToHaveLoggedWhy) {
    // One script sends SIGKILL to itself, and the other exits with status 4 after writing only to
    // stderr. Neither writes the service log, so both must yield 1067.
    for (const char *body : {"kill -9 $$", "echo 'cannot open the log' >&2; exit 4"}) {
        SCOPED_TRACE(body);
        // The same path is rewritten each round, and chmod 0700 lets its owner run it.
        const std::string program = sim_home() + "/silent-daemon";
        std::ofstream(program) << "#!/bin/sh\n" << body << "\n";
        ASSERT_EQ(::chmod(program.c_str(), 0700), 0);
        ::setenv("ZMR_SIM_ENUMSRV", program.c_str(), 1);
        uint32_t error = 0;
        EXPECT_EQ(zmrServiceStart(&error), zmrERR_NO_SERVICE);
        EXPECT_EQ(error, 1067u);
    }
}

// Any user may ask; only the simulation folder's owner or root may act.
TEST_F(ServiceManager, AnotherUserMayQueryButNotStartOrStop) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const std::string home = sim_home();
    // Opens the simulation folder and its parent to reading and searching by other users, so the
    // unprivileged child can reach what lies beneath them.
    ASSERT_EQ(::chmod(home.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(home.substr(0, home.rfind('/')).c_str(), 0755), 0);
    ASSERT_EQ(zmrServiceStart(nullptr), zmrOK);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Group before user, since a process that has given up its user id can no longer change
        // its group. _exit ends the child without gtest's exit handlers or static destructors: 10
        // means the ids could not be dropped, 11 that a check failed.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(10);
        uint32_t e1 = 0, e2 = 0, e3 = 0;
        const bool ok = zmrServiceQuery(&e1) == zmrOK && e1 == 0 &&
                        zmrServiceStop(&e2) == zmrERR_PERMISSION_DENIED && e2 == 5 &&
                        zmrServiceStart(&e3) == zmrERR_PERMISSION_DENIED && e3 == 5;
        ::_exit(ok ? 0 : 11);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    // The child's refused stop left the daemon started by root running.
    EXPECT_EQ(zmrServiceQuery(nullptr), zmrOK) << "still running";
}

}  // namespace
