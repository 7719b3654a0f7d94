// On Windows the library calls the service control manager itself: these
// definitions, exported by the test program and put in place of advapi32's by
// the test seam, hand each call to the same script as the Linux stand-in's.
// No Windows header: its declarations would clash with these definitions.
#include <cstdint>

#include "platform/service_manager_standin.h"

extern "C" {

__declspec(dllimport) void __stdcall SetLastError(unsigned long error);

struct ScriptedStatus {
    unsigned long type, state, controls, exit_code, specific_exit_code, checkpoint, wait_hint;
};

__declspec(dllexport) void *__stdcall OpenSCManagerA(const char *, const char *, unsigned long access) {
    uint32_t error = 0;
    void *h = SvcmOpenManager(access, &error);
    SetLastError(error);
    return h;
}

__declspec(dllexport) void *__stdcall OpenServiceA(void *manager, const char *name, unsigned long access) {
    uint32_t error = 0;
    void *h = SvcmOpenService(manager, name, access, &error);
    SetLastError(error);
    return h;
}

__declspec(dllexport) int __stdcall QueryServiceStatus(void *service, ScriptedStatus *status) {
    uint32_t error = 0, state = 0;
    const int32_t ok = SvcmQueryStatus(service, &state, &error);
    if (ok) status->state = state;
    SetLastError(error);
    return ok;
}

__declspec(dllexport) int __stdcall StartServiceA(void *service, unsigned long argc, const char **) {
    if (argc != 0) return 0;
    uint32_t error = 0;
    const int32_t ok = SvcmStart(service, &error);
    SetLastError(error);
    return ok;
}

__declspec(dllexport) int __stdcall ControlService(void *service, unsigned long control, ScriptedStatus *) {
    if (control != 1) return 0;  // SERVICE_CONTROL_STOP only
    uint32_t error = 0;
    const int32_t ok = SvcmStop(service, &error);
    SetLastError(error);
    return ok;
}

__declspec(dllexport) int __stdcall CloseServiceHandle(void *handle) {
    SvcmCloseHandle(handle);
    return 1;
}

}  // extern "C"
