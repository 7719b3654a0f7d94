#include <atomic>

#include "../devicelibs/veladll.h"
#include "../platform/named_sync.h"
#include "frame.h"
#include "subsystems.h"

namespace zmr::frame {
namespace {

// Lives from load to unload of the shared library. Its destructor is the
// process-detach step: it closes the machine-wide handles.
struct ProcessState {
    std::atomic<int32_t> initialised{0};
    std::mutex lock;
    std::atomic<platform::NamedMutex *> device_list_mutex{nullptr};
    std::atomic<platform::NamedEvent *> device_list_event{nullptr};

    ~ProcessState() {
        initialised.store(0);
        platform::named_event_close(device_list_event.exchange(nullptr));
        platform::named_mutex_close(device_list_mutex.exchange(nullptr));
    }
};

ProcessState &state() {
    // Never destroyed before other static destructors that might still call
    // in: constructed on first use, destroyed at process detach.
    static ProcessState s;
    return s;
}

// Forces construction at load time, as the loader's process attach would.
[[maybe_unused]] ProcessState &g_attach = state();

}  // namespace

bool initialised() { return state().initialised.load(std::memory_order_acquire) != 0; }
std::mutex &library_lock() { return state().lock; }
platform::NamedMutex *device_list_mutex() { return state().device_list_mutex.load(); }
platform::NamedEvent *device_list_event() { return state().device_list_event.load(); }

}  // namespace zmr::frame

using namespace zmr;

extern "C" ZMR_API uint32_t zmrGetVersion(void) { return zmrVERSION; }

extern "C" ZMR_API void zmrInitializeLibrary(void) {
    try {
        auto &s = frame::state();
        if (s.initialised.load() == 0) {
            s.initialised.store(1);
            {
                std::lock_guard<std::mutex> guard(s.lock);
                frame::reset_subsystems();
            }
        }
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
        if (s.initialised.load() == 0) return;
        VelaDeinitialize();
        {
            std::lock_guard<std::mutex> guard(s.lock);
            frame::release_subsystems();
        }
        s.initialised.store(0);
    } catch (...) {
    }
}
