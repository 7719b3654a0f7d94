/*
 * Writes timestamped log lines, under one mutex, to a settable file or to standard error. Refusal
 * messages are rate-limited per reason within a time window. log_refusal logs the first refusal of
 * each reason in a window and counts the rest. The counts are summarised when a later window
 * starts or when flush_refusals is called.
 */
#include "log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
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

struct Refusals {
    std::mutex mutex;
    std::chrono::steady_clock::time_point window_start;
    std::chrono::milliseconds window{60000};
    bool started = false;
    // Reasons are cleared from this map whenever a new window begins.
    std::map<std::string, uint64_t> logged;      // reasons logged in this window
    std::map<std::string, uint64_t> suppressed;  // counted, not logged yet
};
Refusals g_refusals;

// The summary of the counted refusals, or "" when there are none; clears them.
std::string take_summary(Refusals &r) {
    uint64_t total = 0;
    std::string parts;
    // The map keeps reasons sorted; {"bad size": 2, "too long": 1} gives "refused 3 more requests
    // without logging each (2 bad size, 1 too long)".
    for (const auto &[reason, n] : r.suppressed) {
        total += n;
        parts += (parts.empty() ? "" : ", ") + std::to_string(n) + " " + reason;
    }
    r.suppressed.clear();
    if (total == 0) return {};
    return "refused " + std::to_string(total) + " more request" + (total == 1 ? "" : "s") + " without logging each (" +
           parts + ")";
}

}  // namespace

void log_refusal(const std::string &reason) {
    std::string summary;
    bool first = false;
    {
        std::lock_guard<std::mutex> guard(g_refusals.mutex);
        const auto now = std::chrono::steady_clock::now();
        // The first call, or the first after the window has run out, opens a new window and emits
        // the summary of the one before.
        if (!g_refusals.started || now - g_refusals.window_start >= g_refusals.window) {
            summary = take_summary(g_refusals);
            g_refusals.logged.clear();
            g_refusals.window_start = now;
            g_refusals.started = true;
        }
        // The first occurrence of a reason in a window is logged; later ones are only counted.
        first = g_refusals.logged[reason]++ == 0;
        if (!first) ++g_refusals.suppressed[reason];
    }
    // Lines are written after the refusal mutex is released, so log_line takes only its own lock.
    if (!summary.empty()) log_line(summary);
    if (first) log_line("refused " + reason);
}

void flush_refusals() {
    std::string summary;
    {
        std::lock_guard<std::mutex> guard(g_refusals.mutex);
        summary = take_summary(g_refusals);
    }
    if (!summary.empty()) log_line(summary);
}

void set_refusal_window_ms(uint32_t ms) {
    std::lock_guard<std::mutex> guard(g_refusals.mutex);
    g_refusals.window = std::chrono::milliseconds(ms);
    // Clearing started makes the next refusal open a fresh window with the new length.
    g_refusals.started = false;
}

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
    // When the UTC conversion fails, the line carries an empty timestamp.
    if (have_time) std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    // Printable bytes only: the message may quote what a client sent.
    std::string clean;
    // Newlines and non-ASCII bytes also become '?', so one message always stays on one line.
    for (const char c : message) clean += (c >= 0x20 && c < 0x7F) ? c : '?';
    std::lock_guard<std::mutex> guard(g_mutex);
    std::FILE *out = g_file != nullptr ? g_file : stderr;
    std::fprintf(out, "%s zmr-enumsrv[%d]: %s\n", stamp, int(getpid()), clean.c_str());
    // Flushing after every line keeps the file current.
    std::fflush(out);
}

}  // namespace zmr::sim::enumsrv
