// Internals of the configuration converter, shared by its two directions.
// Every failure is raised through one of the raisers below (a thrown
// ZelXmlStatus, its text and last status already set) and caught only by
// run_entry at the entry points (zelXmlToBuffer, zelXmlGetProductFamilyInXML,
// zelBufferToXML, and xml_to_device_area of converter.h, the library's own).
// See docs/error-handling.md.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include <libxml/tree.h>

#include "common/bytes.h"
#include "zelxml.h"

namespace zmr::converter {

// ---- The binary configuration area ------------------------------------------

constexpr uint32_t kAreaSize = zelXmlAREA_SIZE;
constexpr uint32_t kHeaderMagic = 0xCAFEC0DEu;

enum ItemTag : uint8_t {
    ITEM_END = 0,
    ITEM_HEADER = 1,
    ITEM_VERSION = 2,
    ITEM_NETWORK_SSID = 12,
    ITEM_NETWORK_OPERATION_MODE = 13,
    ITEM_NETWORK_CHANNEL = 14,
    ITEM_REGION = 18,
    ITEM_CHANNEL_POWER = 19,
    ITEM_SECURITY_MODE_COPY = 42,
    ITEM_SECURITY_ACTIVE_KEY = 43,
    ITEM_SECURITY_MODE = 44,
    ITEM_SECURITY_AUTHENTICATION = 45,
    ITEM_ROAMING = 52,
    ITEM_NETWORK_ADDRESS_TYPE = 62,
    ITEM_NETWORK_IP = 63,
    ITEM_NETWORK_MTU = 64,
    ITEM_NETWORK_HOST_NAME = 65,
    ITEM_NETWORK_DEVICE_NAME = 66,
    ITEM_PROFILE_NAME = 67,
    ITEM_NETWORK_TX_LATENCY = 68,
    ITEM_ACCESS_LEVEL = 82,
    ITEM_NETWORK_PORT = 91,
    ITEM_WEBSERVER = 92,
    ITEM_TRAFFIC_ENCRYPTION = 98,
    ITEM_CONFIG_PROTECTION = 200,
    ITEM_WEP_KEY1 = 201,
    ITEM_WEP_KEY2 = 202,
    ITEM_WEP_KEY3 = 203,
    ITEM_WEP_KEY4 = 204,
    ITEM_WPA_KEY = 205,
    ITEM_WPA2_KEY = 206,
    ITEM_WEP_PASSPHRASE = 215,
    ITEM_WPA_PASSPHRASE = 216,
    ITEM_WPA2_PASSPHRASE = 217,
    ITEM_ACCESS_PASSWORD = 218,
};

// Fixed length of every item this library writes, the length and tag bytes
// included; 0 for tags it neither writes nor reads.
constexpr uint8_t item_length(uint8_t tag) {
    switch (tag) {
        case ITEM_END: return 2;
        case ITEM_HEADER: return 6;
        case ITEM_VERSION: return 10;
        case ITEM_NETWORK_SSID: return 34;
        case ITEM_NETWORK_OPERATION_MODE: return 3;
        case ITEM_NETWORK_CHANNEL: return 3;
        case ITEM_REGION: return 3;
        case ITEM_CHANNEL_POWER: return 32;
        case ITEM_SECURITY_MODE_COPY: return 3;
        case ITEM_SECURITY_ACTIVE_KEY: return 3;
        case ITEM_SECURITY_MODE: return 5;
        case ITEM_SECURITY_AUTHENTICATION: return 3;
        case ITEM_ROAMING: return 8;
        case ITEM_NETWORK_ADDRESS_TYPE: return 4;
        case ITEM_NETWORK_IP: return 14;
        case ITEM_NETWORK_MTU: return 4;
        case ITEM_NETWORK_HOST_NAME: return 34;
        case ITEM_NETWORK_DEVICE_NAME: return 34;
        case ITEM_PROFILE_NAME: return 34;
        case ITEM_NETWORK_TX_LATENCY: return 6;
        case ITEM_ACCESS_LEVEL: return 3;
        case ITEM_NETWORK_PORT: return 4;
        case ITEM_WEBSERVER: return 4;
        case ITEM_TRAFFIC_ENCRYPTION: return 36;
        case ITEM_CONFIG_PROTECTION: return 34;
        case ITEM_WEP_KEY1: case ITEM_WEP_KEY2: case ITEM_WEP_KEY3: case ITEM_WEP_KEY4:
        case ITEM_WPA_KEY: case ITEM_WPA2_KEY: return 36;
        case ITEM_WEP_PASSPHRASE: case ITEM_WPA_PASSPHRASE: case ITEM_WPA2_PASSPHRASE: return 68;
        case ITEM_ACCESS_PASSWORD: return 34;
        default: return 0;
    }
}

// The tags the binary-to-XML direction reads: every tag with a fixed layout
// but the framing items and the two it never prints (version, mode copy).
constexpr bool has_slot(uint8_t tag) {
    return item_length(tag) != 0 && tag != ITEM_END && tag != ITEM_HEADER && tag != ITEM_VERSION &&
           tag != ITEM_SECURITY_MODE_COPY;
}

// Per tag: its slot in the item index, from 1 up; 0 for a tag without one.
struct SlotNumbers {
    uint8_t of[256];
    uint8_t count = 0;
    constexpr SlotNumbers() : of() {
        for (int tag = 0; tag < 256; ++tag)
            if (has_slot(uint8_t(tag))) of[tag] = ++count;
    }
};
inline constexpr SlotNumbers kSlots;
static_assert(kSlots.count == 31);

// The result of walking an area: for each tag the binary-to-XML direction
// reads, the last item of that tag, or nullptr. An item is only ever entered
// when it lies wholly inside the area and is at least its tag's fixed length,
// so readers may use every byte of the fixed layout. Slot 0, of every tag
// without a slot of its own, stays empty; the walk drops what it skips into
// the last one, which no tag reads.
struct ItemIndex {
    static constexpr uint8_t kSkipped = kSlots.count + 1;
    const uint8_t *slot[kSkipped + 1];
    const uint8_t *get(uint8_t tag) const { return slot[kSlots.of[tag]]; }
};

enum class WalkResult { Ok, BadMagic };

// Walks a 4096-byte area into index (cleared first).
WalkResult walk_area(const uint8_t *area, ItemIndex &index);

// Item fields are little-endian at any alignment.
using common::load_le16;
using common::load_le32;
using common::store_le16;
using common::store_le32;

// ---- Keyword tables ------------------------------------------------------------

struct Keyword {
    const char *text;
    uint32_t code;
};

inline constexpr Keyword kRegulatoryDomains[] = {
    {"JAPAN_TELEC", 0}, {"EUROPE_ETSI", 1}, {"NORTH_AMERICA_FCC", 2}, {"WORLD", 3}, {"CHINA_MII", 4}};
inline constexpr Keyword kAccessLevels[] = {{"PUBLIC", 1}, {"PROTECTED", 2}, {"PRIVATE", 3}};
inline constexpr Keyword kTrafficEncryption[] = {{"NONE", 0}, {"RC4", 1}};
inline constexpr Keyword kOperationModes[] = {{"INFRASTRUCTURE", 0}, {"ADHOC", 1}, {"ANY", 2}};
inline constexpr Keyword kChannels[] = {{"1", 1},  {"2", 2},   {"3", 3},   {"4", 4},   {"5", 5},
                                        {"6", 6},  {"7", 7},   {"8", 8},   {"9", 9},   {"10", 10},
                                        {"11", 11}, {"12", 12}, {"13", 13}, {"14", 14}};
inline constexpr Keyword kAddressTypes[] = {{"DHCP", 1}, {"STATIC", 2}};
inline constexpr Keyword kEncryptionModes[] = {{"OPEN", 0}, {"WEP64", 1}, {"WEP128", 2}, {"WPA", 4}, {"WPA2", 5}};
inline constexpr Keyword kWpaCiphers[] = {{"TKIP", 2}, {"AES", 4}};
inline constexpr Keyword kAuthenticationTypes[] = {
    {"OPEN", 0}, {"SHARED_KEY", 1}, {"UPPER_LEVEL", 2}, {"LEAP", 3}, {"WPA_WPA2_PSK", 4}};

// The keyword of a code, or nullptr when the code has none.
template <size_t N>
constexpr const char *keyword_of(const Keyword (&table)[N], uint32_t code) {
    for (const Keyword &k : table)
        if (k.code == code) return k.text;
    return nullptr;
}

constexpr uint16_t kChannelForbidden = 32767;
// Power setting per regulatory domain code (row) and channel number 0-14.
inline constexpr uint16_t kChannelPower[5][15] = {
    {20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 32767},
    {20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 32767},
    {20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 32767, 32767, 32767},
    {20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 32767, 32767, 32767},
    {20, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 32767, 32767, 32767},
};

inline constexpr const char *kFamilyStormwing = "stormwing";
inline constexpr const char *kFamilyWirelink = "wirelink";

// ---- Errors ------------------------------------------------------------------

constexpr size_t kErrorTextSize = 2048;

// The process-wide last status and error text. Writers format into their own
// buffer and publish under a lock, so concurrent conversions never garble
// memory; the most recent writer wins.
int32_t last_status();
void set_last_status(int32_t status);
// Replaces the error text (cut to fit) and sets the last status.
void set_error(int32_t status, const char *text);
// printf-style set_error.
void set_errorf(int32_t status, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The raisers: each writes its text, sets the last status and throws the
// status; none returns. A raiser missing a required argument raises the
// NULL-argument error naming itself instead.
[[noreturn]] void throw_attribute_not_found(xmlNodePtr element, const char *attribute);
[[noreturn]] void throw_attribute_not_found_txt(const char *element, const char *attribute);
// Releases value (a copy the caller obtained from the parser) before raising.
[[noreturn]] void throw_attribute_value(xmlNodePtr element, const char *attribute, xmlChar *value);
[[noreturn]] void throw_attribute_value_txt(const char *element, const char *attribute, int32_t code);
[[noreturn]] void throw_element_not_found(xmlNodePtr parent, const char *name);
[[noreturn]] void throw_element_not_found_txt(const char *element);
[[noreturn]] void throw_general_failure(const char *message);
[[noreturn]] void throw_general_failure_at_line(xmlNodePtr element, const char *message);
[[noreturn]] void throw_string_conversion_failure(xmlNodePtr element, const char *attribute, const xmlChar *value);
[[noreturn]] void throw_buffer_too_small(uint32_t size, int32_t needed);
[[noreturn]] void throw_null_argument(const char *routine);
// A failure with its whole text given (printf-style): the document-level
// failures, the entry points' invalid arguments, and internal faults.
[[noreturn]] void throw_failure(ZelXmlStatus status, const char *format, ...) __attribute__((format(printf, 2, 3)));

// A pointer as the invalid-argument texts show it after their "0x": 16
// upper-case hexadecimal digits (glibc's %p would add its own "0x" or "(nil)").
struct PointerText {
    char text[24];
    explicit PointerText(const void *p);
};

// Runs an entry point: body checks the arguments (raising the invalid-argument
// failure), clears the last status, then converts. A raised status becomes the
// last status and the result; anything else is an internal failure naming
// routine. The only place where the converter catches.
template <class F>
int32_t run_entry(const char *routine, F &&body) noexcept {
    try {
        body();
        return zelXmlOK;
    } catch (ZelXmlStatus status) {
        set_last_status(status);
        return status;
    } catch (...) {
        set_errorf(zelXmlERR_INTERNAL, "Error: internal failure of %s.\n", routine);
        return zelXmlERR_INTERNAL;
    }
}

// Raises the NULL-argument error for routine when p is null.
template <class T>
inline void require(const T *p, const char *routine) {
    if (p == nullptr) throw_null_argument(routine);
}

// ---- libxml2 -------------------------------------------------------------------

// A libxml2 document, freed with its owner.
struct XmlDocFree {
    void operator()(xmlDoc *doc) const noexcept { xmlFreeDoc(doc); }
};
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocFree>;

// The one libxml2 set-up of both directions; call before using libxml2 in a
// conversion. Initialises it once for the process (it is never cleaned up)
// and, once per thread, silences its generic error handler, a per-thread
// setting in libxml2 2.9, so that the converter prints nothing. Parser
// contexts record line numbers by themselves.
void prepare_libxml();

}  // namespace zmr::converter
