// zmr xml ...: offline conversion of configuration documents.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "cli.h"
#include "common/area_summary.h"
#include "zelxml.h"

namespace zmr::cli {
namespace {

constexpr size_t kAreaSize = 4096;
// Far above any document the converter writes (its sections are small and
// their texts are short even when every character is escaped).
constexpr uint32_t kDocumentCapacity = 64 * 1024;

// Reads a whole file, or stdin for "-". False with a reason when it cannot.
bool read_input(const std::string &path, std::string &data, std::string &reason) {
    if (path == "-") {
        data.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        if (std::cin.bad()) {
            reason = "read error";
            return false;
        }
        return true;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reason = std::strerror(errno);
        return false;
    }
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        reason = "read error";
        return false;
    }
    return true;
}

std::string input_name(const std::string &path) { return path == "-" ? "<stdin>" : path; }

// The converter's last error text, ending with a line feed.
std::string converter_error() {
    char text[2048] = {};
    int32_t status = 0;
    if (zelXmlGetLastError(text, sizeof text, &status) != 0) text[0] = '\0';
    std::string s = text;
    if (!s.empty() && s.back() != '\n') s += '\n';
    return s;
}

bool write_output(const std::string &path, const uint8_t *bytes, size_t n, std::string &reason) {
    if (path == "-") {
        std::cout.write(reinterpret_cast<const char *>(bytes), std::streamsize(n));
        std::cout.flush();
        if (!std::cout) {
            reason = "write error";
            return false;
        }
        return true;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char *>(bytes), std::streamsize(n));
    if (out) out.close();
    if (!out) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

void print_hex(const uint8_t *bytes, size_t n) {
    for (size_t line = 0; line < n; line += 16) {
        std::printf("%04zx:", line);
        for (size_t i = line; i < n && i < line + 16; ++i) std::printf(" %02X", bytes[i]);
        std::printf("\n");
    }
}

int verify(const std::vector<std::string> &files) {
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    int exit_code = kExitOk;
    for (const std::string &file : files) {
        std::string data, reason;
        if (!read_input(file, data, reason)) {
            std::cerr << "zmr: xml verify: cannot read '" << input_name(file) << "': " << reason << '\n';
            exit_code = kExitFailed;
            continue;
        }
        // The export reads a NUL-terminated text; a NUL inside would hide the
        // rest. An empty text would only get the converter's argument message.
        const char *refusal = data.empty()                              ? "the document is empty"
                              : data.find('\0') != std::string::npos ? "the document contains a NUL byte"
                                                                       : nullptr;
        if (refusal != nullptr) {
            std::cerr << input_name(file) << ": invalid\nError: " << refusal << ".\n";
            exit_code = kExitFailed;
            continue;
        }
        // One byte more than the longest converter text, so it is never cut.
        char error[2049] = {};
        const zmrStatus st = zmrConfigVerifyXml(data.c_str(), error, sizeof error);
        if (st == zmrOK) {
            std::cout << input_name(file) << ": OK" << std::endl;
        } else if (st == zmrERR_XML_VALIDATION || st == zmrERR_BUFFER_TOO_SMALL) {
            std::string text = error;
            if (!text.empty() && text.back() != '\n') text += '\n';
            std::cerr << input_name(file) << ": invalid\n" << text;
            exit_code = kExitFailed;
        } else {
            exit_code = report_failure("xml verify '" + input_name(file) + "'", st);
        }
    }
    return exit_code;
}

int to_area(const std::string &file, const std::string &output, bool hex) {
    std::string data, reason;
    if (!read_input(file, data, reason)) {
        std::cerr << "zmr: xml to-area: cannot read '" << input_name(file) << "': " << reason << '\n';
        return kExitFailed;
    }
    if (data.empty() || data.size() > 0x7FFFFFFFu) {
        std::cerr << "zmr: xml to-area: '" << input_name(file) << "' is " << (data.empty() ? "empty" : "too large")
                  << '\n';
        return kExitFailed;
    }
    ZelXmlText text{};
    text.text = data.data();
    text.length = uint32_t(data.size());
    uint8_t area[kAreaSize] = {};
    uint32_t used = 0;
    int32_t reserved = 0;
    const int32_t st = zelXmlToBuffer(&text, area, &used, &reserved);
    if (st != zelXmlOK) {
        std::cerr << "zmr: xml to-area: '" << input_name(file) << "' does not convert (" << st << "):\n"
                  << converter_error();
        return kExitFailed;
    }
    if (hex) {
        print_hex(area, used);
        return kExitOk;
    }
    if (!write_output(output, area, sizeof area, reason)) {
        std::cerr << "zmr: xml to-area: cannot write '" << output << "': " << reason << '\n';
        return kExitFailed;
    }
    return kExitOk;
}

int from_area(const std::string &file, const std::string &family, bool summary) {
    std::string data, reason;
    if (!read_input(file, data, reason)) {
        std::cerr << "zmr: xml from-area: cannot read '" << input_name(file) << "': " << reason << '\n';
        return kExitFailed;
    }
    if (data.size() != kAreaSize) {
        std::cerr << "zmr: xml from-area: '" << input_name(file) << "' holds " << data.size()
                  << " bytes; a configuration area has " << kAreaSize << '\n';
        return kExitFailed;
    }
    uint8_t area[kAreaSize];
    std::memcpy(area, data.data(), kAreaSize);
    if (summary) common::compact_summary(area);

    std::vector<char> document(kDocumentCapacity);
    ZelXmlText text{};
    text.text = document.data();
    text.length = kDocumentCapacity;
    std::snprintf(text.deviceProductFamily, sizeof text.deviceProductFamily, "%s", family.c_str());
    const int32_t st = zelBufferToXML(area, kAreaSize, &text, summary ? 1 : 0);
    if (st != zelXmlOK) {
        std::cerr << "zmr: xml from-area: '" << input_name(file) << "' does not convert (" << st << "):\n"
                  << converter_error();
        return kExitFailed;
    }
    std::cout << document.data();
    return kExitOk;
}

}  // namespace

void add_xml_commands(CLI::App &app, Context &ctx) {
    auto *xml = app.add_subcommand("xml", "Verify and convert configuration documents offline");
    xml->require_subcommand(1);

    auto *verify_cmd = xml->add_subcommand("verify", "Check configuration documents; prints why one is invalid");
    static std::vector<std::string> verify_files;
    verify_cmd->add_option("FILE", verify_files, "XML documents ('-' reads stdin)")->required();
    verify_cmd->callback([&ctx] { ctx.exit_code = verify(verify_files); });

    auto *to_cmd = xml->add_subcommand("to-area", "Convert a document into its 4096-byte configuration area");
    static std::string to_file, to_output;
    static bool to_hex = false;
    to_cmd->add_option("FILE", to_file, "XML document ('-' reads stdin)")->required();
    auto *out_opt = to_cmd->add_option("-o,--output", to_output, "area file to write ('-' writes stdout)");
    auto *hex_opt = to_cmd->add_flag("--hex", to_hex, "print the used bytes as hex instead (the rest are zero)");
    out_opt->excludes(hex_opt);
    to_cmd->callback([&ctx, out_opt, hex_opt] {
        if (out_opt->count() == 0 && hex_opt->count() == 0) {
            std::cerr << "zmr: xml to-area: give -o AREA or --hex\n";
            ctx.exit_code = kExitUsage;
            return;
        }
        ctx.exit_code = to_area(to_file, to_output, to_hex);
    });

    auto *from_cmd = xml->add_subcommand("from-area", "Print the document of a 4096-byte configuration area");
    static std::string from_file, from_family;
    static bool from_summary = false;
    from_cmd->add_option("AREA", from_file, "area file ('-' reads stdin)")->required();
    from_cmd->add_option("--family", from_family, "the device's product family")
        ->required()
        ->check(CLI::IsMember({"stormwing", "wirelink"}));
    from_cmd->add_flag("--summary", from_summary, "only the profile summary, without secrets");
    from_cmd->callback([&ctx] { ctx.exit_code = from_area(from_file, from_family, from_summary); });
}

}  // namespace zmr::cli
