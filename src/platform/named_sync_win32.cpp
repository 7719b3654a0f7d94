// Kernel mutex and event objects in the machine's global namespace.
#include <windows.h>

#include <new>
#include <string>

#include "named_sync.h"

namespace zmr::platform {
namespace {

// Prefixing "Global\" puts each object in the machine-wide kernel namespace, so that processes in
// different sessions passing the same name reach the same object.
std::string global_name(const char *name) { return std::string("Global\\") + name; }

// Maps the result of WaitForSingleObject onto WaitResult. WAIT_FAILED and any other value become
// Failed.
WaitResult wait_for(HANDLE h, uint32_t timeout_ms) {
    switch (WaitForSingleObject(h, timeout_ms)) {
        case WAIT_OBJECT_0:
            return WaitResult::Obtained;
        case WAIT_TIMEOUT:
            return WaitResult::Timeout;
        case WAIT_ABANDONED:
            return WaitResult::Abandoned;
        default:
            return WaitResult::Failed;
    }
}

}  // namespace

struct NamedMutex {
    HANDLE handle;
};

struct NamedEvent {
    HANDLE handle;
};

NamedMutex *named_mutex_open(const char *name) {
    // A null name is refused before any system call, and the caller gets null back.
    if (name == nullptr) return nullptr;
    // Synchronise access only: enough to wait for it and to release it.
    HANDLE h = OpenMutexA(SYNCHRONIZE, FALSE, global_name(name).c_str());
    // OpenMutexA fails when no mutex of that name exists or access is refused; the caller then
    // gets null.
    if (h == nullptr) return nullptr;
    // The nothrow new can return null. The handle is closed in that case so it does not leak, and
    // null comes back.
    auto *m = new (std::nothrow) NamedMutex{h};
    if (m == nullptr) CloseHandle(h);
    return m;
}

NamedMutex *named_mutex_create(const char *name) {
    if (name == nullptr) return nullptr;
    // The mutex starts unowned (FALSE). When a mutex of that name already exists, CreateMutexA
    // opens it instead and still returns a handle.
    HANDLE h = CreateMutexA(nullptr, FALSE, global_name(name).c_str());
    if (h == nullptr) return nullptr;
    auto *m = new (std::nothrow) NamedMutex{h};
    if (m == nullptr) CloseHandle(h);
    return m;
}

WaitResult named_mutex_wait(NamedMutex *m, uint32_t timeout_ms) {
    if (m == nullptr) return WaitResult::Failed;
    // Passing an Abandoned result on lets callers see that the previous owner died while holding
    // the mutex.
    const WaitResult r = wait_for(m->handle, timeout_ms);
    // An abandoned wait hands ownership over; give it back, as on every
    // platform an abandoned mutex does not count as obtained.
    if (r == WaitResult::Abandoned) ReleaseMutex(m->handle);
    return r;
}

// This fails, returning false, when the calling thread does not own the mutex.
bool named_mutex_release(NamedMutex *m) { return m != nullptr && ReleaseMutex(m->handle) != FALSE; }

void named_mutex_close(NamedMutex *m) {
    if (m == nullptr) return;
    // The kernel handle goes first, then the wrapper that held it.
    CloseHandle(m->handle);
    delete m;
}

// Kernel objects go away with their last handle.
void named_mutex_remove(const char *) {}

NamedEvent *named_event_create_or_open(const char *name) {
    if (name == nullptr) return nullptr;
    // Manual reset (TRUE) keeps the event set for every waiter until named_event_reset. It starts
    // unset (FALSE), and an existing event of the name is opened with its current state.
    HANDLE h = CreateEventA(nullptr, TRUE, FALSE, global_name(name).c_str());
    if (h == nullptr) return nullptr;
    auto *e = new (std::nothrow) NamedEvent{h};
    if (e == nullptr) CloseHandle(h);
    return e;
}

bool named_event_set(NamedEvent *e) { return e != nullptr && SetEvent(e->handle) != FALSE; }

bool named_event_reset(NamedEvent *e) { return e != nullptr && ResetEvent(e->handle) != FALSE; }

// A zero timeout polls without blocking. Because the event is manual-reset, the check does not
// clear it.
bool named_event_is_set(NamedEvent *e) { return e != nullptr && WaitForSingleObject(e->handle, 0) == WAIT_OBJECT_0; }

WaitResult named_event_wait(NamedEvent *e, uint32_t timeout_ms) {
    if (e == nullptr) return WaitResult::Failed;
    return wait_for(e->handle, timeout_ms);
}

void named_event_close(NamedEvent *e) {
    if (e == nullptr) return;
    CloseHandle(e->handle);
    delete e;
}

void named_event_remove(const char *) {}

}  // namespace zmr::platform
