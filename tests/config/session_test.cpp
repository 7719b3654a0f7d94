// Configuration sessions against a scripted configuration library and CAN
// driver: the exact call sequences, and that every failure closes what it
// opened and frees the slot.
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "fake_flash.h"

using fake::flash;
using Calls = std::vector<std::string>;

namespace {

// Concatenates call lists. a is taken by value, so the operands are left unchanged.
Calls operator+(Calls a, const Calls &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string n(uintptr_t v) { return std::to_string(v); }

// The calls that find a channel's device: the driver start, the channel count, then item 27 on
// channel ch.
Calls resolve(int ch = 0) { return {"BusInit", "BusCount", "BusData " + std::to_string(ch) + " 27"}; }
// The profile query on read-only handle h.
Calls query(uintptr_t h) { return resolve() + Calls{"Open ro dev-A =" + n(h), "Info " + n(h), "Close " + n(h)}; }
// The profile test (zmrConfigInfoGet without a buffer) on handle h.
Calls profile_test(uintptr_t h, int profile) {
    // Switches the current profile to profile, reads item 11, then switches back to 0 before
    // closing. The item read is fixed to channel 0, so this helper fits only channel-0 sessions.
    return resolve() + Calls{"Open ro dev-A =" + n(h), "Info " + n(h),
                             "SetCurrent " + n(h) + " " + std::to_string(profile), "BusData 0 11",
                             "SetCurrent " + n(h) + " 0", "Close " + n(h)};
}
// The checks of zmrConfigOpenEx before any area handle.
const Calls kOpenChecks = {"BusInit", "BusCount", "BusData 0 27", "BusData 0 11"};

using Session = fake::Config;

// zmrConfigOpen uses the active profile. Handle 1 is the session's read-only handle, and a query
// on handle 2 reads the fake's active profile 1. After SetCurrent 1 1, the profile test runs on
// handle 3 and the login on handle 1 passes length 2 for "pw". The session handle equals the
// channel.
TEST_F(Session, ReadOnlyWithActiveProfileSequence) {
    zmrConfigHandle handle = -1;
    ASSERT_EQ(zmrConfigOpen(0, zmrCONFIG_READ_ONLY, "pw", &handle), zmrOK);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(flash().calls, kOpenChecks + Calls{"Open ro dev-A =1"} + query(2) + Calls{"SetCurrent 1 1"} +
                                 profile_test(3, 1) + Calls{"Login 1 'pw' 2"});
    flash().calls.clear();
    zmrConfigClose(handle);
    EXPECT_EQ(flash().calls, (Calls{"Logout 1", "Close 1"}));
    EXPECT_TRUE(flash().open.empty());
}

// An explicit profile skips the active-profile query. The password is tried on read-only handle 1,
// which is then logged out and closed. Read-write handle 3 carries the session, and the login
// length 6 is strlen("secret").
TEST_F(Session, ReadWriteChecksThePasswordOnAReadOnlyHandleFirst) {
    zmrConfigHandle handle = -1;
    ASSERT_EQ(zmrConfigOpenEx(2, zmrCONFIG_READ_WRITE, "secret", &handle, 2), zmrOK);
    EXPECT_EQ(handle, 2);
    const Calls test = Calls{"BusInit", "BusCount", "BusData 2 27", "Open ro dev-A =2", "Info 2", "SetCurrent 2 2",
                             "BusData 2 11", "SetCurrent 2 0", "Close 2"};
    EXPECT_EQ(flash().calls, (Calls{"BusInit", "BusCount", "BusData 2 27", "BusData 2 11", "Open ro dev-A =1",
                                    "SetCurrent 1 2"} +
                              test +
                              Calls{"Login 1 'secret' 6", "Logout 1", "Close 1", "Open rw dev-A =3"}));
    flash().calls.clear();
    zmrConfigClose(handle);
    EXPECT_EQ(flash().calls, (Calls{"Logout 3", "Close 3"}));
}

// Erase mode accepts a null password. It opens no read-only handle and logs in nowhere; it only
// queries the active profile and sets it current on the read-write handle.
TEST_F(Session, EraseUsesNoPassword) {
    zmrConfigHandle handle = -1;
    ASSERT_EQ(zmrConfigOpen(0, zmrCONFIG_ERASE, nullptr, &handle), zmrOK);
    EXPECT_EQ(flash().calls, (kOpenChecks + query(1) + Calls{"Open rw dev-A =2", "SetCurrent 2 1"}));
    flash().calls.clear();
    zmrConfigClose(handle);
    EXPECT_EQ(flash().calls, (Calls{"Logout 2", "Close 2"})) << "the logout is made in every mode";
}

// With an explicit profile there is no query, so the scripted Info result reaches the profile
// test. -5 maps to zmrERR_NO_RESULTS (see FlashResultsMapOnce) and gives the empty password with
// length 0; any other result keeps the caller's password.
TEST_F(Session, ProfileTestDecidesTheLoginText) {
    struct Case {
        int32_t info_result;  // of the profile test's VelaGetProfileInfo
        std::string login;
    } cases[] = {
        {-5, "Login 1 '' 0"},        // no results: the empty password
        {0, "Login 1 'pw' 2"},       // success: the caller's password
        {-3, "Login 1 'pw' 2"},      // any other failure too
        {-6, "Login 1 'pw' 2"},
    };
    for (const Case &c : cases) {
        // Resetting per case clears the script and the handle numbering, so the session's login is
        // always on handle 1.
        fake::reset();
        flash().script("Info", {c.info_result});
        zmrConfigHandle handle = -1;
        EXPECT_EQ(zmrConfigOpenEx(0, zmrCONFIG_READ_ONLY, "pw", &handle, 0), zmrOK);
        EXPECT_EQ(flash().calls.back(), c.login) << c.info_result;
        zmrConfigClose(handle);
    }
}

// Every failing step of every mode: the status, no handle left open, no slot
// left in use, a logout for every successful login.
TEST_F(Session, EveryFailureClosesWhatItOpened) {
    // A profile of -1 takes the active-profile query path, as zmrConfigOpen does. The
    // channel-resolution steps (BusCount, BusData27, BusData11) end in zmrERR_PARAMETER whatever
    // they return, while device results map one to one. Where Open gets {0, -2}, the session's
    // open succeeds and the query's open fails.
    struct Case {
        zmrConfigMode mode;
        int32_t profile;
        const char *op;
        std::initializer_list<int32_t> results;
        zmrStatus expected;
    } cases[] = {
        {0, 0, "BusCount", {-1}, zmrERR_PARAMETER},
        {0, 0, "BusData27", {7}, zmrERR_PARAMETER},
        {0, 0, "BusData11", {-1}, zmrERR_PARAMETER},
        {0, 0, "Open", {-6}, zmrERR_UNREACHABLE},
        {0, -1, "Open", {0, -2}, zmrERR_CHECKSUM},  // the profile query's own open
        {0, -1, "Info", {-4}, zmrERR_PASSWORD},     // the profile query, passed on unchanged
        {0, 0, "SetCurrent", {-3}, zmrERR_PARAMETER},
        {0, 0, "Login", {-4}, zmrERR_PASSWORD},
        {1, 0, "Login", {-4}, zmrERR_PASSWORD},
        {1, 0, "OpenRW", {-6}, zmrERR_UNREACHABLE},
        {1, 0, "SetCurrent", {-5}, zmrERR_NO_RESULTS},
        {2, 0, "OpenRW", {-1}, zmrERR_GENERIC},
        {2, 0, "SetCurrent", {-3}, zmrERR_PARAMETER},
        {2, -1, "Info", {-6}, zmrERR_UNREACHABLE},
    };
    for (const Case &c : cases) {
        fake::reset();
        // Only the named operation is scripted; every other call succeeds with 0.
        flash().script(c.op, c.results);
        zmrConfigHandle handle = 99;
        EXPECT_EQ(zmrConfigOpenEx(0, c.mode, "pw", &handle, c.profile), c.expected) << c.op << " mode " << c.mode;
        EXPECT_EQ(handle, 99) << "*handle is written only on success";
        EXPECT_TRUE(flash().open.empty()) << c.op << " mode " << c.mode;
        // A failed login needs no logout, so it is subtracted. A failing Login logs one Login and
        // expects no Logout.
        const size_t logins = flash().count_of("Login") - (std::string(c.op) == "Login" ? 1 : 0);
        EXPECT_EQ(flash().count_of("Logout"), logins) << c.op;
        // The slot is free: a new session on the channel opens.
        fake::reset();
        // The reset is needed again so that this case's leftover queue cannot disturb the check.
        ASSERT_EQ(zmrConfigOpenEx(0, zmrCONFIG_READ_ONLY, "pw", &handle, 0), zmrOK) << c.op;
        zmrConfigClose(handle);
    }
}

// Channel 64 is refused even with 100 driver channels. With 2 channels, channel 2 is refused.
TEST_F(Session, ChannelAndModeChecks) {
    zmrConfigHandle handle = -1;
    flash().channels = 100;
    EXPECT_EQ(zmrConfigOpen(64, zmrCONFIG_READ_ONLY, "", &handle), zmrERR_PARAMETER) << "64 slots whatever the driver";
    EXPECT_EQ(zmrConfigOpen(-1, zmrCONFIG_READ_ONLY, "", &handle), zmrERR_PARAMETER);
    flash().channels = 2;
    EXPECT_EQ(zmrConfigOpen(2, zmrCONFIG_READ_ONLY, "", &handle), zmrERR_PARAMETER) << "beyond the driver's count";
    for (zmrConfigMode mode : {3, -1}) {
        flash().calls.clear();
        // The call log equals kOpenChecks, so item 11 is read before the mode is judged.
        EXPECT_EQ(zmrConfigOpen(0, mode, "", &handle), zmrERR_PARAMETER);
        EXPECT_EQ(flash().calls, kOpenChecks) << "the mode is refused after the channel checks";
    }
    // A read-only session refuses a null password, unlike erase. No refusal here writes the
    // handle, so it is still -1.
    EXPECT_EQ(zmrConfigOpen(0, zmrCONFIG_READ_ONLY, nullptr, &handle), zmrERR_PARAMETER);
    EXPECT_EQ(zmrConfigOpen(0, zmrCONFIG_READ_ONLY, "", nullptr), zmrERR_PARAMETER);
    EXPECT_EQ(handle, -1);
    EXPECT_TRUE(flash().open.empty());
}

TEST_F(Session, OneSessionPerChannel) {
    zmrConfigHandle first = -1, second = -1;
    ASSERT_EQ(zmrConfigOpen(1, zmrCONFIG_READ_ONLY, "", &first), zmrOK);
    flash().calls.clear();
    // A busy channel is detected right after the channel count, before any device item is read.
    EXPECT_EQ(zmrConfigOpen(1, zmrCONFIG_ERASE, "", &second), zmrERR_PARAMETER);
    EXPECT_EQ(flash().calls, (Calls{"BusInit", "BusCount"}));
    EXPECT_EQ(second, -1);
    // The first session is intact: it reads, and its close releases its handle.
    EXPECT_EQ(zmrConfigClear(first), zmrERR_PERMISSION_DENIED);
    ASSERT_EQ(zmrConfigOpen(2, zmrCONFIG_ERASE, "", &second), zmrOK);
    zmrConfigClose(first);
    zmrConfigClose(second);
    EXPECT_TRUE(flash().open.empty());
}

TEST_F(Session, CloseOfAnythingButAnOpenSessionDoesNothing) {
    zmrConfigHandle handle = -1;
    ASSERT_EQ(zmrConfigOpen(0, zmrCONFIG_READ_ONLY, "", &handle), zmrOK);
    flash().calls.clear();
    // Handle 64 lies beyond the table, -1 and INT32_MIN are negative, and 3 has no session. None
    // of them reaches the fake.
    for (zmrConfigHandle h : {64, -1, 3, int32_t(0x80000000)}) zmrConfigClose(h);
    EXPECT_TRUE(flash().calls.empty());
    zmrConfigClose(handle);
    // Closing a second time finds the slot free and logs nothing more.
    zmrConfigClose(handle);
    EXPECT_EQ(flash().calls, (Calls{"Logout 1", "Close 1"}));
}

TEST_F(Session, ClearNeedsAnEraseSession) {
    zmrConfigHandle handle = -1;
    for (zmrConfigMode mode : {zmrCONFIG_READ_ONLY, zmrCONFIG_READ_WRITE}) {
        ASSERT_EQ(zmrConfigOpenEx(0, mode, "", &handle, 0), zmrOK);
        EXPECT_EQ(zmrConfigClear(handle), zmrERR_PERMISSION_DENIED);
        zmrConfigClose(handle);
    }
    // A refused clear never calls Reset.
    EXPECT_EQ(flash().count_of("Reset"), 0u);
    // Handle 0 was closed above and 64 is out of range, so both are parameter errors, not
    // permission errors.
    EXPECT_EQ(zmrConfigClear(0), zmrERR_PARAMETER);
    EXPECT_EQ(zmrConfigClear(64), zmrERR_PARAMETER);
    ASSERT_EQ(zmrConfigOpenEx(0, zmrCONFIG_ERASE, "", &handle, 2), zmrOK);
    // Queue {0, -2}: the first clear succeeds and the second fails. The queue is then empty, so
    // the third gets 0.
    flash().script("Reset", {0, -2});
    EXPECT_EQ(zmrConfigClear(handle), zmrOK);
    EXPECT_EQ(zmrConfigClear(handle), zmrERR_CHECKSUM);
    EXPECT_EQ(zmrConfigClear(handle), zmrOK) << "the session stays open after a failure";
    zmrConfigClose(handle);
}

// The session's first Open fails with each value. -1 through -6 each map to their own status,
// while -7 and the positive 5 fall to zmrERR_GENERIC. profile is left untouched.
TEST_F(Session, FlashResultsMapOnce) {
    const std::pair<int32_t, zmrStatus> cases[] = {
        {-1, zmrERR_GENERIC},   {-2, zmrERR_CHECKSUM},    {-3, zmrERR_PARAMETER}, {-4, zmrERR_PASSWORD},
        {-5, zmrERR_NO_RESULTS}, {-6, zmrERR_UNREACHABLE}, {-7, zmrERR_GENERIC},   {5, zmrERR_GENERIC},
    };
    for (auto [result, status] : cases) {
        flash().script("Open", {result});
        int32_t profile = 42;
        EXPECT_EQ(zmrConfigActiveProfileGet(0, &profile), status) << result;
        EXPECT_EQ(profile, 42);
    }
}

TEST_F(Session, ProfileQueries) {
    int32_t active = -1, count = -1;
    ASSERT_EQ(zmrConfigActiveProfileGet(0, &active), zmrOK);
    ASSERT_EQ(zmrConfigNoProfilesGet(0, &count), zmrOK);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(count, 3);
    // Each query opens and closes its own read-only handle, numbered 1 and then 2.
    EXPECT_EQ(flash().calls, query(1) + query(2));
    flash().calls.clear();
    flash().script("Info", {-2});
    EXPECT_EQ(zmrConfigNoProfilesGet(0, &count), zmrERR_CHECKSUM);
    // Handle 3 is still closed after the Info failure.
    EXPECT_EQ(flash().calls, query(3)) << "the handle is closed whatever the query gave";
    EXPECT_EQ(zmrConfigNoProfilesGet(0, nullptr), zmrERR_PARAMETER);
    // Channel 9 lies beyond the fake's 4 channels.
    EXPECT_EQ(zmrConfigActiveProfileGet(9, &active), zmrERR_PARAMETER);
}

TEST_F(Session, ActiveProfileSet) {
    ASSERT_EQ(zmrConfigActiveProfileSet(0, 1), zmrOK);
    // Profile 1 is already active, so only the query runs.
    EXPECT_EQ(flash().calls, query(1)) << "already active: nothing is written";
    flash().calls.clear();
    ASSERT_EQ(zmrConfigActiveProfileSet(0, 2), zmrOK);
    // Setting profile 2 resolves the device a second time and opens a read-write handle just for
    // SetActive, with no login.
    EXPECT_EQ(flash().calls, (query(2) + resolve() + Calls{"Open rw dev-A =3", "SetActive 3 2", "Close 3"}));
    flash().script("SetActive", {-3});
    EXPECT_EQ(zmrConfigActiveProfileSet(0, 7), zmrERR_PARAMETER);
    flash().script("OpenRW", {-6});
    EXPECT_EQ(zmrConfigActiveProfileSet(0, 7), zmrERR_UNREACHABLE);
    flash().script("BusData27", {0, -1});  // the query passes, the second resolution fails
    EXPECT_EQ(zmrConfigActiveProfileSet(0, 7), zmrERR_PARAMETER);
    EXPECT_TRUE(flash().open.empty());
}

// Unloading closes each open handle without a logout, in no fixed order, so the check is
// unordered.
TEST_F(Session, UnloadReleasesOpenSessionsWithoutLogout) {
    zmrConfigHandle a = -1, b = -1;
    ASSERT_EQ(zmrConfigOpenEx(0, zmrCONFIG_READ_ONLY, "", &a, 0), zmrOK);
    ASSERT_EQ(zmrConfigOpenEx(3, zmrCONFIG_ERASE, "", &b, 0), zmrOK);
    flash().calls.clear();
    zmrUnloadLibrary();
    EXPECT_THAT(flash().calls, ::testing::UnorderedElementsAre("Close 1", "Close 3"));
    EXPECT_TRUE(flash().open.empty());
    zmrInitializeLibrary();
    flash().calls.clear();
    // Handle a was released by the unload, so closing it after the restart does nothing, and
    // channel 3 opens again.
    zmrConfigClose(a);
    EXPECT_TRUE(flash().calls.empty()) << "the slots are free after a new start";
    EXPECT_EQ(zmrConfigOpenEx(3, zmrCONFIG_ERASE, "", &b, 0), zmrOK);
}

// A plain TEST without the fixture, so it unloads and resets by hand. Every export is refused
// before any call reaches the fake.
TEST(NotInitialised, EveryConfigurationExportRefuses) {
    zmrUnloadLibrary();
    fake::reset();
    zmrConfigHandle handle = -1;
    int32_t value = 0;
    char xml[64];
    EXPECT_EQ(zmrConfigOpen(0, 0, "", &handle), zmrERR_NOT_INITIALIZED);
    EXPECT_EQ(zmrConfigOpenEx(0, 0, "", &handle, 0), zmrERR_NOT_INITIALIZED);
    EXPECT_EQ(zmrConfigActiveProfileGet(0, &value), zmrERR_NOT_INITIALIZED);
    EXPECT_EQ(zmrConfigActiveProfileSet(0, 0), zmrERR_NOT_INITIALIZED);
    EXPECT_EQ(zmrConfigNoProfilesGet(0, &value), zmrERR_NOT_INITIALIZED);
    EXPECT_EQ(zmrConfigClear(0), zmrERR_NOT_INITIALIZED);
    EXPECT_EQ(zmrConfigGet(0, xml, sizeof xml), zmrERR_NOT_INITIALIZED);
    EXPECT_EQ(zmrConfigInfoGet(0, 0, xml, sizeof xml), zmrERR_NOT_INITIALIZED);
    EXPECT_EQ(zmrConfigSet(0, "<x/>"), zmrERR_NOT_INITIALIZED);
    zmrConfigClose(0);
    EXPECT_TRUE(flash().calls.empty());
}

}  // namespace
