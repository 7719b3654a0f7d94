#include <cstdlib>
#include <cstring>

// The discovery slots and the result table, reset at every initialisation and
// released at unload through the frame's subsystem hooks.
#include "frame/subsystems.h"
#include "discoveryInt.h"

namespace zmr::discovery {

Slot g_slots[kSlots];
ResultEntry g_results[kResults];

namespace {

// Marks every slot free with no address list and clears the result table.
void reset_tables() {
    for (Slot &s : g_slots) {
        std::free(s.address_list);
        s = Slot{0, nullptr, -1, nullptr};
    }
    std::memset(g_results, 0, sizeof g_results);
}

// Releases every slot's address list and frees all slots.
void release_all() {
    for (Slot &s : g_slots) {
        std::free(s.address_list);
        s = Slot{0, nullptr, -1, nullptr};
    }
}

frame::Subsystem g_hooks{reset_tables, release_all};

}  // namespace

Slot *open_slot(zmrDiscoveryHandle handle) {
    if (handle < 0 || handle >= kSlots) return nullptr;
    Slot &s = g_slots[handle];
    return s.in_use ? &s : nullptr;
}

size_t bounded_length(const char *text, size_t size) {
    const void *end = std::memchr(text, 0, size);
    return end == nullptr ? size : static_cast<size_t>(static_cast<const char *>(end) - text);
}

size_t bounded_length(const uint8_t *text, size_t size) {
    return bounded_length(reinterpret_cast<const char *>(text), size);
}

}  // namespace zmr::discovery
