// The summary of a configuration area: only the items a profile summary may
// show (header, SSID, operation mode, channel, roaming, address type, device
// name, profile name) and the end item. No password, key, passphrase, access
// level or protection item stays.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zelxml.h"

namespace zmr::common {

inline constexpr size_t kConfigAreaSize = zelXmlAREA_SIZE;

// Moves the kept items to the front in their order, ending with the first end
// item, and zeroes the rest. The bytes come from a device or a file: an item
// whose length is 0 or runs past the area ends the walk, so nothing beyond
// the area is moved and the walk cannot stall.
// The item tags a summary keeps, in the order of the list above.
inline constexpr uint8_t kSummaryItems[] = {1, 12, 13, 14, 52, 62, 66, 67};

inline void compact_summary(uint8_t (&area)[kConfigAreaSize]) {
    size_t read = 0, write = 0;
    while (read + 1 < kConfigAreaSize) {
        const uint8_t length = area[read], tag = area[read + 1];
        if (tag == 0) {
            area[write++] = length;
            area[write++] = 0;
            break;
        }
        if (length < 2 || read + length > kConfigAreaSize) break;
        if (std::memchr(kSummaryItems, tag, sizeof kSummaryItems) != nullptr) {
            std::memmove(area + write, area + read, length);
            write += length;
        }
        read += length;
    }
    std::memset(area + write, 0, kConfigAreaSize - write);
}

}  // namespace zmr::common
