// POSIX shared-memory form of the machine-wide mutex and event.
#include "named_sync.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zmr::platform {
namespace {

// Openers compare the stored magic against these values. A mapped object whose magic never matches
// during the wait counts as absent.
constexpr uint32_t kMutexMagic = 0x5A4D5458;  // set once the creator has initialised
constexpr uint32_t kEventMagic = 0x5A455654;

// Lives in the shared mapping. The magic field is written only after the mutex is initialised.
struct MutexShared {
    std::atomic<uint32_t> magic;
    pthread_mutex_t mutex;
};

// The mutex guards signalled, and cond wakes the waiters. signalled stays set until it is reset.
struct EventShared {
    std::atomic<uint32_t> magic;
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    int signalled;
};

// shm_open names take a leading slash.
std::string shm_name(const char *name) { return std::string("/") + name; }

// Take 2500 ms from 10 s and 800000000 ns. That gives 12 s and 1300000000 ns, and the carry makes
// it 13 s and 300000000 ns.
timespec deadline_after(clockid_t clock, uint32_t timeout_ms) {
    timespec ts{};
    clock_gettime(clock, &ts);
    ts.tv_sec += timeout_ms / 1000;
    ts.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

// Maps an existing object once its creator has sized and initialised it; the
// creator gets a grace period of about 100 ms before the object counts as absent.
template <class T>
T *map_existing(const std::string &name, uint32_t magic) {
    // Each of the two waits below pauses at most 200 × 500 µs, which is 100 ms.
    constexpr int kAttempts = 200;
    constexpr useconds_t kPauseUs = 500;
    int fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    T *p = nullptr;
    for (int attempt = 0; attempt < kAttempts && p == nullptr; ++attempt) {
        struct stat st {};
        if (fstat(fd, &st) != 0) break;
        // A size below the struct's size means the creator has not yet run ftruncate.
        if (static_cast<size_t>(st.st_size) < sizeof(T)) {
            usleep(kPauseUs);
            continue;
        }
        void *mem = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mem == MAP_FAILED) break;
        p = static_cast<T *>(mem);
    }
    // Closing the descriptor leaves the mapping valid.
    close(fd);
    if (p == nullptr) return nullptr;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (p->magic.load(std::memory_order_acquire) == magic) return p;
        usleep(kPauseUs);
    }
    munmap(p, sizeof(T));
    return nullptr;
}

// Creates and initialises a new object; nullptr with errno EEXIST when the
// name is taken.
template <class T, class Init>
T *create_new(const std::string &name, uint32_t magic, Init init) {
    // O_EXCL lets only one process create the name, and 0600 limits access to its user. Every
    // other process gets EEXIST.
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    // On failure the name is unlinked, so no unsized object is left for openers to wait on.
    if (ftruncate(fd, sizeof(T)) != 0) {
        close(fd);
        shm_unlink(name.c_str());
        return nullptr;
    }
    void *mem = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (mem == MAP_FAILED) {
        shm_unlink(name.c_str());
        return nullptr;
    }
    T *p = static_cast<T *>(mem);
    if (!init(p)) {
        munmap(mem, sizeof(T));
        shm_unlink(name.c_str());
        return nullptr;
    }
    // The release store is made after init, so an opener's acquire load sees an initialised mutex.
    p->magic.store(magic, std::memory_order_release);
    return p;
}

// Robust and process-shared are always set. The flag adds only the recursive type, and events pass
// false.
bool init_mutex(pthread_mutex_t *m, bool robust_recursive) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return false;
    bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
              pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0;
    if (ok && robust_recursive) ok = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0;
    if (ok) ok = pthread_mutex_init(m, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return ok;
}

// Locks an event's internal mutex, recovering it when a process died inside.
bool lock_event(EventShared *e) {
    int rc = pthread_mutex_lock(&e->mutex);
    // On EOWNERDEAD the lock is already held. Once pthread_mutex_consistent succeeds, rc is 0 and
    // the caller holds a usable mutex.
    if (rc == EOWNERDEAD) rc = pthread_mutex_consistent(&e->mutex);
    return rc == 0;
}

}  // namespace

struct NamedMutex {
    MutexShared *shared;
};

struct NamedEvent {
    EventShared *shared;
};

NamedMutex *named_mutex_open(const char *name) {
    if (name == nullptr) return nullptr;
    MutexShared *p = map_existing<MutexShared>(shm_name(name), kMutexMagic);
    if (p == nullptr) return nullptr;
    return new (std::nothrow) NamedMutex{p};
}

NamedMutex *named_mutex_create(const char *name) {
    if (name == nullptr) return nullptr;
    const std::string n = shm_name(name);
    // Up to three rounds. If creation finds the name taken but mapping it fails, for example
    // because it was removed or never initialised, the next round tries to create it again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        MutexShared *p = create_new<MutexShared>(n, kMutexMagic, [](MutexShared *s) {
            return init_mutex(&s->mutex, true);
        });
        if (p == nullptr && errno == EEXIST) p = map_existing<MutexShared>(n, kMutexMagic);
        if (p != nullptr) return new (std::nothrow) NamedMutex{p};
    }
    return nullptr;
}

