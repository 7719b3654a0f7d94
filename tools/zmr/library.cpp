// The library as every subcommand uses it: its start and end, its status
// texts and its version.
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

std::string version_text() {
    const uint32_t v = zmrGetVersion();
    return "zmrlib " + std::to_string(v >> 8) + "." + std::to_string(v & 0xFF) + " (" + std::to_string(v) + ")";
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
