#include "log.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace zmr::sim::enumsrv {
namespace {

std::mutex g_mutex;
std::FILE *g_file = nullptr;

}  // namespace

void log_to(std::FILE *file) {
    std::lock_guard<std::mutex> guard(g_mutex);
    g_file = file;
}

void log_line(const std::string &message) {
    char stamp[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    const bool have_time = gmtime_s(&tm, &now) == 0;
#else
    const bool have_time = ::gmtime_r(&now, &tm) != nullptr;
#endif
    if (have_time) std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    // Printable bytes only: the message may quote what a client sent.
    std::string clean;
    for (const char c : message) clean += (c >= 0x20 && c < 0x7F) ? c : '?';
    std::lock_guard<std::mutex> guard(g_mutex);
    std::FILE *out = g_file != nullptr ? g_file : stderr;
    std::fprintf(out, "%s zmr-enumsrv[%d]: %s\n", stamp, int(getpid()), clean.c_str());
    std::fflush(out);
}

}  // namespace zmr::sim::enumsrv
