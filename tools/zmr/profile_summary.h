// The fields of a profile's summary document (zmrConfigInfoGet), for zmr
// config info.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace zmr::cli {

// The attributes of a summary document, by element, entities resolved and
// the document's ISO-8859-1 text as UTF-8.
std::map<std::string, std::map<std::string, std::string>> summary_fields(const std::string &doc);

// An element's attributes as JSON: texts (names, SSID) as they are, numbers
// as numbers, YES/NO as true/false, other enumerations as lower-case names.
nlohmann::ordered_json summary_json(const std::map<std::string, std::string> &attributes);

// One profile as config info --json shows it: device names the device (channel,
// ean, serial); doc is the profile's summary document, empty for an empty profile.
nlohmann::ordered_json profile_json(nlohmann::ordered_json device, int32_t profile, bool active, const std::string &doc);

}  // namespace zmr::cli
