// The machine-wide device-list mutex, held and abandoned by real second
// processes. The test plays the party that creates the mutex; it uses the
// machine-wide names, so it takes private copies of them where it can and
// runs alone.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "frame/frame.h"
#include "platform/named_sync.h"
#include "support/isolation.h"
#include "zmrlib.h"

extern "C" int32_t VelaInitialize(void) { return 0; }
extern "C" int32_t VelaDeinitialize(void) { return 0; }

namespace {

[[maybe_unused]] const bool g_isolated = zmr::test::isolate_machine_wide_names();

namespace p = zmr::platform;
using zmr::frame::kDeviceListEventName;
using zmr::frame::kDeviceListMutexName;

// A second process that runs body once the parent lets it go; body's result
// is its exit code. Until then the parent can wait for it to be ready.
class Child {
public:
    explicit Child(std::function<int(int ready_fd, int go_fd)> body) {
        int ready[2], go[2];
        if (pipe(ready) != 0 || pipe(go) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(go[1]);
            _exit(body(ready[1], go[0]));
        }
        close(ready[1]);
        close(go[0]);
        ready_ = ready[0];
        go_ = go[1];
    }
    ~Child() { exit_code(); }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    bool wait_ready() {
        char c = 0;
        return read(ready_, &c, 1) == 1;
    }
    // Lets the child go on and returns its exit code.
    int exit_code() {
        if (go_ >= 0) close(go_);
        if (ready_ >= 0) close(ready_);
        go_ = ready_ = -1;
        if (pid_ <= 0) return -1;
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int ready_ = -1, go_ = -1;
};

// Tells the parent that the child holds what it was to take.
void signal_ready(int fd) {
    const char c = 1;
    (void)!write(fd, &c, 1);
}

// Blocks until the parent lets the child go on (or goes away).
void wait_go(int fd) {
    char c;
    (void)!read(fd, &c, 1);
}

// Exit code 0 when the mutex was free to take (it is released again), 1 when
// someone else holds it, 2 on anything else.
int probe() {
    Child c([](int, int) {
        p::NamedMutex *m = p::named_mutex_open(kDeviceListMutexName);
        switch (p::named_mutex_wait(m, 0)) {
            case p::WaitResult::Obtained:
                p::named_mutex_release(m);
                return 0;
            case p::WaitResult::Timeout:
                return 1;
            default:
                return 2;
        }
    });
    return c.exit_code();
}

class DeviceListMutex : public ::testing::Test {
protected:
    void SetUp() override {
        zmrUnloadLibrary();
        p::named_mutex_remove(kDeviceListMutexName);
        mutex_ = p::named_mutex_create(kDeviceListMutexName);
        ASSERT_NE(mutex_, nullptr);
        event_ = p::named_event_create_or_open(kDeviceListEventName);
        ASSERT_NE(event_, nullptr);
        p::named_event_reset(event_);
        zmrInitializeLibrary();
    }
    void TearDown() override {
        zmrUnloadLibrary();
        p::named_mutex_close(mutex_);
        p::named_mutex_remove(kDeviceListMutexName);
        p::named_event_close(event_);
    }

    p::NamedMutex *mutex_ = nullptr;
    p::NamedEvent *event_ = nullptr;
};

TEST_F(DeviceListMutex, TakingSetsTheEventAndKeepsTheMutexUntilReleased) {
    ASSERT_EQ(zmrDiscoveryClearDevicesAtExit(1), zmrOK);
    EXPECT_TRUE(p::named_event_is_set(event_));
    EXPECT_EQ(probe(), 1) << "the calling thread owns the mutex";
    EXPECT_EQ(zmrDiscoveryClearDevicesAtExit(0), zmrOK);
    EXPECT_EQ(probe(), 0);
    EXPECT_EQ(zmrDiscoveryClearDevicesAtExit(0), zmrOK) << "releasing a mutex not owned still succeeds";
}

TEST_F(DeviceListMutex, HeldByAnotherProcessIsPermissionDeniedAfterOneSecond) {
    Child holder([](int ready, int go) {
        p::NamedMutex *m = p::named_mutex_open(kDeviceListMutexName);
        if (p::named_mutex_wait(m, 0) != p::WaitResult::Obtained) return 2;
        signal_ready(ready);
        wait_go(go);
        p::named_mutex_release(m);
        return 0;
    });
    ASSERT_TRUE(holder.wait_ready());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(zmrDiscoveryClearDevicesAtExit(1), zmrERR_PERMISSION_DENIED);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900)) << "waits out its second";
    EXPECT_FALSE(p::named_event_is_set(event_));
    EXPECT_EQ(holder.exit_code(), 0);

    EXPECT_EQ(zmrDiscoveryClearDevicesAtExit(1), zmrOK);
    EXPECT_EQ(zmrDiscoveryClearDevicesAtExit(0), zmrOK);
}

TEST_F(DeviceListMutex, OwnerThatDiedReadsAsAbandonedAndFreesTheMutex) {
    Child dying([](int, int) {
        p::NamedMutex *m = p::named_mutex_open(kDeviceListMutexName);
        return p::named_mutex_wait(m, 0) == p::WaitResult::Obtained ? 0 : 2;
    });
    ASSERT_EQ(dying.exit_code(), 0);
    EXPECT_EQ(zmrDiscoveryClearDevicesAtExit(1), zmrERR_GENERIC);
    EXPECT_FALSE(p::named_event_is_set(event_));
    EXPECT_EQ(zmrDiscoveryClearDevicesAtExit(1), zmrOK) << "the next caller is not locked out";
    EXPECT_EQ(zmrDiscoveryClearDevicesAtExit(0), zmrOK);
    EXPECT_EQ(probe(), 0);
}

TEST_F(DeviceListMutex, FailingToSetTheEventDoesNotKeepTheMutex) {
    // An object of the event's name that is no event (empty, never initialised)
    // leaves the library without an event to set.
    zmrUnloadLibrary();
    p::named_event_close(event_);
    event_ = nullptr;
    p::named_event_remove(kDeviceListEventName);
    const std::string name = std::string("/") + kDeviceListEventName;
    const int fd = shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    zmrInitializeLibrary();

    EXPECT_EQ(zmrDiscoveryClearDevicesAtExit(1), zmrERR_GENERIC);
    EXPECT_EQ(probe(), 0) << "the mutex was released again";

    zmrUnloadLibrary();
    p::named_event_remove(kDeviceListEventName);
    event_ = p::named_event_create_or_open(kDeviceListEventName);
}

TEST_F(DeviceListMutex, WithoutAMutexTakingFailsAndReleasingSucceeds) {
    zmrUnloadLibrary();
    p::named_mutex_remove(kDeviceListMutexName);
    zmrInitializeLibrary();  // finds no mutex to open
    EXPECT_EQ(zmrDiscoveryClearDevicesAtExit(1), zmrERR_GENERIC);
    EXPECT_EQ(zmrDiscoveryClearDevicesAtExit(0), zmrOK);
    EXPECT_FALSE(p::named_event_is_set(event_));
}

}  // namespace
