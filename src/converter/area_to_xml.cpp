// Binary configuration area to XML document: the driver, the head and the
// sections that are neither NETWORK nor NETWORK_SECURITY.
#include <cstring>

#include "converterPrint.h"

namespace zmr::converter {

// ---- The section writer ---------------------------------------------------------

void throw_section_overflow() {
    throw_failure(zelXmlERR_INTERNAL, "%s", "Error: An XML section outgrew its scratch text.\n");
}

namespace {

// Per byte: its escape in a stored text; an empty one for a byte written as it is.
struct Escape {
    char text[8] = {};  // padded, so that it is always copied whole
    uint8_t length = 0;
};
struct EscapeTable {
    Escape of[256];
    constexpr EscapeTable() : of() {
        set('<', "&lt;");
        set('>', "&gt;");
        set('&', "&amp;");
        set('"', "&quot;");
        set('\r', "&#13;");
        set('\t', "&#9;");
        set('\n', "&#10;");
    }
    constexpr void set(char c, const char *text) {
        Escape &e = of[static_cast<unsigned char>(c)];
        while (text[e.length] != '\0') {
            e.text[e.length] = text[e.length];
            ++e.length;
        }
    }
};
constexpr EscapeTable kEscape;
constexpr size_t kLongestEscape = 6;

}  // namespace

void SectionWriter::text(const uint8_t *field, size_t max) {
    // No stored text field is wider than a passphrase.
    constexpr size_t kWidest = 64;
    if (max > kWidest) max = kWidest;
    // Room for the longest escape of every byte, and the padding of the last.
    if (kSectionSize - len_ <= kWidest * kLongestEscape + sizeof(Escape::text)) {
        // Near the end of the scratch text: piece by piece, checked.
        const char *s = reinterpret_cast<const char *>(field);
        for (size_t i = 0; i < max && field[i] != 0; ++i) {
            const Escape &escape = kEscape.of[field[i]];
            if (escape.length == 0)
                raw(s + i, 1);
            else
                raw(escape.text, escape.length);
        }
        return;
    }
    char *w = out_ + len_;
    for (size_t i = 0; i < max && field[i] != 0; ++i) {
        const Escape &escape = kEscape.of[field[i]];
        if (escape.length == 0) {
            *w++ = static_cast<char>(field[i]);
        } else {
            std::memcpy(w, escape.text, sizeof escape.text);
            w += escape.length;
        }
    }
    len_ = static_cast<size_t>(w - out_);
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

int32_t printDeviceAccess(char *out, const ItemIndex *items, bool summary) {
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
    w.text(password + 2, 31);
    w.lit("\"\n/>\n");
    return w.length();
}

int32_t printConfigProtection(char *out, const ItemIndex *items, bool summary) {
    require(out, "printConfigProtection");
    require(items, "printConfigProtection");
    const uint8_t *item = items->get(ITEM_CONFIG_PROTECTION);
    if (item == nullptr) {
        if (summary) return 0;
        throw_element_not_found_txt("CONFIG_PROTECTION");
    }
    SectionWriter w(out);
    w.lit("<CONFIG_PROTECTION\nprotected=\"");
    w.yes_no(item[2] != 0);
    w.lit("\"\npassword=\"");
    w.text(item + 2, 31);
    w.lit("\"\n/>\n");
    return w.length();
}

int32_t printProfile(char *out, const ItemIndex *items) {
    require(out, "printProfile");
    require(items, "printProfile");
    const uint8_t *item = items->get(ITEM_PROFILE_NAME);
    SectionWriter w(out);
    w.lit("<PROFILE_INFO\nname=\"");
    if (item != nullptr)
        w.text(item + 2, 32);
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

int32_t printTrafficEncryption(char *out, const ItemIndex *items) {
    require(out, "printTrafficEncryption");
    require(items, "printTrafficEncryption");
    const uint8_t *item = items->get(ITEM_TRAFFIC_ENCRYPTION);
    if (item == nullptr) return 0;
    const char *type = keyword_of(kTrafficEncryption, item[2]);
    SectionWriter w(out);
    w.lit("<TRAFFIC_ENCRYPTION\ntype=\"");
    w.word(type != nullptr ? type : "UNKNOWN");
    w.lit("\"\nkey=\"");
    w.text(item + 4, 31);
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
    w.yes_no(flags & 0x01);
    w.lit("\"\nchange_log_settings=\"");
    w.yes_no(flags & 0x02);
    w.lit("\"\nuser_data_download=\"");
    w.yes_no(flags & 0x10);
    w.lit("\"\ndebug_commands=\"");
    w.yes_no(flags & 0x20);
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

    // Formats a section with print(out) and appends it. While any section
    // fits, it is formatted in place; near the end it goes through scratch
    // text first, so that one that does not fit is measured, then refused.
    // What a failing section left in place is cleared with the rest.
    template <class Print>
    void section(Print &&print) {
        if (capacity - used > kSectionSize) {
            used += static_cast<uint32_t>(print(text + used));
            return;
        }
        char scratch[kSectionSize];
        append(scratch, print(scratch));
    }
};

// The document of a checked area into the caller's buffer; raises what fails.
void convert(const uint8_t *area, ZelXmlText &xml, bool summary) {
    Output output(xml.text, xml.length);

    ItemIndex index;
    if (walk_area(area, index) == WalkResult::BadMagic)
        throw_failure(zelXmlERR_GENERAL, "%s", "Error: The binary data is not a configuration (wrong header magic).\n");

    // The caller's family field need not be terminated.
    char family[256];
    const void *nul = std::memchr(xml.deviceProductFamily, 0, sizeof family - 1);
    const size_t familyLength =
        nul != nullptr ? static_cast<size_t>(static_cast<const char *>(nul) - xml.deviceProductFamily)
                       : sizeof family - 1;
    std::memcpy(family, xml.deviceProductFamily, familyLength);
    family[familyLength] = '\0';

    output.section([&](char *out) { return print_head(out, family); });
    output.section([&](char *out) { return printDeviceAccess(out, &index, summary); });
    output.section([&](char *out) { return printConfigProtection(out, &index, summary); });
    output.section([&](char *out) { return printNetwork(out, &index, summary, family); });
    output.section([&](char *out) { return printProfile(out, &index); });
    output.section([&](char *out) { return printRoamingSettings(out, &index, family); });
    output.section([&](char *out) { return printNetworkSecurity(out, &index, summary); });
    output.section([&](char *out) { return printTrafficEncryption(out, &index); });
    output.section([&](char *out) { return printWebServer(out, &index, summary); });
    output.section([&](char *out) { return printRegionSettings(out, &index, summary, family); });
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
