#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "targets.h"
#include "zelxml.h"

namespace zmr::fuzz {
namespace {

using Items = std::vector<std::vector<uint8_t>>;

// The written items in order, less those the printed document does not carry
// by design: the version (always printed as 4.4), roaming of a wirelink
// device (never printed for that family) and the zero key and passphrase
// items an OPEN network lays when the document names secrets it does not use.
Items comparable_items(const uint8_t *area, uint32_t used, bool wirelink) {
    Items all;
    for (uint32_t p = 0; p + 1 < used && area[p] >= 2; p += area[p]) all.emplace_back(area + p, area + p + area[p]);
    bool open = false;
    for (const auto &item : all)
        if (item[1] == 44 && item.size() > 2) open = item[2] == 0;
    Items kept;
    for (auto &item : all) {
        const uint8_t tag = item[1];
        if (tag == 2 || (wirelink && tag == 52)) continue;
        if (open && ((tag >= 201 && tag <= 206) || (tag >= 215 && tag <= 217))) continue;
        kept.push_back(std::move(item));
    }
    return kept;
}

// WEP keys derived from a passphrase print together with the passphrase,
// which the reader refuses by design.
bool wep_from_passphrase(const uint8_t *area, uint32_t used) {
    bool wep = false, passphrase = false;
    for (uint32_t p = 0; p + 1 < used && area[p] >= 2; p += area[p]) {
        if (area[p + 1] == 44) wep = area[p + 2] == 1 || area[p + 2] == 2;
        if (area[p + 1] == 215) passphrase = area[p + 2] != 255;
    }
    return wep && passphrase;
}

std::string last_error() {
    char text[2048] = {};
    int32_t status = 0;
    zelXmlGetLastError(text, sizeof text, &status);
    return text;
}

[[noreturn]] void finding(const char *what, const std::string &document, const std::string &print) {
    std::fprintf(stderr, "--- document ---\n%s\n--- print ---\n%s\n--- last error ---\n%s\n", document.c_str(),
                 print.c_str(), last_error().c_str());
    check(false, what);
    __builtin_unreachable();
}

}  // namespace

int roundtrip(const uint8_t *data, size_t size) {
    if (size == 0 || size > 1 << 16) return 0;
    std::string document(reinterpret_cast<const char *>(data), size);

    ZelXmlText in{};
    in.text = document.data();
    in.length = uint32_t(document.size());
    uint8_t first[4096] = {};
    uint32_t first_used = 0;
    int32_t reserved = 0;
    if (zelXmlToBuffer(&in, first, &first_used, &reserved) != zelXmlOK) return 0;
    if (wep_from_passphrase(first, first_used)) return 0;
    check(zelXmlGetProductFamilyInXML(&in) == zelXmlOK, "family unreadable in a document that converts");
    const bool wirelink = std::strcmp(in.xmlProductFamily, "wirelink") == 0;

    std::vector<char> print(64 * 1024);
    ZelXmlText out{};
    out.text = print.data();
    out.length = uint32_t(print.size());
    std::strcpy(out.deviceProductFamily, in.xmlProductFamily);
    if (zelBufferToXML(first, sizeof first, &out, 0) != zelXmlOK)
        finding("a converted area does not print", document, "");

    std::string printed = print.data();
    ZelXmlText again{};
    again.text = printed.data();
    again.length = uint32_t(printed.size());
    uint8_t second[4096] = {};
    uint32_t second_used = 0;
    if (zelXmlToBuffer(&again, second, &second_used, &reserved) != zelXmlOK)
        finding("the print of a converted area does not convert", document, printed);
    if (comparable_items(first, first_used, wirelink) != comparable_items(second, second_used, wirelink))
        finding("the print converts to another area", document, printed);
    return 0;
}

}  // namespace zmr::fuzz
