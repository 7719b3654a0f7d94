// The DLL's entry point. The C runtime calls it after constructing the DLL's
// static objects (attach) and before destroying them (detach).
#include <windows.h>

#include "library_entry.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            zmr::platform::on_process_attach();
            break;
        case DLL_PROCESS_DETACH:
            zmr::platform::on_process_detach();
            break;
        default:
            break;
    }
    return TRUE;
}
