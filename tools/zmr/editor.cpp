/*
 * Gives the user an editable copy in a private temporary folder, runs their editor on it, and
 * removes the folder unless keep() was called. make_folder must succeed first, since file_ stays
 * empty until then. discard clears folder_, so a later discard or the destructor does nothing.
 */
#include "editor.h"

#include <cstdio>
#include <cstdlib>
#include <random>

#include "os.h"

namespace zmr::cli {
namespace {

// Wraps text in single quotes, and each quote inside becomes '\'' (close, escaped quote, reopen),
// so it's becomes 'it'\''s'.
std::string shell_quoted(const std::string &text) {
    std::string quoted = "'";
    for (char ch : text) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return quoted + "'";
}

}  // namespace

bool EditCopy::make_folder(const std::string &file_name, std::string &error) {
    std::random_device random;
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) {
        error = "no folder for temporary files: " + ec.message();
        return false;
    }
    // create_directory returns false for a name that already exists, so a folder someone else made
    // is never reused; sixteen random names are tried.
    for (int attempt = 0; attempt < 16; ++attempt) {
        char name[32];
        // Two 32-bit values give 16 hex digits; with the 9-character prefix that is 25 characters,
        // within the 32-byte buffer.
        std::snprintf(name, sizeof name, "zmr-edit-%08x%08x", random(), random());
        const std::filesystem::path folder = base / name;
        if (std::filesystem::create_directory(folder, ec)) {
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
            // If the permissions cannot be set, the folder is removed and the next name is tried.
            if (!ec) {
                folder_ = folder;
                file_ = folder / file_name;
                return true;
            }
            std::error_code ignored;
            std::filesystem::remove(folder, ignored);
        }
    }
    error = "cannot create a folder in " + base.string() + ": " + ec.message();
    return false;
}

bool EditCopy::run_editor(std::string &editor) {
    const char *name = std::getenv("VISUAL");
    if (name == nullptr || *name == '\0') name = std::getenv("EDITOR");
    if (name == nullptr || *name == '\0') name = "vi";
    editor = name;
    // The user's own editor setting, as a shell would run it; the file name is
    // quoted whole.
    int stopped = 0;
    const bool ok = os::run_shell_command(editor + " " + shell_quoted(file_.string()), stopped);
    // The process is about to end, so the destructor will not run; the copy is removed here first.
    if (stopped != 0) {
        discard();
        os::end_by_signal(stopped);
    }
    return ok;
}

void EditCopy::discard() {
    if (folder_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
    folder_.clear();
}

}  // namespace zmr::cli
