// The search rule of the simulated device-discovery library.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "device_set.h"

namespace zmr::sim::vela {

// Parses a broadcast list "a.b.c.d," repeated (the last comma may be left
// out; the empty text is the empty list) into host-order addresses.
bool parse_broadcast_list(const char *text, std::vector<uint32_t> &out);

// Whether a search sent to target reaches a device at address (both host
// order): 255.255.255.255 reaches all; a.255.255.255, a.b.255.255 and
// a.b.c.255 reach a.0.0.0/8, a.b.0.0/16 and a.b.c.0/24; any other address
// reaches exactly the device that has it.
bool reaches(uint32_t target, uint32_t address);

// Fills a device record from a simulated device.
void make_device_record(const SimDevice &device, uint8_t *record);

}  // namespace zmr::sim::vela
