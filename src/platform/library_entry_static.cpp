// A static object is constructed when the loader maps the module that holds it
// and destroyed when it unmaps it: the process attach and detach of a POSIX
// shared library, and of a program that links the library's objects statically.
#include "library_entry.h"

namespace zmr::platform {
namespace {

struct LoaderEntry {
    LoaderEntry() { on_process_attach(); }
    ~LoaderEntry() { on_process_detach(); }
};

LoaderEntry g_entry;

}  // namespace
}  // namespace zmr::platform
