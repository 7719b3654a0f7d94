// Simulated CAN driver: channel i stands for device i of devices.json, in
// file order. Data items: 11 the EAN (ean_lo, then ean_hi), 12 the serial
// number, 27 the identification text "EAN:serial" that the simulated
// configuration library resolves back to the device.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "devicelibs/buslib32.h"
#include "common/bytes.h"
#include "device_set.h"

namespace {

// Answers the simulated CAN driver's calls from the device set. Each call that needs devices loads
// devices.json again, so the channel count and channel data follow the file as it is at the time
// of the call. Results are 0 for success and negative codes for a failed load, a channel outside
// the set, or a null buffer, too small a size or an unknown item. Initialization only returns
// success, and the other calls do not depend on it.
constexpr int32_t kOk = 0;
constexpr int32_t kFailed = -1;
constexpr int32_t kNoChannel = -2;
constexpr int32_t kBadItem = -3;

constexpr int32_t kItemEan = 11;
constexpr int32_t kItemSerial = 12;
constexpr int32_t kItemIdentification = 27;

bool load(std::vector<zmr::sim::SimDevice> &devices) {
    std::string error;
    // On failure the reason goes to stderr, and the calling entry point returns kFailed.
    if (zmr::sim::load_device_set(devices, error)) return true;
    std::fprintf(stderr, "buslib32 (simulated): %s\n", error.c_str());
    return false;
}

}  // namespace

extern "C" ZMR_SIM_EXPORT int32_t busInitializeLibrary(void) { return kOk; }

extern "C" ZMR_SIM_EXPORT int32_t busGetNumberOfChannels(int32_t *count) {
    if (count == nullptr) return kBadItem;
    std::vector<zmr::sim::SimDevice> devices;
    if (!load(devices)) return kFailed;
    *count = int32_t(devices.size());
    return kOk;
}

extern "C" ZMR_SIM_EXPORT int32_t busGetChannelData(int32_t channel, int32_t item, void *buffer, uint32_t size) {
    if (buffer == nullptr) return kBadItem;
    std::vector<zmr::sim::SimDevice> devices;
    if (!load(devices)) return kFailed;
    // Channels run from 0 to one less than the device count; with three devices, channel 3 or -1
    // gives kNoChannel.
    if (channel < 0 || size_t(channel) >= devices.size()) return kNoChannel;
    const zmr::sim::SimDevice &d = devices[size_t(channel)];
    auto *out = static_cast<uint8_t *>(buffer);
    switch (item) {
    case kItemEan:
        // Eight bytes, little-endian: ean_lo fills bytes 0 to 3 and ean_hi fills bytes 4 to 7.
        if (size < 8) return kBadItem;
        zmr::common::store_le32(out, d.ean_lo);
        zmr::common::store_le32(out + 4, d.ean_hi);
        return kOk;
    case kItemSerial:
        if (size < 4) return kBadItem;
        zmr::common::store_le32(out, d.serial);
        return kOk;
    case kItemIdentification: {
        const std::string text = zmr::sim::identification(d);
        // The buffer must also hold the terminating NUL. A 13-digit EAN, ':' and serial 1001 make
        // 18 characters, so size must be at least 19.
        if (size < text.size() + 1) return kBadItem;
        std::memcpy(out, text.c_str(), text.size() + 1);
        return kOk;
    }
    default:
        return kBadItem;
    }
}
