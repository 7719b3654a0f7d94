// Process-wide state of the library frame, shared with the other subsystems.
#pragma once
#include <mutex>

#include "platform/process_lock.h"
#include "device_list_names.h"
#include "zmrlib.h"

namespace zmr::platform {
struct NamedMutex;
struct NamedEvent;
}  // namespace zmr::platform

namespace zmr::frame {

bool initialised();
// Guards the configuration handle table and the table reset at start-up.
platform::ProcessLock &library_lock();
// Null when the mutex did not exist at the last zmrInitializeLibrary.
platform::NamedMutex *device_list_mutex();
platform::NamedEvent *device_list_event();

// Runs an export body so that no exception crosses the C boundary.
template <class F>
zmrStatus guarded(F &&body) noexcept {
    try {
        return body();
    } catch (...) {
        return zmrERR_GENERIC;
    }
}

}  // namespace zmr::frame
