// The devices behind the CAN channels, as the CAN driver names them, and the
// words for a failed configuration call on one of them.
#pragma once
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "zmrlib.h"

namespace zmr::cli {

struct Channel {
    int32_t number = 0;
    uint32_t ean_hi = 0, ean_lo = 0, serial = 0;
    bool has_serial = false;
};

// Number of CAN channels the driver knows, or a message.
bool channel_count(int32_t &count, std::string &error);
// The device behind a channel, or a message.
bool channel_device(int32_t number, Channel &c, std::string &error);
// The family whose documents a device takes: another maker's EAN counts as a
// stormwing, as the library counts it.
std::string document_family(const Channel &c);

// "the device behind channel N"; "profile P of ..." or "the active profile of
// ..." (profile < 0).
std::string device_phrase(int32_t channel);
std::string profile_phrase(int32_t channel, int32_t profile);
// A failed configuration call in the user's words.
std::string problem(zmrStatus st, int32_t channel, int32_t profile);

// What names the device behind a channel in JSON: the channel, ean and serial.
nlohmann::ordered_json channel_json(const Channel &c);

}  // namespace zmr::cli
