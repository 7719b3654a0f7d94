/*
 * Feeds fuzzer text to the tool's backup readers, with bit 0 of the first byte choosing the
 * passwords reader over the manifest reader. Any refusal must carry a reason, and an accepted
 * manifest, once written, must read back and write out to the same text.
 */
#include <string>

#include "zmr/backup_format.h"
#include "targets.h"

namespace zmr::fuzz {

int backup_files(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    // The text skips the selector byte and is empty when size is 1.
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    std::string error;
    if (data[0] & 1) {
        cli::backup::PasswordBook book;
        if (!cli::backup::parse_passwords(text, book, error)) check(!error.empty(), "a refused passwords file without a reason");
        return 0;
    }
    cli::backup::Manifest m;
    if (!cli::backup::parse_manifest(text, m, error)) {
        check(!error.empty(), "a refused manifest without a reason");
        return 0;
    }
    // What the reader accepts, written out, reads back to the same text.
    const std::string written = cli::backup::manifest_text(m);
    cli::backup::Manifest again;
    check(cli::backup::parse_manifest(written, again, error), "a written manifest is refused");
    check(cli::backup::manifest_text(again) == written, "a manifest changes on its way through");
    return 0;
}

}  // namespace zmr::fuzz
