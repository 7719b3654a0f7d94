// The simulated CAN driver and configuration areas, called directly.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devicelibs/buslib32.h"
#include "devicelibs/velaflash.h"
#include "sim_folder.h"

namespace {

constexpr const char *kBench = "2012345200012:1001";  // channel 0: profiles 0 (WEP, open), 1 (WPA2, protected), 2, 3
constexpr const char *kRack = "2012345100015:2001";   // channel 2

class SimFlash : public ::testing::Test {
protected:
    // Each test gets its own folder, so devices.json and the profile files start fresh.
    void SetUp() override { home_ = simtest::fresh_sim_home(); }
    std::string profile_file(const std::string &device, int p) const {
        // "2012345200012:1001" maps to profiles/2012345200012-1001/profile-N.dat. substr(0, 13)
        // takes the EAN, and substr(14) takes what follows the colon.
        return home_ + "/profiles/" + device.substr(0, 13) + "-" + device.substr(14) + "/profile-" + std::to_string(p) + ".dat";
    }
    // writable chooses between OpenDataArea and OpenReadonly. A profile of -1 leaves the handle on
    // whatever profile it opened with. The handle is returned even when the open failed.
    VelaArea open(const char *id, bool writable, int32_t profile = -1) {
        VelaArea a = nullptr;
        EXPECT_EQ(writable ? VelaOpenDataArea(id, &a) : VelaOpenReadonly(id, &a), 0);
        if (profile >= 0) {
            EXPECT_EQ(VelaSetCurrentProfile(a, profile), 0);
        }
        return a;
    }
    std::string home_;
};

std::vector<uint8_t> area_with(uint8_t fill) {
    std::vector<uint8_t> a(4096, 0);
    // The two areas that tests build differ only in the byte at offset 8, so reading back either
    // one shows which was written.
    const uint8_t header[] = {6, 1, 0xDE, 0xC0, 0xFE, 0xCA, 3, 50, fill, 2, 0};
    std::memcpy(a.data(), header, sizeof header);
    return a;
}

TEST_F(SimFlash, ChannelsAreTheDevicesInFileOrder) {
    int32_t count = 0;
    ASSERT_EQ(busInitializeLibrary(), 0);
    // The demo devices.json holds three devices, so there are three channels.
    ASSERT_EQ(busGetNumberOfChannels(&count), 0);
    EXPECT_EQ(count, 3);
    char id[256];
    // Code 27 returns the id text, which must match kRack for channel 2.
    ASSERT_EQ(busGetChannelData(2, 27, id, sizeof id), 0);
    EXPECT_STREQ(id, kRack);
    uint32_t ean[2] = {};
    ASSERT_EQ(busGetChannelData(0, 11, ean, 8), 0);
    // Code 11 returns the EAN as two words, low word first. That is the reverse of the
    // high-then-low order in Vela device records.
    EXPECT_EQ(ean[0], 0x45200012u);
    EXPECT_EQ(ean[1], 0x20123u);
    uint32_t serial = 0;
    ASSERT_EQ(busGetChannelData(1, 12, &serial, 4), 0);
    EXPECT_EQ(serial, 1002u);
    // Channel 3 is one past the three channels, and -1 is negative. A 5-byte buffer cannot hold
    // the 18-character id with its terminator.
    EXPECT_NE(busGetChannelData(3, 27, id, sizeof id), 0);
    EXPECT_NE(busGetChannelData(-1, 27, id, sizeof id), 0);
    EXPECT_NE(busGetChannelData(0, 27, id, 5), 0) << "a buffer too small for the text";
    EXPECT_NE(busGetChannelData(0, 99, id, sizeof id), 0);
}

TEST_F(SimFlash, DevicesAndReachability) {
    VelaArea a = nullptr;
    // An unknown serial and a null id both return -3.
    EXPECT_EQ(VelaOpenReadonly("2012345200012:9999", &a), -3);
    EXPECT_EQ(VelaOpenReadonly(nullptr, &a), -3);
    int32_t count = 0;
    ASSERT_EQ(busGetNumberOfChannels(&count), 0);  // writes the demo set
    std::string text;
    {
        std::ifstream in(home_ + "/devices.json");
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const size_t at = text.find("\"serial\": 1002");
    ASSERT_NE(at, std::string::npos);
    // The text is inserted just before "serial" inside the same object, and it ends with ", ", so
    // the JSON stays valid.
    text.insert(at, "\"reachable\": false, ");
    simtest::write_text(home_ + "/devices.json", text);
    // An unreachable device gives -6 for both kinds of open.
    EXPECT_EQ(VelaOpenReadonly("2012345200029:1002", &a), -6);
    EXPECT_EQ(VelaOpenDataArea("2012345200029:1002", &a), -6);
    a = open(kBench, false);
    EXPECT_EQ(VelaCloseDataArea(a), 0);
    EXPECT_EQ(VelaCloseDataArea(a), -3) << "a closed handle is refused, not followed";
    int32_t x = 0;
    // Calls on a closed handle are refused with -3 rather than acted on.
    EXPECT_EQ(VelaGetProfileInfo(a, &x, &x, &x), -3);
}

TEST_F(SimFlash, LoginChecksTheProfilesOwnProtection) {
    VelaArea a = open(kBench, false, 1);
    // Profile 1 is protected. An empty password and a 10-byte one are refused.
    EXPECT_EQ(VelaLogin(a, "", 0), -4);
    EXPECT_EQ(VelaLogin(a, "bench-admi", 10), -4);
    // Only the given 11 bytes are compared, so the twelfth character of the string is ignored.
    EXPECT_EQ(VelaLogin(a, "bench-admin!", 11), 0) << "the length counts, not the terminator";
    EXPECT_EQ(VelaLogout(a), 0);
    ASSERT_EQ(VelaSetCurrentProfile(a, 0), 0);
    EXPECT_EQ(VelaLogin(a, "", 0), 0) << "no protection";
    EXPECT_EQ(VelaLogin(a, "anything", 8), 0);
    ASSERT_EQ(VelaSetCurrentProfile(a, 2), 0);
    EXPECT_EQ(VelaLogin(a, "", 0), 0) << "an empty profile has no protection";
    // The device has profiles 0 to 3, so 4 and -1 are out of range.
    EXPECT_EQ(VelaSetCurrentProfile(a, 4), -3);
    EXPECT_EQ(VelaSetCurrentProfile(a, -1), -3);
    VelaCloseDataArea(a);
}

TEST_F(SimFlash, ReadOnlyHandlesRefuseChangesAndProfilesPersist) {
    const auto area = area_with(7);
    VelaArea ro = open(kBench, false, 3);
    // Read-only handles get -3 for every change, while reads still work.
    EXPECT_EQ(VelaDownloadDataArea(ro, area.data(), 4096), -3);
    EXPECT_EQ(VelaResetDataArea(ro), -3);
    EXPECT_EQ(VelaSetActiveProfile(ro, 2), -3);
    std::vector<uint8_t> read(4096);
    // Profile 3 starts empty, which reads as -5.
    EXPECT_EQ(VelaReadDataArea(ro, read.data(), 4096), -5) << "an empty profile";

    // Several handles on one device at once; the new one addresses the
    // profile the device selected last.
    VelaArea rw = open(kBench, true);
    // A download must be exactly 4096 bytes; 4095 is refused.
    EXPECT_EQ(VelaDownloadDataArea(rw, area.data(), 4095), -3);
    ASSERT_EQ(VelaDownloadDataArea(rw, area.data(), 4096), 0);
    // rw opened on profile 3 because ro selected it last. The read-only handle therefore sees rw's
    // download.
    ASSERT_EQ(VelaReadDataArea(ro, read.data(), 4096), 0);
    EXPECT_EQ(read, area);
    ASSERT_EQ(VelaSetActiveProfile(rw, 3), 0);
    int32_t active = -1, current = -1, count = -1;
    // After rw makes profile 3 active, ro reports active 3, current 3 and four profiles.
    ASSERT_EQ(VelaGetProfileInfo(ro, &active, &current, &count), 0);
    EXPECT_EQ(active, 3);
    EXPECT_EQ(current, 3);
    EXPECT_EQ(count, 4);
    struct stat st {};
    ASSERT_EQ(stat(profile_file(kBench, 3).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(VelaResetDataArea(rw), 0);
    // Reset empties profile 3, so ro reads -5 again.
    EXPECT_EQ(VelaReadDataArea(ro, read.data(), 4096), -5);
    VelaCloseDataArea(ro);
    VelaCloseDataArea(rw);
    // After the handles close, no file with .tmp in its name remains in the device folder.
    for (const auto &entry : std::filesystem::directory_iterator(home_ + "/profiles/2012345200012-1001"))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

// Outside bytes: profile and active-profile files damaged, cut short or
// replaced give the damaged result, never a crash.
TEST_F(SimFlash, DamagedFilesReadAsDamaged) {
    VelaArea a = open(kBench, false, 0);
    std::vector<uint8_t> read(4096);
    // Profile 0 of the bench device starts with valid data.
    ASSERT_EQ(VelaReadDataArea(a, read.data(), 4096), 0);
    const std::string path = profile_file(kBench, 0);
    std::string good;
    {
        std::ifstream in(path, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::string flipped = good;
    flipped[100] ^= 0x40;
    // The variants are cuts to 4000 and 10 bytes, an empty file, one flipped bit, one extra byte,
    // and 8192 bytes of filler. Each must read as -2, and login on it must fail with -2 too.
    const std::string damaged[] = {good.substr(0, 4000), good.substr(0, 10), "", flipped, good + "x",
                                   std::string(8192, 'Z')};
    for (const std::string &bytes : damaged) {
        simtest::write_text(path, bytes);
        EXPECT_EQ(VelaReadDataArea(a, read.data(), 4096), -2) << bytes.size();
        EXPECT_EQ(VelaLogin(a, "", 0), -2);
    }
    std::filesystem::remove(path);
    // A missing file is -5, while an existing empty file is -2.
    EXPECT_EQ(VelaReadDataArea(a, read.data(), 4096), -5) << "a missing file is an empty profile";

    int32_t x = 0;
    // Each text is refused with -2. It is empty, out of the range 0 to 3, negative, lacks a
    // newline, or is not a number.
    for (const char *active : {"", "7\n", "-1\n", "1", "one\n"}) {
        simtest::write_text(home_ + "/profiles/2012345200012-1001/active", active);
        EXPECT_EQ(VelaGetProfileInfo(a, &x, &x, &x), -2) << active;
    }
    VelaCloseDataArea(a);
}

// A writer killed while it downloads leaves the old or the new profile whole.
TEST_F(SimFlash, KilledWriterNeverLeavesAHalfProfile) {
    const auto first = area_with(1), second = area_with(2);
    VelaArea a = open(kRack, true, 1);
    ASSERT_EQ(VelaDownloadDataArea(a, first.data(), 4096), 0);
    VelaCloseDataArea(a);
    // Five rounds kill the writer at different moments: 20 ms plus 7 ms per round, so round 4
    // waits 48 ms.
    for (int round = 0; round < 5; ++round) {
        const pid_t pid = fork();
        if (pid == 0) {
            VelaArea w = nullptr;
            // Exit codes 2 and 3 mark a writer that stopped by itself. WIFSIGNALED below then
            // fails, because only SIGKILL should end the child.
            if (VelaOpenDataArea(kRack, &w) != 0 || VelaSetCurrentProfile(w, 1) != 0) _exit(2);
            for (int i = 0;; ++i)
                if (VelaDownloadDataArea(w, (i % 2 ? first : second).data(), 4096) != 0) _exit(3);
        }
        usleep(useconds_t(20000 + 7000 * round));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended on its own: " << status;
        VelaArea r = open(kRack, false, 1);
        std::vector<uint8_t> read(4096);
        ASSERT_EQ(VelaReadDataArea(r, read.data(), 4096), 0);
        // Whatever the kill interrupted, profile 1 must read as one whole area, either the first
        // or the second.
        EXPECT_TRUE(read == first || read == second);
        VelaCloseDataArea(r);
    }
}

}  // namespace
