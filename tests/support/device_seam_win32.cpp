// Lets a test program stand in for the device libraries on Windows as it does
// on Linux: whatever device-library function the test program defines (and
// exports) replaces the one the DLLs import, in zmrlib.dll and in the
// simulated libraries themselves. The service control manager's calls
// (advapi32) can be scripted the same way. On Linux the dynamic linker does this by
// symbol interposition; here the import address tables are rewritten before
// the tests run.
#include <windows.h>

#include <cstring>

namespace {

constexpr const char *kDeviceLibraries[] = {"veladll.dll", "velaflash.dll", "buslib32.dll", "advapi32.dll"};
constexpr const char *kPatchedModules[] = {"zmrlib.dll", "veladll.dll", "velaflash.dll", "buslib32.dll"};

bool is_device_library(const char *name) {
    for (const char *lib : kDeviceLibraries)
        if (_stricmp(name, lib) == 0) return true;
    return false;
}

void write_slot(ULONG_PTR *slot, ULONG_PTR value) {
    DWORD old = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) return;
    *slot = value;
    VirtualProtect(slot, sizeof *slot, old, &old);
}

// Points every import of module from a device library that the program
// defines itself at the program's definition.
void redirect_imports(HMODULE module, HMODULE program) {
    auto *base = reinterpret_cast<BYTE *>(module);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0) return;
    for (auto *imp = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + dir.VirtualAddress); imp->Name != 0;
         ++imp) {
        if (!is_device_library(reinterpret_cast<const char *>(base + imp->Name))) continue;
        auto *names = reinterpret_cast<const IMAGE_THUNK_DATA *>(base + imp->OriginalFirstThunk);
        auto *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(base + imp->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto *by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
            const FARPROC own = GetProcAddress(program, reinterpret_cast<const char *>(by_name->Name));
            if (own != nullptr) write_slot(&slots->u1.Function, reinterpret_cast<ULONG_PTR>(own));
        }
    }
}

struct DeviceSeam {
    DeviceSeam() {
        const HMODULE program = GetModuleHandleA(nullptr);
        for (const char *name : kPatchedModules)
            if (HMODULE m = GetModuleHandleA(name)) redirect_imports(m, program);
    }
};

DeviceSeam g_seam;

}  // namespace
