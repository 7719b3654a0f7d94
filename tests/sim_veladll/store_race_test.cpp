// Processes that replace the stored list through the library at the same time
// leave exactly one of their lists behind, whole; processes that add to it at
// the same time all find their devices in it.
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

// Forks n processes that wait for one another and then each run body(i),
// i = 1 ... n, at once; expects every one to exit 0.
template <class Body>
void run_at_once(int n, Body body) {
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (int i = 1; i <= n; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            char c;
            if (read(go[0], &c, 1) != 1) _exit(3);
            _exit(body(i));
        }
        children.push_back(pid);
    }
    ASSERT_EQ(write(go[1], std::string(size_t(n), 'g').data(), size_t(n)), n);
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    }
    close(go[0]);
    close(go[1]);
}

TEST(StoreRace, EightWritersLeaveOneWholeList) {
    run_at_once(kWriters, [](int w) {
        zmrInitializeLibrary();
        std::vector<zmrDeviceInfo> list = list_of(w);
        for (zmrDeviceInfo &d : list)
            if (zmrDiscoverySetPassword(&d, password_of(d.serial).c_str()) != zmrOK) return 4;
        for (int round = 0; round < kRounds; ++round)
            if (zmrDiscoveryStoreDevices(list.data(), uint32_t(list.size())) != zmrOK) return 5;
        zmrUnloadLibrary();
        return 0;
    });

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

// Every adder adds its own device, in round r with the secrets of that round,
// to a list that holds one device already.
TEST(StoreRace, EightAddersAllKeepTheirDevices) {
    constexpr int kAdders = 8, kAddRounds = 6;
    auto secret = [](const char *what, int a, int round) {
        return std::string(what) + "-" + std::to_string(a) + "-" + std::to_string(round);
    };
    for (int round = 0; round < kAddRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        zmrInitializeLibrary();
        std::vector<zmrDeviceInfo> first = list_of(0);
        first.resize(1);
        ASSERT_EQ(zmrDiscoveryStoreDevices(first.data(), 1), zmrOK);
        zmrUnloadLibrary();
        run_at_once(kAdders, [&](int a) {
            zmrInitializeLibrary();
            zmrDeviceInfo d = list_of(a)[0];
            if (zmrDiscoverySetPassword(&d, secret("pw", a, round).c_str()) != zmrOK ||
                zmrDiscoverySetEncryptionKey(&d, secret("key", a, round).c_str()) != zmrOK)
                return 4;
            const zmrStatus st = zmrDiscoveryStoreDevicesEx(&d, 1, zmrSTORE_ADD);
            zmrUnloadLibrary();
            return st == zmrOK ? 0 : 5;
        });

        std::vector<std::array<uint8_t, 1528>> stored;
        std::array<uint8_t, 1528> r{};
        while (VelaGetDevData(r.data(), int32_t(stored.size())) == 0) stored.push_back(r);
        ASSERT_EQ(stored.size(), size_t(kAdders + 1)) << "no adder lost another's device";
        uint32_t serial = 0;
        std::memcpy(&serial, stored[0].data() + 8, 4);
        EXPECT_EQ(serial, 0u) << "the device stored before keeps its place";
        std::vector<bool> seen(kAdders + 1, false);
        for (size_t i = 1; i < stored.size(); ++i) {
            const uint8_t *rec = stored[i].data();
            std::memcpy(&serial, rec + 8, 4);
            const int a = int(serial / 100);
            ASSERT_TRUE(a >= 1 && a <= kAdders && !seen[size_t(a)]) << serial;
            seen[size_t(a)] = true;
            EXPECT_STREQ(reinterpret_cast<const char *>(rec + 1364), secret("pw", a, round).c_str());
            EXPECT_STREQ(reinterpret_cast<const char *>(rec + 1464), secret("key", a, round).c_str());
        }
    }
}

}  // namespace
