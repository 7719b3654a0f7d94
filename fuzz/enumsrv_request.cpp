// Fuzzer bytes as requests into the simulated helper service's parser.
#include <cstdio>

#include "../sim/enumsrv/request.h"
#include "targets.h"

namespace zmr::fuzz {

int enumsrv_request(const uint8_t *data, size_t size) {
    using namespace zmr::sim::enumsrv;
    Question q;
    const ParseResult r = parse_request(reinterpret_cast<const char *>(data), size, q);
    if (r != ParseResult::Ok) return 0;
    check(size <= kMaxRequest, "an accepted request is not over-long");
    // The question an accepted request asks, asked again in plain form, is the same.
    char again[kMaxRequest + 1];
    const int n = q.binary ? std::snprintf(again, sizeof again, "eanhi=%u,eanlo=%u,serial=%u,question=1", q.ean_hi,
                                           q.ean_lo, q.serial)
                           : std::snprintf(again, sizeof again, "eanhi=%u,eanlo=%u,serial=%u", q.ean_hi, q.ean_lo,
                                           q.serial);
    Question q2;
    check(n > 0 && parse_request(again, size_t(n), q2) == ParseResult::Ok, "the plain form parses");
    check(q2.ean_hi == q.ean_hi && q2.ean_lo == q.ean_lo && q2.serial == q.serial && q2.binary == q.binary,
          "the plain form asks the same");
    return 0;
}

}  // namespace zmr::fuzz
