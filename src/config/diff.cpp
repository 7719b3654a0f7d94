// The semantic difference between two configuration documents: both are first
// brought to the converter's own form (document -> area -> document), so that
// layout, attribute order, letter case of keys and defaults do not count, then
// compared element by element and attribute by attribute. Secrets are reported
// as changed or not, never with their values.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/configInt.h"
#include "converter/document_tree.h"
#include "frame/frame.h"
#include "zelxml.h"

namespace zmr::config {
namespace {

using converter::TreeElement;
using nlohmann::ordered_json;

// Size of the text buffer the area is converted back into; any non-OK result of that conversion
// makes canonical_tree fail, and the diff then reports zmrERR_XML_VALIDATION.
constexpr uint32_t kCanonicalCapacity = 64 * 1024;

// Passwords, passphrases and keys (key, key1 to key4; not active_key).
bool is_secret(const std::string &attribute) {
    if (attribute == "password" || attribute == "passphrase") return true;
    // compare(0, 3, ...) on a name shorter than three characters compares the whole name, so "k"
    // or "ke" is not a secret.
    if (attribute.compare(0, 3, "key") != 0) return false;
    // Only digits may follow "key": "key" itself passes because the loop is empty, and "key12"
    // passes; "key_x" and "keyboard" do not.
    for (size_t i = 3; i < attribute.size(); ++i)
        if (attribute[i] < '0' || attribute[i] > '9') return false;
    return true;
}

// The document in the converter's own form, as elements; false when it does
// not convert.
bool canonical_tree(const char *xml, std::vector<TreeElement> &elements) {
    ZelXmlText in{};
    // Fails for a text whose length does not fit the parser's signed int.
    if (!document_input(xml, in)) return false;
    uint8_t area[kAreaSize] = {};
    uint32_t area_length = 0;
    int32_t reserved = 0;
    // First pass: the document into a binary area. The reserved output is not read.
    if (zelXmlToBuffer(&in, area, &area_length, &reserved) != zelXmlOK) return false;
    // The family reported here in in.xmlProductFamily is copied below, so the area is written back
    // in the document's own family rather than a device's.
    if (zelXmlGetProductFamilyInXML(&in) != zelXmlOK) return false;
    std::vector<char> text(kCanonicalCapacity);
    ZelXmlText out{};
    out.text = text.data();
    out.length = kCanonicalCapacity;
    std::memcpy(out.deviceProductFamily, in.xmlProductFamily, sizeof out.deviceProductFamily);
    // Terminated in case the copied field was full.
    out.deviceProductFamily[sizeof out.deviceProductFamily - 1] = '\0';
    // Second pass: the whole area back to a full document (flag 0, not the summary).
    if (zelBufferToXML(area, kAreaSize, &out, 0) != zelXmlOK) return false;
    // Forces a terminator in the last byte so that strlen stays inside the buffer even if the
    // converter filled it.
    text.back() = '\0';
    return converter::document_tree(text.data(), uint32_t(std::strlen(text.data())), elements);
}

// Elements keyed by path and occurrence ("NETWORK", "X#2" for a second X).
std::vector<std::pair<std::string, const TreeElement *>> keyed(const std::vector<TreeElement> &elements) {
    // Counts occurrences per path, so repeated elements are matched by their order: paths A, B, A
    // give keys "A", "B", "A#2".
    std::map<std::string, int> seen;
    std::vector<std::pair<std::string, const TreeElement *>> out;
    for (const TreeElement &e : elements) {
        const int n = ++seen[e.path];
        out.emplace_back(n == 1 ? e.path : e.path + "#" + std::to_string(n), &e);
    }
    return out;
}

// Linear search for the first element with this key; null when the other document has none.
const TreeElement *find(const std::vector<std::pair<std::string, const TreeElement *>> &list, const std::string &key) {
    for (const auto &[k, e] : list)
        if (k == key) return e;
    return nullptr;
}

// The first attribute of that name on the element, or null when it has none.
const std::string *attribute(const TreeElement &e, const std::string &name) {
    for (const auto &[k, v] : e.attributes)
        if (k == name) return &v;
    return nullptr;
}

// One change record with fields in a fixed order. A null attr means the element itself (its text,
// or the whole element being added or removed).
ordered_json change(const std::string &element, const std::string *attr, const char *kind, const std::string *old_value,
                    const std::string *new_value) {
    ordered_json c;
    c["element"] = element;
    c["attribute"] = attr != nullptr ? ordered_json(*attr) : ordered_json(nullptr);
    c["change"] = kind;
    // Secrecy depends only on the attribute name, so element text is never hidden; for a secret
    // attribute old and new stay null whatever the values.
    const bool secret = attr != nullptr && is_secret(*attr);
    c["secret"] = secret;
    c["old"] = !secret && old_value != nullptr ? ordered_json(*old_value) : ordered_json(nullptr);
    c["new"] = !secret && new_value != nullptr ? ordered_json(*new_value) : ordered_json(nullptr);
    return c;
}

// One record for the element (its text as old or new, null when empty), then one record per
// attribute, all with the same kind.
void element_added_or_removed(ordered_json &changes, const std::string &key, const TreeElement &e, bool added) {
    const char *kind = added ? "added" : "removed";
    const std::string *text = e.text.empty() ? nullptr : &e.text;
    changes.push_back(change(key, nullptr, kind, added ? nullptr : text, added ? text : nullptr));
    for (const auto &[name, value] : e.attributes)
        changes.push_back(change(key, &name, kind, added ? nullptr : &value, added ? &value : nullptr));
}

// Records come in old-document order (removed and changed elements), followed by elements that
// only the new document has, in its order.
ordered_json compare(const std::vector<TreeElement> &old_doc, const std::vector<TreeElement> &new_doc) {
    ordered_json changes = ordered_json::array();
    const auto olds = keyed(old_doc), news = keyed(new_doc);
    for (const auto &[key, o] : olds) {
        const TreeElement *n = find(news, key);
        if (n == nullptr) {
            element_added_or_removed(changes, key, *o, false);
            continue;
        }
        // Text is compared even when empty, so text that appears or disappears is reported as
        // "changed" from or to "".
        if (o->text != n->text) changes.push_back(change(key, nullptr, "changed", &o->text, &n->text));
        for (const auto &[name, value] : o->attributes) {
            const std::string *now = attribute(*n, name);
            if (now == nullptr) changes.push_back(change(key, &name, "removed", &value, nullptr));
            else if (*now != value) changes.push_back(change(key, &name, "changed", &value, now));
        }
        for (const auto &[name, value] : n->attributes)
            if (attribute(*o, name) == nullptr) changes.push_back(change(key, &name, "added", nullptr, &value));
    }
    // A key missing from the old document marks an added element; occurrences line up by count, so
    // a third X present only in the new document is "X#3".
    for (const auto &[key, n] : news)
        if (find(olds, key) == nullptr) element_added_or_removed(changes, key, *n, true);
    return changes;
}

// A value in double quotes; quotes, backslashes and control bytes escaped.
std::string quoted(const std::string &value) {
    // Control bytes become \xNN, so a tab prints as \x09 and a line of text output never breaks
    // inside a value.
    std::string out = "\"";
    for (unsigned char ch : value) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += char(ch);
        } else if (ch < 0x20 || ch == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", ch);
            out += hex;
        } else {
            out += char(ch);
        }
    }
    return out + "\"";
}

