// One object per thread, made on first use and destroyed when its thread ends.
// A C++ thread_local object with a destructor would do the same, but not on
// every runtime: mingw-w64 frees the storage of such an object before it runs
// its destructor.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

namespace zmr::platform {

class ThreadSlot {
public:
    using Destroy = void (*)(void *);

    constexpr explicit ThreadSlot(Destroy destroy) noexcept : destroy_(destroy) {}
    ThreadSlot(const ThreadSlot &) = delete;
    ThreadSlot &operator=(const ThreadSlot &) = delete;

    // The calling thread's object, or nullptr before set.
    void *get() noexcept;
    // Hands the calling thread's object to the slot, which destroys it when
    // the thread ends; false when the slot cannot hold it (the caller keeps it).
    bool set(void *object) noexcept;

private:
    enum State : int { kUnmade, kUsable, kUnusable };

    bool ready() noexcept {
        if (state_.load(std::memory_order_acquire) == kUnmade)
            std::call_once(once_, [this] { state_.store(make() ? kUsable : kUnusable, std::memory_order_release); });
        return state_.load(std::memory_order_acquire) == kUsable;
    }
    // The platform's per-thread storage, into handle_; false when none is left.
    bool make() noexcept;

    Destroy destroy_;
    std::once_flag once_;
    std::atomic<int> state_{kUnmade};
    uintptr_t handle_ = 0;
};

// A ThreadSlot of default-constructed T.
template <class T>
class PerThread {
public:
    constexpr PerThread() noexcept = default;

    // The calling thread's T, or nullptr when it cannot be made.
    T *get() noexcept {
        if (void *object = slot_.get()) return static_cast<T *>(object);
        T *made = new (std::nothrow) T();
        if (made != nullptr && !slot_.set(made)) {
            delete made;
            made = nullptr;
        }
        return made;
    }

private:
    ThreadSlot slot_{[](void *object) { delete static_cast<T *>(object); }};
};

}  // namespace zmr::platform
