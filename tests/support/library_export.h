// Looks up a function that the library exports by name, or null.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace zmr::test {

inline void *library_export(const char *name) {
#ifdef _WIN32
    HMODULE library = GetModuleHandleA("zmrlib.dll");
    return library == nullptr ? nullptr : reinterpret_cast<void *>(GetProcAddress(library, name));
#else
    return dlsym(RTLD_DEFAULT, name);
#endif
}

}  // namespace zmr::test
