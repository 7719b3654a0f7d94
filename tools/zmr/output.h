// What zmr prints: JSON for scripts, aligned tables for people, and errors as
// one "zmr: ..." line on stderr. Everything on stdout goes through the checked
// stream (see io.h).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

namespace zmr::cli {

using nlohmann::ordered_json;

// Adds -j/--json to a data-printing subcommand.
CLI::Option *add_json_flag(CLI::App *cmd, bool &json);

// Prints one JSON document (two-space indent, line feed at the end). Texts in
// it are UTF-8: device texts pass through from_device_text first.
void print_json(const ordered_json &j);

// ISO-8859-1 text (configuration documents declare it) as UTF-8: every byte is a character.
std::string from_latin1(std::string_view text);
// A text a device reports of itself (search replies, host names, service
// texts), whose encoding nothing declares: kept when it is UTF-8, else read as
// ISO-8859-1, so that no byte is lost either way.
std::string from_device_text(std::string_view text);
// UTF-8 text as the user reads it: in the locale's encoding (ISO-8859-1 for
// such a locale, '?' for what it lacks, else UTF-8), with control characters
// and bytes that are not UTF-8 as \xNN, so that a device's text cannot steer
// the terminal. print_table applies it to every cell.
std::string for_user(std::string_view text);
// Whether bytes are UTF-8 text without control characters.
bool is_plain_text(std::string_view bytes);
// Bytes in lower-case hex.
std::string hex_lower(std::string_view bytes);
// Adds an SSID (the bytes a network announces) to an object: "ssid" as text,
// null when the bytes are not plain text, and "ssid_hex".
void add_ssid(ordered_json &j, std::string_view bytes);

// A text of several lines (the converter's error texts) as one line: each run
// of blanks that holds a line break becomes one blank, ends trimmed.
std::string one_line(std::string_view text);

// Prints rows as columns two blanks apart, each as wide as its widest cell;
// the first row is the header. Nothing at all when only the header is there
// and stdout is not a terminal.
void print_table(const std::vector<std::vector<std::string>> &rows);

// A line that only says a result is empty ("no devices found"): shown on a
// terminal only, so that a script reading stdout gets nothing.
void print_empty_note(const std::string &text);

// "zmr: <what>: <message>" on stderr. fail returns the exit code 1, and
// usage_error 2 (the command line itself was wrong).
int fail(const std::string &what, const std::string &message);
int usage_error(const std::string &what, const std::string &message);

// While one lives on a thread, fail, usage_error and report_failure keep
// their messages (without the "zmr: " start) instead of printing them, so
// that the page can show them.
class MessageCapture {
public:
    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;
    // The messages so far, one a line.
    const std::string &text() const { return text_; }

private:
    friend void report_message(const std::string &line);
    std::string text_;
    MessageCapture *outer_;
};

// One "zmr: ..." message line: on stderr, or to the thread's capture.
void report_message(const std::string &line);

}  // namespace zmr::cli
