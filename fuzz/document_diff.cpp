/*
 * Splits the input at its first NUL into two documents, or uses the same document twice when there
 * is no NUL, and diffs them in JSON and text form with zmrConfigDiffXml. Both forms must return
 * the same status and agree on whether anything changed. The JSON must be a bracketed list, and a
 * document's difference from itself must be "[]".
 */
#include <cstring>
#include <string>
#include <vector>

#include "targets.h"
#include "zmrlib.h"

namespace zmr::fuzz {
namespace {

// The difference in one form; status as the export returns it. A result too
// large for the first buffer is asked for again with the size it names.
zmrStatus difference(const std::string &a, const std::string &b, int32_t format, std::string &out) {
    uint32_t needed = 0;
    std::vector<char> buffer(256);
    zmrStatus st = zmrConfigDiffXml(a.c_str(), b.c_str(), format, buffer.data(), uint32_t(buffer.size()), &needed);
    if (st == zmrERR_BUFFER_TOO_SMALL) {
        // Refusing is valid only when the needed size exceeds the buffer just offered.
        check(needed > buffer.size(), "a result too small for its buffer was refused");
        // The buffer is filled with 0x7f so that the NUL checked at needed - 1 must come from the
        // export.
        buffer.assign(needed, '\x7f');
        st = zmrConfigDiffXml(a.c_str(), b.c_str(), format, buffer.data(), uint32_t(buffer.size()), &needed);
    }
    if (st == zmrOK) {
        // needed counts the closing NUL, so "[]" gives needed 3 and out takes 2 characters.
        check(needed >= 1 && needed <= buffer.size() && buffer[needed - 1] == '\0', "result length and its NUL");
        out.assign(buffer.data(), needed - 1);
    }
    return st;
}

}  // namespace

int document_diff(const uint8_t *data, size_t size) {
    zmrInitializeLibrary();
    const char *text = reinterpret_cast<const char *>(data);
    const void *nul = std::memchr(data, 0, size);
    const size_t first = nul != nullptr ? size_t(static_cast<const uint8_t *>(nul) - data) : size;
    const std::string a(text, first);
    // The second document starts after the NUL; for example, "x\0y" of size 3 gives first 1, a "x"
    // and b "y".
    const std::string b = nul != nullptr ? std::string(text + first + 1, size - first - 1) : a;
    std::string json, lines, same;
    const zmrStatus st = difference(a, b, zmrDIFF_JSON, json);
    check(st == zmrOK || st == zmrERR_XML_VALIDATION, "a difference other than done or refused");
    check(difference(a, b, zmrDIFF_TEXT, lines) == st, "both forms agree on the documents");
    if (st == zmrOK) {
        check(json.size() >= 2 && json.front() == '[' && json.back() == ']', "the JSON form is a list");
        check((json == "[]") == lines.empty(), "both forms agree on the changes");
        check(difference(a, a, zmrDIFF_JSON, same) == zmrOK && same == "[]", "a document equals itself");
    }
    return 0;
}

}  // namespace zmr::fuzz
