// Helpers of the XML-to-area tests: running a conversion, parsing a document
// for direct calls of the section readers, catching a raised status, and
// spelling expected area bytes.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <libxml/tree.h>

#include "converter/converterRead.h"
#include "zelxml.h"

namespace zmr::readtest {

// The converter's last error text (and status).
std::string last_error_text(int32_t *status = nullptr);

struct Conversion {
    int32_t status = 0;
    uint32_t used = 0xDEADBEEFu;  // left so when the converter does not write it
    std::array<uint8_t, 4096> area{};
    std::string error;  // the last error text after the call
    int32_t last = 1;   // the last status after the call
    std::vector<uint8_t> bytes() const { return {area.begin(), area.begin() + (used <= 4096 ? used : 0)}; }
};

// zelXmlToBuffer on a copy of doc, into an area cleared to fill.
Conversion to_area(const std::string &doc, uint8_t fill = 0);

// doc with the first occurrence of from (which must occur) replaced by to.
std::string with(std::string doc, const std::string &from, const std::string &to);

// A document parsed as the converter parses it, for direct reader calls.
class Parsed {
public:
    explicit Parsed(const std::string &text);
    ~Parsed();
    Parsed(const Parsed &) = delete;
    Parsed &operator=(const Parsed &) = delete;
    xmlNodePtr root() const;
    // The first element named name anywhere below the root.
    xmlNodePtr find(const char *name) const;

private:
    xmlDocPtr doc_;
};

struct Raised {
    int32_t status;
    std::string text;
};

// What f raises: its status and the error text, or status 0 when it returns.
template <class F>
Raised raised_by(F &&f) {
    try {
        f();
    } catch (ZelXmlStatus status) {
        return {status, last_error_text()};
    }
    return {0, "<nothing raised>"};
}

// Expected area bytes, spelled item by item (integers little-endian).
class Bytes {
public:
    Bytes &raw(std::initializer_list<int> bytes) {
        for (int b : bytes) v_.push_back(uint8_t(b));
        return *this;
    }
    Bytes &u16(uint32_t x) { return raw({int(x & 0xFF), int((x >> 8) & 0xFF)}); }
    Bytes &u32(uint32_t x) { return u16(x & 0xFFFF).u16(x >> 16); }
    // A text field of width bytes, NUL-padded.
    Bytes &text(const std::string &s, size_t width) {
        for (size_t i = 0; i < width; ++i) v_.push_back(i < s.size() ? uint8_t(s[i]) : 0);
        return *this;
    }
    Bytes &zeros(size_t n) {
        v_.insert(v_.end(), n, 0);
        return *this;
    }
    Bytes &bytes(const std::vector<uint8_t> &b) {
        v_.insert(v_.end(), b.begin(), b.end());
        return *this;
    }
    const std::vector<uint8_t> &get() const { return v_; }
    size_t size() const { return v_.size(); }

private:
    std::vector<uint8_t> v_;
};

// Key text as bytes ("0A1B" -> {0x0A, 0x1B}).
std::vector<uint8_t> unhex(const std::string &text);

// The area bytes of a readable diff.
std::string dump(const std::vector<uint8_t> &bytes);

}  // namespace zmr::readtest
