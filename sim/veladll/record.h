// Byte layout of the two 1528-byte records of the device-discovery library:
// the device record of a search list and the stored-device record.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zmr::sim::vela {

inline constexpr size_t kRecordSize = 1528;
inline constexpr size_t kTextSize = 256;

// Device record (search results).
inline constexpr size_t kEanHi = 0;
inline constexpr size_t kEanLo = 4;
inline constexpr size_t kSerial = 8;
inline constexpr size_t kText1 = 12;
inline constexpr size_t kText2 = 268;
inline constexpr size_t kAddress = 524;  // four octets, network order
inline constexpr size_t kState = 528;
inline constexpr size_t kMode = 536;
inline constexpr size_t kReplyValues = 1352;  // three words
inline constexpr size_t kKind = 1408;
inline constexpr size_t kPeerAddress = 1448;  // four octets, network order

// Stored-device record: same identity and texts, then these.
inline constexpr size_t kStoredFlag = 543;
inline constexpr size_t kStoredPassword = 1364;
inline constexpr size_t kStoredAddressText = 1412;
inline constexpr size_t kStoredKey = 1464;
inline constexpr size_t kSecretSize = 32;

inline void put_u32(uint8_t *record, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) record[offset + size_t(i)] = uint8_t(value >> (8 * i));
}

inline uint32_t get_u32(const uint8_t *record, size_t offset) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | record[offset + size_t(i)];
    return value;
}

}  // namespace zmr::sim::vela
