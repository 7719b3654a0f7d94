/*
 * Turns the device library's configuration calls into the data and errors behind the configuration
 * page's API. It covers listing channels and profiles, reading and writing one profile's document,
 * converting text between the page's UTF-8 and Latin-1, and breaking validator messages into
 * fields. It also describes the form's sections and names the device's state codes. Each failure
 * is thrown as an ApiError that carries an HTTP status and optional extra JSON, which the server's
 * exception handler sends back. A ConfigAccess opens its session in the constructor, or throws,
 * and closes it in the destructor, so read, write_if_unchanged and clear run only on an open
 * handle.
 */
#include "config_access.h"

#include <cstdio>
#include <map>
#include <regex>
#include <vector>

#include "../args.h"
#include "../channels.h"
#include "../cli.h"
#include "../config_document.h"
#include "../device_view.h"
#include "../output.h"
#include "../profile_summary.h"
#include "request_body.h"
#include "common/wipe.h"
#include "converter/converterInt.h"
#include "service/service_states.h"

namespace zmr::cli::ui {
namespace {

// A count failure is 502; more than 64 channels are listed as 64.
int32_t channel_count() {
    int32_t count = 0;
    std::string error;
    if (!cli::channel_count(count, error)) throw ApiError{502, error};
    return std::min<int32_t>(count, 64);
}

// The device behind a channel; a channel the driver lacks is 404.
Channel channel_device(int32_t number) {
    Channel c;
    std::string error;
    // A failed lookup is 404 only when the number is past the count, as with channel 5 of 3;
    // otherwise it is 502. The count call can itself throw 502.
    if (!cli::channel_device(number, c, error)) throw ApiError{number >= channel_count() ? 404 : 502, error};
    return c;
}

// A failed configuration call in the command's words, with the HTTP status
// and what the page acts on.
ApiError problem(zmrStatus st, int32_t channel, int32_t profile) {
    // The command's own wording is kept for every status except the password one. A parameter
    // error is 400 when no profile was named (profile < 0) and 404 when one was; unlisted statuses
    // carry the raw status.
    const std::string message = cli::problem(st, channel, profile);
    switch (st) {
    case zmrERR_PASSWORD:
        return ApiError{401, profile_phrase(channel, profile) + " is protected by a configuration password",
                        Json{{"password_required", true}}};
    case zmrERR_UNREACHABLE: return ApiError{504, message};
    case zmrERR_NO_RESULTS: return ApiError{404, message, Json{{"empty", true}}};
    case zmrERR_PARAMETER: return ApiError{profile < 0 ? 400 : 404, message};
    default: return ApiError{502, message, Json{{"status", st}}};
    }
}

// Collects each keyword's text in table order as the page's list of choices.
template <size_t N>
Json choices(const converter::Keyword (&table)[N]) {
    Json list = Json::array();
    for (const auto &k : table) list.push_back(k.text);
    return list;
}

}  // namespace

ConfigAccess::ConfigAccess(int32_t channel, zmrConfigMode mode, int32_t profile, const std::string &password)
    : channel_(channel), profile_(profile) {
    // Checked first so that an unknown channel fails with 404 before the library opens a session.
    channel_device(channel);
    const zmrStatus st = zmrConfigOpenEx(channel, mode, password.c_str(), &handle_, profile);
    if (st != zmrOK) {
        // Marks the handle as unopened before failed throws.
        handle_ = -1;
        failed(st);
    }
}

ConfigAccess::~ConfigAccess() {
    // Closes only a handle that was opened (non-negative).
    if (handle_ >= 0) zmrConfigClose(handle_);
}

// Never returns: every status passed in is thrown as an ApiError.
void ConfigAccess::failed(zmrStatus st) const { throw problem(st, channel_, profile_); }

std::string ConfigAccess::read() {
    std::vector<char> xml(kDocumentCapacity);
    // The library fills the fixed-capacity buffer; the text returned ends at its first NUL.
    if (const zmrStatus st = zmrConfigGet(handle_, xml.data(), kDocumentCapacity); st != zmrOK) failed(st);
    return xml.data();
}

void ConfigAccess::write_if_unchanged(const std::string &doc, const std::string &revision) {
    // Inside the one read-write session: what the profile holds now against
    // what the page read.
    const ApiError changed{409,
                           "the profile was changed since the page read it; nothing was written (read it again, then "
                           "make your change)",
                           Json{{"conflict", true}}};
    const WipedText current{read()};
    // The page sends back the revision it read. Any difference in content or length yields 409
    // before anything is written.
    if (revision_of(current.text) != revision) throw changed;
    // The library compares once more just before the download.
    const zmrStatus st = zmrConfigSetIfUnchanged(handle_, doc.c_str(), current.text.c_str());
    // A checksum status means the profile moved between this read and the library's own
    // comparison, and it gets the same 409.
    if (st == zmrERR_CHECKSUM) throw changed;
    if (st != zmrOK) failed(st);
}

void ConfigAccess::clear() {
    if (const zmrStatus st = zmrConfigClear(handle_); st != zmrOK) failed(st);
}

Json channels_json() {
    Json list = Json::array();
    const int32_t count = channel_count();
    for (int32_t ch = 0; ch < count; ++ch) {
        const Channel c = channel_device(ch);
        char host[64] = "";
        // Serial-less devices and failed name lookups both leave host_name null; the buffer's size
        // bounds the name.
        const bool named = c.has_serial && zmrHostName(c.ean_hi, c.ean_lo, c.serial, host, sizeof host) == zmrOK;
        Json j;
        j["channel"] = ch;
        j["ean"] = args::format_ean(c.ean_hi, c.ean_lo);
        j["serial"] = c.has_serial ? Json(c.serial) : Json(nullptr);
        j["family"] = family_name(c.ean_hi, c.ean_lo);
        j["host_name"] = named ? Json(host) : Json(nullptr);
        list.push_back(std::move(j));
    }
    return list;
}

Json profiles_json(int32_t channel) {
    const Channel c = channel_device(channel);
    int32_t active = 0, count = 0;
    // Profile -1 here, so a parameter error maps to 400.
    if (const zmrStatus st = zmrConfigActiveProfileGet(channel, &active); st != zmrOK) throw problem(st, channel, -1);
    if (const zmrStatus st = zmrConfigNoProfilesGet(channel, &count); st != zmrOK) throw problem(st, channel, -1);
    Json list = Json::array();
    // At most 256 profiles are listed, whatever count the device reports.
    for (int32_t p = 0; p < count && p < 256; ++p) {
        std::vector<char> xml(kDocumentCapacity);
        const zmrStatus st = zmrConfigInfoGet(channel, p, xml.data(), kDocumentCapacity);
        // A profile with no results is still listed, with empty info, instead of failing the whole
        // list.
        if (st != zmrOK && st != zmrERR_NO_RESULTS) throw problem(st, channel, p);
        list.push_back(profile_json(channel_json(c), p, p == active, st == zmrOK ? xml.data() : ""));
    }
    return Json{{"channel", channel}, {"active_profile", active}, {"profiles", list}};
}

void set_active_profile(int32_t channel, int32_t profile) {
    channel_device(channel);
    if (const zmrStatus st = zmrConfigActiveProfileSet(channel, profile); st != zmrOK) throw problem(st, channel, profile);
}

std::string document_family(int32_t channel) { return cli::document_family(channel_device(channel)); }

std::string revision_of(const std::string &doc) {
    // FNV-1a: the page only needs to tell two contents apart.
    uint64_t hash = 0xcbf29ce484222325ull;
    // 64-bit FNV-1a offset basis and prime; the length is appended as well. An empty document
    // gives "cbf29ce484222325-0".
    for (const unsigned char c : doc) hash = (hash ^ c) * 0x100000001b3ull;
    char text[24];
    std::snprintf(text, sizeof text, "%016llx-%zu", static_cast<unsigned long long>(hash), doc.size());
    return text;
}

std::string latin1_to_utf8(const std::string &text) {
    std::string out;
    for (const unsigned char c : text) {
        if (c < 0x80) {
            out += char(c);
        } else {
            // Each byte from 0x80 up becomes two bytes: 0xE9 gives 0xC3 (0xC0 | 3) then 0xA9 (0x80
            // | 0x29).
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string utf8_to_latin1(const std::string &text, const std::string &what) {
    std::string out;
    // Documents hold secrets: no reallocation leaves a partial copy behind.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += char(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size() &&
                   (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            out += char(((c & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
        } else {
            throw ApiError{400, what + " holds a character outside ISO-8859-1 (Latin-1), which the device cannot keep"};
        }
    }
    return out;
}

std::string encode_document(const std::string &text) {
    // The size check comes before any regex or conversion.
    if (text.size() > kMaxDocument) throw ApiError{413, "the document is larger than 1 MB"};
    // Matches only a declaration at the start (leading whitespace allowed), case-insensitively,
    // and captures the quoted encoding name.
    static const std::regex declaration(R"re(^\s*<\?xml[^>]*encoding\s*=\s*["']([^"']*)["'])re", std::regex::icase);
    std::smatch m;
    // Without a declaration the text is passed on unchanged.
    if (!std::regex_search(text, m, declaration)) return text;
    std::string name = m[1];
    // Uppercased so that "utf-8" or "latin1" match the names below.
    for (char &c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (name == "UTF-8") return text;
    // A Latin-1 declaration means the page's UTF-8 text is converted to the bytes the device
    // keeps.
    if (name == "ISO-8859-1" || name == "LATIN1" || name == "ISO_8859-1") return utf8_to_latin1(text, "the document");
    throw ApiError{400, "the document's declaration names the encoding " + std::string(m[1]) +
                            "; use ISO-8859-1 or UTF-8"};
}

std::optional<Json> check_document(const std::string &doc, int32_t channel) {
    std::string message;
    // A valid document gives nullopt. Otherwise the converter's message becomes structured fields,
    // each null when its pattern is absent.
    if (cli::check_document(doc, channel_device(channel), message)) return std::nullopt;
    // The converter's own text, which names the element and attribute.
    static const std::string kInvalid = "the document is invalid: ";
    if (message.compare(0, kInvalid.size(), kInvalid) == 0) message.erase(0, kInvalid.size());
    // The converter's message is Latin-1 and goes to the page as UTF-8.
    message = latin1_to_utf8(message);
    Json j{{"message", message}, {"line", nullptr}, {"element", nullptr}, {"attribute", nullptr}};
    std::smatch m;
    if (std::regex_search(message, m, std::regex("XML element '([^']*)'"))) j["element"] = m[1].str();
    if (std::regex_search(message, m, std::regex("on line ([0-9]+)"))) j["line"] = std::stoi(m[1].str());
    if (std::regex_search(message, m, std::regex("attribute '([^']*)'"))) j["attribute"] = m[1].str();
    // A missing element is named first; the field is the one it lacks.
    if (std::regex_search(message, m, std::regex("Expected to find element '([^']*)'"))) {
        j["element"] = m[1].str();
        j["attribute"] = nullptr;
    }
    // A wrong-family message points the page at the family element.
    if (message.rfind("the document is for a ", 0) == 0) j["element"] = "PRODUCTFAMILY";
    return j;
}

// Each section gives an XML element, a title, its fields and an optional family restriction. A
// field is either a choice with its list or a value of a given kind; max_length is set only when
// it is above 0.
Json document_schema() {
    using namespace converter;
    const Json yes_no = Json::array({"YES", "NO"});
    auto choice = [](const char *name, const char *label, Json values) {
        return Json{{"name", name}, {"label", label}, {"kind", "choice"}, {"choices", std::move(values)}};
    };
    auto value = [](const char *name, const char *label, const char *kind, int max = 0) {
        Json j{{"name", name}, {"label", label}, {"kind", kind}};
        if (max > 0) j["max_length"] = max;
        return j;
    };
    auto section = [](const char *element, const char *title, Json fields, const char *family = nullptr) {
        Json j{{"element", element}, {"title", title}, {"fields", std::move(fields)}};
        if (family != nullptr) j["family"] = family;
        return j;
    };
    Json sections = Json::array();
    sections.push_back(section("PROFILE_INFO", "Profile", Json::array({value("name", "Profile name", "text", 32)})));
    sections.push_back(section(
        "NETWORK", "Network",
        Json::array({value("device_name", "Device name", "text", 32), value("host_name", "Host name", "text", 32),
                     choice("address_type", "Address type", choices(kAddressTypes)),
                     value("device_ip_addr", "IP address", "address"), value("device_netmask", "Netmask", "address"),
                     value("device_gateway", "Gateway", "address"), value("port", "Port", "number"),
                     value("mtu", "MTU", "number"), value("tx_latency", "Transmit latency", "number"),
                     value("ssid", "SSID", "text", 32), choice("operation_mode", "Operation mode", choices(kOperationModes)),
                     choice("channel", "WLAN channel", choices(kChannels)),
                     choice("search_all_channels", "Search all channels", yes_no)})));
    sections.push_back(section("NETWORK_SECURITY", "WLAN security",
                               Json::array({choice("encryption_mode", "Encryption", choices(kEncryptionModes))}),
                               "stormwing"));
    sections.push_back(section(
        "WEP64_WEP128", "WEP keys",
        Json::array({choice("authentication_type", "Authentication", choices(kAuthenticationTypes)),
                     value("active_key", "Active key", "number"), value("key1", "Key 1", "secret"),
                     value("key2", "Key 2", "secret"), value("key3", "Key 3", "secret"),
                     value("key4", "Key 4", "secret"), value("passphrase", "Passphrase", "secret", 63)}),
        "stormwing"));
    // Set on the section just pushed, marking the WEP keys as a sub-section of WLAN security; the
    // WPA section below gets the same parent.
    sections.back()["parent"] = "NETWORK_SECURITY";
    sections.push_back(section("WPA_WPA2", "WPA",
                               Json::array({choice("group_encryption", "Group cipher", choices(kWpaCiphers)),
                                            choice("pairwise_encryption", "Pairwise cipher", choices(kWpaCiphers)),
                                            value("key", "Pre-shared key", "secret"),
                                            value("passphrase", "Passphrase", "secret", 63)}),
                               "stormwing"));
    sections.back()["parent"] = "NETWORK_SECURITY";
    sections.push_back(section("ROAMING_SETTINGS", "Roaming",
                               Json::array({value("threshold", "Threshold", "number"),
                                            value("channels", "Channels", "number")}),
                               "stormwing"));
    sections.push_back(section("REGION_SETTINGS", "Region",
                               Json::array({choice("regulatory_domain", "Regulatory domain", choices(kRegulatoryDomains))}),
                               "stormwing"));
    sections.push_back(section("DEVICE_ACCESS", "Device access",
                               Json::array({choice("level", "Access level", choices(kAccessLevels)),
                                            value("password", "Access password", "secret", 31)})));
    sections.push_back(section("CONFIG_PROTECTION", "Configuration protection",
                               Json::array({choice("protected", "Protected", yes_no),
                                            value("password", "Configuration password", "secret", 31)})));
    sections.push_back(section("TRAFFIC_ENCRYPTION", "Traffic encryption",
                               Json::array({choice("type", "Type", choices(kTrafficEncryption)),
                                            value("key", "Key", "secret", 31)})));
    sections.push_back(section("WEBSERVER", "Web server",
                               Json::array({choice("enabled", "Enabled", yes_no),
                                            choice("change_log_settings", "Change log settings", yes_no),
                                            choice("user_data_download", "User data download", yes_no),
                                            choice("debug_commands", "Debug commands", yes_no)})));
    return Json{{"sections", sections}};
}

Json device_status_json(uint32_t state, uint32_t start_info) {
    using service::kStartResultCount;
    using service::kStartResultNames;
    using service::kStateCount;
    using service::kStateNames;
    // start_info counts from 1, so 1 names kStartResultNames[0]; 0 or anything past the count
    // gives null. A state is a zero-based index, and null when out of range.
    const char *start = start_info >= 1 && start_info <= kStartResultCount ? kStartResultNames[start_info - 1] : nullptr;
    return Json{{"state", state},
                {"state_name", state < kStateCount ? Json(kStateNames[state]) : Json(nullptr)},
                {"start_info", start_info},
                {"start_result", start != nullptr ? Json(start) : Json(nullptr)}};
}

}  // namespace zmr::cli::ui
