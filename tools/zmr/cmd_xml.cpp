// zmr xml ...: offline conversion of configuration documents.
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli.h"
#include "common/area_summary.h"
#include "common/converter_statuses.h"
#include "common/hex.h"
#include "io.h"
#include "output.h"
#include "zelxml.h"

namespace zmr::cli {
namespace {

// Every area this file reads, writes or converts is exactly this many bytes; from-area refuses
// anything else.
constexpr size_t kAreaSize = common::kConfigAreaSize;
// Far above any document the converter writes (its sections are small and
// their texts short even when every character is escaped); documents above it
// are refused before parsing.
constexpr size_t kMaxDocument = 1024 * 1024;
// Far above any document an area converts into.
constexpr uint32_t kDocumentCapacity = 64 * 1024;

// "converter status zelXmlERR_DOCUMENT (-10)": never to be taken for one of
// the library's statuses, which are printed as "(-4)".
std::string converter_status(int32_t st) {
    const char *name = common::converter_status_name(st);
    // A status without a name still prints as "converter status unknown (n)", keeping its number.
    return std::string("converter status ") + (name != nullptr ? name : "unknown") + " (" + std::to_string(st) + ")";
}

// libxml2's messages about its own limits name parser options the user
// cannot set; say what is wrong with the document instead.
std::string in_users_words(const std::string &text) {
    std::string out;
    size_t begin = 0;
    // Walks the text one line at a time, each line keeping its own line feed, and copies lines
    // through unless they mention huge limits.
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(begin, end - begin);
        if (line.find("XML_PARSE_HUGE") != std::string::npos || line.find("huge") != std::string::npos ||
            line.find("Huge") != std::string::npos) {
            // The replacement keeps the line's leading blanks, so indented messages stay aligned.
            const size_t indent = line.find_first_not_of(' ');
            const std::string lead = line.substr(0, indent == std::string::npos ? 0 : indent);
            const size_t depth = line.find("depth in document: ");
            if (depth != std::string::npos) {
                // 19 is the length of "depth in document: ", and the number runs up to the next
                // blank. So "  ...depth in document: 256 use ..." becomes "  document nested too
                // deeply (more than 256 levels)".
                const std::string levels = line.substr(depth + 19, line.find(' ', depth + 19) - depth - 19);
                // The rewritten line always ends in a line feed, even when the original was the
                // last line and had none.
                line = lead + "document nested too deeply (more than " + levels + " levels)\n";
            } else {
                line = lead + "document part too large (a name, text or value beyond the parser's limits)\n";
            }
        }
        out += line;
        begin = end;
    }
    return out;
}

// The converter's last error text, in the user's words, ending with a line feed.
std::string converter_error() {
    char text[2049] = {};
    int32_t status = 0;
    // If the library call itself fails, the text is treated as empty rather than read.
    if (zelXmlGetLastError(text, sizeof text, &status) != 0) text[0] = '\0';
    std::string s = in_users_words(text);
    if (!s.empty() && s.back() != '\n') s += '\n';
    return s;
}

// A document to convert: bounded, not empty, no NUL inside (the converter
// reads it as a NUL-terminated text). false after the reason was printed.
bool read_document(const std::string &cmd, const std::string &file, std::string &data) {
    std::string reason;
    // Only the size bound and readability are checked here; emptiness and NUL bytes are left to
    // unusable, which each caller applies next.
    if (!io::read_input(file, kMaxDocument, data, reason)) {
        fail(cmd, "cannot read '" + io::input_name(file) + "': " + reason);
        return false;
    }
    return true;
}

// Why a document that was read cannot be handed to the converter; nullptr
// when it can.
const char *unusable(const std::string &data) {
    if (data.empty()) return "the document is empty";
    // The converter is handed c_str(), a NUL-terminated text, so an embedded NUL would hide
    // everything after it.
    if (data.find('\0') != std::string::npos) return "the document contains a NUL byte";
    return nullptr;
}

// Sixteen bytes per line after a four-digit hex offset. 20 bytes give "0000:" with 16 cells and
// "0010:" with 4, and 0 bytes give an empty string.
std::string hex_dump(const uint8_t *bytes, size_t n) {
    std::string out;
    char cell[24];
    for (size_t line = 0; line < n; line += 16) {
        std::snprintf(cell, sizeof cell, "%04zx:", line);
        out += cell;
        for (size_t i = line; i < n && i < line + 16; ++i) {
            std::snprintf(cell, sizeof cell, " %02X", bytes[i]);
            out += cell;
        }
        out += '\n';
    }
    return out;
}

std::string hex_string(const uint8_t *bytes, size_t n) {
    // Two hex digits per byte, filled in place by write_hex; no terminator is added.
    std::string out(2 * n, '\0');
    common::write_hex(out.data(), bytes, n);
    return out;
}

// ---- zmr xml verify ------------------------------------------------------------

int verify(const std::vector<std::string> &files, bool json) {
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    int exit_code = kExitOk;
    ordered_json results = ordered_json::array();
    for (const std::string &file : files) {
        const std::string name = io::input_name(file);
        std::string data;
        if (!read_document("xml verify", file, data)) {
            // The reason was already printed; the file counts as failed and gets no JSON entry.
            exit_code = kExitFailed;
            continue;
        }
        std::string problem;
        // Refused documents get the same "invalid" treatment as ones the converter rejects,
        // without being passed to it.
        if (const char *refusal = unusable(data)) {
            problem = std::string("Error: ") + refusal + ".\n";
        } else {
            // One byte more than the longest converter text, so it is never cut.
            char error[2049] = {};
            const zmrStatus st = zmrConfigVerifyXml(data.c_str(), error, sizeof error);
            // Only these two statuses mean the document itself is at fault. Even an empty
            // converter text becomes "\n" here, so the file still counts as invalid.
            if (st == zmrERR_XML_VALIDATION || st == zmrERR_BUFFER_TOO_SMALL) {
                problem = in_users_words(error);
                if (problem.empty() || problem.back() != '\n') problem += '\n';
            } else if (st != zmrOK) {
                // Any other status is a library failure: it is reported at once, and the file gets
                // neither a result line nor a JSON entry.
                exit_code = report_failure("xml verify '" + name + "'", st);
                continue;
            }
        }
        if (!problem.empty()) exit_code = kExitFailed;
        if (json) {
            ordered_json j;
            j["file"] = name;
            j["valid"] = problem.empty();
            // A non-empty problem always ends in a line feed here, so dropping the last character
            // removes exactly that one.
            j["error"] = problem.empty() ? ordered_json() : ordered_json(problem.substr(0, problem.size() - 1));
            results.push_back(std::move(j));
        } else if (problem.empty()) {
            io::write_stdout(name + ": OK\n");
        } else {
            // stdout first, so that the two streams interleave in order.
            std::fflush(stdout);
            std::cerr << name << ": invalid\n" << problem;
        }
    }
    // All results go out as one array after the last file, so one bad file does not cut the JSON
    // short.
    if (json) print_json(results);
    return exit_code;
}

// ---- zmr xml to-area -------------------------------------------------------------

int to_area(const std::string &file, const std::string &output, bool hex, bool json) {
    std::string data;
    if (!read_document("xml to-area", file, data)) return kExitFailed;
    if (const char *refusal = unusable(data)) return fail("xml to-area", "'" + io::input_name(file) + "': " + refusal);
    ZelXmlText text{};
    text.text = data.data();
    // Fits in 32 bits because read_document refused anything above kMaxDocument.
    text.length = uint32_t(data.size());
    // Zero-filled, so the bytes beyond used stay zero in every output form.
    uint8_t area[kAreaSize] = {};
    uint32_t used = 0;
    int32_t reserved = 0;
    // used receives how many leading bytes of area the converter filled; reserved is not read
    // afterwards.
    const int32_t st = zelXmlToBuffer(&text, area, &used, &reserved);
    if (st != zelXmlOK) {
        return fail("xml to-area", "'" + io::input_name(file) + "' does not convert (" + converter_status(st) +
                                       "): " + one_line(converter_error()));
    }
    // JSON and the file get the whole area, the hex dump only the first used bytes.
    if (json) {
        ordered_json j;
        j["used"] = used;
        j["area"] = hex_string(area, sizeof area);
        print_json(j);
    } else if (hex) {
        io::write_stdout(hex_dump(area, used));
    } else {
        std::string reason;
        if (!io::write_private_file(output, std::string_view(reinterpret_cast<const char *>(area), sizeof area),
                                    reason))
            return fail("xml to-area", "cannot write '" + output + "': " + reason);
    }
    return kExitOk;
}

// ---- zmr xml from-area -----------------------------------------------------------

int from_area(const std::string &file, const std::string &family, bool summary, const std::string &output, bool json) {
    std::string data, reason;
    // The size limit doubles as the expected size: a longer input fails to read, and its reason is
    // restated in area terms.
    if (!io::read_input(file, kAreaSize, data, reason)) {
        // A reason starting with "is larger" is the read's size refusal; other reasons pass
        // through unchanged.
        if (reason.rfind("is larger", 0) == 0)
            reason = "holds more than " + std::to_string(kAreaSize) + " bytes; a configuration area has " +
                     std::to_string(kAreaSize);
        return fail("xml from-area", "cannot read '" + io::input_name(file) + "': " + reason);
    }
    // A shorter input is refused too, since the converter is always given kAreaSize bytes.
    if (data.size() != kAreaSize)
        return fail("xml from-area", "'" + io::input_name(file) + "' holds " + std::to_string(data.size()) +
                                         " bytes; a configuration area has " + std::to_string(kAreaSize));
    uint8_t area[kAreaSize];
    std::memcpy(area, data.data(), kAreaSize);
    // The summary is compacted in the local copy before conversion, and the converter is told so
    // by its last argument.
    if (summary) common::compact_summary(area);

    std::vector<char> document(kDocumentCapacity);
    ZelXmlText text{};
    text.text = document.data();
    text.length = kDocumentCapacity;
    // snprintf truncates a longer family to the field and always terminates it; the option check
    // already limits family to two names.
    std::snprintf(text.deviceProductFamily, sizeof text.deviceProductFamily, "%s", family.c_str());
    const int32_t st = zelBufferToXML(area, kAreaSize, &text, summary ? 1 : 0);
    if (st != zelXmlOK) {
        return fail("xml from-area", "'" + io::input_name(file) + "' does not convert (" + converter_status(st) +
                                         "): " + one_line(converter_error()));
    }
    // strnlen caps the length at the buffer, so an unterminated document is not read past its end.
    const std::string_view doc(document.data(), strnlen(document.data(), document.size()));
    if (json) {
        ordered_json j;
        j["family"] = family;
        j["summary"] = summary;
        j["document"] = std::string(doc);
        print_json(j);
    } else if (!output.empty() && output != "-") {
        if (!io::write_private_file(output, doc, reason))
            return fail("xml from-area", "cannot write '" + output + "': " + reason);
    } else {
        io::write_stdout(doc);
    }
    return kExitOk;
}

}  // namespace

