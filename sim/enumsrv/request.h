// The questions the helper daemon answers on its socket:
//   "eanhi=%u,eanlo=%u,serial=%u,question=1"  binary: a 16-byte state reply
//   "eanhi=%u,eanlo=%u,serial=%u"             text: a line about the device
#pragma once
#include <cstddef>
#include <cstdint>

namespace zmr::sim::enumsrv {

// Longer requests are refused unread.
inline constexpr size_t kMaxRequest = 128;

struct Question {
    uint32_t ean_hi = 0;
    uint32_t ean_lo = 0;
    uint32_t serial = 0;
    bool binary = false;
};

enum class ParseResult { Ok, Malformed, UnknownQuestion, OutOfRange };

// Strict: decimal numbers without sign or blanks that fit 32 bits, fields in
// this order, nothing after them. OutOfRange: well formed, but eanhi and eanlo
// are not a packed-BCD EAN (eanhi beyond 20 bits or a nibble above 9), which
// no device has and no answer could name.
ParseResult parse_request(const char *data, size_t size, Question &question);

}  // namespace zmr::sim::enumsrv
