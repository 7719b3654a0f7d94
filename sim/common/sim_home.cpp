#include "sim_home.h"

#include <cerrno>
#include <cstdlib>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zmr::sim {
namespace {

bool make_dirs(const std::string &path) {
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        const std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string sim_home() {
    std::string path;
    if (const char *env = std::getenv("ZMR_SIM_HOME"); env != nullptr && *env != '\0') {
        path = env;
    } else if (const char *xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg == '/') {
        path = std::string(xdg) + "/zmr-sim";
    } else {
        const char *home = std::getenv("HOME");
        if (home == nullptr || *home == '\0') {
            const passwd *pw = getpwuid(getuid());
            home = pw != nullptr ? pw->pw_dir : nullptr;
        }
        if (home == nullptr) return {};
        path = std::string(home) + "/.local/state/zmr-sim";
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return make_dirs(path) ? path : std::string();
}

}  // namespace zmr::sim
