// The fields of a profile's summary document (zmrConfigInfoGet), for zmr
// config info.
#pragma once
#include <map>
#include <string>

namespace zmr::cli {

// The attributes of a summary document, by element, entities resolved.
std::map<std::string, std::map<std::string, std::string>> summary_fields(const std::string &doc);

}  // namespace zmr::cli
