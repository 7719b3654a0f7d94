// Per-thread objects: one per thread and slot, kept across calls, and
// destroyed whole when their thread ends.
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/thread_slot.h"

namespace {

// The destructor records the marker and then zeroes it, so destroying the same object twice would
// log 0 instead of this value.
constexpr unsigned kIntact = 0x5A5A5A5Au;

struct Destroyed {
    int id;
    unsigned marker;
};
// The probes are made and destroyed on worker threads, so this mutex guards both the destruction
// log and the id counter.
std::mutex g_mutex;
std::vector<Destroyed> g_destroyed;
int g_next_id = 0;

struct Probe {
    unsigned marker = kIntact;
    int id;
    Probe() {
        std::lock_guard<std::mutex> lock(g_mutex);
        id = g_next_id++;
    }
    ~Probe() {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_destroyed.push_back({id, marker});
        marker = 0;
    }
};

// constinit makes both slots constant-initialised, so they are ready before any thread asks them
// for an object.
constinit zmr::platform::PerThread<Probe> g_first;
constinit zmr::platform::PerThread<Probe> g_second;

TEST(ThreadSlot, EachThreadOwnsItsObjectsUntilItEnds) {
    for (int round = 0; round < 3; ++round) {
        int first = -1, second = -1;
        bool stable = false;
        std::thread([&] {
            Probe *a = g_first.get();
            Probe *b = g_second.get();
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            // Repeated get() calls in one thread return the same object, and the two slots give
            // different objects.
            stable = g_first.get() == a && g_second.get() == b && a != b;
            first = a->id;
            second = b->id;
        }).join();
        EXPECT_TRUE(stable) << "round " << round;
        std::lock_guard<std::mutex> lock(g_mutex);
        // By the time the thread is joined, exactly its two probes have been destroyed, which adds
        // two records per round.
        ASSERT_EQ(g_destroyed.size(), size_t(2 * (round + 1))) << "round " << round;
        for (const Destroyed &d : {g_destroyed.end()[-2], g_destroyed.end()[-1]}) {
            EXPECT_TRUE(d.id == first || d.id == second) << "round " << round;
            EXPECT_EQ(d.marker, kIntact) << "round " << round;
        }
    }
    // A thread that never asks makes and destroys nothing.
    std::thread([] {}).join();
    std::lock_guard<std::mutex> lock(g_mutex);
    EXPECT_EQ(g_destroyed.size(), 6u);
    // Six probes made and six destroyed, so the thread that never asked added neither.
    EXPECT_EQ(g_next_id, 6);
}

}  // namespace
