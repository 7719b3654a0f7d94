// The converter's value readers: attribute values to numbers, flags, keyword
// codes and ISO-8859-1 text, each raising on failure.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <libxml/encoding.h>

#include "common/hex.h"
#include "converterRead.h"

namespace zmr::converter {
namespace {

// The attribute's value, or throw_attribute_not_found.
AttributeValue required_value(xmlNodePtr element, const char *attribute) {
    AttributeValue value(element, attribute);
    if (!value) throw_attribute_not_found(element, attribute);
    return value;
}

// The value of a digit in bases up to 16; 16 for any other character.
unsigned digit_value(char c) {
    const int v = common::hex_value(c);
    return v < 0 ? 16u : unsigned(v);
}

// The value of the attribute as a 32-bit unsigned long conversion gives it:
// white space, an optional sign, digits in base 10, 16 (0x/0X) or 8 (leading 0).
// A magnitude above 0xFFFFFFFF saturates to 0xFFFFFFFF, sign or no sign. The
// whole value must be consumed.
uint32_t read_number(xmlNodePtr element, const char *attribute, const char *routine) {
    require(element, routine);
    require(attribute, routine);
    AttributeValue value = required_value(element, attribute);
    const char *const text = reinterpret_cast<const char *>(value.get());
    const char *p = text;
    while (is_blank(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    unsigned base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2]) < 16) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    uint64_t magnitude = 0;
    bool overflow = false;
    const char *digits = p;
    for (; digit_value(*p) < base; ++p) {
        magnitude = magnitude * base + digit_value(*p);
        if (magnitude > 0xFFFFFFFFu) {
            overflow = true;
            magnitude = 0x100000000u;  // keeps the product bounded
        }
    }
    // No digits: nothing is converted and the whole text is left over.
    const char *rest = p == digits ? text : p;
    if (*rest != '\0') throw_attribute_value(element, attribute, value.copy());
    if (overflow) return 0xFFFFFFFFu;
    const uint32_t v = uint32_t(magnitude);
    return negative ? uint32_t(0u - v) : v;
}

// xmlHasProp, with the element's own attributes compared in place: only a
// document with an internal subset can add a declared default.
xmlAttrPtr find_attribute(xmlNodePtr element, const char *attribute) {
    if (element == nullptr || element->type != XML_ELEMENT_NODE) return nullptr;
    for (xmlAttrPtr prop = element->properties; prop != nullptr; prop = prop->next)
        if (std::strcmp(reinterpret_cast<const char *>(prop->name), attribute) == 0) return prop;
    if (element->doc == nullptr || element->doc->intSubset == nullptr) return nullptr;
    return xmlHasProp(element, xml_text(attribute));
}

}  // namespace

AttributeValue::AttributeValue(xmlNodePtr element, const char *attribute) {
    const xmlAttrPtr prop = find_attribute(element, attribute);
    if (prop == nullptr) return;
    // What xmlGetProp would copy: the content of the one text node, "" for none.
    if (prop->type == XML_ATTRIBUTE_NODE) {
        const xmlNodePtr child = prop->children;
        if (child == nullptr) {
            text_ = xml_text("");
            return;
        }
        if (child->type == XML_TEXT_NODE && child->next == nullptr) {
            text_ = child->content != nullptr ? child->content : xml_text("");
            return;
        }
    }
    owned_.reset(xmlGetProp(element, xml_text(attribute)));
    text_ = owned_.get();
}

void throw_general_failuref(const char *format, ...) {
    char message[kErrorTextSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    throw_general_failure(message);
}

void throw_unknown_domain(const char *routine, int32_t regulatoryDomain) {
    throw_failure(zelXmlERR_INTERNAL, "Function '%s()' called with the unknown regulatory domain %d.\n", routine,
                  regulatoryDomain);
}

uint8_t num_to_uint8(xmlNodePtr element, const char *attribute) {
    return uint8_t(read_number(element, attribute, "num_to_uint8"));
}

uint16_t num_to_uint16(xmlNodePtr element, const char *attribute) {
    return uint16_t(read_number(element, attribute, "num_to_uint16"));
}

uint32_t num_to_uint32(xmlNodePtr element, const char *attribute) {
    return read_number(element, attribute, "num_to_uint32");
}

uint8_t yes_to_uint8(xmlNodePtr element, const char *attribute) {
    require(element, "yes_to_uint8");
    require(attribute, "yes_to_uint8");
    AttributeValue value = required_value(element, attribute);
    if (xmlStrcmp(value.get(), xml_text("YES")) == 0) return 1;
    if (xmlStrcmp(value.get(), xml_text("NO")) == 0) return 0;
    throw_attribute_value(element, attribute, value.copy());
}

uint8_t string_to_uint8(xmlNodePtr element, const char *attribute, const Keyword *table, size_t count) {
    require(element, "string_to_uint8");
    require(attribute, "string_to_uint8");
    require(table, "string_to_uint8");
    AttributeValue value = required_value(element, attribute);
    for (size_t i = 0; i < count; ++i)
        if (xmlStrcmp(value.get(), xml_text(table[i].text)) == 0) return uint8_t(table[i].code);
    throw_attribute_value(element, attribute, value.copy());
}

int32_t text_to_latin1(xmlNodePtr element, const char *attribute, uint8_t *dest, size_t size, int32_t limit) {
    require(element, "text_to_latin1");
    require(attribute, "text_to_latin1");
    require(dest, "text_to_latin1");
    std::memset(dest, 0, size);
    if (limit == 0) limit = int32_t(size) - 1;
    AttributeValue value = required_value(element, attribute);
    const int total = xmlStrlen(value.get());
    int in_length = total;
    int out_length = limit;
    const int result = UTF8Toisolat1(dest, &out_length, value.get(), &in_length);
    if (result < 0) throw_string_conversion_failure(element, attribute, value.get());
    if (in_length < total)
        throw_general_failuref("The string '%.255s' can only be %d characters for attribute '%s'\n",
                               reinterpret_cast<const char *>(value.get()), limit, attribute);
    return out_length;
}

xmlNodePtr findFirstElementNode(xmlNodePtr root, const char *name) {
    require(root, "findFirstElementNode");
    require(name, "findFirstElementNode");
    for (xmlNodePtr node = root->children; node != nullptr; node = node->next)
        if (node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char *>(node->name), name) == 0)
            return node;
    return nullptr;
}

xmlNodePtr require_element_node(xmlNodePtr parent, const char *name) {
    const xmlNodePtr node = findFirstElementNode(parent, name);
    if (node == nullptr) throw_element_not_found(parent, name);
    return node;
}

bool has_attribute(xmlNodePtr element, const char *attribute) {
    require(element, "has_attribute");
    require(attribute, "has_attribute");
    return find_attribute(element, attribute) != nullptr;
}

}  // namespace zmr::converter
