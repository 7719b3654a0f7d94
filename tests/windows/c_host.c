/* A plain C host of zmrlib.dll, as a host developer writes one: it never
 * starts Winsock, yet gets the default search addresses, and the library's own
 * use of Winsock is over when the call returns. Built twice: linked with the
 * import library, and loading the DLL at run time (ZMR_C_HOST_LOADS_DLL). */
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>

#include "zmrlib.h"

typedef void (*InitializeFn)(void);
typedef zmrStatus (*DefaultAddressesFn)(zmrAddress *, uint32_t, uint32_t *, uint32_t);

static int failures = 0;

static void check(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

int main(void) {
    InitializeFn initialize;
    DefaultAddressesFn default_addresses;
    zmrAddress addresses[20];
    uint32_t count = 99;
    int round;
    SOCKET s;
#ifdef ZMR_C_HOST_LOADS_DLL
    HMODULE dll = LoadLibraryA("zmrlib.dll");
    if (dll == NULL) {
        fprintf(stderr, "FAILED: LoadLibrary(zmrlib.dll): error %lu\n", (unsigned long)GetLastError());
        return 1;
    }
    initialize = (InitializeFn)(void (*)(void))GetProcAddress(dll, "zmrInitializeLibrary");
    default_addresses = (DefaultAddressesFn)(void (*)(void))GetProcAddress(dll, "zmrDiscoveryGetDefaultAddresses");
    if (initialize == NULL || default_addresses == NULL) {
        fprintf(stderr, "FAILED: GetProcAddress\n");
        return 1;
    }
#else
    initialize = zmrInitializeLibrary;
    default_addresses = zmrDiscoveryGetDefaultAddresses;
#endif
    initialize();
    /* Twice: the first call's start and stop leave the second nothing to trip on. */
    for (round = 0; round < 2; ++round) {
        count = 99;
        check(default_addresses(addresses, 20, &count, 1) == zmrOK, "default addresses without WSAStartup");
        check(count <= 20, "address count within the array");
    }
    /* The library's starts and stops balance: the host still has no Winsock. */
    s = socket(AF_INET, SOCK_DGRAM, 0);
    check(s == INVALID_SOCKET && WSAGetLastError() == WSANOTINITIALISED, "Winsock stopped again after the call");
    if (s != INVALID_SOCKET) closesocket(s);
#ifdef ZMR_C_HOST_LOADS_DLL
    check(FreeLibrary(dll) != 0, "FreeLibrary");
#endif
    if (failures == 0) printf("c host ok (%lu addresses)\n", (unsigned long)count);
    return failures == 0 ? 0 : 1;
}
