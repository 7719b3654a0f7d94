#include <algorithm>
#include <cstdio>
#include <iostream>

#include "cli.h"

namespace zmr::cli {

std::string status_text(zmrStatus status) {
    char text[128];
    zmrGetErrorText(status, text, sizeof text);
    return text;
}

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
        if (i < 5) hi = (hi << 4) | uint32_t(c - '0');
        else lo = (lo << 4) | uint32_t(c - '0');
    }
    ean_hi = hi;
    ean_lo = lo;
    return true;
}

std::string format_ean(uint32_t ean_hi, uint32_t ean_lo) {
    char text[16];
    std::snprintf(text, sizeof text, "%05x%08x", ean_hi & 0xFFFFFu, ean_lo);
    return text;
}

void print_table(const std::vector<std::vector<std::string>> &rows) {
    std::vector<size_t> width;
    for (const auto &row : rows)
        for (size_t c = 0; c < row.size(); ++c) {
            if (width.size() <= c) width.push_back(0);
            width[c] = std::max(width[c], row[c].size());
        }
    for (const auto &row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            if (c + 1 < row.size()) line += std::string(width[c] - row[c].size() + 2, ' ');
        }
        std::cout << line << '\n';
    }
}

void print_json(const nlohmann::ordered_json &j) {
    // Device texts are single-byte text, not always valid UTF-8.
    std::cout << j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

LibrarySession::LibrarySession() {
    zmrInitializeLibrary();
    // A cheap call that needs initialisation tells whether the start worked.
    char probe[32];
    ok_ = zmrHostName(0, 0, 0, probe, sizeof probe) == zmrOK;
    if (!ok_) report_failure("cannot start the library", zmrERR_NOT_INITIALIZED);
}

LibrarySession::~LibrarySession() { zmrUnloadLibrary(); }

}  // namespace zmr::cli
