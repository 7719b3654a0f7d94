/*
 * Turns a non-positive status into its text. The text is cut to fit the caller's buffer, which
 * always ends with a terminator.
 */
#include <cstring>

#include "zmrlib.h"

namespace {

// Indexed by the negated status; the texts are what callers have always seen.
constexpr const char *kStatusTexts[16] = {
    "OK!",
    "zmrlib has not been initialized. ",
    "Generic error.",
    "Checksum problem.",
    "Error in supplied parameters.",
    "Supplied password was wrong.",
    "List was not set or no more results.",
    "Remote device is unreachable.",
    "No answer arrived within given timeout.",
    "Function is not yet implemented.",
    "Permission denied.",
    "Out of space, e.g. too many open handles, to small buffer.",
    "The helper service is not running.",
    "There are duplicates in the device list.",
    "XML-file validation failed.",
    "The buffer provided was not large enough to contain the requested data.",
};
constexpr const char *kUnknownStatusText = "Unkown error code.";

// Needs buffer_len of at least 1, which the caller checks. For example, "Generic error." (14
// chars) with buffer_len 8 gives n = 7, so the result is "Generic" and a NUL.
void copy_cut(const char *text, char *buffer, uint32_t buffer_len) {
    const size_t len = std::strlen(text);
    const size_t n = len < buffer_len - 1 ? len : buffer_len - 1;
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
}

}  // namespace

extern "C" ZMR_API zmrStatus zmrGetErrorText(zmrStatus code, char *buffer, uint32_t buffer_len) {
    // Statuses are zero or negative; 0 gives "OK!".
    if (code > 0 || buffer == nullptr || buffer_len == 0) return zmrERR_PARAMETER;
    // Compare before negating: -INT32_MIN does not exist.
    if (code < -15) {
        copy_cut(kUnknownStatusText, buffer, buffer_len);
        return zmrERR_PARAMETER;
    }
    // code lies in -15..0 here, so -code indexes one of the 16 texts.
    copy_cut(kStatusTexts[-code], buffer, buffer_len);
    return zmrOK;
}
