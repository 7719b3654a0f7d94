/*
 * Prints a failed check to stderr, then aborts so the fuzzer reports a crash.
 */
#include <cstdio>
#include <cstdlib>

#include "targets.h"

namespace zmr::fuzz {

void check(bool ok, const char *what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz finding: %s\n", what);
    std::abort();
}

}  // namespace zmr::fuzz
