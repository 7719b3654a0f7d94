// A scripted device-discovery library for the discovery tests. The test
// executable defines the device-library functions itself, so libzmr calls
// these instead of the simulated library; every call is logged in order.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zmrlib.h"

namespace fake {

using Record = std::vector<uint8_t>;

struct Vela {
    std::vector<std::string> calls;  // e.g. "Build 700 300", "Enter 60000", "Set 0 0"
    std::vector<Record> stored;      // the stored list, 1528-byte records
    std::vector<Record> found;       // what the next search finds, 1452-byte records
    std::string broadcast_list;
    int32_t broadcast_result = 0;
    bool allocate_ok = true;
    int32_t build_result = 0;
    int32_t enter_result = 1;
    int32_t set_result = 0;
    int lists_alive = 0;
    // Identity when false: the running sum and checksum then show alone.
    bool cipher = true;
    int32_t encrypt_result = 0;
    std::vector<uint8_t> last_key;

    // Number of logged calls that start with prefix.
    size_t count(const std::string &prefix) const;
};

// The script and call log; reset() empties both.
Vela &vela();
void reset();

struct Device {
    uint32_t ean_hi = 0x20123, ean_lo = 0x45200012, serial = 1;
    std::string text1 = "stormwing", text2 = "lab";
    std::array<uint8_t, 4> address{192, 168, 1, 10};
    std::array<uint8_t, 4> peer{192, 168, 1, 1};
    uint32_t state = 0, mode = 7, kind = 2;
    std::array<uint32_t, 3> reply{11, 12, 13};
};
// A device record of a search list, exactly as long as the fields read.
Record device_record(const Device &d);

struct Stored {
    uint32_t ean_hi = 0x20123, ean_lo = 0x45200012, serial = 1;
    std::string text1 = "stored", text2 = "bench";
    std::string password, key, address = "10.0.0.5";
    uint32_t kind = 2;
};
// A stored-device record as the device library keeps it.
Record stored_record(const Stored &s);

// A field of a stored record as text, up to its terminator within size bytes.
std::string field(const Record &r, size_t offset, size_t size);
// A little-endian word of a record.
uint32_t word(const Record &r, size_t offset);

// Each test starts with a freshly initialised library and an empty script.
class Discovery : public ::testing::Test {
protected:
    void SetUp() override {
        zmrUnloadLibrary();
        reset();
        zmrInitializeLibrary();
    }
    void TearDown() override { zmrUnloadLibrary(); }

    // An open session whose list holds one broadcast address.
    static zmrDiscoveryHandle session() {
        zmrDiscoveryHandle h = -1;
        EXPECT_EQ(zmrDiscoveryOpen(&h), zmrOK);
        zmrAddress a{zmrAddressTypeIPV4, {192, 168, 1, 255}};
        EXPECT_EQ(zmrDiscoverySetAddresses(h, &a, 1), zmrOK);
        return h;
    }
};

}  // namespace fake