// One line per change: "NETWORK ssid: "a" -> "b"", "ROAMING_SETTINGS: removed",
// "NETWORK_SECURITY/WPA_WPA2 passphrase: changed (secret)".
std::string as_text(const ordered_json &changes) {
    std::string out;
    for (const auto &c : changes) {
        const std::string kind = c["change"];
        const bool secret = c["secret"];
        std::string line = c["element"].get<std::string>();
        // Attribute records print as "ELEMENT attr: ...". Whole-element records other than a text
        // change print only their kind and skip the value formatting.
        if (!c["attribute"].is_null()) {
            line += ' ';
            line += c["attribute"].get<std::string>();
        } else if (kind != "changed") {
            out += line + ": " + kind + "\n";
            continue;
        }
        line += ": ";
        // Secret records show only their kind, never a value.
        if (secret) line += kind + " (secret)";
        else if (kind == "changed") line += quoted(c["old"]) + " -> " + quoted(c["new"]);
        else if (kind == "added") (line += "added ") += quoted(c["new"]);
        else ((line += "removed (was ") += quoted(c["old"])) += ')';
        out += line + "\n";
    }
    return out;
}

}  // namespace
}  // namespace zmr::config

extern "C" ZMR_API zmrStatus zmrConfigDiffXml(const char *oldXml, const char *newXml, int32_t format, char *result,
                                              uint32_t resultSize, uint32_t *resultLength) {
    using namespace zmr::config;
    if (!zmr::frame::initialised()) return zmrERR_NOT_INITIALIZED;
    return zmr::frame::guarded([&]() -> zmrStatus {
        // result may be null only together with resultSize 0, which lets a caller ask for the
        // needed length first.
        if (oldXml == nullptr || newXml == nullptr || resultLength == nullptr || (result == nullptr && resultSize != 0))
            return zmrERR_PARAMETER;
        if (format != zmrDIFF_JSON && format != zmrDIFF_TEXT) return zmrERR_PARAMETER;
        std::vector<zmr::converter::TreeElement> old_doc, new_doc;
        // A document that does not survive both conversion passes makes the whole call
        // zmrERR_XML_VALIDATION, without saying which document failed.
        if (!canonical_tree(oldXml, old_doc) || !canonical_tree(newXml, new_doc)) return zmrERR_XML_VALIDATION;
        const ordered_json changes = compare(old_doc, new_doc);
        // The replace handler substitutes invalid UTF-8 in values instead of throwing from dump.
        const std::string text = format == zmrDIFF_JSON ? changes.dump(-1, ' ', false, ordered_json::error_handler_t::replace) : as_text(changes);
        *resultLength = uint32_t(text.size() + 1);
        // resultLength counts the terminator and is set even on failure: a 10-character text needs
        // resultSize 11.
        if (resultSize < text.size() + 1) {
            // Leaves an empty string when there is any room at all.
            if (resultSize != 0) result[0] = '\0';
            return zmrERR_BUFFER_TOO_SMALL;
        }
        std::memcpy(result, text.c_str(), text.size() + 1);
        return zmrOK;
    });
}
