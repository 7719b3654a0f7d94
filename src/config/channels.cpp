// Which device stands behind each CAN channel, as the CAN driver says: what
// tools need to find a device again after it was re-cabled.
#include <cstring>

#include "configInt.h"
#include "devicelibs/buslib32.h"
#include "frame/frame.h"

extern "C" ZMR_API zmrStatus zmrConfigChannelCount(int32_t *count) {
    if (!zmr::frame::initialised()) return zmrERR_NOT_INITIALIZED;
    return zmr::frame::guarded([&]() -> zmrStatus {
        if (count == nullptr) return zmrERR_PARAMETER;
        busInitializeLibrary();
        int32_t n = 0;
        if (busGetNumberOfChannels(&n) != 0) return zmrERR_GENERIC;
        // The session table holds 64 channels; a driver's further ones cannot be opened.
        *count = n < 0 ? 0 : n > zmr::config::kSlots ? zmr::config::kSlots : n;
        return zmrOK;
    });
}

extern "C" ZMR_API zmrStatus zmrConfigChannelDevice(int32_t channel, uint32_t *ean_hi, uint32_t *ean_lo,
                                                    uint32_t *serial) {
    using namespace zmr::config;
    if (!zmr::frame::initialised()) return zmrERR_NOT_INITIALIZED;
    return zmr::frame::guarded([&]() -> zmrStatus {
        if (ean_hi == nullptr || ean_lo == nullptr || serial == nullptr) return zmrERR_PARAMETER;
        if (zmrStatus st = check_channel(channel); st != zmrOK) return st;
        uint32_t ean[2] = {};
        if (channel_ean(channel, ean) != zmrOK) return zmrERR_GENERIC;
        uint8_t bytes[4] = {};
        if (busGetChannelData(channel, busITEM_SERIAL, bytes, sizeof bytes) != 0) return zmrERR_GENERIC;
        *ean_lo = ean[0];
        *ean_hi = ean[1];
        std::memcpy(serial, bytes, sizeof bytes);
        return zmrOK;
    });
}
