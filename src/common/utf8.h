// UTF-8 sequences, checked as the standard says: no overlong forms, no
// surrogates, nothing above U+10FFFF.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zmr::common {

// Length of the UTF-8 sequence that starts text[i] (1 for ASCII), 0 when the
// bytes there are not one; *code receives its code point.
inline size_t utf8_sequence(std::string_view text, size_t i, uint32_t *code = nullptr) {
    const auto lead = uint8_t(text[i]);
    size_t n = 0;
    uint32_t min = 0;
    if (lead < 0x80) {
        if (code != nullptr) *code = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) n = 2, min = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) n = 3, min = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) n = 4, min = 0x10000;
    else return 0;
    if (i + n > text.size()) return 0;
    uint32_t cp = lead & (0x7Fu >> n);
    for (size_t k = 1; k < n; ++k) {
        const auto c = uint8_t(text[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    if (code != nullptr) *code = cp;
    return n;
}

}  // namespace zmr::common
