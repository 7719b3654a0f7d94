// A scripted configuration library and CAN driver for the configuration
// tests. The test executable defines the device-library functions itself, so
// libzmr calls these; every call is logged in order, with the handle it got.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo_docs.h"
#include "zmrlib.h"

namespace fake {

struct Flash {
    // e.g. "Open ro dev-A =1", "SetCurrent 1 2", "Login 1 'pw' 2", "Close 1", "BusData 0 27"
    std::vector<std::string> calls;
    // Results by operation name (Open, OpenRW, Login, Info, SetCurrent,
    // SetActive, Read, Download, Reset, BusCount, BusData27, BusData11, BusData12), taken
    // one per call; 0 once a queue is empty.
    std::map<std::string, std::deque<int32_t>> results;
    int32_t channels = 4;
    std::string identification = "dev-A";
    uint32_t ean[2] = {0x45200012, 0x20123};  // ean_lo, ean_hi: a stormwing
    uint32_t serial = 1001;
    int32_t active = 1, current = 0, count = 3;
    std::vector<uint8_t> area = std::vector<uint8_t>(4096, 0);  // what Read hands out
    std::vector<uint8_t> downloaded;
    std::set<uintptr_t> open;  // handles not closed yet
    uintptr_t next = 1;

    void script(const std::string &op, std::initializer_list<int32_t> r) { results[op] = r; }
    // Number of logged calls that start with prefix.
    size_t count_of(const std::string &prefix) const;
};

Flash &flash();
void reset();

// Each test starts with a freshly initialised library and an empty script.
class Config : public ::testing::Test {
protected:
    void SetUp() override {
        zmrUnloadLibrary();
        reset();
        zmrInitializeLibrary();
    }
    void TearDown() override { zmrUnloadLibrary(); }
};

}  // namespace fake
