// Machine-wide named synchronisation objects shared by every process on the
// machine: a thread-owned mutex whose dead owner reads as abandoned, and a
// manual-reset event. Names are plain identifiers without a namespace prefix.
#pragma once
#include <cstdint>

namespace zmr::platform {

struct NamedMutex;
struct NamedEvent;

enum class WaitResult { Obtained, Timeout, Abandoned, Failed };

// Opens an existing mutex; nullptr when nobody created it.
NamedMutex *named_mutex_open(const char *name);
// Creates the mutex, or opens it when it exists (the owning service's side).
NamedMutex *named_mutex_create(const char *name);
// Waits for ownership. Recursive for the owning thread. Abandoned: the previous
// owner died holding it; the object is made consistent again and not kept.
WaitResult named_mutex_wait(NamedMutex *m, uint32_t timeout_ms);
// Releases one level of ownership; false when the caller does not own it.
bool named_mutex_release(NamedMutex *m);
void named_mutex_close(NamedMutex *m);
// Removes the name; processes that have it open keep using it.
void named_mutex_remove(const char *name);

// Creates a manual-reset event, or opens it when it exists already.
NamedEvent *named_event_create_or_open(const char *name);
bool named_event_set(NamedEvent *e);
bool named_event_reset(NamedEvent *e);
bool named_event_is_set(NamedEvent *e);
WaitResult named_event_wait(NamedEvent *e, uint32_t timeout_ms);
void named_event_close(NamedEvent *e);
void named_event_remove(const char *name);

}  // namespace zmr::platform
