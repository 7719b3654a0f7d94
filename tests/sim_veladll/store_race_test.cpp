// Processes that replace the stored list through the library at the same time
// leave exactly one of their lists behind, whole.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devicelibs/veladll.h"
#include "zmrlib.h"

namespace {

constexpr int kWriters = 8;
constexpr int kRounds = 15;

// Writer w's list: w % 4 + 2 devices with serials w*100 + i and matching texts
// and passwords, so any mix of two lists shows.
std::vector<zmrDeviceInfo> list_of(int w) {
    std::vector<zmrDeviceInfo> list;
    for (int i = 0; i < w % 4 + 2; ++i) {
        zmrDeviceInfo d{};
        d.ean_hi = 0x20123;
        d.ean_lo = 0x45200012;
        d.serial = uint32_t(w * 100 + i);
        std::snprintf(d.device_text_1, sizeof d.device_text_1, "writer %d device %d", w, i);
        d.device_address.type = zmrAddressTypeIPV4;
        d.device_address.address[0] = 10;
        d.device_address.address[3] = uint8_t(w);
        list.push_back(d);
    }
    return list;
}

std::string password_of(uint32_t serial) { return "pw-" + std::to_string(serial); }

TEST(StoreRace, EightWritersLeaveOneWholeList) {
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> writers;
    for (int w = 1; w <= kWriters; ++w) {
        const pid_t pid = fork();
        if (pid == 0) {
            char c;
            if (read(go[0], &c, 1) != 1) _exit(3);
            zmrInitializeLibrary();
            std::vector<zmrDeviceInfo> list = list_of(w);
            for (zmrDeviceInfo &d : list)
                if (zmrDiscoverySetPassword(&d, password_of(d.serial).c_str()) != zmrOK) _exit(4);
            for (int round = 0; round < kRounds; ++round)
                if (zmrDiscoveryStoreDevices(list.data(), uint32_t(list.size())) != zmrOK) _exit(5);
            zmrUnloadLibrary();
            _exit(0);
        }
        writers.push_back(pid);
    }
    ASSERT_EQ(write(go[1], "gogogogo", kWriters), kWriters);
    for (pid_t pid : writers) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
    }
    close(go[0]);
    close(go[1]);

    std::vector<std::array<uint8_t, 1528>> stored;
    std::array<uint8_t, 1528> r{};
    while (VelaGetDevData(r.data(), int32_t(stored.size())) == 0) stored.push_back(r);
    ASSERT_FALSE(stored.empty());
    uint32_t first = 0;
    std::memcpy(&first, stored[0].data() + 8, 4);
    const int w = int(first / 100);
    ASSERT_GE(w, 1);
    ASSERT_LE(w, kWriters);
    const std::vector<zmrDeviceInfo> expected = list_of(w);
    ASSERT_EQ(stored.size(), expected.size()) << "writer " << w;
    for (size_t i = 0; i < stored.size(); ++i) {
        const uint8_t *rec = stored[i].data();
        uint32_t serial = 0;
        std::memcpy(&serial, rec + 8, 4);
        EXPECT_EQ(serial, expected[i].serial);
        EXPECT_STREQ(reinterpret_cast<const char *>(rec + 12), expected[i].device_text_1);
        EXPECT_STREQ(reinterpret_cast<const char *>(rec + 1364), password_of(serial).c_str());
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(rec + 1412)), "10.0.0." + std::to_string(w));
    }
}

}  // namespace
