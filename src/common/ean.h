// The 13-digit EAN of a device as packed BCD: ean_hi holds the first five
// digits in its low 20 bits, ean_lo the last eight.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace zmr::common {

// The EAN-13 check digit (last digit) of the first twelve digits.
constexpr uint32_t ean13_check_digit(std::string_view first12) {
    uint32_t sum = 0;
    for (size_t i = 0; i < 12; ++i) sum += uint32_t(first12[i] - '0') * (i % 2 == 0 ? 1 : 3);
    return (10 - sum % 10) % 10;
}

// Exactly 13 decimal digits whose last is the check digit; false, with the
// words untouched, for anything else.
constexpr bool parse_ean13(std::string_view text, uint32_t &ean_hi, uint32_t &ean_lo) {
    if (text.size() != 13) return false;
    uint32_t hi = 0, lo = 0;
    for (size_t i = 0; i < 13; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        const uint32_t digit = uint32_t(text[i] - '0');
        if (i < 5) hi = (hi << 4) | digit;
        else lo = (lo << 4) | digit;
    }
    if (ean13_check_digit(text) != uint32_t(text[12] - '0')) return false;
    ean_hi = hi;
    ean_lo = lo;
    return true;
}

// Whether the words are a packed-BCD EAN at all: ean_hi within 20 bits and
// every digit 0-9, so that format_ean13 gives 13 decimal digits.
constexpr bool is_packed_ean(uint32_t ean_hi, uint32_t ean_lo) {
    if (ean_hi > 0xFFFFFu) return false;
    for (int shift = 0; shift < 32; shift += 4)
        if (((ean_hi >> shift) & 0xF) > 9 || ((ean_lo >> shift) & 0xF) > 9) return false;
    return true;
}

// The 13 digits of a packed-BCD EAN.
inline std::string format_ean13(uint32_t ean_hi, uint32_t ean_lo) {
    char text[16];
    std::snprintf(text, sizeof text, "%05x%08x", ean_hi & 0xFFFFFu, ean_lo);
    return text;
}

}  // namespace zmr::common
