// The devices the helper-service tests store and ask about, with the calls
// that store them and put the questions. Each test names its own simulation
// folder (ZMR_SIM_HOME); its devices.json is written here.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devicelibs/veladll.h"
#include "zmrlib.h"

namespace zmr::test::service_devices {

inline constexpr uint32_t kEanHi = 0x20123;
inline constexpr uint32_t kFree = 0x45200012, kBusy = 0x45200029, kWirelink = 0x45100015;
inline constexpr const char *kSecret = "e2e-secret-pw";

inline std::string home() { return std::getenv("ZMR_SIM_HOME"); }

// The simulation folder does not exist yet on a fresh build tree.
inline void write_devices() {
    std::filesystem::create_directories(home());
    std::ofstream out(home() + "/devices.json");
    out << R"({"devices": [
      {"ean": "2012345200012", "serial": 1001, "address": "10.9.0.1"},
      {"ean": "2012345200029", "serial": 1002, "address": "10.9.0.2", "peer_address": "10.9.0.50", "busy": true},
      {"ean": "2012345100015", "serial": 2001, "address": "10.9.0.3"},
      {"ean": "2012345200012", "serial": 1005, "address": "10.9.0.5", "profiles": ["bench-wpa2"]}]})";
    out.close();
    ASSERT_TRUE(out) << "cannot write " << home() << "/devices.json";
}

// The devices a search at 10.9.0.255 finds.
inline std::vector<zmrDeviceInfo> discover() {
    std::vector<zmrDeviceInfo> found;
    zmrDiscoveryHandle h = -1;
    EXPECT_EQ(zmrDiscoveryOpen(&h), zmrOK);
    zmrAddress a{};
    EXPECT_EQ(zmrAddressFromString(zmrAddressTypeIPV4, &a, "10.9.0.255"), zmrOK);
    EXPECT_EQ(zmrDiscoverySetAddresses(h, &a, 1), zmrOK);
    EXPECT_EQ(zmrDiscoveryStartEx(h, 0, 100, 0), zmrOK);
    zmrDeviceInfo d{};
    while (zmrDiscoveryGetResults(h, &d) == zmrOK) found.push_back(d);
    zmrDiscoveryClose(h);
    return found;
}

inline size_t stored_count() {
    uint8_t record[1528];
    size_t n = 0;
    while (VelaGetDevData(record, int32_t(n)) == 0) ++n;
    return n;
}

inline zmrDeviceInfo identity(uint32_t ean_lo, uint32_t serial) {
    zmrDeviceInfo d{};
    d.ean_hi = kEanHi;
    d.ean_lo = ean_lo;
    d.serial = serial;
    return d;
}

inline std::string text_of(uint32_t ean_lo, uint32_t serial) {
    const zmrDeviceInfo d = identity(ean_lo, serial);
    char text[4096] = "";
    EXPECT_EQ(zmrDeviceGetServiceStatusText(&d, text, sizeof text), zmrOK);
    return text;
}

inline void expect_state(uint32_t ean_lo, uint32_t serial, uint32_t want_state, uint32_t want_start_info) {
    const zmrDeviceInfo d = identity(ean_lo, serial);
    uint32_t state = 99, start_info = 99;
    ASSERT_EQ(zmrDeviceGetServiceStatus(&d, &state, &start_info), zmrOK);
    EXPECT_EQ(state, want_state);
    EXPECT_EQ(start_info, want_start_info);
}

// Stores all but the wirelink; the free one and the protected one get a
// password that the protected one does not take.
inline void store_three() {
    std::vector<zmrDeviceInfo> stored;
    for (zmrDeviceInfo d : discover()) {
        if (d.serial == 1001 || d.serial == 1005) {
            ASSERT_EQ(zmrDiscoverySetPassword(&d, kSecret), zmrOK);
        }
        if (d.serial != 2001) stored.push_back(d);
    }
    ASSERT_EQ(stored.size(), 3u);
    ASSERT_EQ(zmrDiscoveryStoreDevices(stored.data(), uint32_t(stored.size())), zmrOK);
    ASSERT_EQ(stored_count(), 3u);
}

// What the service says about each of them, in binary and in words.
inline void expect_answers_about_the_three() {
    expect_state(kFree, 1001, 4, 0);      // STATE_STARTED
    expect_state(kFree, 1005, 3, 3);      // STATE_STARTING, VELA_START_ERR_PWD
    expect_state(kBusy, 1002, 8, 2);      // STATE_UNWILLING, VELA_START_ERR_IN_USE
    expect_state(kWirelink, 2001, 0, 0);  // not stored: STATE_VOID
    EXPECT_EQ(text_of(kFree, 1001), "2012345200012:1001: STATE_STARTED: connected at 10.9.0.1 (VELA_START_OK)");
    EXPECT_EQ(text_of(kBusy, 1002),
              "2012345200029:1002: STATE_UNWILLING: the device is in use by 10.9.0.50 (VELA_START_ERR_IN_USE)");
    EXPECT_EQ(text_of(kFree, 1005),
              "2012345200012:1005: STATE_STARTING: the device refuses the stored password (VELA_START_ERR_PWD)");
    EXPECT_NE(text_of(kWirelink, 2001).find("unknown device"), std::string::npos);
}

}  // namespace zmr::test::service_devices
