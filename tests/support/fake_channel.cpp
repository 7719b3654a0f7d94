/*
 * Stands in for the CAN driver and the configuration library: every call reports 0, the driver
 * lists 8 channels, and each area open hands out the one handle from fake_channel::area.
 */
#include "fake_channel.h"

#include <cstring>

#include "devicelibs/buslib32.h"
#include "devicelibs/velaflash.h"

namespace fake_channel {

// The address of a function-local static, so it is non-null and the same on every call.
void *area() {
    static int token;
    return &token;
}

}  // namespace fake_channel

extern "C" {

int32_t busInitializeLibrary(void) { return 0; }
int32_t busGetNumberOfChannels(int32_t *count) {
    *count = 8;
    return 0;
}
int32_t busGetChannelData(int32_t, int32_t item, void *buffer, uint32_t size) {
    std::memset(buffer, 0, size);
    // All items read as zeros; only item 27, given at least 12 bytes, gets "fake-device" with its
    // NUL.
    if (item == 27 && size > 11) std::memcpy(buffer, "fake-device", 12);
    return 0;
}
int32_t VelaOpenDataArea(const char *, VelaArea *area) {
    *area = fake_channel::area();
    return 0;
}
int32_t VelaOpenReadonly(const char *, VelaArea *area) {
    *area = fake_channel::area();
    return 0;
}
int32_t VelaCloseDataArea(VelaArea) { return 0; }
int32_t VelaLogout(VelaArea) { return 0; }
int32_t VelaSetCurrentProfile(VelaArea, int32_t) { return 0; }

}  // extern "C"
