// The library as every subcommand uses it: its start and end, its status
// texts and its version.
#include <cstdio>
#include <iostream>

#include "cli.h"
#include "output.h"

namespace zmr::cli {

std::string without_trailing_blanks(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string status_text(zmrStatus status) {
    char text[128];
    zmrGetErrorText(status, text, sizeof text);
    return without_trailing_blanks(text);
}

int report_failure(const std::string &what, zmrStatus status) {
    report_message(what + ": " + status_text(status) + " (" + std::to_string(status) + ")");
    return kExitFailed;
}

std::string library_version_text() {
    const uint32_t v = zmrGetVersion();
    std::string text = std::to_string(v >> 8) + "." + std::to_string(v & 0xFF);
    // The library reports major.minor; the patch level is known for the one zmr was built with.
    if (v == zmrVERSION) text += "." + std::to_string(zmrVERSION_PATCH);
    return text;
}

std::string version_text() {
    const std::string own = std::to_string(zmrVERSION_MAJOR) + "." + std::to_string(zmrVERSION_MINOR) + "." +
                            std::to_string(zmrVERSION_PATCH);
    const std::string library = library_version_text();
    return "zmr " + own + (library == own ? "" : " (library " + library + ")");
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
