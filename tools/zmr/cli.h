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

// The subcommand and option tree as JSON (zmr --command-tree, not listed in --help).
void print_command_tree(const CLI::App &app, std::ostream &out);

// "zmrlib 8.35 (2083)": the library's version, for version and --version.
std::string version_text();
// The library's text for a status.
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
