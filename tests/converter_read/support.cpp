/*
 * Runs whole conversions through the converter's C entry point into a 4096-byte area, keeping the
 * status, the used size and the last error text, and parses test documents with libxml2 so that
 * single readers can be called on real nodes. Parsed owns its xmlDoc and frees it when destroyed,
 * so nodes from root() and find() are valid only while that object lives. context_of builds a
 * ConversionContext from such a document. The remaining helpers edit document text and turn hex
 * text and area bytes into forms used in expectations.
 */
#include "support.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <libxml/parser.h>

namespace zmr::readtest {

std::string last_error_text(int32_t *status) {
    char text[2048];
    int32_t st = 0;
    // When the text cannot be read, the fixed text is returned and *status is left untouched.
    if (zelXmlGetLastError(text, sizeof text, &st) != 0) return "<unreadable>";
    if (status != nullptr) *status = st;
    return text;
}

Conversion to_area(const std::string &doc, uint8_t fill) {
    Conversion c;
    // Clearing the area to fill lets a test tell written bytes from untouched ones.
    c.area.fill(fill);
    // The converter gets a pointer into a private copy, so doc itself is never handed over.
    std::string copy = doc;
    ZelXmlText text{};
    text.text = copy.data();
    text.length = uint32_t(copy.size());
    int32_t reserved = 0;
    c.status = zelXmlToBuffer(&text, c.area.data(), &c.used, &reserved);
    // The error is read right after the call on the same thread, so the text belongs to this
    // conversion.
    c.error = last_error_text(&c.last);
    return c;
}

std::string with(std::string doc, const std::string &from, const std::string &to) {
    const size_t at = doc.find(from);
    // Throwing here keeps a mistyped edit from silently leaving the document unchanged.
    if (at == std::string::npos) throw std::logic_error("'" + from + "' is not in the document");
    return doc.replace(at, from.size(), to);
}

// The parser options keep libxml2 from printing errors and warnings and from loading anything over
// the network.
Parsed::Parsed(const std::string &text)
    : doc_(xmlReadMemory(text.data(), int(text.size()), "test.xml", nullptr, XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                                                                 XML_PARSE_NONET)) {
    if (doc_ == nullptr) throw std::logic_error("test document does not parse");
}

Parsed::~Parsed() { xmlFreeDoc(doc_); }

xmlNodePtr Parsed::root() const { return xmlDocGetRootElement(doc_); }

converter::ConversionContext context_of(const Parsed &doc) {
    converter::ConversionContext ctx;
    ctx.root = doc.root();
    converter::read_product_family(ctx.root, ctx.family);
    // stormwing is set only when the family that was read equals kFamilyStormwing exactly.
    ctx.stormwing = std::strcmp(ctx.family, converter::kFamilyStormwing) == 0;
    return ctx;
}

namespace {
// Searches depth-first in document order over element nodes only, so a match inside an earlier
// sibling wins over a later direct child; the start node itself is never compared.
xmlNodePtr find_below(xmlNodePtr node, const char *name) {
    for (xmlNodePtr n = node->children; n != nullptr; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (std::strcmp(reinterpret_cast<const char *>(n->name), name) == 0) return n;
        if (xmlNodePtr found = find_below(n, name)) return found;
    }
    return nullptr;
}
}  // namespace

xmlNodePtr Parsed::find(const char *name) const {
    xmlNodePtr node = find_below(root(), name);
    if (node == nullptr) throw std::logic_error(std::string("no element ") + name);
    return node;
}

std::vector<uint8_t> unhex(const std::string &text) {
    std::vector<uint8_t> out;
    // Two characters make one byte, and an odd trailing character is dropped.
    for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

std::string dump(const std::vector<uint8_t> &bytes) {
    std::string s;
    char b[32];
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Every 16 bytes a new line starts with the offset in four hex digits: 17 bytes give
        // "\n0000 " with 16 bytes, then "\n0010 " with one byte; no bytes give an empty string.
        if (i % 16 == 0) {
            std::snprintf(b, sizeof b, "\n%04zx ", i);
            s += b;
        }
        std::snprintf(b, sizeof b, " %02X", bytes[i]);
        s += b;
    }
    return s;
}

}  // namespace zmr::readtest
