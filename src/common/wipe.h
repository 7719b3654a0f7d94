// Wiping secrets from memory in a way the optimiser cannot drop as a dead store.
#pragma once
#include <cstddef>
#include <string>

namespace zmr::common {

inline void secure_wipe(void *data, size_t n) {
    volatile unsigned char *p = static_cast<volatile unsigned char *>(data);
    while (n--) *p++ = 0;
}

// Wipes the whole capacity, not only the current size, then empties the string.
inline void secure_wipe(std::string &s) {
    s.resize(s.capacity());
    secure_wipe(s.data(), s.size());
    s.clear();
}

}  // namespace zmr::common
