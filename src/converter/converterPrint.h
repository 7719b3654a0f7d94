// The binary-to-XML direction of the converter: the section formatters that
// zelBufferToXML calls in document order, and the writer they share.
//
// Every formatter formats one whole element into the section scratch text
// `out` (kSectionSize bytes), returns the number of characters formatted (no
// terminator counted; 0 when the element is left out) and raises a
// ZelXmlStatus on failure. A null `out` or `items` raises the NULL-argument
// error naming the formatter.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/hex.h"
#include "converterInt.h"

namespace zmr::converter {

constexpr size_t kSectionSize = 1024;

// Raises the internal error for a section that would outgrow the scratch text
// (no section can, so this guards the templates, not the data).
[[noreturn]] void throw_section_overflow();

// Every byte value in decimal, for addresses.
struct Octet {
    char digits[3] = {};
    uint8_t length = 0;
};
struct OctetTable {
    Octet of[256];
    constexpr OctetTable() : of() {
        for (int v = 0; v < 256; ++v) {
            Octet &o = of[v];
            if (v >= 100) o.digits[o.length++] = char('0' + v / 100);
            if (v >= 10) o.digits[o.length++] = char('0' + v / 10 % 10);
            o.digits[o.length++] = char('0' + v % 10);
        }
    }
};
inline constexpr OctetTable kOctets;

// Every byte value as two upper-case hexadecimal digits, for keys.
struct HexPairs {
    char of[256][2];
    constexpr HexPairs() : of() {
        for (int v = 0; v < 256; ++v) {
            of[v][0] = common::kHexUpper[v >> 4];
            of[v][1] = common::kHexUpper[v & 15];
        }
    }
};
inline constexpr HexPairs kHexPairs;

// Appends to the section scratch text, never writing past kSectionSize bytes;
// length() terminates it.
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
        room(n);
        std::memcpy(out_ + len_, s, n);
        len_ += n;
    }

    // A stored text: the field's bytes up to the first NUL, at most max of
    // them, XML-escaped as libxml2's xmlEncodeSpecialChars escapes text, and
    // tab and line feed as character references too (a reader would turn
    // them into blanks in an attribute value).
    void text(const uint8_t *field, size_t max);

    // Unsigned and signed decimal numbers.
    void u32(uint32_t v) {
        size_t n = 1;
        for (uint32_t rest = v; rest >= 10; rest /= 10) ++n;
        room(n);
        char *digit = out_ + len_ + n;
        do {
            *--digit = char('0' + v % 10);
            v /= 10;
        } while (v != 0);
        len_ += n;
    }
    void i32(int32_t v);

    // Four address bytes in area order, as a dotted quad.
    void dotted_quad(const uint8_t *p) {
        for (int i = 0; i < 4; ++i) {
            if (i != 0) raw(".", 1);
            const Octet &octet = kOctets.of[p[i]];
            raw(octet.digits, octet.length);
        }
    }

    // n bytes as upper-case hexadecimal digits.
    void hex(const uint8_t *bytes, size_t n) {
        room(2 * n);
        char *w = out_ + len_;
        for (size_t i = 0; i < n; ++i, w += 2) std::memcpy(w, kHexPairs.of[bytes[i]], 2);
        len_ += 2 * n;
    }

    // A keyword of unknown length.
    void word(const char *s) { raw(s, std::strlen(s)); }

    // A flag.
    void yes_no(bool set) {
        if (set)
            lit("YES");
        else
            lit("NO");
    }

    // The length of the text so far, which it terminates.
    int32_t length() {
        out_[len_] = '\0';
        return static_cast<int32_t>(len_);
    }

private:
    // Raises unless n more characters and the terminator fit.
    void room(size_t n) const {
        if (n >= kSectionSize - len_) throw_section_overflow();
    }

    char *out_;
    size_t len_ = 0;
};

// The head: XML declaration, root start tag, VERSION 4.4 and PRODUCTFAMILY
// with `family` (at most 255 characters of it are used).
int32_t print_head(char *out, const char *family);

// DEVICE_ACCESS from the access level and password items; both required
// unless summary.
int32_t printDeviceAccess(char *out, const ItemIndex *items, bool summary);

// CONFIG_PROTECTION from the configuration password item, required unless
// summary.
int32_t printConfigProtection(char *out, const ItemIndex *items, bool summary);

// NETWORK from the network items; the WLAN items are required in a full
// conversion unless family is "wirelink".
int32_t printNetwork(char *out, const ItemIndex *items, bool summary, const char *family);

// PROFILE_INFO, always; "Unnamed Profile" without the profile name item.
int32_t printProfile(char *out, const ItemIndex *items);

// ROAMING_SETTINGS, only for family "stormwing" with the roaming item.
int32_t printRoamingSettings(char *out, const ItemIndex *items, const char *family);

// NETWORK_SECURITY with its child element; nothing (0) without the security
// mode item. summary changes nothing: what the element needs is required.
int32_t printNetworkSecurity(char *out, const ItemIndex *items, bool summary);

// TRAFFIC_ENCRYPTION, only with its item.
int32_t printTrafficEncryption(char *out, const ItemIndex *items);

// WEBSERVER from its flags item, required unless summary.
int32_t printWebServer(char *out, const ItemIndex *items, bool summary);

// REGION_SETTINGS from the region item, required unless summary or family is
// "wirelink".
int32_t printRegionSettings(char *out, const ItemIndex *items, bool summary, const char *family);

}  // namespace zmr::converter
