#include "config_access.h"

#include <cstdio>
#include <map>
#include <regex>
#include <vector>

#include "../args.h"
#include "../cli.h"
#include "../device_view.h"
#include "../output.h"
#include "common/wipe.h"
#include "converter/converterInt.h"
#include "devicelibs/buslib32.h"
#include "service/service_states.h"
#include "zelxml.h"

namespace zmr::cli::ui {
namespace {

// Far above any document the converter writes.
constexpr uint32_t kDocumentCapacity = 64 * 1024;
// CAN-driver data items: the EAN (ean_lo, ean_hi) and the serial number.
constexpr int32_t kItemEan = 11;
constexpr int32_t kItemSerial = 12;

struct Channel {
    uint32_t ean_hi = 0, ean_lo = 0, serial = 0;
    bool has_serial = false;
};

int32_t channel_count() {
    busInitializeLibrary();
    int32_t count = 0;
    if (busGetNumberOfChannels(&count) != 0) throw ApiError{502, "the CAN driver does not list its channels"};
    return std::min<int32_t>(count, 64);
}

Channel channel_device(int32_t number) {
    const int32_t count = channel_count();
    if (number >= count)
        throw ApiError{404, count == 0 ? std::string("the CAN driver has no channels")
                                       : "there is no channel " + std::to_string(number) +
                                             " (the CAN driver has channels 0 to " + std::to_string(count - 1) + ")"};
    uint32_t ean[2] = {};
    if (busGetChannelData(number, kItemEan, ean, sizeof ean) != 0)
        throw ApiError{502, "the CAN driver does not name the device behind channel " + std::to_string(number)};
    Channel c;
    c.ean_lo = ean[0];
    c.ean_hi = ean[1];
    c.has_serial = busGetChannelData(number, kItemSerial, &c.serial, sizeof c.serial) == 0;
    return c;
}

std::string device_phrase(int32_t channel) { return "the device behind channel " + std::to_string(channel); }

// A failed configuration call in the user's words, with the HTTP status.
ApiError problem(zmrStatus st, int32_t channel, int32_t profile) {
    const std::string which =
        (profile < 0 ? std::string("the active profile") : "profile " + std::to_string(profile)) + " of " +
        device_phrase(channel);
    switch (st) {
    case zmrERR_PASSWORD:
        return ApiError{401, which + " is protected by a configuration password", Json{{"password_required", true}}};
    case zmrERR_UNREACHABLE: return ApiError{504, device_phrase(channel) + " does not answer"};
    case zmrERR_NO_RESULTS: return ApiError{404, which + " is empty", Json{{"empty", true}}};
    case zmrERR_CHECKSUM: return ApiError{502, device_phrase(channel) + " reports damaged configuration data"};
    case zmrERR_PARAMETER:
        return profile < 0 ? ApiError{400, device_phrase(channel) + " refused the request"}
                           : ApiError{404, device_phrase(channel) + " has no profile " + std::to_string(profile)};
    default: {
        std::string text = status_text(st);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return ApiError{502, device_phrase(channel) + " failed: " + text + " (" + std::to_string(st) + ")",
                        Json{{"status", st}}};
    }
    }
}

// The attributes of a summary document, by element.
std::map<std::string, std::map<std::string, std::string>> summary_fields(const std::string &doc) {
    static const std::regex token(R"re(<([A-Z_]+)|([a-z_]+)="([^"]*)")re");
    std::map<std::string, std::map<std::string, std::string>> fields;
    std::string element;
    for (auto it = std::sregex_iterator(doc.begin(), doc.end(), token); it != std::sregex_iterator(); ++it) {
        if ((*it)[1].matched) element = (*it)[1];
        else if (!element.empty()) fields[element][(*it)[2]] = (*it)[3];
    }
    return fields;
}

// A summary's attribute value: XML escapes resolved, Latin-1 made UTF-8.
std::string attribute_text(const std::string &raw) {
    static const std::pair<const char *, char> kEntities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
    std::string out;
    for (size_t i = 0; i < raw.size();) {
        bool done = false;
        for (const auto &[entity, ch] : kEntities)
            if (raw.compare(i, std::strlen(entity), entity) == 0) {
                out += ch;
                i += std::strlen(entity);
                done = true;
                break;
            }
        if (done) continue;
        unsigned code = 0;
        int used = 0;
        if (raw.compare(i, 2, "&#") == 0 &&
            (std::sscanf(raw.c_str() + i, "&#x%x;%n", &code, &used) == 1 ||
             std::sscanf(raw.c_str() + i, "&#%u;%n", &code, &used) == 1) &&
            used > 0 && code <= 0xFF) {
            out += char(code);
            i += size_t(used);
            continue;
        }
        out += raw[i++];
    }
    return latin1_to_utf8(out);
}

template <size_t N>
Json choices(const converter::Keyword (&table)[N]) {
    Json list = Json::array();
    for (const auto &k : table) list.push_back(k.text);
    return list;
}

}  // namespace

ConfigAccess::ConfigAccess(int32_t channel, zmrConfigMode mode, int32_t profile, std::string password)
    : channel_(channel), profile_(profile) {
    channel_device(channel);
    const zmrStatus st = zmrConfigOpenEx(channel, mode, password.c_str(), &handle_, profile);
    common::secure_wipe(password);
    if (st != zmrOK) {
        handle_ = -1;
        failed(st);
    }
}

ConfigAccess::~ConfigAccess() {
    if (handle_ >= 0) zmrConfigClose(handle_);
}

void ConfigAccess::failed(zmrStatus st) const { throw problem(st, channel_, profile_); }

std::string ConfigAccess::read() {
    std::vector<char> xml(kDocumentCapacity);
    if (const zmrStatus st = zmrConfigGet(handle_, xml.data(), kDocumentCapacity); st != zmrOK) failed(st);
    return xml.data();
}

void ConfigAccess::write_if_unchanged(const std::string &doc, const std::string &revision) {
    // Inside the one read-write session: what the profile holds now against
    // what the page read.
    if (revision_of(read()) != revision)
        throw ApiError{409,
                       "the profile was changed since the page read it; nothing was written (read it again, then "
                       "make your change)",
                       Json{{"conflict", true}}};
    if (const zmrStatus st = zmrConfigSet(handle_, doc.c_str()); st != zmrOK) failed(st);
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
    channel_device(channel);
    int32_t active = 0, count = 0;
    if (const zmrStatus st = zmrConfigActiveProfileGet(channel, &active); st != zmrOK) throw problem(st, channel, -1);
    if (const zmrStatus st = zmrConfigNoProfilesGet(channel, &count); st != zmrOK) throw problem(st, channel, -1);
    Json list = Json::array();
    for (int32_t p = 0; p < count && p < 256; ++p) {
        std::vector<char> xml(kDocumentCapacity);
        const zmrStatus st = zmrConfigInfoGet(channel, p, xml.data(), kDocumentCapacity);
        if (st != zmrOK && st != zmrERR_NO_RESULTS) throw problem(st, channel, p);
        Json j;
        j["profile"] = p;
        j["active"] = p == active;
        j["empty"] = st != zmrOK;
        if (st == zmrOK) {
            auto fields = summary_fields(xml.data());
            j["name"] = attribute_text(fields["PROFILE_INFO"]["name"]);
            j["network"] = Json::object();
            for (const auto &[k, v] : fields["NETWORK"]) j["network"][k] = attribute_text(v);
            if (fields.count("ROAMING_SETTINGS"))
                for (const auto &[k, v] : fields["ROAMING_SETTINGS"]) j["roaming"][k] = attribute_text(v);
        }
        list.push_back(std::move(j));
    }
    return Json{{"channel", channel}, {"active_profile", active}, {"profiles", list}};
}

void set_active_profile(int32_t channel, int32_t profile) {
    channel_device(channel);
    if (const zmrStatus st = zmrConfigActiveProfileSet(channel, profile); st != zmrOK) throw problem(st, channel, profile);
}

std::string document_family(int32_t channel) {
    const Channel c = channel_device(channel);
    return std::string(family_name(c.ean_hi, c.ean_lo)) == "wirelink" ? "wirelink" : "stormwing";
}

std::string revision_of(const std::string &doc) {
    // FNV-1a: the page only needs to tell two contents apart.
    uint64_t hash = 0xcbf29ce484222325ull;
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
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string utf8_to_latin1(const std::string &text, const std::string &what) {
    std::string out;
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
    // The most zmr config set takes.
    constexpr size_t kMaxDocument = 1 << 20;
    if (text.size() > kMaxDocument) throw ApiError{413, "the document is larger than 1 MB"};
    static const std::regex declaration(R"re(^\s*<\?xml[^>]*encoding\s*=\s*["']([^"']*)["'])re", std::regex::icase);
    std::smatch m;
    if (!std::regex_search(text, m, declaration)) return text;
    std::string name = m[1];
    for (char &c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (name == "UTF-8") return text;
    if (name == "ISO-8859-1" || name == "LATIN1" || name == "ISO_8859-1") return utf8_to_latin1(text, "the document");
    throw ApiError{400, "the document's declaration names the encoding " + std::string(m[1]) +
                            "; use ISO-8859-1 or UTF-8"};
}

std::optional<Json> check_document(const std::string &doc, int32_t channel) {
    auto plain = [](const std::string &message) {
        return Json{{"message", message}, {"line", nullptr}, {"element", nullptr}, {"attribute", nullptr}};
    };
    if (doc.empty()) return plain("the document is empty");
    if (doc.find('\0') != std::string::npos) return plain("the document contains a NUL byte");
    char error[2049] = {};
    const zmrStatus st = zmrConfigVerifyXml(doc.c_str(), error, sizeof error);
    if (st == zmrERR_XML_VALIDATION || st == zmrERR_BUFFER_TOO_SMALL) {
        std::string message = latin1_to_utf8(error);
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
        Json j = plain(message);
        std::smatch m;
        if (std::regex_search(message, m, std::regex("XML element '([^']*)'"))) j["element"] = m[1].str();
        if (std::regex_search(message, m, std::regex("on line ([0-9]+)"))) j["line"] = std::stoi(m[1].str());
        if (std::regex_search(message, m, std::regex("attribute '([^']*)'"))) j["attribute"] = m[1].str();
        // A missing element is named first; the field is the one it lacks.
        if (std::regex_search(message, m, std::regex("Expected to find element '([^']*)'"))) {
            j["element"] = m[1].str();
            j["attribute"] = nullptr;
        }
        return j;
    }
    if (st != zmrOK) return plain("the document cannot be checked: " + status_text(st));
    ZelXmlText text{};
    text.text = const_cast<char *>(doc.c_str());  // only read
    text.length = uint32_t(doc.size());
    if (zelXmlGetProductFamilyInXML(&text) != zelXmlOK) return plain("the document names no product family");
    text.xmlProductFamily[sizeof text.xmlProductFamily - 1] = '\0';
    const std::string family = text.xmlProductFamily, device = document_family(channel);
    if (family != device) {
        Json j = plain("the document is for a " + family + " device, but " + device_phrase(channel) + " is a " + device);
        j["element"] = "PRODUCTFAMILY";
        return j;
    }
    return std::nullopt;
}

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
    const char *start = start_info >= 1 && start_info <= kStartResultCount ? kStartResultNames[start_info - 1] : nullptr;
    return Json{{"state", state},
                {"state_name", state < kStateCount ? Json(kStateNames[state]) : Json(nullptr)},
                {"start_info", start_info},
                {"start_result", start != nullptr ? Json(start) : Json(nullptr)}};
}

}  // namespace zmr::cli::ui
