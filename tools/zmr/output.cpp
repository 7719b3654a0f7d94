#include "output.h"

#include <algorithm>
#include <iostream>

#include "cli.h"
#include "io.h"

namespace zmr::cli {

CLI::Option *add_json_flag(CLI::App *cmd, bool &json) {
    return cmd->add_flag("-j,--json", json, "print the result as JSON");
}

void print_json(const ordered_json &j) {
    io::write_stdout(j.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n");
}

void print_table(const std::vector<std::vector<std::string>> &rows) {
    if (rows.size() <= 1 && !io::stdout_is_terminal()) return;
    std::vector<size_t> width;
    for (const auto &row : rows)
        for (size_t c = 0; c < row.size(); ++c) {
            if (width.size() <= c) width.push_back(0);
            width[c] = std::max(width[c], row[c].size());
        }
    std::string out;
    for (const auto &row : rows) {
        for (size_t c = 0; c < row.size(); ++c) {
            out += row[c];
            if (c + 1 < row.size()) out.append(width[c] - row[c].size() + 2, ' ');
        }
        out += '\n';
    }
    io::write_stdout(out);
}

void print_empty_note(const std::string &text) {
    if (io::stdout_is_terminal()) io::write_stdout(text + "\n");
}

namespace {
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

}  // namespace zmr::cli
