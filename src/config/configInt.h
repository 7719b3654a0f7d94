// Internals shared by the configuration sessions and the document exports.
#pragma once
#include <atomic>
#include <cstdint>

#include "config.h"
#include "zelxml.h"

namespace zmr::config {

inline constexpr int32_t kSlots = 64;
inline constexpr uint32_t kIdentificationSize = 256;
inline constexpr uint32_t kAreaSize = zelXmlAREA_SIZE;

// One configuration session, indexed by CAN channel. in_use is published last
// (release) and read first (acquire), so a lookup without the lock sees the
// fields of a finished registration.
struct Slot {
    VelaArea area;
    int32_t channel;
    std::atomic<uint32_t> in_use;
    zmrConfigMode mode;
    uint32_t ean[2];  // ean_lo, ean_hi as the CAN driver delivers them
};

// Steps 1-3 of the channel resolution: driver started, channel within its
// count and below 64.
zmrStatus check_channel(int32_t channel);
// The whole channel resolution: the channel's identification text, always
// terminated inside the buffer.
zmrStatus resolve_channel(int32_t channel, char (&identification)[kIdentificationSize]);
// The EAN (ean_lo, ean_hi) of the device behind the channel.
zmrStatus channel_ean(int32_t channel, uint32_t (&ean)[2]);

// zmrConfigInfoGet without the initialised check (the session code's profile test).
zmrStatus info_get(int32_t channel, int32_t profile, char *xml, uint32_t xmlSize);

// A caller's document as the converter's input (which it only reads); false
// for a text too long for the parser's signed int length to be one document.
bool document_input(const char *xml, ZelXmlText &text);

// The EAN held by an open session; false as lookup_session.
bool session_ean(zmrConfigHandle handle, uint32_t (&ean)[2]);

// Closes an area handle at scope end unless released.
class AreaGuard {
public:
    explicit AreaGuard(VelaArea area) : area_(area) {}
    ~AreaGuard() {
        if (open_) VelaCloseDataArea(area_);
    }
    AreaGuard(const AreaGuard &) = delete;
    AreaGuard &operator=(const AreaGuard &) = delete;
    VelaArea release() {
        open_ = false;
        return area_;
    }

private:
    VelaArea area_;
    bool open_ = true;
};

}  // namespace zmr::config
