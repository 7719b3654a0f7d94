// The converter's error raisers and its process-wide last error.
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <libxml/xmlmemory.h>

#include "frame/subsystems.h"
#include "converterInt.h"

namespace zmr::converter {
namespace {

// The lock guards only the text; the status is a separate atomic, so last_status can be read
// without taking the lock.
std::mutex g_error_lock;
char g_error_text[kErrorTextSize];
std::atomic<int32_t> g_last_status{0};

const char *node_name(xmlNodePtr node) {
    return node != nullptr && node->name != nullptr ? reinterpret_cast<const char *>(node->name) : "";
}

// Formats the element's line prefix ("" when the parser has no line for it).
void line_prefix(char (&prefix)[512], xmlNodePtr element) {
    // A null element, or a line number that is not positive, leaves the prefix empty, so the
    // message starts with its indented detail.
    const long line = element != nullptr ? xmlGetLineNo(element) : 0;
    if (line > 0)
        std::snprintf(prefix, sizeof prefix, "Error in XML element '%s' on line %ld:\n", node_name(element), line);
    else
        prefix[0] = '\0';
}

// The status is thrown as a ZelXmlStatus value; only the entry points catch it, and by then the
// message has already been stored.
[[noreturn]] void raise_status(int32_t status) { throw static_cast<ZelXmlStatus>(status); }

}  // namespace

PointerText::PointerText(const void *p) {
    // Zero-padded to 16 upper-case hexadecimal digits whatever the pointer width.
    std::snprintf(text, sizeof text, "%016" PRIXPTR, reinterpret_cast<uintptr_t>(p));
}

int32_t last_status() { return g_last_status.load(std::memory_order_acquire); }

// The release store pairs with the acquire load in last_status, and set_error stores the status
// only after the text is in place.
void set_last_status(int32_t status) { g_last_status.store(status, std::memory_order_release); }

void set_error(int32_t status, const char *text) {
    {
        std::lock_guard<std::mutex> guard(g_error_lock);
        // A longer text is cut to kErrorTextSize - 1 bytes and is always terminated.
        const size_t n = std::min(std::strlen(text), kErrorTextSize - 1);
        std::memcpy(g_error_text, text, n);
        g_error_text[n] = '\0';
    }
    set_last_status(status);
}

namespace {
void set_errorv(int32_t status, const char *format, va_list args) {
    char text[kErrorTextSize];
    // vsnprintf truncates to the local buffer, so set_error never receives more than
    // kErrorTextSize - 1 characters.
    std::vsnprintf(text, sizeof text, format, args);
    set_error(status, text);
}
}  // namespace

void set_errorf(int32_t status, const char *format, ...) {
    va_list args;
    va_start(args, format);
    set_errorv(status, format, args);
    va_end(args);
}

void throw_null_argument(const char *routine) {
    // A null routine name is printed as an empty name rather than passed to the formatter.
    set_errorf(zelXmlERR_INTERNAL, "Function '%s()' called with NULL.\n", routine != nullptr ? routine : "");
    raise_status(zelXmlERR_INTERNAL);
}

void throw_attribute_not_found(xmlNodePtr element, const char *attribute) {
    require(element, "throw_attribute_not_found");
    require(attribute, "throw_attribute_not_found");
    char prefix[512];
    line_prefix(prefix, element);
    set_errorf(zelXmlERR_ATTRIBUTE_MISSING, "%s  Expected to find attribute '%s' in element '%s'.\n", prefix,
               attribute, node_name(element));
    raise_status(zelXmlERR_ATTRIBUTE_MISSING);
}

void throw_attribute_not_found_txt(const char *element, const char *attribute) {
    require(element, "throw_attribute_not_found_txt");
    require(attribute, "throw_attribute_not_found_txt");
    set_errorf(zelXmlERR_ATTRIBUTE_MISSING,
               "Error in XML element '%s':\n  Could not find attribute '%s' in binary configuration.\n", element,
               attribute);
    raise_status(zelXmlERR_ATTRIBUTE_MISSING);
}

// Takes ownership of value and frees it on every path: before the NULL-argument error, or after it
// has been formatted into the stored message.
void throw_attribute_value(xmlNodePtr element, const char *attribute, xmlChar *value) {
    if (element == nullptr || attribute == nullptr || value == nullptr) {
        if (value != nullptr) xmlFree(value);
        throw_null_argument("throw_attribute_value");
    }
    char prefix[512];
    line_prefix(prefix, element);
    set_errorf(zelXmlERR_ATTRIBUTE_VALUE, "%s  Illegal attribute value '%s' for attribute '%s'.\n", prefix,
               reinterpret_cast<const char *>(value), attribute);
    xmlFree(value);
    raise_status(zelXmlERR_ATTRIBUTE_VALUE);
}

void throw_attribute_value_txt(const char *element, const char *attribute, int32_t code) {
    require(element, "throw_attribute_value_txt");
    require(attribute, "throw_attribute_value_txt");
    // The stored code is printed in decimal; code 7 gives "Illegal attribute value '7'".
    set_errorf(zelXmlERR_ATTRIBUTE_VALUE, "Error in XML element '%s':\n  Illegal attribute value '%d' for attribute '%s'.\n",
               element, code, attribute);
    raise_status(zelXmlERR_ATTRIBUTE_VALUE);
}

void throw_element_not_found(xmlNodePtr parent, const char *name) {
    require(parent, "throw_element_not_found");
    require(name, "throw_element_not_found");
    char prefix[512];
    line_prefix(prefix, parent);
    set_errorf(zelXmlERR_ELEMENT_MISSING, "%s  Expected to find element '%s' below element '%s'.\n", prefix, name,
               node_name(parent));
    raise_status(zelXmlERR_ELEMENT_MISSING);
}

void throw_element_not_found_txt(const char *element) {
    require(element, "throw_element_not_found_txt");
    set_errorf(zelXmlERR_ELEMENT_MISSING,
               "Error in XML element '%s':\n  Required settings are missing from the binary configuration.\n", element);
    raise_status(zelXmlERR_ELEMENT_MISSING);
}

void throw_general_failure(const char *message) {
    require(message, "throw_general_failure");
    set_errorf(zelXmlERR_GENERAL, "Error: %s\n", message);
    raise_status(zelXmlERR_GENERAL);
}

void throw_general_failure_at_line(xmlNodePtr element, const char *message) {
    require(element, "throw_general_failure_at_line");
    require(message, "throw_general_failure_at_line");
    // Unlike line_prefix, the line from xmlGetLineNo is printed even when it is not positive.
    set_errorf(zelXmlERR_GENERAL, "Error in XML element '%s' on line %ld:\n%s\n", node_name(element),
               xmlGetLineNo(element), message);
    raise_status(zelXmlERR_GENERAL);
}

// value stays owned by the caller here, unlike in throw_attribute_value.
void throw_string_conversion_failure(xmlNodePtr element, const char *attribute, const xmlChar *value) {
    require(element, "throw_string_conversion_failure");
    require(attribute, "throw_string_conversion_failure");
    require(value, "throw_string_conversion_failure");
    char prefix[512];
    line_prefix(prefix, element);
    set_errorf(zelXmlERR_ATTRIBUTE_VALUE,
               "%s  Could not convert the string '%s' to single-byte characters for attribute '%s'.\n", prefix,
               reinterpret_cast<const char *>(value), attribute);
    raise_status(zelXmlERR_ATTRIBUTE_VALUE);
}

// Records any status with a printf-style message and raises that same status.
void throw_failure(ZelXmlStatus status, const char *format, ...) {
    va_list args;
    va_start(args, format);
    set_errorv(status, format, args);
    va_end(args);
    raise_status(status);
}

void throw_buffer_too_small(uint32_t size, int32_t needed) {
    set_errorf(zelXmlERR_BUFFER_TOO_SMALL,
               "Error: The XML buffer is to small to hold the coverted settings.\n"
               "       XML buffer size is %u bytes and at least %d bytes is needed.\n",
               size, needed);
    raise_status(zelXmlERR_BUFFER_TOO_SMALL);
}

}  // namespace zmr::converter

