// The file helpers on Win32 files: MoveFileEx for the atomic replacement and
// creation, LockFileEx for the inter-process lock. Files get the folder's
// access rights (the user's own profile by default), or, for a mode that grants
// nothing to group and others, a protected DACL that admits the user alone.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/error_text.h"
#include "platform/owner_only.h"
#include "sim_files.h"

namespace zmr::sim {
namespace {

// INVALID_FILE_ATTRIBUTES, returned for a missing or unreadable path, counts as not a folder.
bool is_folder(const std::string &path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string sys_error(const char *what, const std::string &path) {
    // GetLastError is read before is_folder, whose own call could change it. Opening a folder
    // without backup semantics fails with access denied, and this turns that into the EISDIR text.
    const DWORD e = GetLastError();
    // Opening a folder as a file is refused as access denied; say what it is.
    const std::string reason = e == ERROR_ACCESS_DENIED && is_folder(path) ? std::strerror(EISDIR) : platform::error_text(e);
    return std::string(what) + " " + path + ": " + reason;
}

// Closes the handle on every early return. Code that closes the handle itself must reset h to
// INVALID_HANDLE_VALUE so the handle is not closed twice.
struct File {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~File() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

bool write_all(HANDLE h, const void *data, size_t size) {
    const auto *p = static_cast<const uint8_t *>(data);
    while (size > 0) {
        DWORD written = 0;
        // WriteFile takes a DWORD length, so writes go in chunks of at most 1 MiB, and the loop
        // advances by the bytes actually written.
        const DWORD chunk = DWORD(std::min<size_t>(size, 1u << 20));
        if (!WriteFile(h, p, chunk, &written, nullptr)) return false;
        p += written;
        size -= written;
    }
    return true;
}

// Writes a complete, flushed temporary file next to path; its name in tmp.
bool write_temporary(const std::string &path, const void *data, size_t size, unsigned mode, std::string &tmp,
                     std::string &error) {
    tmp = path + ".tmp." + std::to_string(GetCurrentProcessId());
    DeleteFileA(tmp.c_str());
    // For example, 0600 grants nothing to group or others, so it is owner-only, while 0644 is not.
    // Only an owner-only mode gets the DACL. Any other mode inherits the folder's rights.
    const bool owner_only = (mode & 077) == 0;
    const zmr::platform::OwnerOnlySecurity security;
    // An owner-only file is never created without its protection. If the descriptor cannot be
    // built, creation is refused.
    if (owner_only && security.descriptor() == nullptr) {
        error = sys_error("cannot protect", tmp);
        return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security.descriptor(), FALSE};
    // Share mode 0 keeps others out while the file is written. CREATE_NEW fails if a temporary
    // file of that name survived the DeleteFileA above.
    File f{CreateFileA(tmp.c_str(), GENERIC_WRITE, 0, owner_only ? &attributes : nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (f.h == INVALID_HANDLE_VALUE) {
        error = sys_error("cannot create", tmp);
        return false;
    }
    bool ok = write_all(f.h, data, size) && FlushFileBuffers(f.h);
    if (!ok) error = sys_error("cannot write", tmp);
    // The handle is closed explicitly before the move or delete, which an open handle could block.
    // h is reset so the destructor does not close it again.
    CloseHandle(f.h);
    f.h = INVALID_HANDLE_VALUE;
    if (!ok) DeleteFileA(tmp.c_str());
    return ok;
}

}  // namespace

ReadResult read_file(const std::string &path, size_t max_size, std::vector<uint8_t> &out, std::string &error) {
    out.clear();
    // Others may replace the file while it is open.
    File f{CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (f.h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return ReadResult::Missing;
        error = sys_error("cannot open", path);
        return ReadResult::Failed;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // GetFileType excludes pipes and character devices. The attribute test excludes folders.
    if (GetFileType(f.h) != FILE_TYPE_DISK || !GetFileInformationByHandle(f.h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = path + " is not a regular file";
        return ReadResult::Failed;
    }
    // Read up to one byte past the limit, so that a file that grew meanwhile shows.
    out.resize(max_size + 1);
    size_t got = 0;
    while (got < out.size()) {
        DWORD n = 0;
        // Reads in chunks of at most 1 MiB, because ReadFile takes a DWORD length. A read of 0
        // bytes marks the end of the file.
        const DWORD chunk = DWORD(std::min<size_t>(out.size() - got, 1u << 20));
        if (!ReadFile(f.h, out.data() + got, chunk, &n, nullptr)) {
            error = sys_error("cannot read", path);
            out.clear();
            return ReadResult::Failed;
        }
        if (n == 0) break;
        got += n;
    }
    out.resize(got);
    if (got > max_size) {
        error = path + " is larger than " + std::to_string(max_size) + " bytes";
        out.clear();
        return ReadResult::TooLarge;
    }
    return ReadResult::Ok;
}

// A file that someone has open cannot be replaced on Windows, as it can on
// POSIX. Readers here hold files for moments only: wait them out, within bounds.
static bool move_over(const std::string &from, const std::string &to) {
    DWORD e = 0;
    // The deadline is fixed at 2 seconds, with pauses of 1, 2, 4 ms and so on, capped at 20 ms.
    // Only access denied and sharing violation are retried; any other error ends the wait at once.
    const Attempt a = retry_until(std::chrono::steady_clock::now() + std::chrono::seconds(2), [&] {
        if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return Attempt::Done;
        e = GetLastError();
        return e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION ? Attempt::Again : Attempt::Failed;
    });
    // Restores the last MoveFileExA error, so the caller's sys_error reports that error and not a
    // later one.
    if (a != Attempt::Done) SetLastError(e);
    return a == Attempt::Done;
}

bool replace_file(const std::string &path, const void *data, size_t size, unsigned mode, std::string &error) {
    std::string tmp;
    if (!write_temporary(path, data, size, mode, tmp, error)) return false;
    if (!move_over(tmp, path)) {
        error = sys_error("cannot replace", path);
        // The temporary file is deleted, so on failure only the old file remains at path.
        DeleteFileA(tmp.c_str());
        return false;
    }
    return true;
}

bool create_file_once(const std::string &path, const void *data, size_t size, unsigned mode, std::string &error) {
    std::string tmp;
    if (!write_temporary(path, data, size, mode, tmp, error)) return false;
    // Without MOVEFILE_REPLACE_EXISTING the move never replaces a file that appeared meanwhile.
    if (!MoveFileExA(tmp.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
        // The error is saved before DeleteFileA can overwrite it, and restored before sys_error
        // reads it.
        const DWORD e = GetLastError();
        DeleteFileA(tmp.c_str());
        // Either code means another party created path first, which is signalled by an empty
        // error.
        if (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS) {
            error.clear();
        } else {
            SetLastError(e);
            error = sys_error("cannot create", path);
        }
        return false;
    }
    return true;
}

bool is_directory(const std::string &path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool make_directory(const std::string &path) {
    // The folder is owner-only when the descriptor could be built. Otherwise it falls back to
    // inherited rights instead of failing.
    const zmr::platform::OwnerOnlySecurity security;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security.descriptor(), FALSE};
    return CreateDirectoryA(path.c_str(), security.descriptor() != nullptr ? &attributes : nullptr) ||
           GetLastError() == ERROR_ALREADY_EXISTS;
}

std::string make_unique_directory(const std::string &prefix, std::string &error) {
    const zmr::platform::OwnerOnlySecurity security;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security.descriptor(), FALSE};
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        // For example, prefix "sim-", pid 1234 and tick 5000 give "sim-1234-5000", and the next
        // attempt gives "sim-1234-5001". Up to 100 attempts are made, retrying only while the name
        // is taken.
        const std::string path =
            prefix + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64() + attempt);
        if (CreateDirectoryA(path.c_str(), security.descriptor() != nullptr ? &attributes : nullptr)) return path;
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    error = sys_error("cannot create a folder", prefix);
    return {};
}

bool rename_path(const std::string &from, const std::string &to) {
    // Without MOVEFILE_REPLACE_EXISTING, an existing target makes the move fail.
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != FALSE;
}

void remove_file(const std::string &path) { DeleteFileA(path.c_str()); }

void remove_directory(const std::string &path) { RemoveDirectoryA(path.c_str()); }

bool can_create_beside(const std::string &path, std::string &error) {
    std::string tmp;
    if (!write_temporary(path, "", 0, 0600, tmp, error)) return false;
    DeleteFileA(tmp.c_str());
    return true;
}

bool move_aside(const std::string &path, const std::string &suffix, std::string &aside, std::string &error) {
    for (int n = 1; n <= 1000; ++n) {
        // Builds the same sequence of names as the POSIX version: path+suffix, then -2, -3, and so
        // on up to -1000.
        aside = path;
        aside += suffix;
        if (n > 1) {
            aside += '-';
            aside += std::to_string(n);
        }
        // Without MOVEFILE_REPLACE_EXISTING a name that is taken fails.
        if (MoveFileExA(path.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
        const DWORD e = GetLastError();
        // Any error other than a taken name stops the search. The last error is what sys_error
        // reports.
        if (e != ERROR_ALREADY_EXISTS && e != ERROR_FILE_EXISTS) break;
    }
    error = sys_error("cannot move aside", path);
    return false;
}

FileLock::~FileLock() { unlock(); }

bool FileLock::lock(const std::string &path, std::optional<std::chrono::steady_clock::time_point> deadline,
                    std::string &error) {
    // Releases a lock already held before opening another.
    unlock();
    // OPEN_ALWAYS creates the lock file on first use. Read and write sharing lets other processes
    // open the same file to lock it.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = sys_error("cannot open", path);
        return false;
    }
    const Attempt a = retry_until(deadline, [&] {
        OVERLAPPED at{};
        // Every locker takes the same single byte at offset 0, so only one handle at a time can
        // hold it. FAIL_IMMEDIATELY makes each attempt return at once, and only
        // ERROR_LOCK_VIOLATION, meaning the byte is held elsewhere, is retried.
        if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return Attempt::Done;
        return GetLastError() == ERROR_LOCK_VIOLATION ? Attempt::Again : Attempt::Failed;
    });
    if (a == Attempt::Done) {
        handle_ = h;
        return true;
    }
    if (a == Attempt::Failed) error = sys_error("cannot lock", path);
    else error.clear();
    CloseHandle(h);
    return false;
}

void FileLock::unlock() {
    // handle_ is set only after a successful lock, so null means nothing is held.
    if (handle_ == nullptr) return;
    OVERLAPPED at{};
    // Releases the same one-byte range that lock took, then closes the handle.
    UnlockFileEx(handle_, 0, 1, 0, &at);
    CloseHandle(handle_);
    handle_ = nullptr;
}

}  // namespace zmr::sim
