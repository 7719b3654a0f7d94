// XML document to configuration area: reading the document, the head
// (VERSION, PRODUCTFAMILY), the section readers outside NETWORK and
// NETWORK_SECURITY, and the entry points zelXmlToBuffer and
// zelXmlGetProductFamilyInXML.
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string_view>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include "platform/thread_slot.h"
#include "converter.h"
#include "converterRead.h"

namespace zmr::converter {
namespace {

// The content of the first element child of root named name, or nullptr when
// the element is missing or has no content.
XmlString element_content(xmlNodePtr root, const char *name) {
    const xmlNodePtr element = findFirstElementNode(root, name);
    if (element == nullptr) return nullptr;
    XmlString content(xmlNodeGetContent(element));
    if (content && content.get()[0] == '\0') content.reset();
    return content;
}

// One "%d" of scanf: white space, an optional sign, at least one decimal digit.
// Digits beyond the range of int wrap around.
bool scan_int(const char *&p, int32_t *value) {
    while (is_blank(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    uint32_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) v = v * 10u + uint32_t(*p - '0');
    *value = int32_t(negative ? 0u - v : v);
    return true;
}

// ---- Reading the document --------------------------------------------------------

// What the parser hooks record when a document declares an entity.
struct EntityRefusal {
    bool refused = false;
    unsigned long line = 0;
    char name[128] = {};
};

// Entity declarations are refused where they are parsed: the parser is stopped
// and the entity never enters the document, so that no reference to it can be
// expanded later (xmlGetProp and xmlNodeGetContent expand references).
void refuse_entity(void *context, const xmlChar *name) {
    const auto ctxt = static_cast<xmlParserCtxtPtr>(context);
    auto *refusal = static_cast<EntityRefusal *>(ctxt->_private);
    if (refusal != nullptr && !refusal->refused) {
        refusal->refused = true;
        refusal->line = ctxt->input != nullptr && ctxt->input->line > 0 ? static_cast<unsigned long>(ctxt->input->line) : 0;
        std::snprintf(refusal->name, sizeof refusal->name, "%s", name != nullptr ? reinterpret_cast<const char *>(name) : "");
    }
    xmlStopParser(ctxt);
}

void on_entity_decl(void *context, const xmlChar *name, int, const xmlChar *, const xmlChar *, xmlChar *) {
    refuse_entity(context, name);
}

void on_unparsed_entity_decl(void *context, const xmlChar *name, const xmlChar *, const xmlChar *, const xmlChar *) {
    refuse_entity(context, name);
}

constexpr int kParseOptions = XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NONET | XML_PARSE_COMPACT;

bool ascii_equal_nocase(const char *a, size_t n, const char *b) {
    if (std::strlen(b) != n) return false;
    for (size_t i = 0; i < n; ++i) {
        const char x = a[i] >= 'a' && a[i] <= 'z' ? char(a[i] - 'a' + 'A') : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

// Whether the document's encoding declaration may be ignored: it names
// ISO-8859-1 or UTF-8 (or there is none) and every byte is printable ASCII,
// tab or line end, which both encodings read alike. The parser then reads the
// bytes in place instead of decoding them in chunks, most of what a parse
// costs beyond building the tree. Anything unusual keeps the declaration.
bool declaration_changes_nothing(const char *text, uint32_t length) {
    static constexpr struct Plain {
        bool ok[256];
        constexpr Plain() : ok() {
            for (int c = 0x20; c < 0x7F; ++c) ok[c] = true;
            ok[int('\t')] = ok[int('\n')] = ok[int('\r')] = true;
        }
    } kPlain;
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    for (uint32_t i = 0; i < length; ++i)
        if (!kPlain.ok[bytes[i]]) return false;
    const std::string_view doc(text, length);
    if (!doc.starts_with("<?xml")) return true;  // no declaration: UTF-8 either way
    const size_t close = doc.find("?>");
    if (close == std::string_view::npos) return false;
    const std::string_view declaration = doc.substr(0, close);
    const size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) return true;
    if (declaration.find("encoding", at + 1) != std::string_view::npos) return false;
    size_t p = at + 8;
    auto skip_blanks = [&] {
        while (p < declaration.size() && is_blank(static_cast<unsigned char>(declaration[p]))) ++p;
    };
    skip_blanks();
    if (p >= declaration.size() || declaration[p] != '=') return false;
    ++p;
    skip_blanks();
    if (p >= declaration.size() || (declaration[p] != '"' && declaration[p] != '\'')) return false;
    const char quote = declaration[p++];
    const size_t end = declaration.find(quote, p);
    if (end == std::string_view::npos) return false;
    const std::string_view name = declaration.substr(p, end - p);
    return ascii_equal_nocase(name.data(), name.size(), "ISO-8859-1") ||
           ascii_equal_nocase(name.data(), name.size(), "UTF-8");
}

// A thread's parser dictionary keeps every name it has seen; past this many,
// (only documents full of made-up names get there) the context is replaced.
constexpr size_t kMaxDictionaryNames = 4096;

// One parser context per thread, reused by every conversion on it: its
// dictionary, buffers and handlers stay ready, which is most of what a parse
// costs beyond building the tree. Freed when the thread ends.
class ThreadParser {
public:
    ThreadParser() = default;
    ThreadParser(const ThreadParser &) = delete;
    ThreadParser &operator=(const ThreadParser &) = delete;
    ~ThreadParser() { release(); }

    // The context, or nullptr when none can be allocated.
    xmlParserCtxtPtr get() {
        if (ctxt_ != nullptr && ctxt_->dict != nullptr && size_t(xmlDictSize(ctxt_->dict)) > kMaxDictionaryNames) release();
        if (ctxt_ == nullptr) {
            ctxt_ = xmlNewParserCtxt();
            if (ctxt_ == nullptr) return nullptr;
            ctxt_->sax->entityDecl = on_entity_decl;
            ctxt_->sax->unparsedEntityDecl = on_unparsed_entity_decl;
        }
        return ctxt_;
    }

private:
    void release() {
        if (ctxt_ != nullptr) xmlFreeParserCtxt(ctxt_);
        ctxt_ = nullptr;
    }
    xmlParserCtxtPtr ctxt_ = nullptr;
};

constinit platform::PerThread<ThreadParser> g_parsers;

// A parsed configuration document, released on every path.
class Document {
public:

    // Parses the text and reads the head (root, VERSION, PRODUCTFAMILY) into
    // ctx, once for the whole conversion. Raises what fails.
    void read(const char *text, uint32_t length, ConversionContext &ctx) {
        prepare_libxml();
        ThreadParser *parser = g_parsers.get();
        const xmlParserCtxtPtr ctxt = parser != nullptr ? parser->get() : nullptr;
        if (ctxt == nullptr) throw_failure(zelXmlERR_GENERAL, "%s", "Failed to allocate XML parser context.\n");
        EntityRefusal refusal;
        ctxt->_private = &refusal;
        // The context keeps this option from an earlier read unless cleared.
        ctxt->options &= ~XML_PARSE_IGNORE_ENC;
        if (length <= uint32_t(INT_MAX)) {
            const int options =
                kParseOptions | (declaration_changes_nothing(text, length) ? XML_PARSE_IGNORE_ENC : 0);
            doc_.reset(xmlCtxtReadMemory(ctxt, text, int(length), "zelmar.xml", nullptr, options));
        }
        ctxt->_private = nullptr;
        const xmlError *error = xmlCtxtGetLastError(ctxt);
        if (refusal.refused)
            throw_failure(zelXmlERR_GENERAL,
                          "Error close to XML line: %lu:\n  Entity '%s' is declared, but documents may not declare "
                          "entities\n\n",
                          refusal.line, refusal.name);
        if (!doc_ || error != nullptr) {
            if (error != nullptr)
                throw_failure(zelXmlERR_GENERAL, "Error close to XML line: %lu:\n  %s\n",
                              static_cast<unsigned long>(error->line > 0 ? error->line : 0),
                              error->message != nullptr ? error->message : "");
            throw_failure(zelXmlERR_GENERAL, "%s",
                          length > uint32_t(INT_MAX) ? "Error close to XML line: 0:\n  The XML text is too long\n\n"
                                                     : "Error close to XML line: 0:\n  The XML text could not be parsed\n\n");
        }
        ctx.root = xmlDocGetRootElement(doc_.get());
        if (ctx.root == nullptr)
            throw_failure(zelXmlERR_DOCUMENT, "%s", "Could not parse the XML and find 'VERSION' or 'PRODUCTFAMILY'.");
        if (getMajorMinorVersion(ctx.root, &ctx.major, &ctx.minor, ctx.family) != 0)
            throw_failure(zelXmlERR_DOCUMENT, "%s", "Error in element 'VERSION' or 'PRODUCTFAMILY'.");
        ctx.stormwing = std::strcmp(ctx.family, kFamilyStormwing) == 0;
    }

private:
    XmlDoc doc_;
};

// ---- The conversion ---------------------------------------------------------------

using SectionReader = int32_t (*)(ConversionContext *, uint8_t *);

// The sections in area order; the stormwing-only ones are skipped for wired devices.
constexpr struct {
    SectionReader read;
    bool stormwingOnly;
} kSections[] = {
    {getXMLConfigVersion, false},
    {getXMLPowerSettings, true},
    {getXMLProfile, false},
    {getXMLNetworkGeneralsettings, false},
    {getXMLNetworkSecurity, true},
    {getXMLWebserver, false},
    {getXMLAccessLevel, false},
    {getXMLAccessPassword, false},
    {getXMLConfigProtection, false},
    {getXMLTraficEncryption, false},
    {getXMLRoamingSettings, false},
};

// The items of a document whose head was read, into area; returns their length.
uint32_t convert(ConversionContext &ctx, uint8_t *area) {
    uint8_t *w = area;
    w += lay_item(w, ITEM_HEADER);
    store_le32(area + 2, kHeaderMagic);
    for (const auto &section : kSections)
        if (ctx.stormwing || !section.stormwingOnly) w += section.read(&ctx, w);
    w += lay_item(w, ITEM_END);
    return uint32_t(w - area);
}

// The items of a document whose head was read, when its family is one this
// library converts; returns their length.
uint32_t convert_supported(ConversionContext &ctx, uint8_t *area) {
    if (!ctx.stormwing && std::strcmp(ctx.family, kFamilyWirelink) != 0)
        throw_failure(zelXmlERR_DOCUMENT,
                      "Error in element 'PRODUCTFAMLIY':\n  '%s' is not compatible withthis library (%s or %s v%d.%d).\n",
                      ctx.family, kFamilyStormwing, kFamilyWirelink, 4, 4);
    return convert(ctx, area);
}

}  // namespace

// libxml2 keeps its generic error handler per thread (the main thread's is the
// process global), so each thread silences it once: errors raised without a
// parser context (the encoding converters report that way) are then not
// printed. Line numbers need no global setting: every parser context that
// parses with options records them (xmlCtxtUseOptions sets linenumbers).
namespace {
std::once_flag g_libxml_ready;
thread_local bool t_thread_ready = false;
void silent_error(void *, const char *, ...) {}
}  // namespace

void prepare_libxml() {
    std::call_once(g_libxml_ready, [] { xmlInitParser(); });
    if (!t_thread_ready) {
        xmlSetGenericErrorFunc(nullptr, silent_error);
        t_thread_ready = true;
    }
}

// ---- The document head ---------------------------------------------------------------

bool read_product_family(xmlNodePtr root, char *family) {
    require(root, "read_product_family");
    require(family, "read_product_family");
    family[0] = '\0';
    const XmlString content = element_content(root, "PRODUCTFAMILY");
    if (!content) return false;
    const auto *text = reinterpret_cast<const unsigned char *>(content.get());
    size_t n = 0;
    for (size_t i = 0; i < kFamilySize - 1 && text[i] != '\0'; ++i) {
        const unsigned char c = text[i];
        if (is_blank(c)) continue;
        family[n++] = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    family[n] = '\0';
    return true;
}

int32_t getMajorMinorVersion(xmlNodePtr root, int32_t *major, int32_t *minor, char *family) {
    require(root, "getMajorMinorVersion");
    require(major, "getMajorMinorVersion");
    require(minor, "getMajorMinorVersion");
    require(family, "getMajorMinorVersion");
    const XmlString version = element_content(root, "VERSION");
    if (!version) return -1;
    const char *p = reinterpret_cast<const char *>(version.get());
    if (!scan_int(p, major) || *p++ != '.' || !scan_int(p, minor)) return -1;
    if (!read_product_family(root, family)) return -1;
    return 0;
}

// ---- Section readers ------------------------------------------------------------------

int32_t getXMLConfigVersion(ConversionContext *ctx, uint8_t *out) {
    require(ctx, "getXMLConfigVersion");
    require(out, "getXMLConfigVersion");
    const uint8_t length = lay_item(out, ITEM_VERSION);
    store_le32(out + 2, 2);
    store_le32(out + 6, (uint32_t(ctx->major) << 16) + uint32_t(ctx->minor));
    return length;
}

int32_t getXMLPowerSettings(ConversionContext *ctx, uint8_t *out) {
    require(ctx, "getXMLPowerSettings");
    require(out, "getXMLPowerSettings");
    const uint8_t length = lay_item(out, ITEM_REGION);
    const xmlNodePtr region = require_element_node(ctx->root, "REGION_SETTINGS");
    const uint8_t code = string_to_uint8(region, "regulatory_domain", kRegulatoryDomains);
    out[2] = code;
    ctx->regulatoryDomain = code;
    return length + channelPowerSetting(out + length, code);
}

int32_t channelPowerSetting(uint8_t *out, int32_t regulatoryDomain) {
    require(out, "channelPowerSetting");
    if (regulatoryDomain < 0 || regulatoryDomain >= int32_t(std::size(kChannelPower)))
        throw_unknown_domain("channelPowerSetting", regulatoryDomain);
    const uint8_t length = lay_item(out, ITEM_CHANNEL_POWER);
    for (size_t channel = 0; channel < std::size(kChannelPower[0]); ++channel)
        store_le16(out + 2 + 2 * channel, kChannelPower[regulatoryDomain][channel]);
    return length;
}

int32_t getXMLProfile(ConversionContext *ctx, uint8_t *out) {
    require(ctx, "getXMLProfile");
    require(out, "getXMLProfile");
    const xmlNodePtr profile = require_element_node(ctx->root, "PROFILE_INFO");
    const uint8_t length = lay_item(out, ITEM_PROFILE_NAME);
    text_to_latin1(profile, "name", out + 2, 32, 32);
    return length;
}

int32_t getXMLWebserver(ConversionContext *ctx, uint8_t *out) {
    require(ctx, "getXMLWebserver");
    require(out, "getXMLWebserver");
    const uint8_t length = lay_item(out, ITEM_WEBSERVER);
    const xmlNodePtr webserver = require_element_node(ctx->root, "WEBSERVER");
    uint16_t flags = 0;
    if (yes_to_uint8(webserver, "enabled")) flags |= 0x0001;
    if (yes_to_uint8(webserver, "change_log_settings")) flags |= 0x0002;
    if (yes_to_uint8(webserver, "user_data_download")) flags |= 0x0010;
    if (yes_to_uint8(webserver, "debug_commands")) flags |= 0x0020;
    store_le16(out + 2, flags);
    return length;
}

int32_t getXMLAccessLevel(ConversionContext *ctx, uint8_t *out) {
    require(ctx, "getXMLAccessLevel");
    require(out, "getXMLAccessLevel");
    const uint8_t length = lay_item(out, ITEM_ACCESS_LEVEL);
    const xmlNodePtr access = require_element_node(ctx->root, "DEVICE_ACCESS");
    ctx->accessLevel = string_to_uint8(access, "level", kAccessLevels);
    out[2] = ctx->accessLevel;
    return length;
}

int32_t getXMLAccessPassword(ConversionContext *ctx, uint8_t *out) {
    require(ctx, "getXMLAccessPassword");
    require(out, "getXMLAccessPassword");
    const uint8_t length = lay_item(out, ITEM_ACCESS_PASSWORD);
    if (ctx->accessLevel == 2 || ctx->accessLevel == 3) {
        const xmlNodePtr access = require_element_node(ctx->root, "DEVICE_ACCESS");
        text_to_latin1(access, "password", out + 2, 32, 31);
    }
    return length;
}

int32_t getXMLConfigProtection(ConversionContext *ctx, uint8_t *out) {
    require(ctx, "getXMLConfigProtection");
    require(out, "getXMLConfigProtection");
    const xmlNodePtr protection = require_element_node(ctx->root, "CONFIG_PROTECTION");
    const uint8_t length = lay_item(out, ITEM_CONFIG_PROTECTION);
    if (yes_to_uint8(protection, "protected")) text_to_latin1(protection, "password", out + 2, 32, 31);
    return length;
}

int32_t getXMLTraficEncryption(ConversionContext *ctx, uint8_t *out) {
    require(ctx, "getXMLTraficEncryption");
    require(out, "getXMLTraficEncryption");
    const uint8_t length = lay_item(out, ITEM_TRAFFIC_ENCRYPTION);
    const xmlNodePtr encryption = findFirstElementNode(ctx->root, "TRAFFIC_ENCRYPTION");
    if (encryption != nullptr) {
        out[2] = string_to_uint8(encryption, "type", kTrafficEncryption);
        text_to_latin1(encryption, "key", out + 4, 32, 31);
    }
    return length;
}

int32_t getXMLRoamingSettings(ConversionContext *ctx, uint8_t *out) {
    require(ctx, "getXMLRoamingSettings");
    require(out, "getXMLRoamingSettings");
    const xmlNodePtr roaming = findFirstElementNode(ctx->root, "ROAMING_SETTINGS");
    if (roaming == nullptr) return 0;
    const uint8_t length = lay_item(out, ITEM_ROAMING);
    store_le16(out + 2, num_to_uint16(roaming, "threshold"));
    store_le32(out + 4, num_to_uint32(roaming, "channels"));
    return length;
}

}  // namespace zmr::converter

using namespace zmr::converter;

extern "C" ZMR_API int32_t zelXmlToBuffer(ZelXmlText *xml, uint8_t *area, uint32_t *areaLength, void *reserved) {
    return run_entry("zelXmlToBuffer", [&] {
        if (xml == nullptr || xml->text == nullptr || xml->length == 0 || area == nullptr || areaLength == nullptr ||
            reserved == nullptr)
            throw_failure(zelXmlERR_GENERAL,
                          "Error: zelXmlToBuffer(0x%s, %lu, 0x%s, 0x%s, 0x%s) called with invalid arguments.\n",
                          PointerText(xml != nullptr ? xml->text : nullptr).text,
                          static_cast<unsigned long>(xml != nullptr ? xml->length : 0), PointerText(area).text,
                          PointerText(areaLength).text, PointerText(reserved).text);
        set_last_status(zelXmlOK);
        Document document;
        ConversionContext ctx;
        document.read(xml->text, xml->length, ctx);
        *areaLength = convert_supported(ctx, area);
    });
}

namespace {

// zelXmlGetProductFamilyInXML's argument check and reading of the head.
void read_family(ZelXmlText *xml, Document &document, ConversionContext &ctx) {
    if (xml == nullptr || xml->text == nullptr || xml->length == 0) {
        const char *family = xml != nullptr ? xml->xmlProductFamily : "";
        throw_failure(zelXmlERR_GENERAL,
                      "Error: zelXmlGetProductFamilyInXML(0x%s, %lu, %.*s) called with invalid arguments.\n",
                      PointerText(xml != nullptr ? xml->text : nullptr).text,
                      static_cast<unsigned long>(xml != nullptr ? xml->length : 0), int(strnlen(family, kFamilySize)),
                      family);
    }
    set_last_status(zelXmlOK);
    document.read(xml->text, xml->length, ctx);
    std::memcpy(xml->xmlProductFamily, ctx.family, std::strlen(ctx.family) + 1);
}

}  // namespace

extern "C" ZMR_API int32_t zelXmlGetProductFamilyInXML(ZelXmlText *xml) {
    return run_entry("zelXmlGetProductFamilyInXML", [&] {
        Document document;
        ConversionContext ctx;
        read_family(xml, document, ctx);
    });
}

namespace zmr::converter {

int32_t xml_to_device_area(ZelXmlText &xml, uint8_t *area) {
    return run_entry("xml_to_device_area", [&] {
        Document document;
        ConversionContext ctx;
        read_family(&xml, document, ctx);
        if (strncmp(ctx.family, xml.deviceProductFamily, sizeof xml.deviceProductFamily) != 0) return;
        if (area == nullptr) throw_null_argument("xml_to_device_area");
        convert_supported(ctx, area);
    });
}

}  // namespace zmr::converter
