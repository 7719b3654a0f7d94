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

// Whether the n characters at text are all hexadecimal digits.
template <typename Char>
constexpr bool all_hex(const Char *text, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (hex_value(uint8_t(text[i])) < 0) return false;
    return true;
}

// The n bytes of the 2 * n digits at digits (checked by all_hex) into out,
// which may be digits itself: each byte lands before the digits still to read.
template <typename Char>
constexpr void read_hex(const Char *digits, size_t n, uint8_t *out) {
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(hex_value(uint8_t(digits[2 * i])) << 4 | hex_value(uint8_t(digits[2 * i + 1])));
}

}  // namespace zmr::common
