/*
 * Feeds fuzzer bytes to zelBufferToXML as a configuration area. Bit 0 of the first byte picks the
 * product family, bit 1 picks summary mode, the second byte picks the output capacity, and the
 * rest fills a zeroed 4096-byte area. The checks that follow require the last-error status to
 * match the result and the text to end inside the buffer with only zeros behind it. A success must
 * end in the root end tag, and a failure must be one of the listed statuses.
 */
#include <algorithm>
#include <cstring>
#include <memory>

#include "common/area_summary.h"
#include "targets.h"
#include "zelxml.h"

namespace zmr::fuzz {

int area_to_xml(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const bool wirelink = data[0] & 1;
    const bool summary = data[0] & 2;
    // Mostly a roomy buffer; sometimes a small one, to reach the size checks.
    const uint32_t capacity = data[1] < 0x80 ? 16384 : uint32_t(data[1] & 0x7F) * 16 + 1;
    // The area is zero-filled, so input shorter than 4096 bytes leaves a zero tag that ends any
    // item walk.
    std::unique_ptr<uint8_t[]> area(new uint8_t[4096]());
    std::memcpy(area.get(), data + 2, std::min<size_t>(size - 2, 4096));
    if (summary) {
        // As a summary of a device's area is made: only summary items stay.
        auto &bytes = *reinterpret_cast<uint8_t(*)[4096]>(area.get());
        common::compact_summary(bytes);
        // Each item is a length byte (at least 2) and then a tag; the walk stops at a zero tag or
        // a length below 2, which would not advance p.
        for (size_t p = 0; p + 1 < 4096 && bytes[p + 1] != 0 && bytes[p] >= 2; p += bytes[p]) {
            static const uint8_t kKept[] = {1, 12, 13, 14, 52, 62, 66, 67};
            check(std::memchr(kKept, bytes[p + 1], sizeof kKept) != nullptr, "a secret item left in a summary");
        }
    }

    std::unique_ptr<char[]> out(new char[capacity]);
    // The buffer is filled with 'x' so that the checks below can tell written bytes apart: a NUL
    // must appear, and every byte from it to the end must be zero.
    std::memset(out.get(), 'x', capacity);
    ZelXmlText text{};
    text.text = out.get();
    text.length = capacity;
    std::strcpy(text.deviceProductFamily, wirelink ? "wirelink" : "stormwing");
    const int32_t st = zelBufferToXML(area.get(), 4096, &text, summary ? 1 : 0);

    int32_t last = 1;
    char error[2048];
    check(zelXmlGetLastError(error, sizeof error, &last) == 0 && last == st, "last status differs from the result");
    const char *end = static_cast<const char *>(std::memchr(out.get(), 0, capacity));
    check(end != nullptr, "output not terminated inside the buffer");
    for (const char *p = end; p < out.get() + capacity; ++p) check(*p == 0, "buffer not cleared behind the text");
    if (st == zelXmlOK) {
        const size_t n = size_t(end - out.get());
        // sizeof kTail - 1 leaves out the literal's own NUL, so 10 characters are compared.
        static const char kTail[] = "</ZELMAR>\n";
        check(n >= sizeof kTail - 1 && std::memcmp(end - (sizeof kTail - 1), kTail, sizeof kTail - 1) == 0,
              "document does not end with the root end tag");
    } else {
        check(st == zelXmlERR_GENERAL || st == zelXmlERR_ATTRIBUTE_MISSING || st == zelXmlERR_ATTRIBUTE_VALUE ||
                  st == zelXmlERR_ELEMENT_MISSING || st == zelXmlERR_BUFFER_TOO_SMALL,
              "unexpected status");
        // A refused header leaves the text to the implementation; raised errors write one.
        if (st != zelXmlERR_GENERAL) check(error[0] != '\0', "failure without an error text");
    }
    return 0;
}

}  // namespace zmr::fuzz
