/*
 * Parses the text with libxml2 and flattens the elements below the root into TreeElement records
 * in document order. walk visits each element child, records its slash-joined path and its
 * attributes, keeps trimmed text only for elements with no element children, then recurses into
 * those that have them. A failed parse or a missing root gives false with the list left empty.
 */
#include "document_tree.h"

#include <climits>

#include <libxml/parser.h>

#include "converterInt.h"

namespace zmr::converter {
namespace {

// Parser errors and warnings are not reported, no network fetch is made, and small text nodes are
// stored compactly.
constexpr int kParseOptions = XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NONET | XML_PARSE_COMPACT;
// The converter's documents are a few levels deep; deeper ones are not walked further.
constexpr int kMaxDepth = 8;

std::string trimmed(const std::string &s) {
    // Only space, tab, CR and LF are trimmed: "  a b \n" gives "a b", and an all-blank string
    // gives "".
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

std::string node_text(xmlNodePtr node) {
    xmlChar *content = xmlNodeGetContent(node);
    std::string text = content != nullptr ? reinterpret_cast<const char *>(content) : "";
    xmlFree(content);
    return trimmed(text);
}

void walk(xmlNodePtr parent, const std::string &prefix, int depth, std::vector<TreeElement> &out) {
    for (xmlNodePtr n = parent->children; n != nullptr; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        TreeElement e;
        e.path = prefix + reinterpret_cast<const char *>(n->name);
        for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next) {
            // Passing 1 substitutes entity references into the value; a null result is stored as
            // an empty value.
            xmlChar *value = xmlNodeListGetString(n->doc, a->children, 1);
            e.attributes.emplace_back(reinterpret_cast<const char *>(a->name),
                                      value != nullptr ? reinterpret_cast<const char *>(value) : "");
            xmlFree(value);
        }
        bool has_children = false;
        for (xmlNodePtr c = n->children; c != nullptr; c = c->next) has_children |= c->type == XML_ELEMENT_NODE;
        if (!has_children) e.text = node_text(n);
        const std::string path = e.path;
        out.push_back(std::move(e));
        // path is copied before e is moved into out, because e is emptied by the move; an element
        // at depth 8 is listed, but its children are not.
        if (has_children && depth < kMaxDepth) walk(n, path + "/", depth + 1, out);
    }
}

}  // namespace

bool document_tree(const char *text, uint32_t length, std::vector<TreeElement> &elements) {
    elements.clear();
    // xmlReadMemory takes an int length, so a longer text is refused rather than narrowed.
    if (length > uint32_t(INT_MAX)) return false;
    prepare_libxml();
    XmlDoc doc(xmlReadMemory(text, int(length), "zelmar.xml", nullptr, kParseOptions));
    if (!doc) return false;
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    if (root == nullptr) return false;
    walk(root, "", 0, elements);
    return true;
}

}  // namespace zmr::converter
