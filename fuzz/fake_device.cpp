// A configuration library whose information queries answer with fuzzer
// bytes, for the device-reply fuzz targets (the channel and area handles come
// from tests/support/fake_channel.cpp). The executable defines these names
// itself, so libzmr calls them instead of the simulation.
#include <algorithm>
#include <cstring>

#include "devicelibs/velaflash.h"
#include "fake_device.h"

namespace zmr::fuzz {

ReplyStream &replies() {
    static ReplyStream stream;
    return stream;
}

}  // namespace zmr::fuzz

extern "C" {

// Each query takes one control byte (0xF0 to 0xFF: fail with the library
// result -(byte & 0x0F); anything else: succeed) and then as many bytes as
// the reply buffer holds, zeros once the input is used up. Past the end of
// the input every query fails, so that every loop of the caller ends.
int32_t VelaGetInfo(VelaArea, int32_t, const uint8_t *, uint32_t, uint8_t *reply, uint32_t reply_size,
                    uint32_t *reply_length) {
    zmr::fuzz::ReplyStream &s = zmr::fuzz::replies();
    ++s.queries;
    if (s.pos >= s.size) return -1;
    const uint8_t control = s.data[s.pos++];
    if ((control & 0xF0) == 0xF0) return -int32_t(control & 0x0F);
    const size_t n = std::min<size_t>(reply_size, s.size - s.pos);
    if (reply_size != 0) {
        std::memset(reply, 0, reply_size);
        std::memcpy(reply, s.data + s.pos, n);
    }
    s.pos += n;
    *reply_length = reply_size;
    return 0;
}

}  // extern "C"
