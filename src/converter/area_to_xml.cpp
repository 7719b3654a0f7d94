// Binary configuration area to XML document: the driver, the head and the
// sections that are neither NETWORK nor NETWORK_SECURITY.
#include <charconv>
#include <cstring>
#include <memory>

#include <libxml/parser.h>
#include <libxml/xmlmemory.h>

#include "platform/thread_slot.h"
#include "converterPrint.h"

namespace zmr::converter {

// ---- The section writer ---------------------------------------------------------

void throw_section_overflow() {
    throw_failure(zelXmlERR_INTERNAL, "%s", "Error: An XML section outgrew its scratch text.\n");
}

namespace {

// The characters xmlEncodeSpecialChars changes, and the tab and line feed
// that a reader would normalise in an attribute value.
struct SpecialTable {
    bool special[256];
    constexpr SpecialTable() : special() {
        for (unsigned char c : {'<', '>', '&', '"', '\r', '\t', '\n'}) special[c] = true;
    }
};
constexpr SpecialTable kSpecial;

}  // namespace

void SectionWriter::text(xmlDocPtr doc, const uint8_t *field, size_t max) {
    // No stored text field is wider than a passphrase.
    constexpr size_t kWidest = 64;
    if (max > kWidest) max = kWidest;
    const char *s = reinterpret_cast<const char *>(field);
    size_t n = 0;
    bool special = false;
    for (; n < max && field[n] != 0; ++n) special |= kSpecial.special[field[n]];
    // Most texts hold nothing libxml2 would change; they are copied as they are.
    if (!special) {
        raw(s, n);
        return;
    }
    char copy[kWidest + 1];
    std::memcpy(copy, s, n);
    copy[n] = '\0';
    xmlChar *escaped = xmlEncodeSpecialChars(doc, reinterpret_cast<const xmlChar *>(copy));
    if (escaped == nullptr) throw_failure(zelXmlERR_INTERNAL, "%s", "Error: Could not escape a text for XML.\n");
    // A reader normalises tabs and line feeds in attribute values to blanks,
    // so they go out as character references too. No character grows to more
    // than six (&quot;).
    char expanded[kWidest * 6];
    size_t m = 0;
    for (const xmlChar *p = escaped; *p != 0 && m + 6 <= sizeof expanded; ++p) {
        if (*p == '\t') {
            std::memcpy(expanded + m, "&#9;", 4);
            m += 4;
        } else if (*p == '\n') {
            std::memcpy(expanded + m, "&#10;", 5);
            m += 5;
        } else {
            expanded[m++] = static_cast<char>(*p);
        }
    }
    xmlFree(escaped);
    raw(expanded, m);
}

void SectionWriter::u32(uint32_t v) {
    char digits[10];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    raw(digits, static_cast<size_t>(end - digits));
}

void SectionWriter::i32(int32_t v) {
    if (v < 0) {
        raw("-", 1);
        u32(0u - static_cast<uint32_t>(v));
    } else {
        u32(static_cast<uint32_t>(v));
    }
}

namespace {

const char *yes_no(bool set) { return set ? "YES" : "NO"; }

bool is_family(const char *family, const char *name) { return family != nullptr && std::strcmp(family, name) == 0; }

}  // namespace

// ---- The sections -----------------------------------------------------------------

int32_t print_head(char *out, const char *family) {
    require(out, "print_head");
    require(family, "print_head");
    SectionWriter w(out);
    w.lit("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<ZELMAR>\n<VERSION>4.4</VERSION>\n<PRODUCTFAMILY>");
    const void *nul = std::memchr(family, 0, 255);
    w.raw(family, nul != nullptr ? static_cast<size_t>(static_cast<const char *>(nul) - family) : 255);
    w.lit("</PRODUCTFAMILY>\n");
    return w.length();
}

int32_t printDeviceAccess(xmlDocPtr doc, char *out, const ItemIndex *items, bool summary) {
    require(out, "printDeviceAccess");
    require(items, "printDeviceAccess");
    const uint8_t *level = items->get(ITEM_ACCESS_LEVEL);
    const uint8_t *password = items->get(ITEM_ACCESS_PASSWORD);
    if (level == nullptr || password == nullptr) {
        if (summary) return 0;
        throw_element_not_found_txt("DEVICE_ACCESS");
    }
    const char *name = keyword_of(kAccessLevels, level[2]);
    if (name == nullptr) throw_attribute_value_txt("DEVICE_ACCESS", "level", level[2]);
    SectionWriter w(out);
    w.lit("<DEVICE_ACCESS\nlevel=\"");
    w.word(name);
    w.lit("\"\npassword=\"");
    w.text(doc, password + 2, 31);
    w.lit("\"\n/>\n");
    return w.length();
}

int32_t printConfigProtection(xmlDocPtr doc, char *out, const ItemIndex *items, bool summary) {
    require(out, "printConfigProtection");
    require(items, "printConfigProtection");
    const uint8_t *item = items->get(ITEM_CONFIG_PROTECTION);
    if (item == nullptr) {
        if (summary) return 0;
        throw_element_not_found_txt("CONFIG_PROTECTION");
    }
    SectionWriter w(out);
    w.lit("<CONFIG_PROTECTION\nprotected=\"");
    w.word(yes_no(item[2] != 0));
    w.lit("\"\npassword=\"");
    w.text(doc, item + 2, 31);
    w.lit("\"\n/>\n");
    return w.length();
}

int32_t printProfile(xmlDocPtr doc, char *out, const ItemIndex *items) {
    require(out, "printProfile");
    require(items, "printProfile");
    const uint8_t *item = items->get(ITEM_PROFILE_NAME);
    SectionWriter w(out);
    w.lit("<PROFILE_INFO\nname=\"");
    if (item != nullptr)
        w.text(doc, item + 2, 32);
    else
        w.lit("Unnamed Profile");
    w.lit("\"\n/>\n");
    return w.length();
}

int32_t printRoamingSettings(char *out, const ItemIndex *items, const char *family) {
    require(out, "printRoamingSettings");
    require(items, "printRoamingSettings");
    const uint8_t *item = items->get(ITEM_ROAMING);
    if (item == nullptr || !is_family(family, kFamilyStormwing)) return 0;
    SectionWriter w(out);
    w.lit("<ROAMING_SETTINGS \n threshold=\"");
    w.u32(load_le16(item + 2));
    w.lit("\"\n channels=\"");
    w.i32(static_cast<int32_t>(load_le32(item + 4)));
    w.lit("\"/>\n");
    return w.length();
}

int32_t printTrafficEncryption(xmlDocPtr doc, char *out, const ItemIndex *items) {
    require(out, "printTrafficEncryption");
    require(items, "printTrafficEncryption");
    const uint8_t *item = items->get(ITEM_TRAFFIC_ENCRYPTION);
    if (item == nullptr) return 0;
    const char *type = keyword_of(kTrafficEncryption, item[2]);
    SectionWriter w(out);
    w.lit("<TRAFFIC_ENCRYPTION\ntype=\"");
    w.word(type != nullptr ? type : "UNKNOWN");
    w.lit("\"\nkey=\"");
    w.text(doc, item + 4, 31);
    w.lit("\"\n/>\n");
    return w.length();
}

int32_t printWebServer(char *out, const ItemIndex *items, bool summary) {
    require(out, "printWebServer");
    require(items, "printWebServer");
    const uint8_t *item = items->get(ITEM_WEBSERVER);
    if (item == nullptr) {
        if (summary) return 0;
        throw_element_not_found_txt("WEBSERVER");
    }
    const uint8_t flags = item[2];
    SectionWriter w(out);
    w.lit("<WEBSERVER\nenabled=\"");
    w.word(yes_no(flags & 0x01));
    w.lit("\"\nchange_log_settings=\"");
    w.word(yes_no(flags & 0x02));
    w.lit("\"\nuser_data_download=\"");
    w.word(yes_no(flags & 0x10));
    w.lit("\"\ndebug_commands=\"");
    w.word(yes_no(flags & 0x20));
    w.lit("\"\n/>\n");
    return w.length();
}

int32_t printRegionSettings(char *out, const ItemIndex *items, bool summary, const char *family) {
    require(out, "printRegionSettings");
    require(items, "printRegionSettings");
    const uint8_t *item = items->get(ITEM_REGION);
    if (item == nullptr) {
        if (summary || is_family(family, kFamilyWirelink)) return 0;
        throw_element_not_found_txt("REGION_SETTINGS");
    }
    const char *domain = keyword_of(kRegulatoryDomains, item[2]);
    if (domain == nullptr) throw_attribute_value_txt("REGION_SETTINGS", "regulatory_domain", item[2]);
    SectionWriter w(out);
    w.lit("<REGION_SETTINGS\nregulatory_domain=\"");
    w.word(domain);
    w.lit("\"\n/>\n");
    return w.length();
}

namespace {

// ---- The driver --------------------------------------------------------------------

// The caller's buffer and how much of it holds the document so far. Whatever
// happens, the buffer ends up as the text so far followed by zeros to its end.
struct Output {
    char *text;
    uint32_t capacity;
    uint32_t used = 0;