using namespace zmr::converter;

extern "C" ZMR_API int32_t zelXmlGetLastError(char *buffer, uint32_t size, int32_t *status) {
    // Returns -1 when buffer or status is null; otherwise the status is written before the text is
    // checked.
    if (buffer == nullptr || status == nullptr) return -1;
    *status = last_status();
    std::lock_guard<std::mutex> guard(g_error_lock);
    const size_t len = std::strlen(g_error_text);
    // The text needs size to exceed its length: 40 characters need at least 41 bytes. When it does
    // not fit, -1 is returned with the buffer untouched, but *status has already been set.
    if (len >= size) return -1;
    std::memcpy(buffer, g_error_text, len + 1);
    return 0;
}

extern "C" ZMR_API int32_t zelXmlReset(void) {
    std::lock_guard<std::mutex> guard(g_error_lock);
    // Clears both the text and the status under the lock, so a reader never sees the cleared
    // status next to the old text.
    std::memset(g_error_text, 0, sizeof g_error_text);
    set_last_status(0);
    return 0;
}

namespace {
// zelXmlReset is handed to a zmr::frame::Subsystem as its first callback; the second is left null.
zmr::frame::Subsystem g_hooks{[] { zelXmlReset(); }, nullptr};
}  // namespace

extern "C" ZMR_API int32_t zelXmlToFile(void) {
    set_error(zelXmlERR_GENERAL, "Error: zelXmlToFile is not implemented.\n");
    return -1;
}
