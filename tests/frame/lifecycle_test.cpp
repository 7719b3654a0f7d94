// The test executable defines the device-discovery library's start and stop
// itself; its definitions replace the simulated library's for libzmr.
#include <atomic>

#include <gtest/gtest.h>

#include "devicelibs/veladll.h"
#include "zmrlib.h"

namespace {
// Call counters for the device library's start and stop, cleared in SetUp; g_init_result is what
// VelaInitialize returns, so a test can make the start fail by storing a nonzero value.
std::atomic<int> g_inits{0};
std::atomic<int> g_deinits{0};
std::atomic<int32_t> g_init_result{0};
}  // namespace

// Each call counts as one start and returns the scripted result; libzmr's zmrInitializeLibrary
// reaches the device library through this definition.
extern "C" int32_t VelaInitialize(void) {
    ++g_inits;
    return g_init_result.load();
}

extern "C" int32_t VelaDeinitialize(void) {
    ++g_deinits;
    return 0;
}

namespace {

class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        // Unloading before the counters are cleared keeps a stop caused by an earlier test's
        // leftover state out of g_deinits.
        zmrUnloadLibrary();
        g_inits = 0;
        g_deinits = 0;
        g_init_result = 0;
    }
    void TearDown() override { zmrUnloadLibrary(); }
    // Probes the state through zmrHostName with zero arguments: any status other than
    // zmrERR_NOT_INITIALIZED counts as initialised, so the probe does not depend on whether those
    // arguments are valid.
    static bool is_initialised() {
        char buf[32];
        return zmrHostName(0, 0, 0, buf, sizeof buf) != zmrERR_NOT_INITIALIZED;
    }
};

TEST_F(Lifecycle, VersionNeedsNoInitialisation) {
    EXPECT_EQ(zmrGetVersion(), 2083u);
    zmrInitializeLibrary();
    EXPECT_EQ(zmrGetVersion(), 2083u);
    zmrUnloadLibrary();
    EXPECT_EQ(zmrGetVersion(), 2083u);
}

TEST_F(Lifecycle, InitialiseCallsDeviceLibraryEveryTime) {
    EXPECT_FALSE(is_initialised());
    zmrInitializeLibrary();
    EXPECT_TRUE(is_initialised());
    zmrInitializeLibrary();
    EXPECT_EQ(g_inits, 2);
    zmrUnloadLibrary();
    EXPECT_EQ(g_deinits, 1);
    EXPECT_FALSE(is_initialised());
}

TEST_F(Lifecycle, FailingDeviceLibraryLeavesLibraryUninitialised) {
    g_init_result = -1;
    zmrInitializeLibrary();
    EXPECT_FALSE(is_initialised());
    zmrUnloadLibrary();
    // A start returning -1 leaves libzmr uninitialised, so the following unload has nothing to
    // stop and the device library's stop is never called.
    EXPECT_EQ(g_deinits, 0) << "an uninitialised library does not stop the device library";
    g_init_result = 0;
    zmrInitializeLibrary();
    EXPECT_TRUE(is_initialised());
}

TEST_F(Lifecycle, RepeatedInitialiseKeepsSessionsAndUnloadFreesThem) {
    zmrInitializeLibrary();
    zmrDiscoveryHandle a = -1, b = -1;
    ASSERT_EQ(zmrDiscoveryOpen(&a), zmrOK);
    ASSERT_EQ(zmrDiscoveryOpen(&b), zmrOK);
    // Discovery handles are numbered from 0 in opening order; after unload and initialise, the old
    // handle b is rejected and numbering restarts at 0.
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    zmrInitializeLibrary();
    EXPECT_EQ(zmrDiscoverySetAddresses(b, nullptr, 0), zmrOK) << "a second start must not drop open sessions";

    zmrUnloadLibrary();
    zmrInitializeLibrary();
    EXPECT_EQ(zmrDiscoveryClose(b), zmrERR_PARAMETER) << "unload closed every session";
    zmrDiscoveryHandle c = -1;
    ASSERT_EQ(zmrDiscoveryOpen(&c), zmrOK);
    EXPECT_EQ(c, 0);
}

TEST_F(Lifecycle, UnloadWithoutInitialiseDoesNothing) {
    zmrUnloadLibrary();
    zmrUnloadLibrary();
    EXPECT_EQ(g_deinits, 0);
}

}  // namespace
