// Helpers of the XML-to-area tests: running a conversion, parsing a document
// for direct calls of the section readers, catching a raised status, and
// spelling expected area bytes (support/bytes.h).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <libxml/tree.h>

#include "converter/converterRead.h"
#include "support/bytes.h"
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

// A conversion context over a parsed document as the entry point fills it,
// but for VERSION: root and the normalised PRODUCTFAMILY, if any.
converter::ConversionContext context_of(const Parsed &doc);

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

// Expected area bytes, spelled item by item.
using test::Bytes;

// Key text as bytes ("0A1B" -> {0x0A, 0x1B}).
std::vector<uint8_t> unhex(const std::string &text);

// The area bytes of a readable diff.
std::string dump(const std::vector<uint8_t> &bytes);

}  // namespace zmr::readtest
