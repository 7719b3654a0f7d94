#include <cstdlib>
#include <cstring>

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

}  // namespace zmr::discovery
