// The fields of a profile's summary document (zmrConfigInfoGet), for zmr
// config info.
#pragma once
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

}  // namespace zmr::cli
