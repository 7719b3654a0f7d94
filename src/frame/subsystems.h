// How a subsystem takes part in the library's start and stop without the
// lifecycle code naming it: a static Subsystem object in the subsystem's own
// source registers itself when the library is loaded.
#pragma once

namespace zmr::frame {

struct Subsystem {
    // Called by the first zmrInitializeLibrary (and the first after an unload),
    // under the library lock: bring the process-wide tables to their initial state.
    void (*reset)();
    // Called by zmrUnloadLibrary, under the library lock, after the device
    // library stopped: release what the tables hold and free every slot.
    void (*release)();

    Subsystem(void (*reset_fn)(), void (*release_fn)()) noexcept;
    Subsystem(const Subsystem &) = delete;
    Subsystem &operator=(const Subsystem &) = delete;

    Subsystem *next = nullptr;
};

// Run every registered hook (null hooks are skipped). The caller holds the library lock.
void reset_subsystems();
void release_subsystems();

}  // namespace zmr::frame
