// The loader's notifications to the library: process attach when the library
// is mapped into a process, process detach when it leaves it. The library
// defines both; the platform's loader entry calls them (DllMain on Windows, a
// static object of the shared library elsewhere).
#pragma once

namespace zmr::platform {

void on_process_attach();
void on_process_detach();

}  // namespace zmr::platform
