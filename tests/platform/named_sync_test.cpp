// The machine-wide mutex and event across real processes.
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/named_sync.h"
#include "support/child_process.h"

using namespace zmr::platform;

namespace {

using zmr::test::Signal;
using zmr::test::spawn;
using zmr::test::wait_exit;

// A per-test name keeps these tests away from the library's real objects.
std::string unique_name(const char *what) { return std::string("zmrlib_test_") + what + "_" + std::to_string(getpid()); }

// TearDown removes the named object even when a test fails, so a later test under the same name
// starts fresh.
class NamedMutexTest : public ::testing::Test {
protected:
    std::string name = unique_name("mtx");
    void TearDown() override { named_mutex_remove(name.c_str()); }
};

TEST_F(NamedMutexTest, OpenFailsUntilCreated) {
    // Open only finds an existing object and does not create one.
    EXPECT_EQ(named_mutex_open(name.c_str()), nullptr);
    NamedMutex *created = named_mutex_create(name.c_str());
    ASSERT_NE(created, nullptr);
    NamedMutex *opened = named_mutex_open(name.c_str());
    ASSERT_NE(opened, nullptr);
    named_mutex_close(opened);
    named_mutex_close(created);
}

TEST_F(NamedMutexTest, OwnedByThreadAndRecursive) {
    NamedMutex *m = named_mutex_create(name.c_str());
    ASSERT_NE(m, nullptr);
    // Both waits by the owning thread succeed at once, and each needs its own release: the third
    // release below fails because none is left.
    EXPECT_EQ(named_mutex_wait(m, 0), WaitResult::Obtained);
    EXPECT_EQ(named_mutex_wait(m, 0), WaitResult::Obtained);
    std::thread other([&] {
        // Another thread of the same process is kept out for the full 50 ms.
        EXPECT_EQ(named_mutex_wait(m, 50), WaitResult::Timeout);
        EXPECT_FALSE(named_mutex_release(m)) << "a thread that does not own it cannot release it";
    });
    other.join();
    EXPECT_TRUE(named_mutex_release(m));
    EXPECT_TRUE(named_mutex_release(m));
    EXPECT_FALSE(named_mutex_release(m));
    named_mutex_close(m);
}

TEST_F(NamedMutexTest, HeldByAnotherProcessTimesOut) {
    NamedMutex *m = named_mutex_create(name.c_str());
    ASSERT_NE(m, nullptr);
    Signal taken, done;
    // The child opens the mutex by name, takes it, raises taken and holds it until done is raised,
    // so the parent's wait runs while another process owns the mutex. Exit code 2 reports a failed
    // open or wait.
    pid_t child = spawn([&] {
        NamedMutex *cm = named_mutex_open(name.c_str());
        if (cm == nullptr || named_mutex_wait(cm, 1000) != WaitResult::Obtained) return 2;
        taken.raise();
        done.wait();
        named_mutex_release(cm);
        return 0;
    });
    taken.wait();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(named_mutex_wait(m, 300), WaitResult::Timeout);
    // The wait must last close to its full 300 ms, with 10 ms of slack.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
    done.raise();
    EXPECT_EQ(wait_exit(child), 0);
    // Once the child has released the mutex and exited, the parent can take it.
    EXPECT_EQ(named_mutex_wait(m, 1000), WaitResult::Obtained);
    named_mutex_release(m);
    named_mutex_close(m);
}

TEST_F(NamedMutexTest, DeadOwnerReadsAsAbandonedOnceAndFreesTheMutex) {
    NamedMutex *m = named_mutex_create(name.c_str());
    ASSERT_NE(m, nullptr);
    pid_t child = spawn([&] {
        NamedMutex *cm = named_mutex_open(name.c_str());
        // The child exits without releasing what it obtained.
        return cm != nullptr && named_mutex_wait(cm, 1000) == WaitResult::Obtained ? 0 : 2;  // dies owning it
    });
    ASSERT_EQ(wait_exit(child), 0);
    // Only the first wait after the owner died reports Abandoned; the next wait reports Obtained.
    EXPECT_EQ(named_mutex_wait(m, 1000), WaitResult::Abandoned);
    EXPECT_EQ(named_mutex_wait(m, 1000), WaitResult::Obtained) << "the next caller must not be locked out";
    named_mutex_release(m);
    named_mutex_close(m);
}

TEST(NamedMutexArgs, NullsAreHarmless) {
    // Null handles give Failed or false, and the close calls accept null.
    EXPECT_EQ(named_mutex_wait(nullptr, 0), WaitResult::Failed);
    EXPECT_FALSE(named_mutex_release(nullptr));
    named_mutex_close(nullptr);
    EXPECT_EQ(named_mutex_open(nullptr), nullptr);
    EXPECT_FALSE(named_event_set(nullptr));
    EXPECT_EQ(named_event_wait(nullptr, 0), WaitResult::Failed);
    named_event_close(nullptr);
}

class NamedEventTest : public ::testing::Test {
protected:
    std::string name = unique_name("ev");
    void TearDown() override { named_event_remove(name.c_str()); }
};

TEST_F(NamedEventTest, ManualResetAcrossProcesses) {
    // Both processes use create_or_open, so whichever runs first makes the event and the other
    // joins it.
    NamedEvent *e = named_event_create_or_open(name.c_str());
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(named_event_is_set(e)) << "created not signalled";
    pid_t child = spawn([&] {
        NamedEvent *ce = named_event_create_or_open(name.c_str());
        if (ce == nullptr) return 2;
        // Stays signalled for every waiter until reset.
        return named_event_wait(ce, 5000) == WaitResult::Obtained && named_event_wait(ce, 0) == WaitResult::Obtained ? 0 : 3;
    });
    // Gives the child time to start waiting; a set made before its wait would still be seen, since
    // the event stays signalled until reset.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(named_event_set(e));
    EXPECT_EQ(wait_exit(child), 0);
    EXPECT_TRUE(named_event_is_set(e));
    EXPECT_TRUE(named_event_reset(e));
    // After reset the event is unsignalled again, so a 20 ms wait times out.
    EXPECT_EQ(named_event_wait(e, 20), WaitResult::Timeout);
    named_event_close(e);
}

}  // namespace
