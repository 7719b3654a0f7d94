/*
 * Finds a named built-in configuration in the table compiled from demo_areas.inc and decodes its
 * hex text into a zeroed 4096-byte area.
 */
#include "demo_areas.h"

#include <cstring>

#include "area.h"
#include "common/hex.h"

namespace zmr::sim::flash {
namespace {

struct Demo {
    const char *name;
    const char *hex;  // the used bytes; the rest of the area is zero
};

constexpr Demo kDemos[] = {
#include "demo_areas.inc"
};

}  // namespace

bool demo_area(const std::string &name, uint8_t *area) {
    for (const Demo &d : kDemos) {
        if (name != d.name) continue;
        std::memset(area, 0, kAreaSize);
        // Halving drops an odd trailing digit, and text longer than the area is cut at kAreaSize
        // bytes; a non-hex digit returns false with the area already partly filled.
        const size_t n = std::strlen(d.hex) / 2;
        for (size_t i = 0; i < n && i < kAreaSize; ++i) {
            const int hi = common::hex_value(d.hex[2 * i]), lo = common::hex_value(d.hex[2 * i + 1]);
            if (hi < 0 || lo < 0) return false;
            area[i] = uint8_t(hi << 4 | lo);
        }
        return true;
    }
    return false;
}

}  // namespace zmr::sim::flash
