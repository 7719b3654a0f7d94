#include <cstdlib>
#include <cstring>

#include "../devicelibs/product_range.h"
#include "../frame/subsystems.h"
#include "discovery.h"
#include "discoveryInt.h"

namespace zmr::discovery {

Slot g_slots[kSlots];
ResultEntry g_results[kResults];

void reset_tables() {
    for (Slot &s : g_slots) {
        std::free(s.address_list);
        s = Slot{0, nullptr, -1, nullptr};
    }
    std::memset(g_results, 0, sizeof g_results);
}

void release_all() {
    for (Slot &s : g_slots) {
        std::free(s.address_list);
        s = Slot{0, nullptr, -1, nullptr};
    }
}

namespace {
frame::Subsystem g_hooks{reset_tables, release_all};
}  // namespace

Slot *open_slot(zmrDiscoveryHandle handle) {
    if (handle < 0 || handle >= kSlots) return nullptr;
    Slot &s = g_slots[handle];
    return s.in_use ? &s : nullptr;
}

int32_t product_family(uint32_t ean_hi, uint32_t ean_lo) { return products::product_family(ean_hi, ean_lo); }

size_t bounded_length(const char *text, size_t size) {
    const void *end = std::memchr(text, 0, size);
    return end == nullptr ? size : static_cast<size_t>(static_cast<const char *>(end) - text);
}

size_t bounded_length(const uint8_t *text, size_t size) {
    return bounded_length(reinterpret_cast<const char *>(text), size);
}

namespace {

// White space as formatted input skips it, independent of the locale.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// One decimal number as formatted input reads it, within [pos, size). Digits
// accumulate modulo 2^32, so an over-long number cannot overflow.
bool scan_number(const char *text, size_t size, size_t &pos, uint32_t &value) {
    while (pos < size && is_space(text[pos])) ++pos;
    bool negative = false;
    if (pos < size && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    const size_t first = pos;
    uint32_t v = 0;
    while (pos < size && text[pos] >= '0' && text[pos] <= '9') v = v * 10u + uint32_t(text[pos++] - '0');
    if (pos == first) return false;
    value = negative ? 0u - v : v;
    return true;
}

}  // namespace

bool parse_ipv4(const char *text, size_t size, uint8_t octets[4]) {
    // A terminator ends the text like the end of the field does.
    size = bounded_length(text, size);
    uint8_t out[4];
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos >= size || text[pos] != '.') return false;
            ++pos;
        }
        uint32_t v = 0;
        if (!scan_number(text, size, pos, v)) return false;
        out[i] = static_cast<uint8_t>(v);
    }
    std::memcpy(octets, out, 4);
    return true;
}

}  // namespace zmr::discovery
