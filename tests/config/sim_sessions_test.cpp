// Configuration sessions end to end on the simulated libraries: documents
// read, edited and written back, and sessions on different channels from
// several threads at once.
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "demo_docs.h"
#include "zmrlib.h"
#include "sim_velaflash/sim_folder.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class SimSession : public ::testing::Test {
protected:
    // fresh_sim_home's path is kept in home_ for tests that write their own devices.json; the
    // library starts afterwards.
    void SetUp() override {
        home_ = simtest::fresh_sim_home();
        zmrInitializeLibrary();
    }
    void TearDown() override { zmrUnloadLibrary(); }

    // Fails the test unless the read succeeds, then returns the document up to its NUL.
    std::string get(zmrConfigHandle h) {
        std::vector<char> xml(16384);
        EXPECT_EQ(zmrConfigGet(h, xml.data(), uint32_t(xml.size())), zmrOK);
        return xml.data();
    }
    std::string home_;
};

// Replaces only the first occurrence. Missing text fails the test but returns the text unchanged,
// so the caller carries on.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Reads the active profile read-only, then writes an edited copy through a read-write session and
// reads it back byte for byte.
TEST_F(SimSession, EditAndWriteBack) {
    zmrConfigHandle h = -1;
    ASSERT_EQ(zmrConfigOpen(0, zmrCONFIG_READ_ONLY, "", &h), zmrOK) << "the first device's active profile is open";
    const std::string before = get(h);
    EXPECT_THAT(before, HasSubstr("name=\"Bench lab (WEP)\""));
    zmrConfigClose(h);

    ASSERT_EQ(zmrConfigOpen(0, zmrCONFIG_READ_WRITE, "", &h), zmrOK);
    const std::string edited = replaced(before, "channel=\"6\"", "channel=\"11\"");
    ASSERT_EQ(zmrConfigSet(h, edited.c_str()), zmrOK);
    EXPECT_EQ(get(h), edited) << "the device keeps exactly what was written";
    // A document of the other family is refused and changes nothing.
    EXPECT_EQ(zmrConfigSet(h, fake::demo_document("rack-static").c_str()), zmrERR_PARAMETER);
    EXPECT_EQ(get(h), edited);
    zmrConfigClose(h);
}

// Profile 1 is protected. The empty and the wrong password are refused in either mode, and
// "bench-admin" opens it for writing.
TEST_F(SimSession, ProtectedProfileNeedsItsPassword) {
    zmrConfigHandle h = -1;
    EXPECT_EQ(zmrConfigOpenEx(0, zmrCONFIG_READ_WRITE, "", &h, 1), zmrERR_PASSWORD);
    EXPECT_EQ(zmrConfigOpenEx(0, zmrCONFIG_READ_ONLY, "wrong", &h, 1), zmrERR_PASSWORD);
    ASSERT_EQ(zmrConfigOpenEx(0, zmrCONFIG_READ_WRITE, "bench-admin", &h, 1), zmrOK);
    const std::string doc = get(h);
    EXPECT_THAT(doc, HasSubstr("name=\"Plant network (WPA2)\""));
    ASSERT_EQ(zmrConfigSet(h, replaced(doc, "Plant network", "Plant floor").c_str()), zmrOK);
    zmrConfigClose(h);
    // The write reached profile 1, not the active profile 0.
    std::vector<char> xml(4096);
    // The summaries show the new name on profile 1 and the old one on profile 0.
    ASSERT_EQ(zmrConfigInfoGet(0, 1, xml.data(), 4096), zmrOK);
    EXPECT_THAT(xml.data(), HasSubstr("Plant floor (WPA2)"));
    ASSERT_EQ(zmrConfigInfoGet(0, 0, xml.data(), 4096), zmrOK);
    EXPECT_THAT(xml.data(), HasSubstr("Bench lab (WEP)"));
}

