// The file that holds the machine-wide stored-device list.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "devicelibs/device_record.h"

namespace zmr::sim::vela {

inline constexpr size_t kRecordSize = devicelibs::kRecordSize;
using Record = std::array<uint8_t, kRecordSize>;

inline constexpr size_t kMaxStored = 1024;
inline constexpr size_t kHeaderSize = 32;

// Outcome of reading the list file.
enum class StoredRead { Ok, Corrupt, Failed };

// Reads the list; a missing file is the empty list. Records come back with
// their password and key in the clear.
StoredRead read_stored_list(const std::string &path, std::vector<Record> &records, std::string &error);

// Replaces the list file whole (mode 0600), password and key scrambled.
bool write_stored_list(const std::string &path, const std::vector<Record> &records, std::string &error);

}  // namespace zmr::sim::vela
