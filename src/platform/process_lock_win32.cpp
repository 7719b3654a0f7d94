/*
 * Implements ProcessLock on Windows with a CRITICAL_SECTION built in place inside the class's
 * opaque storage. init must run before lock or unlock, and destroy only after the last use.
 */
#include <windows.h>

#include "process_lock.h"

namespace zmr::platform {
namespace {

// Stops the build if the 40-byte, 8-aligned storage could not hold the section.
static_assert(sizeof(CRITICAL_SECTION) <= 40 && alignof(CRITICAL_SECTION) <= 8);

CRITICAL_SECTION *section(unsigned char *storage) { return reinterpret_cast<CRITICAL_SECTION *>(storage); }

}  // namespace

void ProcessLock::init() { InitializeCriticalSection(section(storage_)); }
void ProcessLock::destroy() { DeleteCriticalSection(section(storage_)); }
void ProcessLock::lock() { EnterCriticalSection(section(storage_)); }
void ProcessLock::unlock() { LeaveCriticalSection(section(storage_)); }

}  // namespace zmr::platform