    Output(char *t, uint32_t c) : text(t), capacity(c) {}
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    ~Output() { std::memset(text + used, 0, capacity - used); }

    // Appends a formatted section whole, or raises when it and the final NUL
    // would not fit.
    void append(const char *section, int32_t n) {
        if (n <= 0) return;
        const uint64_t total = uint64_t(used) + uint64_t(n);
        if (total >= capacity) throw_buffer_too_small(capacity, static_cast<int32_t>(total));
        std::memcpy(text + used, section, static_cast<size_t>(n));
        used = static_cast<uint32_t>(total);
    }
};

// The scratch document that gives xmlEncodeSpecialChars its context: one per
// thread, made on first use and kept, rather than one per conversion.
class ScratchDocument {
public:
    // The document, or nullptr when it cannot be made.
    xmlDocPtr get() noexcept {
        if (!doc_) doc_.reset(xmlNewDoc(nullptr));
        return doc_.get();
    }

private:
    XmlDoc doc_;
};

constinit platform::PerThread<ScratchDocument> g_scratch;

xmlDocPtr scratch_document() {
    ScratchDocument *scratch = g_scratch.get();
    const xmlDocPtr d = scratch != nullptr ? scratch->get() : nullptr;
    if (d == nullptr) throw_failure(zelXmlERR_INTERNAL, "%s", "Error: Could not create the XML scratch document.\n");
    return d;
}

// The document of a checked area into the caller's buffer; raises what fails.
void convert(const uint8_t *area, ZelXmlText &xml, bool summary) {
    Output output(xml.text, xml.length);

    ItemIndex index;
    if (walk_area(area, index) == WalkResult::BadMagic)
        throw_failure(zelXmlERR_GENERAL, "%s", "Error: The binary data is not a configuration (wrong header magic).\n");

    prepare_libxml();
    const xmlDocPtr d = scratch_document();

    // The caller's family field need not be terminated.
    char family[256];
    const void *nul = std::memchr(xml.deviceProductFamily, 0, sizeof family - 1);
    const size_t familyLength =
        nul != nullptr ? static_cast<size_t>(static_cast<const char *>(nul) - xml.deviceProductFamily)
                       : sizeof family - 1;
    std::memcpy(family, xml.deviceProductFamily, familyLength);
    family[familyLength] = '\0';

    char scratch[kSectionSize];
    output.append(scratch, print_head(scratch, family));
    output.append(scratch, printDeviceAccess(d, scratch, &index, summary));
    output.append(scratch, printConfigProtection(d, scratch, &index, summary));
    output.append(scratch, printNetwork(d, scratch, &index, summary, family));
    output.append(scratch, printProfile(d, scratch, &index));
    output.append(scratch, printRoamingSettings(scratch, &index, family));
    output.append(scratch, printNetworkSecurity(scratch, &index, summary));
    output.append(scratch, printTrafficEncryption(d, scratch, &index));
    output.append(scratch, printWebServer(scratch, &index, summary));
    output.append(scratch, printRegionSettings(scratch, &index, summary, family));
    static constexpr char kEnd[] = "</ZELMAR>\n";
    output.append(kEnd, sizeof kEnd - 1);
}

}  // namespace
}  // namespace zmr::converter

using namespace zmr::converter;

extern "C" ZMR_API int32_t zelBufferToXML(const uint8_t *area, uint32_t areaSize, ZelXmlText *xml, int32_t summary) {
    return run_entry("zelBufferToXML", [&] {
        // The walk reads 4096 bytes whatever areaSize says, so a shorter or
        // missing area is refused like a missing output buffer.
        if (xml == nullptr || xml->text == nullptr || xml->length == 0 || area == nullptr || areaSize < kAreaSize)
            throw_failure(zelXmlERR_GENERAL, "Error: zelBufferToXML(0x%s, %lu, 0x%s, %lu) called with invalid arguments.\n",
                          PointerText(area).text, static_cast<unsigned long>(areaSize),
                          PointerText(xml != nullptr ? xml->text : nullptr).text,
                          static_cast<unsigned long>(xml != nullptr ? xml->length : 0));
        set_last_status(zelXmlOK);
        convert(area, *xml, summary != 0);
    });
}
