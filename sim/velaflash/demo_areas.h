// The configurations the demo devices start with: documents of demo/ converted
// by the library's own converter (demo/generate.sh writes demo_areas.inc).
#pragma once
#include <cstdint>
#include <string>

namespace zmr::sim::flash {

// Fills area (4096 bytes) with the named configuration; false for an unknown name.
bool demo_area(const std::string &name, uint8_t *area);

}  // namespace zmr::sim::flash
