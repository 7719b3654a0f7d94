// The objects are kept under winpthreads keys. A thread_local object with a
// destructor is freed by mingw-w64's runtime before its destructor runs. Key
// destructors run in the same passes as the one with which libxml2 frees its
// per-thread state, and the passes repeat while a destructor leaves a value
// behind, so libxml2 state that freeing a parser revives is freed as well. (A
// fiber-local callback would run after those passes for threads started by
// std::thread, and leave that state behind.) The main thread's objects go with
// the process.
#include <pthread.h>

#include "thread_slot.h"

namespace zmr::platform {

bool ThreadSlot::make() noexcept {
    pthread_key_t key;
    if (pthread_key_create(&key, destroy_) != 0) return false;
    handle_ = uintptr_t(key);
    return true;
}

void *ThreadSlot::get() noexcept {
    return ready() ? pthread_getspecific(pthread_key_t(handle_)) : nullptr;
}

bool ThreadSlot::set(void *object) noexcept {
    return ready() && pthread_setspecific(pthread_key_t(handle_), object) == 0;
}

}  // namespace zmr::platform
