// A configuration document as a flat list of its elements, for comparing two
// documents element by element and attribute by attribute.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zmr::converter {

struct TreeElement {
    std::string path;  // names below the root joined by '/', e.g. "NETWORK_SECURITY/WPA_WPA2"
    std::string text;  // trimmed text of an element without child elements (VERSION)
    std::vector<std::pair<std::string, std::string>> attributes;  // in document order, UTF-8
};

// The elements below the root in document order. The text must be a document
// the converter accepts (checked before); false when it does not parse.
bool document_tree(const char *text, uint32_t length, std::vector<TreeElement> &elements);

}  // namespace zmr::converter
