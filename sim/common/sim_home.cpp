/*
 * Resolves the simulation folder from ZMR_SIM_HOME when that is set and non-empty, otherwise from
 * a per-platform default. It then trims trailing separators and has make_dirs create every
 * component from the root down. An empty string means that no folder could be found or made.
 */
#include "sim_home.h"

#include <cstdlib>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include "sim_files.h"

namespace zmr::sim {
namespace {

#ifdef _WIN32
constexpr bool is_separator(char c) { return c == '/' || c == '\\'; }

// "C:" of "C:\...", which exists already.
bool is_drive(const std::string &part) { return part.size() == 2 && part[1] == ':'; }

// %LOCALAPPDATA%\zmr-sim
std::string default_home() {
    const char *local = std::getenv("LOCALAPPDATA");
    // An unset or empty variable gives no default, which sim_home turns into an empty result.
    if (local == nullptr || *local == '\0') return {};
    return std::string(local) + "\\zmr-sim";
}
#else
constexpr bool is_separator(char c) { return c == '/'; }

bool is_drive(const std::string &) { return false; }

// $XDG_STATE_HOME/zmr-sim, else ~/.local/state/zmr-sim
std::string default_home() {
    // Only an absolute XDG_STATE_HOME counts; a relative one falls through to HOME.
    if (const char *xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg == '/')
        return std::string(xdg) + "/zmr-sim";
    const char *home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        // With HOME unset or empty, the password database entry of the real user supplies the home
        // directory.
        const passwd *pw = getpwuid(getuid());
        home = pw != nullptr ? pw->pw_dir : nullptr;
    }
    if (home == nullptr) return {};
    return std::string(home) + "/.local/state/zmr-sim";
}
#endif

bool make_dirs(const std::string &path) {
    // Each prefix ending just before a separator, and finally the whole path, goes to
    // make_directory in order; "/a/b" gives "/a" then "/a/b". Starting at 1 skips the empty prefix
    // before a leading separator.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && !is_separator(path[pos])) continue;
        const std::string part = path.substr(0, pos);
        if (!is_drive(part) && !make_directory(part)) return false;
    }
    return is_directory(path);
}

}  // namespace

std::string sim_home() {
    std::string path;
    if (const char *env = std::getenv("ZMR_SIM_HOME"); env != nullptr && *env != '\0') path = env;
    else path = default_home();
    if (path.empty()) return {};
    while (path.size() > 1 && is_separator(path.back())) path.pop_back();
    return make_dirs(path) ? path : std::string();
}

}  // namespace zmr::sim
