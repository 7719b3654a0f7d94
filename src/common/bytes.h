// Little-endian words of device records, configuration areas and device
// replies, whatever the host's byte order; and big-endian (network order)
// IPv4 addresses.
#pragma once
#include <cstdint>

namespace zmr::common {

constexpr uint16_t load_le16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }

constexpr uint32_t load_le32(const uint8_t *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

constexpr void store_le16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

constexpr void store_le32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

constexpr uint64_t load_le64(const uint8_t *p) { return uint64_t(load_le32(p)) | (uint64_t(load_le32(p + 4)) << 32); }

constexpr void store_le64(uint8_t *p, uint64_t v) {
    store_le32(p, uint32_t(v));
    store_le32(p + 4, uint32_t(v >> 32));
}

// Four octets in network order as a host number (a.b.c.d -> 0xaabbccdd).
constexpr uint32_t load_be32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

}  // namespace zmr::common
