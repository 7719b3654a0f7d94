// One information query on a session's configuration area.
#pragma once
#include <cstdint>

#include "config/config.h"
#include "devicelibs/velaflash.h"
#include "network/replies.h"

namespace zmr::network {

// The area handle of an open session; false for a bad handle or a free slot.
// The queries accept sessions of every mode.
inline bool session_area(zmrConfigHandle handle, VelaArea &area) {
    return config::lookup_session(handle, &area, nullptr);
}

// The configuration library's result; the reply length it reports is not
// needed, as every reply is read from a zeroed buffer of fixed size.
inline int32_t query(VelaArea area, InfoCode code, const uint8_t *request, uint32_t request_length,
                     uint8_t *reply, uint32_t reply_size) {
    uint32_t reply_length = 0;
    return VelaGetInfo(area, code, request, request_length, reply, reply_size, &reply_length);
}

}  // namespace zmr::network