void add_xml_commands(CLI::App &app, Context &ctx) {
    auto *xml = app.add_subcommand("xml", "Verify and convert configuration documents offline");
    xml->require_subcommand(1);
    // With kMaxDocument at 1024 * 1024 this reads " Documents above 1 MB are refused."; the
    // integer division drops any fraction.
    const std::string cap = " Documents above " + std::to_string(kMaxDocument / (1024 * 1024)) + " MB are refused.";

    auto *verify_cmd =
        xml->add_subcommand("verify", "Check configuration documents; prints why one is invalid." + cap);
    // The option targets are static so the callbacks, run during parsing after this function
    // returned, still find them.
    static std::vector<std::string> verify_files;
    static bool verify_json = false;
    verify_cmd->add_option("FILE", verify_files, "XML documents ('-' reads stdin)")->required();
    add_json_flag(verify_cmd, verify_json);
    verify_cmd->callback([&ctx] { ctx.exit_code = verify(verify_files, verify_json); });

    auto *to_cmd = xml->add_subcommand(
        "to-area", "Convert a document into its 4096-byte configuration area (written owner-only)." + cap);
    static std::string to_file, to_output;
    static bool to_hex = false, to_json = false;
    to_cmd->add_option("FILE", to_file, "XML document ('-' reads stdin)")->required();
    auto *out_opt = to_cmd->add_option("-o,--output", to_output, "area file to write ('-' writes stdout)");
    auto *hex_opt = to_cmd->add_flag("--hex", to_hex, "print the used bytes as hex instead (the rest are zero)");
    auto *json_opt = add_json_flag(to_cmd, to_json);
    // These exclusions make -o, --hex and --json mutually exclusive, and the callback then
    // requires one of them, so exactly one output form is chosen.
    out_opt->excludes(hex_opt)->excludes(json_opt);
    hex_opt->excludes(json_opt);
    to_cmd->callback([&ctx, out_opt, hex_opt, json_opt] {
        if (out_opt->count() == 0 && hex_opt->count() == 0 && json_opt->count() == 0) {
            ctx.exit_code = usage_error("xml to-area", "give -o AREA, --hex or --json");
            return;
        }
        ctx.exit_code = to_area(to_file, to_output, to_hex, to_json);
    });

    auto *from_cmd = xml->add_subcommand("from-area", "Print the document of a 4096-byte configuration area");
    static std::string from_file, from_family, from_output;
    static bool from_summary = false, from_json = false;
    from_cmd->add_option("AREA", from_file, "area file ('-' reads stdin)")->required();
    from_cmd->add_option("--family", from_family, "the device's product family")
        ->required()
        ->check(CLI::IsMember({"stormwing", "wirelink"}));
    from_cmd->add_flag("--summary", from_summary, "only the profile summary, without secrets");
    auto *from_out = from_cmd->add_option("-o,--output", from_output,
                                          "document file to write, owner-only (default: stdout)");
    // --json and -o cannot be combined; with neither, the document goes to standard output.
    add_json_flag(from_cmd, from_json)->excludes(from_out);
    from_cmd->callback(
        [&ctx] { ctx.exit_code = from_area(from_file, from_family, from_summary, from_output, from_json); });
}

}  // namespace zmr::cli
