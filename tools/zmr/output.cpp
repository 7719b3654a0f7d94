/*
 * Turns texts into what zmr prints and routes its messages. Device and configuration texts become
 * UTF-8 through from_device_text and from_latin1. Every shown text passes for_user, so control
 * characters and broken UTF-8 appear as \xNN, and JSON goes out through print_json. print_table
 * measures each cell in the same for_user rendering it prints, so column widths match the
 * terminal. fail and usage_error go through report_message, which writes to stderr unless a
 * MessageCapture lives on the calling thread; captures nest as a stack per thread.
 */
#include "output.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>

#include "cli.h"
#include "common/hex.h"
#include "common/utf8.h"
#include "io.h"
#include "os.h"

namespace zmr::cli {
namespace {

// Columns a cell takes: one per character (as for_user shows it).
size_t shown_width(std::string_view utf8) {
    // Measures the for_user rendering rather than the raw text, so an escaped byte counts as the
    // four columns of "\xNN". In a Latin-1 locale each byte is one column; otherwise UTF-8
    // continuation bytes (10xxxxxx) are skipped, so "é" (C3 A9) counts as 1.
    const std::string shown = for_user(utf8);
    size_t n = 0;
    for (const char c : shown)
        if (os::user_encoding_is_latin1() || (uint8_t(c) & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

CLI::Option *add_json_flag(CLI::App *cmd, bool &json) {
    return cmd->add_flag("-j,--json", json, "print the result as JSON");
}

void print_json(const ordered_json &j) {
    // ensure_ascii is false, so non-ASCII text stays UTF-8. The replace handler puts U+FFFD where
    // a string holds invalid UTF-8 instead of throwing.
    io::write_stdout(j.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n");
}

std::string from_device_text(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t n = common::utf8_sequence(text, i);
        // One bad sequence anywhere sends the whole text to Latin-1, never a mix: "caf\xE9" fails
        // at the lone E9 and becomes "café" with é as C3 A9.
        if (n == 0) return from_latin1(text);
        i += n;
    }
    return std::string(text);
}

std::string from_latin1(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = uint8_t(c);
        if (b < 0x80) {
            out += c;
        } else {
            // Bytes 0x80-0xFF map to U+0080-U+00FF, always as two UTF-8 bytes: 0xE9 gives 0xC0|3 =
            // C3, then 0x80|0x29 = A9.
            out += char(0xC0 | (b >> 6));
            out += char(0x80 | (b & 0x3F));
        }
    }
    return out;
}

std::string for_user(std::string_view text) {
    const bool latin1 = os::user_encoding_is_latin1();
    std::string out;
    for (size_t i = 0; i < text.size();) {
        uint32_t code = 0;
        const size_t n = common::utf8_sequence(text, i, &code);
        // A zero length (no UTF-8 sequence) escapes one byte, so decoding resumes at the next. C0
        // controls, DEL and C1 controls (U+0080-U+009F) are escaped byte by byte, so U+0085 shows
        // as \xc2\x85.
        if (n == 0 || code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0)) {
            // The bytes as they are: a lone byte, or the whole control character.
            for (size_t k = 0; k < (n == 0 ? 1 : n); ++k) {
                char esc[5];
                std::snprintf(esc, sizeof esc, "\\x%02x", unsigned(uint8_t(text[i + k])));
                out += esc;
            }
            i += n == 0 ? 1 : n;
            continue;
        }
        // In a Latin-1 locale a multibyte character is written as its single code byte when it is
        // at most U+00FF, and as '?' otherwise. ASCII and UTF-8 locales copy the sequence
        // unchanged.
        if (latin1 && n > 1) out += code <= 0xFF ? char(code) : '?';
        else out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

bool is_plain_text(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        uint32_t code = 0;
        const size_t n = common::utf8_sequence(bytes, i, &code);
        if (n == 0 || code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0)) return false;
        i += n;
    }
    return true;
}

std::string hex_lower(std::string_view bytes) {
    std::string out(2 * bytes.size(), '\0');
    common::write_hex(out.data(), reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), common::kHexLower);
    return out;
}

void add_ssid(ordered_json &j, std::string_view bytes) {
    j["ssid"] = is_plain_text(bytes) ? ordered_json(std::string(bytes)) : ordered_json(nullptr);
    j["ssid_hex"] = hex_lower(bytes);
}

void print_table(const std::vector<std::vector<std::string>> &rows) {
    // A table that is empty or has only its header prints nothing when stdout is piped.
    if (rows.size() <= 1 && !io::stdout_is_terminal()) return;
    std::vector<size_t> width;
    for (const auto &row : rows)
        for (size_t c = 0; c < row.size(); ++c) {
            if (width.size() <= c) width.push_back(0);
            width[c] = std::max(width[c], shown_width(row[c]));
        }
    std::string out;
    for (const auto &row : rows) {
        for (size_t c = 0; c < row.size(); ++c) {
            out += for_user(row[c]);
            // The last cell of a row is not padded, so lines carry no trailing blanks. Rows may be
            // ragged, since widths grow per column index.
            if (c + 1 < row.size()) out.append(width[c] - shown_width(row[c]) + 2, ' ');
        }
        out += '\n';
    }
    io::write_stdout(out);
}

void print_empty_note(const std::string &text) {
    if (io::stdout_is_terminal()) io::write_stdout(text + "\n");
}

namespace {
// The innermost capture of this thread. Each MessageCapture remembers the previous one in outer_
// and restores it on destruction, so captures must end in the reverse order of their creation, as
// scoped objects do.
thread_local MessageCapture *capture = nullptr;
}

MessageCapture::MessageCapture() : outer_(capture) { capture = this; }
MessageCapture::~MessageCapture() { capture = outer_; }

void report_message(const std::string &line) {
    if (capture == nullptr) {
        std::cerr << "zmr: " << line << '\n';
        return;
    }
    if (!capture->text_.empty()) capture->text_ += '\n';
    capture->text_ += line;
}

int fail(const std::string &what, const std::string &message) {
    report_message(what + ": " + message);
    return kExitFailed;
}

int usage_error(const std::string &what, const std::string &message) {
    report_message(what + ": " + message);
    return kExitUsage;
}

std::string one_line(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            size_t end = i;
            bool broken = false;
            while (end < text.size() && (text[end] == ' ' || text[end] == '\t' || text[end] == '\r' || text[end] == '\n')) {
                broken = broken || text[end] == '\n';
                ++end;
            }
            // Leading and trailing blank runs are dropped. A run holding a line feed becomes one
            // space, and any other run is kept as it is: "a \n  b\tc\n" gives "a b\tc".
            if (!out.empty() && end < text.size()) out += broken ? std::string(" ") : std::string(text.substr(i, end - i));
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

}  // namespace zmr::cli
