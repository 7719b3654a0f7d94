// The binary-to-XML direction of the converter: the section formatters that
// zelBufferToXML calls in document order, and the writer they share.
//
// Every formatter formats one whole element into the section scratch text
// `out` (kSectionSize bytes), returns the number of characters formatted (no
// terminator counted; 0 when the element is left out) and raises a
// ZelXmlStatus on failure. A null `out` or `items` raises the NULL-argument
// error naming the formatter. `doc` is the conversion's scratch document,
// only the context of xmlEncodeSpecialChars; it may be null.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <libxml/tree.h>

#include "converterInt.h"

namespace zmr::converter {

constexpr size_t kSectionSize = 1024;

// Raises the internal error for a section that would outgrow the scratch text
// (no section can, so this guards the templates, not the data).
[[noreturn]] void throw_section_overflow();

// Appends to the section scratch text, keeping it NUL-terminated and never
// writing past kSectionSize bytes.
class SectionWriter {
public:
    explicit SectionWriter(char *out) : out_(out) { out_[0] = '\0'; }

    // A template piece; its length is known at compile time.
    template <size_t N>
    void lit(const char (&s)[N]) {
        raw(s, N - 1);
    }

    // n characters of s.
    void raw(const char *s, size_t n) {
        if (n >= kSectionSize - len_) throw_section_overflow();
        std::memcpy(out_ + len_, s, n);
        len_ += n;
        out_[len_] = '\0';
    }

    // A stored text: the field's bytes up to the first NUL, at most max of
    // them, XML-escaped as libxml2 escapes text.
    void text(xmlDocPtr doc, const uint8_t *field, size_t max);

    // Unsigned and signed decimal numbers.
    void u32(uint32_t v);
    void i32(int32_t v);

    // Four address bytes in area order, as a dotted quad.
    void dotted_quad(const uint8_t *p) {
        for (int i = 0; i < 4; ++i) {
            if (i != 0) raw(".", 1);
            u32(p[i]);
        }
    }

    // A keyword or "YES"/"NO" of unknown length.
    void word(const char *s) { raw(s, std::strlen(s)); }

    int32_t length() const { return static_cast<int32_t>(len_); }

private:
    char *out_;
    size_t len_ = 0;
};

// The head: XML declaration, root start tag, VERSION 4.4 and PRODUCTFAMILY
// with `family` (at most 255 characters of it are used).
int32_t print_head(char *out, const char *family);

// DEVICE_ACCESS from the access level and password items; both required
// unless summary.
int32_t printDeviceAccess(xmlDocPtr doc, char *out, const ItemIndex *items, bool summary);

// CONFIG_PROTECTION from the configuration password item, required unless
// summary.
int32_t printConfigProtection(xmlDocPtr doc, char *out, const ItemIndex *items, bool summary);

// NETWORK from the network items; the WLAN items are required in a full
// conversion unless family is "wirelink".
int32_t printNetwork(xmlDocPtr doc, char *out, const ItemIndex *items, bool summary, const char *family);

// PROFILE_INFO, always; "Unnamed Profile" without the profile name item.
int32_t printProfile(xmlDocPtr doc, char *out, const ItemIndex *items);

// ROAMING_SETTINGS, only for family "stormwing" with the roaming item.
int32_t printRoamingSettings(char *out, const ItemIndex *items, const char *family);

// NETWORK_SECURITY with its child element; nothing (0) without the security
// mode item. summary changes nothing: what the element needs is required.
int32_t printNetworkSecurity(char *out, const ItemIndex *items, bool summary);

// TRAFFIC_ENCRYPTION, only with its item.
int32_t printTrafficEncryption(xmlDocPtr doc, char *out, const ItemIndex *items);

// WEBSERVER from its flags item, required unless summary.
int32_t printWebServer(char *out, const ItemIndex *items, bool summary);

// REGION_SETTINGS from the region item, required unless summary or family is
// "wirelink".
int32_t printRegionSettings(char *out, const ItemIndex *items, bool summary, const char *family);

}  // namespace zmr::converter
