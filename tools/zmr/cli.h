// The zmr command: each family of subcommands registers itself on the app.
#pragma once
#include <string>

#include <CLI/CLI.hpp>

#include "zmrlib.h"

namespace zmr::cli {

// Exit codes, listed in the --help text.
enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

struct Context {
    int exit_code = kExitOk;
};

void add_frame_commands(CLI::App &app, Context &ctx);
void add_xml_commands(CLI::App &app, Context &ctx);
void add_discovery_commands(CLI::App &app, Context &ctx);
void add_service_commands(CLI::App &app, Context &ctx);

// The library's text for a status.
std::string status_text(zmrStatus status);
// Prints "zmr: <what>: <status text> (<status>)" on stderr; returns kExitFailed.
int report_failure(const std::string &what, zmrStatus status);
// Parses a 13-digit EAN into its packed-BCD words; false when it is not one.
bool parse_ean(const std::string &text, uint32_t &ean_hi, uint32_t &ean_lo);
// The 13 digits of a packed-BCD EAN.
std::string format_ean(uint32_t ean_hi, uint32_t ean_lo);
// EAN:SERIAL, the form in which users name a device.
std::string device_name(uint32_t ean_hi, uint32_t ean_lo, uint32_t serial);
// Parses EAN:SERIAL (13 digits, a colon, a serial number of 32 bits).
bool parse_device_name(const std::string &text, uint32_t &ean_hi, uint32_t &ean_lo, uint32_t &serial);
// Initialises the library for a subcommand, and unloads it at scope end.
class LibrarySession {
public:
    LibrarySession();
    ~LibrarySession();
    LibrarySession(const LibrarySession &) = delete;
    LibrarySession &operator=(const LibrarySession &) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

}  // namespace zmr::cli
