// A scripted configuration library and CAN driver for the network tests. The
// test executable defines the device-library functions itself, so libzmr
// calls these: every information query is logged with its request, and the
// replies come from a queue, exactly as written.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include <gtest/gtest.h>

#include "zmrlib.h"

namespace fake {

using Bytes = std::vector<uint8_t>;

struct Query {
    int32_t code;
    Bytes request;
    uint32_t reply_size;
};

struct Answer {
    int32_t result = 0;
    Bytes reply;  // copied to the start of the reply buffer (at most its size)
};

struct Device {
    std::vector<Query> queries;
    std::deque<Answer> answers;  // an empty queue answers -1 (and is logged)
    bool ran_dry = false;
    // Key derivations as passed, and what they answer.
    uint32_t passphrase_length = 0, ssid_length = 0;
    Bytes derived_key;           // written to the key buffer when not empty
    int32_t derive_result = 0;
    int wep_calls = 0;
};

Device &device();

// A 28-byte reply whose first bytes are given.
Bytes block(std::initializer_list<uint8_t> head, size_t size = 28);

// Each test starts with a freshly initialised library, an empty script, and
// an erase session (any mode may query) on channel kChannel.
class Session : public ::testing::Test {
protected:
    static constexpr zmrConfigHandle kChannel = 3;
    void SetUp() override;
    void TearDown() override;
    // Queues answers for the next queries.
    static void answer(std::initializer_list<Answer> answers) {
        for (const Answer &a : answers) device().answers.push_back(a);
    }
    static const std::vector<Query> &queries() { return device().queries; }
};

}  // namespace fake
