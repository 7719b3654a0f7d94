// Hexadecimal digits: read in either case, written in upper case unless a
// caller's format asks for lower case.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zmr::common {

inline constexpr char kHexUpper[] = "0123456789ABCDEF";
inline constexpr char kHexLower[] = "0123456789abcdef";

// Writes the 2 * n digits of n bytes at out, without terminator.
constexpr void write_hex(char *out, const uint8_t *bytes, size_t n, const char (&digits)[17] = kHexUpper) {
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
}

// Value 0-15 of a hexadecimal digit, -1 for any other character.
constexpr int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace zmr::common