// Four profiles: 0 and 1 have content and 2 and 3 give zmrERR_NO_RESULTS. No summary contains
// "admin" or "passphrase".
TEST_F(SimSession, ProfilesSummariesAndClearing) {
    int32_t count = 0, active = -1;
    ASSERT_EQ(zmrConfigNoProfilesGet(0, &count), zmrOK);
    EXPECT_EQ(count, 4);
    std::vector<char> xml(4096);
    for (int32_t p = 0; p < count; ++p) {
        const zmrStatus st = zmrConfigInfoGet(0, p, xml.data(), 4096);
        EXPECT_EQ(st, p < 2 ? zmrOK : zmrERR_NO_RESULTS) << p;
        EXPECT_THAT(xml.data(), Not(HasSubstr("admin")));
        EXPECT_THAT(xml.data(), Not(HasSubstr("passphrase")));
    }
    // Profile 4 equals the count and is refused.
    EXPECT_EQ(zmrConfigInfoGet(0, 4, xml.data(), 4096), zmrERR_PARAMETER);
    ASSERT_EQ(zmrConfigActiveProfileSet(0, 1), zmrOK);
    ASSERT_EQ(zmrConfigActiveProfileGet(0, &active), zmrOK);
    EXPECT_EQ(active, 1);

    zmrConfigHandle h = -1;
    // An erase session with a null password clears profile 0. Afterwards its summary and its
    // document both give zmrERR_NO_RESULTS.
    ASSERT_EQ(zmrConfigOpenEx(0, zmrCONFIG_ERASE, nullptr, &h, 0), zmrOK);
    ASSERT_EQ(zmrConfigClear(h), zmrOK);
    zmrConfigClose(h);
    EXPECT_EQ(zmrConfigInfoGet(0, 0, xml.data(), 4096), zmrERR_NO_RESULTS);
    ASSERT_EQ(zmrConfigOpenEx(0, zmrCONFIG_READ_ONLY, "", &h, 0), zmrOK) << "a cleared profile has no protection";
    std::vector<char> doc(8192);
    EXPECT_EQ(zmrConfigGet(h, doc.data(), 8192), zmrERR_NO_RESULTS);
    zmrConfigClose(h);
}

TEST_F(SimSession, DeviceMarkedUnreachable) {
    // The device list holds a single device, marked unreachable.
    simtest::write_text(home_ + "/devices.json", R"({"devices": [
        {"ean": "2012345200012", "serial": 1, "address": "10.0.0.1", "reachable": false}]})");
    zmrConfigHandle h = -1;
    int32_t count = 0;
    EXPECT_EQ(zmrConfigOpen(0, zmrCONFIG_READ_ONLY, "", &h), zmrERR_UNREACHABLE);
    // The profile count is refused as well, so it too reaches the device.
    EXPECT_EQ(zmrConfigNoProfilesGet(0, &count), zmrERR_UNREACHABLE);
    // With one device, channel 1 is beyond the count.
    EXPECT_EQ(zmrConfigOpen(1, zmrCONFIG_READ_ONLY, "", &h), zmrERR_PARAMETER) << "no channel 1";
}

// Each thread owns one channel and writes, reads and summarises its device
// over and over; under ThreadSanitizer this shows any shared state touched
// without order.
TEST_F(SimSession, SessionsOnDifferentChannelsFromSeveralThreads) {
    constexpr int kThreads = 4, kRounds = 6;
    // Builds one device per thread with serial 100+t and two profile entries, so thread t has
    // channel t to itself.
    std::string devices = R"({"devices": [)";
    for (int i = 0; i < kThreads; ++i)
        devices += std::string(i ? "," : "") + R"({"ean": "2012345200012", "serial": )" + std::to_string(100 + i) +
                   R"(, "address": "10.0.0.1", "profiles": ["bench-wep", ""]})";
    simtest::write_text(home_ + "/devices.json", devices + "]}");
    const std::string base = fake::demo_document("bench-wep");
    // Each thread writes only its own string, so no lock is needed. The first failure ends that
    // thread's rounds.
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::string &fail = failures[size_t(t)];
            for (int round = 0; round < kRounds && fail.empty(); ++round) {
                const std::string name = "thread " + std::to_string(t) + " round " + std::to_string(round);
                const std::string doc = replaced(base, "Bench lab (WEP)", name);
                zmrConfigHandle h = -1;
                // round % 2 alternates profiles 0 and 1. The close also runs after a failed open,
                // where h may still be -1, which the session tests show does nothing.
                if (zmrConfigOpenEx(t, zmrCONFIG_READ_WRITE, "", &h, round % 2) != zmrOK) fail = "open rw";
                else if (zmrConfigSet(h, doc.c_str()) != zmrOK) fail = "set";
                zmrConfigClose(h);
                if (!fail.empty()) break;
                std::vector<char> xml(8192);
                if (zmrConfigOpenEx(t, zmrCONFIG_READ_ONLY, "", &h, round % 2) != zmrOK) fail = "open ro";
                else if (zmrConfigGet(h, xml.data(), 8192) != zmrOK) fail = "get";
                else if (std::string(xml.data()).find(name) == std::string::npos) fail = "read back " + name;
                zmrConfigClose(h);
                int32_t active = -1;
                // The summary and the active-profile query open their own handles on channel t,
                // next to the sessions.
                if (fail.empty() && zmrConfigInfoGet(t, round % 2, xml.data(), 8192) != zmrOK) fail = "info";
                if (fail.empty() && zmrConfigActiveProfileGet(t, &active) != zmrOK) fail = "active";
            }
        });
    }
    // All threads are joined before the strings are read, so every result is final.
    for (std::thread &th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[size_t(t)], "") << "thread " << t;
}

}  // namespace
