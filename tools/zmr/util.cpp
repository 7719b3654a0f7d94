/*
 * Shared helpers of the zmr tool: library status texts and failure reports, conversion between
 * 13-digit EAN text and two words of 4-bit digits, device names made of EAN and serial, and a
 * session that starts the library and unloads it at scope end.
 */
#include <cstdio>
#include <iostream>

#include "cli.h"

namespace zmr::cli {

std::string status_text(zmrStatus status) {
    char text[128];
    zmrGetErrorText(status, text, sizeof text);
    return text;
}

// Trailing spaces of the library's text are trimmed before it goes to stderr with the numeric
// status; the result is always kExitFailed.
int report_failure(const std::string &what, zmrStatus status) {
    std::string text = status_text(status);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    std::cerr << "zmr: " << what << ": " << text << " (" << status << ")\n";
    return kExitFailed;
}

bool parse_ean(const std::string &text, uint32_t &ean_hi, uint32_t &ean_lo) {
    if (text.size() != 13) return false;
    uint32_t hi = 0, lo = 0;
    for (size_t i = 0; i < 13; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        // Each digit takes 4 bits: the first five fill hi's low 20 bits, the other eight fill lo,
        // e.g. "4006381333931" gives hi 0x40063, lo 0x81333931.
        if (i < 5) hi = (hi << 4) | uint32_t(c - '0');
        else lo = (lo << 4) | uint32_t(c - '0');
    }
    ean_hi = hi;
    ean_lo = lo;
    return true;
}

std::string format_ean(uint32_t ean_hi, uint32_t ean_lo) {
    char text[16];
    // Printing the 4-bit digits in hex gives back the decimal digits; the mask keeps hi to five.
    std::snprintf(text, sizeof text, "%05x%08x", ean_hi & 0xFFFFFu, ean_lo);
    return text;
}

std::string device_name(uint32_t ean_hi, uint32_t ean_lo, uint32_t serial) {
    return format_ean(ean_hi, ean_lo) + ":" + std::to_string(serial);
}

bool parse_device_name(const std::string &text, uint32_t &ean_hi, uint32_t &ean_lo, uint32_t &serial) {
    const size_t colon = text.find(':');
    uint32_t hi = 0, lo = 0;
    if (colon == std::string::npos || !parse_ean(text.substr(0, colon), hi, lo)) return false;
    const std::string digits = text.substr(colon + 1);
    // Ten digits at most keeps stoull from overflowing; values above 32 bits are rejected next.
    if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long long value = std::stoull(digits);
    if (value > 0xFFFFFFFFull) return false;
    ean_hi = hi;
    ean_lo = lo;
    serial = uint32_t(value);
    return true;
}

LibrarySession::LibrarySession() {
    zmrInitializeLibrary();
    // A cheap call that needs initialisation tells whether the start worked.
    char probe[32];
    ok_ = zmrHostName(0, 0, 0, probe, sizeof probe) == zmrOK;
    if (!ok_) report_failure("cannot start the library", zmrERR_NOT_INITIALIZED);
}

// Unloads whether or not the probe succeeded.
LibrarySession::~LibrarySession() { zmrUnloadLibrary(); }

}  // namespace zmr::cli
