#include "subsystems.h"

namespace zmr::frame {
namespace {

// Constant-initialised, so registration from any other static initialiser finds it ready.
constinit Subsystem *g_first = nullptr;

}  // namespace

Subsystem::Subsystem(void (*reset_fn)(), void (*release_fn)()) noexcept : reset(reset_fn), release(release_fn) {
    next = g_first;
    g_first = this;
}

void reset_subsystems() {
    for (Subsystem *s = g_first; s; s = s->next)
        if (s->reset) s->reset();
}

void release_subsystems() {
    for (Subsystem *s = g_first; s; s = s->next)
        if (s->release) s->release();
}

}  // namespace zmr::frame
