// Hexadecimal digits: read in either case; written in upper case where the
// device libraries' formats say so, else in lower case.
#pragma once

namespace zmr::common {

inline constexpr char kHexUpper[] = "0123456789ABCDEF";
inline constexpr char kHexLower[] = "0123456789abcdef";

// Value 0-15 of a hexadecimal digit, -1 for any other character.
constexpr int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace zmr::common
