#include "profile_summary.h"

#include <cstdlib>
#include <regex>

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
        if ((*it)[1].matched) element = (*it)[1];
        else if (!element.empty()) fields[element][(*it)[2]] = unescape((*it)[3]);
    }
    return fields;
}

}  // namespace zmr::cli