WaitResult named_mutex_wait(NamedMutex *m, uint32_t timeout_ms) {
    if (m == nullptr) return WaitResult::Failed;
    // Robust mutexes time out against the real-time clock only.
    const timespec deadline = deadline_after(CLOCK_REALTIME, timeout_ms);
    // The deadline is absolute. Because the mutex is recursive, the owning thread gets it again at
    // once.
    int rc = pthread_mutex_timedlock(&m->shared->mutex, &deadline);
    switch (rc) {
        case 0:
            return WaitResult::Obtained;
        case ETIMEDOUT:
            return WaitResult::Timeout;
        case EOWNERDEAD:
            // Repair the object so that nobody is locked out for good, and hand
            // it back: an abandoned wait does not count as obtained.
            pthread_mutex_consistent(&m->shared->mutex);
            pthread_mutex_unlock(&m->shared->mutex);
            return WaitResult::Abandoned;
        default:
            return WaitResult::Failed;
    }
}

bool named_mutex_release(NamedMutex *m) {
    if (m == nullptr) return false;
    // For this mutex type, pthread_mutex_unlock fails when the calling thread does not own it, and
    // that gives false.
    return pthread_mutex_unlock(&m->shared->mutex) == 0;
}

void named_mutex_close(NamedMutex *m) {
    if (m == nullptr) return;
    // Only this process's view is unmapped. The shared object stays until its name is removed and
    // every mapping is gone.
    munmap(m->shared, sizeof(MutexShared));
    delete m;
}

void named_mutex_remove(const char *name) {
    // Existing mappings keep working. A later open finds nothing, and a later create makes a new
    // object.
    if (name != nullptr) shm_unlink(shm_name(name).c_str());
}

NamedEvent *named_event_create_or_open(const char *name) {
    if (name == nullptr) return nullptr;
    const std::string n = shm_name(name);
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Here the mutex is not recursive. The condition variable uses CLOCK_MONOTONIC, which
        // matches the deadline in named_event_wait.
        EventShared *p = create_new<EventShared>(n, kEventMagic, [](EventShared *s) {
            if (!init_mutex(&s->mutex, false)) return false;
            pthread_condattr_t attr;
            if (pthread_condattr_init(&attr) != 0) return false;
            bool ok = pthread_condattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
                      pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 &&
                      pthread_cond_init(&s->cond, &attr) == 0;
            pthread_condattr_destroy(&attr);
            s->signalled = 0;
            return ok;
        });
        if (p == nullptr && errno == EEXIST) p = map_existing<EventShared>(n, kEventMagic);
        if (p != nullptr) return new (std::nothrow) NamedEvent{p};
    }
    return nullptr;
}

bool named_event_set(NamedEvent *e) {
    if (e == nullptr || !lock_event(e->shared)) return false;
    e->shared->signalled = 1;
    // Broadcast wakes every waiter. signalled stays 1, so later waits return at once until reset.
    pthread_cond_broadcast(&e->shared->cond);
    pthread_mutex_unlock(&e->shared->mutex);
    return true;
}

bool named_event_reset(NamedEvent *e) {
    if (e == nullptr || !lock_event(e->shared)) return false;
    e->shared->signalled = 0;
    pthread_mutex_unlock(&e->shared->mutex);
    return true;
}

bool named_event_is_set(NamedEvent *e) {
    if (e == nullptr || !lock_event(e->shared)) return false;
    const bool set = e->shared->signalled != 0;
    pthread_mutex_unlock(&e->shared->mutex);
    return set;
}

WaitResult named_event_wait(NamedEvent *e, uint32_t timeout_ms) {
    if (e == nullptr || !lock_event(e->shared)) return WaitResult::Failed;
    const timespec deadline = deadline_after(CLOCK_MONOTONIC, timeout_ms);
    int rc = 0;
    // The loop checks the flag again after each wake, because a wake can be spurious or can arrive
    // while signalled is still 0.
    while (e->shared->signalled == 0 && rc != ETIMEDOUT) {
        rc = pthread_cond_timedwait(&e->shared->cond, &e->shared->mutex, &deadline);
        // A waiter can come back with a dead owner's lock. Once it is made consistent, rc is 0 and
        // the wait goes on.
        if (rc == EOWNERDEAD) rc = pthread_mutex_consistent(&e->shared->mutex);
        else if (rc != 0 && rc != ETIMEDOUT) break;
    }
    // The flag is read once more, so a set that races the timeout still counts as Obtained.
    const bool set = e->shared->signalled != 0;
    pthread_mutex_unlock(&e->shared->mutex);
    if (set) return WaitResult::Obtained;
    // An error other than a timeout leaves the loop early and gives Failed.
    return rc == ETIMEDOUT ? WaitResult::Timeout : WaitResult::Failed;
}

void named_event_close(NamedEvent *e) {
    if (e == nullptr) return;
    munmap(e->shared, sizeof(EventShared));
    delete e;
}

void named_event_remove(const char *name) {
    if (name != nullptr) shm_unlink(shm_name(name).c_str());
}

}  // namespace zmr::platform
