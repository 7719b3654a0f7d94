/*
 * Pulls attribute values out of a profile summary document with a regex scan rather than an XML
 * parser, then types them for JSON. summary_fields walks upper-case element names and lower-case
 * name="value" pairs in document order, resolving entities and converting ISO-8859-1 to UTF-8.
 * summary_json maps one element's attributes to booleans, numbers, lower-case names or text.
 * profile_json adds both results to a device object.
 */
#include "profile_summary.h"

#include <cctype>
#include <cstdlib>
#include <regex>
#include <set>

#include "output.h"

namespace zmr::cli {
namespace {

std::string unescape(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const size_t end = text.find(';', i);
        if (end == std::string::npos) {
            out += text.substr(i);
            break;
        }
        const std::string entity = text.substr(i + 1, end - i - 1);
        if (entity == "lt") out += '<';
        else if (entity == "gt") out += '>';
        else if (entity == "amp") out += '&';
        else if (entity == "quot") out += '"';
        else if (entity == "apos") out += '\'';
        else if (entity.size() > 1 && entity[0] == '#') {
            const bool hex = entity[1] == 'x';
            const unsigned long code = std::strtoul(entity.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10);
            // A numeric reference becomes one Latin-1 byte, decoded later by from_latin1: "&#233;"
            // gives byte E9, which later becomes C3 A9. A reference above 0xFF becomes '?'. An
            // unknown entity is copied with its & and ;.
            out += char(code <= 0xFF ? code : '?');
        } else {
            out += text.substr(i, end - i + 1);
        }
        i = end;
    }
    return out;
}

}  // namespace

std::map<std::string, std::map<std::string, std::string>> summary_fields(const std::string &doc) {
    static const std::regex token(R"re(<([A-Z_]+)|([a-z_]+)="([^"]*)")re");
    std::map<std::string, std::map<std::string, std::string>> fields;
    std::string element;
    for (auto it = std::sregex_iterator(doc.begin(), doc.end(), token); it != std::sregex_iterator(); ++it) {
        // Each attribute belongs to the last element name matched, and attributes before any
        // element are dropped. A repeated element merges into one map, and a repeated attribute
        // keeps its last value.
        if ((*it)[1].matched) element = (*it)[1];
        else if (!element.empty()) fields[element][(*it)[2]] = from_latin1(unescape((*it)[3]));
    }
    return fields;
}

nlohmann::ordered_json summary_json(const std::map<std::string, std::string> &attributes) {
    static const std::set<std::string> kTexts = {"ssid", "name", "device_name", "host_name"};
    static const std::regex kNumber("0|[1-9][0-9]{0,9}");
    static const std::regex kName("[A-Z][A-Z0-9_]*");
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (const auto &[key, value] : attributes) {
        // The order of the tests matters: a text key keeps "YES" or "123" as text. kNumber takes
        // at most ten digits without a leading zero, so stoull cannot overflow and "007" stays
        // text. "AUTO_SELECT" becomes "auto-select".
        if (kTexts.count(key) != 0) {
            j[key] = value;
        } else if (value == "YES" || value == "NO") {
            j[key] = value == "YES";
        } else if (std::regex_match(value, kNumber)) {
            j[key] = std::stoull(value);
        } else if (std::regex_match(value, kName)) {
            std::string name = value;
            for (char &c : name) c = c == '_' ? '-' : char(std::tolower(static_cast<unsigned char>(c)));
            j[key] = name;
        } else {
            j[key] = value;
        }
    }
    return j;
}

nlohmann::ordered_json profile_json(nlohmann::ordered_json device, int32_t profile, bool active, const std::string &doc) {
    using nlohmann::ordered_json;
    auto fields = summary_fields(doc);
    const bool present = !doc.empty();
    ordered_json &j = device;
    j["profile"] = profile;
    j["active"] = active;
    j["empty"] = !present;
    // operator[] creates missing entries as empty, so a document without a name yields "" rather
    // than null; null is only for an empty profile. Roaming is null whenever its element is
    // absent, even in a present document.
    j["name"] = present ? ordered_json(fields["PROFILE_INFO"]["name"]) : ordered_json(nullptr);
    j["network"] = present ? summary_json(fields["NETWORK"]) : ordered_json(nullptr);
    j["roaming"] = fields.count("ROAMING_SETTINGS") != 0 ? summary_json(fields["ROAMING_SETTINGS"]) : ordered_json(nullptr);
    return device;
}

}  // namespace zmr::cli
