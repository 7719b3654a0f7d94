/*
 * Reads one secret byte by byte with getc into a Secret's fixed buffer, hiding echo while stdin is
 * a terminal. read_line decides the status. read_secret clamps the limit, keeps errno for later
 * messages and empties the Secret on any failure. secret_problem turns a status into the words
 * that follow the secret's name.
 */
#include "secret.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "common/wipe.h"
#include "os.h"

namespace zmr::cli {

Secret::~Secret() { clear(); }

void Secret::clear() {
    common::secure_wipe(text_, sizeof text_);
    size_ = 0;
}

namespace {

SecretStatus read_line(size_t max_bytes, char *text, size_t &size) {
    size = 0;
    bool any = false, cr = false;
    for (;;) {
        const int c = std::getc(stdin);
        if (c == EOF) {
            if (std::ferror(stdin)) return SecretStatus::ReadError;
            return any ? SecretStatus::Ok : SecretStatus::End;
        }
        any = true;
        if (c == '\n') return SecretStatus::Ok;
        // A CR must be followed directly by LF, so "ab\rc" is refused. A CR right before the input
        // ends is dropped, and the line is Ok.
        if (cr) return SecretStatus::HasLineBreak;
        if (c == '\r') {
            cr = true;
            continue;
        }
        if (c == '\0') return SecretStatus::HasNul;
        // The limit is checked before storing, so with max_bytes 3 the fourth byte stops reading
        // with TooLong and the rest of the line stays unread.
        if (size == max_bytes) return SecretStatus::TooLong;
        text[size++] = char(c);
    }
}

int g_read_errno = 0;

}  // namespace

SecretStatus read_secret(const std::string &prompt, size_t max_bytes, Secret &out) {
    out.clear();
    max_bytes = std::min(max_bytes, Secret::kCapacity);
    SecretStatus status;
    if (os::is_terminal(os::Stream::In)) {
        std::cerr << prompt << std::flush;
        os::HiddenInput hidden;
        status = read_line(max_bytes, out.text_, out.size_);
        // No line feed was echoed when the input ended without one.
        if (status == SecretStatus::End) std::cerr << '\n';
    } else {
        status = read_line(max_bytes, out.text_, out.size_);
    }
    // errno is kept because secret_problem may run after other calls have changed it.
    if (status == SecretStatus::ReadError) g_read_errno = errno;
    if (status != SecretStatus::Ok) out.clear();
    return status;
}

std::string secret_problem(SecretStatus status, size_t max_bytes) {
    switch (status) {
    case SecretStatus::Ok: return "is fine";
    case SecretStatus::End: return "is missing: the input ended";
    case SecretStatus::TooLong: return "is longer than " + std::to_string(max_bytes) + " bytes";
    case SecretStatus::HasNul: return "contains a NUL byte";
    case SecretStatus::HasLineBreak: return "contains a line break";
    case SecretStatus::ReadError: return std::string("could not be read: ") + std::strerror(g_read_errno);
    }
    return "could not be read";
}

}  // namespace zmr::cli
