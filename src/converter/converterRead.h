// The XML-to-area direction of the configuration converter: the value readers
// that turn attribute values into numbers, flags, keyword codes and ISO-8859-1
// text, the element lookup, and the section readers that write the items of a
// configuration area. Every failure is raised through the raisers of
// converterInt.h; only the entry points catch.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include <libxml/tree.h>
#include <libxml/xmlmemory.h>

#include "converterInt.h"

namespace zmr::converter {

// A string handed out by libxml2, released with xmlFree.
struct XmlFree {
    void operator()(xmlChar *p) const noexcept { xmlFree(p); }
};
using XmlString = std::unique_ptr<xmlChar, XmlFree>;

// An attribute's value as xmlGetProp gives it, read in place where the
// attribute holds one plain text node (the usual case), else copied by
// xmlGetProp (a declared default, a value split by references). Null when the
// element has no such attribute.
class AttributeValue {
public:
    AttributeValue(xmlNodePtr element, const char *attribute);
    explicit operator bool() const { return text_ != nullptr; }
    const xmlChar *get() const { return text_; }
    // A copy of its own, for the raisers that release the value they get.
    xmlChar *copy() const { return xmlStrdup(text_); }

private:
    const xmlChar *text_ = nullptr;
    XmlString owned_;
};

// A name or keyword as libxml2 takes it.
inline const xmlChar *xml_text(const char *s) { return reinterpret_cast<const xmlChar *>(s); }

// White space as the C library's isspace sees it in the C locale.
inline bool is_blank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// printf-style throw_general_failure ("Error: <message>\n", status -1).
[[noreturn]] void throw_general_failuref(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The internal error for a regulatory domain code outside the table, naming routine.
[[noreturn]] void throw_unknown_domain(const char *routine, int32_t regulatoryDomain);

// Lays an item of tag at out: its fixed length, the tag and a zero payload.
// Returns the length.
inline uint8_t lay_item(uint8_t *out, uint8_t tag) {
    const uint8_t length = item_length(tag);
    std::memset(out, 0, length);
    out[0] = length;
    out[1] = tag;
    return length;
}

// ---- Value readers ---------------------------------------------------------------

// The attribute as an unsigned 32-bit number with automatic base (decimal, 0x/0X
// hexadecimal, leading-0 octal; leading white space and a sign allowed, overflow
// saturating at 0xFFFFFFFF as a 32-bit strtoul does), of which the low 8, 16 or
// 32 bits are returned. Anything left after the number is an illegal value.
uint8_t num_to_uint8(xmlNodePtr element, const char *attribute);
uint16_t num_to_uint16(xmlNodePtr element, const char *attribute);
uint32_t num_to_uint32(xmlNodePtr element, const char *attribute);
// "YES" 1, "NO" 0, anything else an illegal value.
uint8_t yes_to_uint8(xmlNodePtr element, const char *attribute);
// The low byte of the code of the first keyword equal to the value.
uint8_t string_to_uint8(xmlNodePtr element, const char *attribute, const Keyword *table, size_t count);
template <size_t N>
uint8_t string_to_uint8(xmlNodePtr element, const char *attribute, const Keyword (&table)[N]) {
    return string_to_uint8(element, attribute, table, N);
}
// Clears dest (size bytes) and stores the value there as ISO-8859-1, at most
// limit characters (0: size - 1); returns the number of bytes stored.
int32_t text_to_latin1(xmlNodePtr element, const char *attribute, uint8_t *dest, size_t size, int32_t limit);

// The first element child of root named name, or nullptr.
xmlNodePtr findFirstElementNode(xmlNodePtr root, const char *name);
// The first element child of parent named name; raises the missing-element
// error on parent when there is none.
xmlNodePtr require_element_node(xmlNodePtr parent, const char *name);
// Whether element carries the attribute (a declared default counts, as for xmlGetProp).
bool has_attribute(xmlNodePtr element, const char *attribute);

// ---- The document head ---------------------------------------------------------------

constexpr size_t kFamilySize = 256;
// The content of the first PRODUCTFAMILY child of root: at most 255 bytes of
// it, white space removed, upper-case letters lowered. false when the element
// is missing or empty.
bool read_product_family(xmlNodePtr root, char *family);
// VERSION scanned as "%d.%d" and the normalised PRODUCTFAMILY; 0, or -1 when
// either is missing, empty or the version does not scan.
int32_t getMajorMinorVersion(xmlNodePtr root, int32_t *major, int32_t *minor, char *family);

// ---- Section readers: each writes whole items at out and returns their length ------

// The SSID of the NETWORK element, kept for the key derivation of NETWORK_SECURITY.
// One record per conversion.
struct SsidRecord {
    uint8_t text[64];
    bool set;
};

// What one conversion reads of the document head once (the entry point fills
// root, VERSION and PRODUCTFAMILY) and what earlier sections leave for later
// ones. Every section reader takes it; a null context or out raises the
// NULL-argument error naming the reader.
struct ConversionContext {
    xmlNodePtr root = nullptr;
    int32_t major = 0;
    int32_t minor = 0;
    char family[kFamilySize] = {};  // normalised PRODUCTFAMILY
    bool stormwing = false;         // family is "stormwing"
    int32_t regulatoryDomain = 3;   // REGION_SETTINGS code (stormwing); WORLD otherwise
    uint8_t accessLevel = 0;        // DEVICE_ACCESS level code, for its password
    SsidRecord ssid{};              // NETWORK's SSID, for NETWORK_SECURITY's key derivation
};

// ITEM_VERSION from the context's VERSION.
int32_t getXMLConfigVersion(ConversionContext *ctx, uint8_t *out);
// ITEM_REGION and ITEM_CHANNEL_POWER; sets the context's regulatory domain.
int32_t getXMLPowerSettings(ConversionContext *ctx, uint8_t *out);
int32_t channelPowerSetting(uint8_t *out, int32_t regulatoryDomain);
int32_t getXMLProfile(ConversionContext *ctx, uint8_t *out);
int32_t getXMLWebserver(ConversionContext *ctx, uint8_t *out);
// Sets the context's access level.
int32_t getXMLAccessLevel(ConversionContext *ctx, uint8_t *out);
int32_t getXMLAccessPassword(ConversionContext *ctx, uint8_t *out);
int32_t getXMLConfigProtection(ConversionContext *ctx, uint8_t *out);
int32_t getXMLTraficEncryption(ConversionContext *ctx, uint8_t *out);
// 0 (nothing written) without a ROAMING_SETTINGS element.
int32_t getXMLRoamingSettings(ConversionContext *ctx, uint8_t *out);

// NETWORK: items 12, 13 (stormwing), [64], [68], 91, 14 (stormwing), 66, [65], 62, 63.
// A stormwing document fills the context's SSID record.
int32_t getXMLNetworkGeneralsettings(ConversionContext *ctx, uint8_t *out);

// NETWORK_SECURITY: items 45, 43, [201-206], [215-217], 44, 42; WPA keys are
// derived with the context's SSID record.
int32_t getXMLNetworkSecurity(ConversionContext *ctx, uint8_t *out);
// Probe forms: whether the secret is given below the NETWORK_SECURITY element.
// They neither raise for a missing element or attribute nor touch the last error.
bool getXMLWEPPassphrase(xmlNodePtr security);
bool getXMLWPAPassphrase(xmlNodePtr security);
bool getXMLWepKey(xmlNodePtr security);
bool getXMLWPAKey(xmlNodePtr security);
// Read forms. The passphrase readers fill the 68-byte passphrase item(s) at
// item (and item + 68 for WPA/WPA2) and return the number of characters; the
// key readers fill the 36-byte key item(s) at item (items 201-204, or 205 and
// 206) from key text.
int32_t getXMLWEPPassphrase(xmlNodePtr wep, uint8_t *item);
int32_t getXMLWPAPassphrase(xmlNodePtr wpa, uint8_t *item);
void getXMLWepKey(xmlNodePtr wep, uint8_t *item);
void getXMLWPAKey(xmlNodePtr wpa, uint8_t *item);

}  // namespace zmr::converter
