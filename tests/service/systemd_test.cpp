// The systemd backend of the service control against a scripted systemd
// (systemd_peer.py, a python-dbusmock template) on a private bus: unit states
// and systemd's answers become the specified outcomes and error numbers.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include "platform/service_manager_systemd.h"
#include "zmrlib.h"

// posix_spawn hands this environment to each child, so the peer, spawned after
// DBUS_SYSTEM_BUS_ADDRESS is set, takes the private bus as its system bus.
extern char **environ;

namespace {

namespace sd = zmr::platform::systemd;
// The single unit the peer is scripted with; every outcome asserted below follows from the load
// and active states given under this name.
constexpr const char *kUnit = "zmr-enumsrv.service";

// Runs a program with its standard output in log (the peer logs every call there).
pid_t spawn(const std::vector<std::string> &args, const std::string &log) {
    // The pointers point into the strings of args, which stay alive for the whole call;
    // posix_spawn takes a non-const array, hence the cast.
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    // exec-style argument arrays must end with a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, descriptor 1 is opened on the log, created with owner-only permissions if it
    // is missing.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] must be a full path, as both callers pass.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Pids of -1 (spawn failed) and 0 are skipped; otherwise it waits for the child to exit, so no
// zombie stays behind.
void end(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// A private bus with the scripted systemd on it, as the system bus.
class ScriptedSystemd : public ::testing::Test {
protected:
    // Runs once for the whole suite, in an order that matters: bus, address, connection, peer,
    // name owner, backend. A failed ASSERT leaves this function early with bus_ still null, and
    // SetUp then stops each test.
    static void SetUpTestSuite() {
        // mkdtemp fills in the X's in place, so the template must be a writable array.
        char dir[] = "/tmp/zmr-systemd-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        folder_ = dir;
        address_ = "unix:path=" + folder_ + "/bus";
        // With --nofork the spawned pid is the daemon itself, so end() stops the bus and not a
        // launcher.
        bus_pid_ = spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_},
                         folder_ + "/bus.log");
        ASSERT_GT(bus_pid_, 0);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
        // The daemon needs time to create its socket. connect() is retried every 10 ms, up to 500
        // times (about 5 s).
        ASSERT_TRUE(wait_for([] { return connect(); })) << "no private bus";
        peer_pid_ = spawn({ZMR_TEST_PYTHON, "-m", "dbusmock", "--system", "--template", ZMR_SYSTEMD_PEER},
                         folder_ + "/peer.log");
        ASSERT_GT(peer_pid_, 0);
        // The peer is up only once it owns org.freedesktop.systemd1 on the bus.
        ASSERT_TRUE(wait_for([] { return has_owner(); })) << "the scripted systemd did not come up";
        // Forces the systemd backend for every test here; TearDownTestSuite puts automatic
        // selection back.
        sd::choose_backend(sd::Backend::systemd);
    }
    // Reverses setup: backend, our connection, peer, then the bus. rmdir only succeeds once the
    // three known files are gone.
    static void TearDownTestSuite() {
        sd::choose_backend(sd::Backend::automatic);
        sd_bus_flush_close_unref(bus_);
        bus_ = nullptr;
        end(peer_pid_);
        end(bus_pid_);
        for (const char *f : {"/bus", "/bus.log", "/peer.log"}) std::remove((folder_ + f).c_str());
        ::rmdir(folder_.c_str());
    }
    // Each test starts from a fresh library and a loaded but inactive unit.
    void SetUp() override {
        ASSERT_NE(bus_, nullptr);
        zmrInitializeLibrary();
        // As in every SetJobOutcome call, the string is the state the unit reaches after a start
        // job (compare Case::start_result).
        mock("SetJobOutcome", "us", 50u, "active");
        mock("AddMockUnit", "sss", kUnit, "loaded", "inactive");
    }
    // Unloading after each test keeps library state from carrying into the next one.
    void TearDown() override { zmrUnloadLibrary(); }

    template <class Ready>
    static bool wait_for(Ready ready) {
        for (int i = 0; i < 500; ++i) {
            if (ready()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Keeps an open connection across retries. After a failed open, bus_ is reset to null so the
    // next attempt tries again.
    static bool connect() {
        if (bus_ == nullptr && sd_bus_open_system(&bus_) < 0) bus_ = nullptr;
        return bus_ != nullptr;
    }
    static bool has_owner() {
        // If the call fails, owned stays 0 and the answer is false. The reply and error are
        // released on both paths.
        sd_bus_error e = SD_BUS_ERROR_NULL;
        sd_bus_message *reply = nullptr;
        int owned = 0;
        if (sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", &e, &reply, "s", "org.freedesktop.systemd1") >= 0)
            sd_bus_message_read(reply, "b", &owned);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&e);
        return owned != 0;
    }
    // A call of the peer's script interface.
    template <class... Args>
    static void mock(const char *method, const char *signature, Args... args) {
        // Drives the peer through the org.freedesktop.DBus.Mock interface. A failure is recorded
        // without stopping the test and carries systemd's error message.
        sd_bus_error e = SD_BUS_ERROR_NULL;
        const int rc = sd_bus_call_method(bus_, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                          "org.freedesktop.DBus.Mock", method, &e, nullptr, signature, args...);
        EXPECT_GE(rc, 0) << method << ": " << (e.message != nullptr ? e.message : "");
        sd_bus_error_free(&e);
    }

    // Suite-wide state, set in SetUpTestSuite and read by the static helpers.
    static inline std::string folder_, address_;
    static inline pid_t bus_pid_ = -1, peer_pid_ = -1;
    static inline sd_bus *bus_ = nullptr;
};

using Export = zmrStatus (*)(uint32_t *);

// One row of the outcome table: the scripted unit, an optional refusal, the start job's result,
// the call under test, and the status and error number it must give.
struct Case {
    const char *name;
    const char *load_state;    // of the unit; null: no unit at all
    const char *active_state;
    const char *refuse;        // a method systemd refuses, with
    const char *error_name;    // this error
    const char *start_result;  // the unit's state after a start job
    Export call;
    zmrStatus want;
    uint32_t want_error;
};

// All rows run in one test against one library instance; each row re-scripts the unit before its
// call.
TEST_F(ScriptedSystemd, UnitStatesAndAnswersFollowTheOutcomeTable) {
    const char *denied = "org.freedesktop.DBus.Error.AccessDenied";
    const char *interactive = "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired";
    // Status and error number are independent here. For example, "start already running" expects
    // zmrOK with 1056, and "start refused" expects zmrERR_NO_SERVICE with 5.
    const Case cases[] = {
        {"query running", "loaded", "active", nullptr, nullptr, "active", zmrServiceQuery, zmrOK, 0},
        {"query reloading", "loaded", "reloading", nullptr, nullptr, "active", zmrServiceQuery, zmrOK, 0},
        {"query stopped", "loaded", "inactive", nullptr, nullptr, "active", zmrServiceQuery, zmrERR_NO_SERVICE, 0},
        {"query failed unit", "loaded", "failed", nullptr, nullptr, "active", zmrServiceQuery, zmrERR_NO_SERVICE, 0},
        {"query starting", "loaded", "activating", nullptr, nullptr, "active", zmrServiceQuery, zmrERR_NO_SERVICE, 0},
        {"query not installed", "not-found", "inactive", nullptr, nullptr, "active", zmrServiceQuery,
         zmrERR_PERMISSION_DENIED, 1060},
        {"query refused", "loaded", "active", "LoadUnit", denied, "active", zmrServiceQuery, zmrERR_PERMISSION_DENIED,
         5},
        {"start", "loaded", "inactive", nullptr, nullptr, "active", zmrServiceStart, zmrOK, 0},
        {"start after a failure", "loaded", "failed", nullptr, nullptr, "active", zmrServiceStart, zmrOK, 0},
        {"start already running", "loaded", "active", nullptr, nullptr, "active", zmrServiceStart, zmrOK, 1056},
        {"start while starting", "loaded", "activating", nullptr, nullptr, "active", zmrServiceStart, zmrOK, 1056},
        {"start not installed", "not-found", "inactive", nullptr, nullptr, "active", zmrServiceStart,
         zmrERR_PERMISSION_DENIED, 1060},
        {"start refused", "loaded", "inactive", "StartUnit", interactive, "active", zmrServiceStart,
         zmrERR_NO_SERVICE, 5},
        {"start masked", "masked", "inactive", nullptr, nullptr, "active", zmrServiceStart, zmrERR_NO_SERVICE, 1058},
        {"start fails", "loaded", "inactive", nullptr, nullptr, "failed", zmrServiceStart, zmrERR_NO_SERVICE, 1066},
        {"start, unknown refusal", "loaded", "inactive", "StartUnit", "org.freedesktop.systemd1.TransactionIsDestructive",
         "active", zmrServiceStart, zmrERR_NO_SERVICE, 1066},
        {"stop", "loaded", "active", nullptr, nullptr, "active", zmrServiceStop, zmrOK, 0},
        {"stop not running", "loaded", "inactive", nullptr, nullptr, "active", zmrServiceStop, zmrOK, 1062},
        {"stop refused", "loaded", "active", "StopUnit", denied, "active", zmrServiceStop, zmrERR_PERMISSION_DENIED, 5},
        {"stop not installed", "not-found", "inactive", nullptr, nullptr, "active", zmrServiceStop,
         zmrERR_PERMISSION_DENIED, 1060},
    };
    for (const Case &c : cases) {
        // Failures inside the loop are labelled with the row's name.
        SCOPED_TRACE(c.name);
        mock("AddMockUnit", "sss", kUnit, c.load_state, c.active_state);
        mock("SetJobOutcome", "us", 20u, c.start_result);
        if (c.refuse != nullptr) mock("Refuse", "sss", c.refuse, c.error_name, "refused by the script");
        // 12345 is not any row's want_error, so a call that never writes the error number fails
        // the check, even when 0 is wanted.
        uint32_t error = 12345;
        EXPECT_EQ(c.call(&error), c.want);
        EXPECT_EQ(error, c.want_error);
        if (c.refuse != nullptr) mock("Refuse", "sss", c.refuse, "", "");  // an unused refusal expires
    }
}

// Uses a longer job argument than SetUp. The queries straight after start and stop only pass if
// those calls return after their jobs finish.
TEST_F(ScriptedSystemd, StartAndStopWaitForTheirJobs) {
    // Jobs that take a while: a query right after start and stop sees the new state.
    mock("SetJobOutcome", "us", 300u, "active");
    // Seeded with 1 so that the check below proves start wrote 0.
    uint32_t error = 1;
    EXPECT_EQ(zmrServiceStart(&error), zmrOK);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(zmrServiceQuery(&error), zmrOK);
    EXPECT_EQ(zmrServiceStop(&error), zmrOK);
    // A stopped unit queries as zmrERR_NO_SERVICE with error 0, matching the "query stopped" row.
    EXPECT_EQ(zmrServiceQuery(&error), zmrERR_NO_SERVICE);
    EXPECT_EQ(error, 0u);
}

// Points the system bus address at a path in the test folder where nothing listens, so systemd
// cannot be reached.
TEST_F(ScriptedSystemd, NoSystemdOnTheBusIsAnUnreachableManager) {
    const std::string saved = address_;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + folder_ + "/nobody").c_str(), 1);
    uint32_t error = 0;
    // These checks use EXPECT, not ASSERT, so the address is always restored for later tests.
    EXPECT_EQ(zmrServiceQuery(&error), zmrERR_PERMISSION_DENIED);
    EXPECT_EQ(error, 1722u);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
}

}  // namespace
