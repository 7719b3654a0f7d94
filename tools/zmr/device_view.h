// How zmr shows a zmrDeviceInfo: names, table cells and JSON objects.
#pragma once
#include <string>
#include <vector>

#include "output.h"
#include "zmrlib.h"

namespace zmr::cli {

// "wirelink", "stormwing", or "unknown" for another maker's EAN.
const char *family_name(uint32_t ean_hi, uint32_t ean_lo);
// The device's host name, "-" if the library has none for it.
std::string host_name(const zmrDeviceInfo &d);
// "a.b.c.d" of an address record, whatever its type.
std::string ipv4_text(const zmrAddress &a);
// Whether the device answered this search / is in the stored list.
bool found(const zmrDeviceInfo &d);
bool stored(const zmrDeviceInfo &d);
// Same EAN and serial.
bool same_device(const zmrDeviceInfo &a, const zmrDeviceInfo &b);

// zmr discover: the table (header first) and one JSON object per device.
std::vector<std::vector<std::string>> discovered_table(const std::vector<zmrDeviceInfo> &devices);
ordered_json discovered_json(const zmrDeviceInfo &d);
// zmr stored: likewise, with whether a password and a key are set.
std::vector<std::vector<std::string>> stored_table(const std::vector<zmrDeviceInfo> &devices);
ordered_json stored_json(const zmrDeviceInfo &d);

}  // namespace zmr::cli
