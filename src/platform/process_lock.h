// A lock within the process, set up and torn down explicitly with the loader's
// process attach and detach: a critical section on Windows, std::mutex elsewhere.
// Meets BasicLockable, for std::lock_guard.
#pragma once
#include <cstddef>

#ifndef _WIN32
#include <mutex>
#endif

namespace zmr::platform {

class ProcessLock {
public:
    constexpr ProcessLock() = default;
    ProcessLock(const ProcessLock &) = delete;
    ProcessLock &operator=(const ProcessLock &) = delete;

    void init();
    void destroy();
    void lock();
    void unlock();

private:
#ifdef _WIN32
    // A CRITICAL_SECTION, kept opaque so that no OS header leaks out.
    alignas(8) unsigned char storage_[40]{};
#else
    std::mutex mutex_;
#endif
};

#ifndef _WIN32
inline void ProcessLock::init() {}
inline void ProcessLock::destroy() {}
inline void ProcessLock::lock() { mutex_.lock(); }
inline void ProcessLock::unlock() { mutex_.unlock(); }
#endif

}  // namespace zmr::platform
