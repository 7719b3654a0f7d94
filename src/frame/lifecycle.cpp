/*
 * Holds the process-wide library state (a start flag, the library lock and two named
 * synchronisation handles) in a constant-initialised global, and drives it through the loader
 * hooks and the start and stop exports. Process attach only prepares the lock.
 * zmrInitializeLibrary resets the registered subsystems on its first call, starts the device
 * library and opens the named handles. zmrUnloadLibrary undoes this only while the flag is set.
 * Detach clears the flag, closes both handles and destroys the lock. Both exports swallow every
 * exception.
 */
#include <atomic>

#include "devicelibs/veladll.h"
#include "platform/library_entry.h"
#include "platform/named_sync.h"
#include "frame.h"
#include "subsystems.h"

namespace zmr::frame {
namespace {

// Lives from the loader's process attach to its process detach.
struct ProcessState {
    // 0 or 1; initialised() reads it with acquire ordering.
    std::atomic<int32_t> initialised{0};
    platform::ProcessLock lock;
    // Atomic pointers, so that exchange takes the old handle out and puts the new one in as a
    // single step before the old one is closed.
    std::atomic<platform::NamedMutex *> device_list_mutex{nullptr};
    std::atomic<platform::NamedEvent *> device_list_event{nullptr};
};

// Constant-initialised: valid before any constructor of the library runs.
constinit ProcessState g_state;

ProcessState &state() { return g_state; }

}  // namespace

bool initialised() { return state().initialised.load(std::memory_order_acquire) != 0; }
platform::ProcessLock &library_lock() { return state().lock; }
platform::NamedMutex *device_list_mutex() { return state().device_list_mutex.load(); }
platform::NamedEvent *device_list_event() { return state().device_list_event.load(); }

}  // namespace zmr::frame

namespace zmr::platform {

void on_process_attach() { frame::state().lock.init(); }

// The flag is cleared first, so that exports checking initialised() answer not-initialised while
// the handles and lock are torn down.
void on_process_detach() {
    auto &s = frame::state();
    s.initialised.store(0);
    named_event_close(s.device_list_event.exchange(nullptr));
    named_mutex_close(s.device_list_mutex.exchange(nullptr));
    s.lock.destroy();
}

}  // namespace zmr::platform

using namespace zmr;

extern "C" ZMR_API uint32_t zmrGetVersion(void) { return zmrVERSION; }

extern "C" ZMR_API void zmrInitializeLibrary(void) {
    try {
        auto &s = frame::state();
        if (s.initialised.load() == 0) {
            s.initialised.store(1);
            {
                std::lock_guard<platform::ProcessLock> guard(s.lock);
                frame::reset_subsystems();
            }
        }
        // Runs on every call, repeated ones included; a nonzero result clears the flag, so later
        // exports refuse and the next call resets the subsystems again.
        if (VelaInitialize() != 0) s.initialised.store(0);

        // A repeated call replaces the handles; close the old ones so that
        // nothing leaks.
        platform::named_mutex_close(s.device_list_mutex.exchange(platform::named_mutex_open(frame::kDeviceListMutexName)));
        platform::named_event_close(
            s.device_list_event.exchange(platform::named_event_create_or_open(frame::kDeviceListEventName)));
    } catch (...) {
    }
}

extern "C" ZMR_API void zmrUnloadLibrary(void) {
    try {
        auto &s = frame::state();
        // Without a prior successful start, the device library and the tables are left untouched.
        if (s.initialised.load() == 0) return;
        VelaDeinitialize();
        {
            std::lock_guard<platform::ProcessLock> guard(s.lock);
            frame::release_subsystems();
        }
        // Cleared only after release, so the next zmrInitializeLibrary takes the reset path again.
        s.initialised.store(0);
    } catch (...) {
    }
}
