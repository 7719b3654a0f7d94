// glibc destroys a thread's thread_local objects in place, and before the key
// destructors that free libxml2's per-thread state, so the slots' objects live
// in one thread_local table.
#include <cstddef>

#include "thread_slot.h"

namespace zmr::platform {
namespace {

// Slots are few and process-wide (one per kind of cached object).
constexpr size_t kSlots = 8;
std::atomic<size_t> g_next_slot{0};

struct Objects {
    ThreadSlot::Destroy destroy[kSlots] = {};
    void *object[kSlots] = {};

    Objects() = default;
    Objects(const Objects &) = delete;
    Objects &operator=(const Objects &) = delete;
    ~Objects() {
        for (size_t i = kSlots; i-- > 0;)
            if (object[i] != nullptr) destroy[i](object[i]);
    }
};

thread_local Objects t_objects;

}  // namespace

bool ThreadSlot::make() noexcept {
    const size_t slot = g_next_slot.fetch_add(1);
    if (slot >= kSlots) return false;
    handle_ = slot;
    return true;
}

void *ThreadSlot::get() noexcept { return ready() ? t_objects.object[handle_] : nullptr; }

bool ThreadSlot::set(void *object) noexcept {
    if (!ready()) return false;
    t_objects.destroy[handle_] = destroy_;
    t_objects.object[handle_] = object;
    return true;
}

}  // namespace zmr::platform
