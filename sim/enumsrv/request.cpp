/*
 * Parses a request into a Question: field reads one "key=digits" pair and advances a shared
 * position, and parse_request chains three required fields, an optional fourth, then an EAN check.
 */
#include "request.h"

#include <cstring>

#include "common/ean.h"

namespace zmr::sim::enumsrv {
namespace {

// Reads "<key><digits>" at pos; digits as an unsigned 32-bit number.
bool field(const char *data, size_t size, size_t &pos, const char *key, uint32_t &out) {
    const size_t key_len = std::strlen(key);
    // pos never exceeds size here, so the subtraction cannot wrap; a key longer than the rest
    // fails.
    if (size - pos < key_len || std::memcmp(data + pos, key, key_len) != 0) return false;
    pos += key_len;
    uint64_t value = 0;
    size_t digits = 0;
    while (pos < size && data[pos] >= '0' && data[pos] <= '9') {
        value = value * 10 + uint64_t(data[pos] - '0');
        // Checked after each digit, so value stays within uint64; "4294967296" fails on its last
        // digit.
        if (value > 0xFFFFFFFFu) return false;
        ++pos;
        ++digits;
    }
    if (digits == 0) return false;
    out = uint32_t(value);
    return true;
}

}  // namespace

ParseResult parse_request(const char *data, size_t size, Question &question) {
    if (data == nullptr || size > kMaxRequest) return ParseResult::Malformed;
    // Filled locally so question stays untouched on every failure.
    Question q;
    size_t pos = 0;
    if (!field(data, size, pos, "eanhi=", q.ean_hi) || !field(data, size, pos, ",eanlo=", q.ean_lo) ||
        !field(data, size, pos, ",serial=", q.serial))
        return ParseResult::Malformed;
    if (pos < size) {
        uint32_t which = 0;
        // "...,question=1x" is Malformed (pos != size); ",question=2" is UnknownQuestion.
        if (!field(data, size, pos, ",question=", which) || pos != size) return ParseResult::Malformed;
        if (which != 1) return ParseResult::UnknownQuestion;
        q.binary = true;
    }
    if (!common::is_packed_ean(q.ean_hi, q.ean_lo)) return ParseResult::OutOfRange;
    question = q;
    return ParseResult::Ok;
}

}  // namespace zmr::sim::enumsrv
