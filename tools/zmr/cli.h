// The zmr command: each family of subcommands registers itself on the app.
#pragma once
#include <ostream>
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
void add_config_commands(CLI::App &app, Context &ctx);
void add_service_commands(CLI::App &app, Context &ctx);
void add_network_commands(CLI::App &app, Context &ctx);
void add_wlan_commands(CLI::App &app, Context &ctx);
void add_keys_commands(CLI::App &app, Context &ctx);
// After add_config_commands: adds "config diff" to it.
void add_backup_commands(CLI::App &app, Context &ctx);
void add_ui_command(CLI::App &app, Context &ctx);

// The subcommand and option tree as JSON (zmr --command-tree, not listed in --help).
void print_command_tree(const CLI::App &app, std::ostream &out);

// "zmr 8.35.0", with the library's version when it differs, for version and --version.
std::string version_text();
// The library's version, "8.35.0" (major.minor alone for another library than zmr's).
std::string library_version_text();
// A library text without the trailing blanks some of its texts carry.
std::string without_trailing_blanks(std::string text);
// The library's text for a status, without trailing blanks.
std::string status_text(zmrStatus status);
// Prints "zmr: <what>: <status text> (<status>)" on stderr; returns kExitFailed.
int report_failure(const std::string &what, zmrStatus status);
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
