/*
 * Reads whole inputs under a cap the caller gives. A named path is first classified by
 * os::file_kind, so directories and non-regular files are refused before they are opened. Output
 * goes through std::cout and C stdout, and finish_stdout reports any failure once at the end.
 */
#include "io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>

#include "os.h"

namespace zmr::cli::io {
namespace {

std::string size_text(size_t bytes) {
    constexpr size_t kMiB = 1024 * 1024;
    // Whole mebibytes read as "N MB": 4194304 gives "4 MB", while 4096 gives "4096 bytes".
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MB";
    return std::to_string(bytes) + " bytes";
}

// Reads at most max_bytes + 1 bytes, so that one more than allowed shows.
bool read_bounded(std::FILE *in, size_t max_bytes, std::string &data, std::string &reason) {
    data.clear();
    char chunk[16384];
    for (;;) {
        // want never lets the total pass max_bytes + 1. With max 10, the first want is 11, and
        // reading all 11 makes the input too large.
        const size_t want = std::min(sizeof chunk, max_bytes + 1 - data.size());
        const size_t got = std::fread(chunk, 1, want, in);
        data.append(chunk, got);
        if (data.size() > max_bytes) {
            data.clear();
            reason = "is larger than " + size_text(max_bytes);
            return false;
        }
        // A short read means end of file or an error; ferror below tells them apart.
        if (got < want) break;
    }
    if (std::ferror(in)) {
        reason = std::string("read error: ") + std::strerror(errno);
        data.clear();
        return false;
    }
    return true;
}

}  // namespace

std::string input_name(const std::string &path) { return path == "-" ? "<stdin>" : path; }

bool read_input(const std::string &path, size_t max_bytes, std::string &data, std::string &reason) {
    data.clear();
    if (path == "-") {
        os::binary_stdin();
        return read_bounded(stdin, max_bytes, data, reason);
    }
    switch (os::file_kind(path, reason)) {
    case os::FileKind::Missing: reason = std::strerror(ENOENT); return false;
    case os::FileKind::Directory: reason = "is a directory"; return false;
    case os::FileKind::Other:
        // file_kind may already have given a reason; the generic one is used only otherwise.
        if (reason.empty()) reason = "is not a regular file (give - to read standard input)";
        return false;
    case os::FileKind::Regular: break;
    }
    // The file is closed on every return path.
    const std::unique_ptr<std::FILE, int (*)(std::FILE *)> in(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!in) {
        reason = std::strerror(errno);
        return false;
    }
    return read_bounded(in.get(), max_bytes, data, reason);
}

// Through std::cout, which writes to a console in its own way (os::ConsoleText).
bool write_stdout(std::string_view bytes) {
    return bytes.empty() || std::cout.write(bytes.data(), std::streamsize(bytes.size())).good();
}

bool finish_stdout(std::string &reason) {
    // errno is cleared so a stale value is not reported, and captured before ferror runs.
    errno = 0;
    const bool flushed = std::cout.flush().good() && std::fflush(stdout) == 0;
    const int err = errno;
    if (flushed && !std::ferror(stdout)) return true;
    reason = err != 0 ? std::strerror(err) : "write error";
    return false;
}

bool write_private_file(const std::string &path, std::string_view bytes, std::string &reason) {
    if (path == "-") {
        // Text already buffered is flushed before standard output is switched to binary mode.
        std::cout.flush();
        std::fflush(stdout);
        os::binary_stdout();
        if (write_stdout(bytes) && std::cout.flush().good() && std::fflush(stdout) == 0) return true;
        reason = std::strerror(errno);
        return false;
    }
    return os::write_owner_only(path, bytes.data(), bytes.size(), reason);
}

bool stdout_is_terminal() { return os::is_terminal(os::Stream::Out); }

}  // namespace zmr::cli::io
