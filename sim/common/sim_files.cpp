/*
 * Implements the file helpers with POSIX calls. A change is first written to a temporary file
 * beside the target, named path.tmp.<pid>, and flushed. It is then moved into place by rename
 * (replace_file) or by link (create_file_once), and the folder is flushed after that. Each call
 * that creates, writes, flushes, closes or renames passes through step_ok first. step_ok counts
 * steps per thread and can make a chosen step fail with EIO. FileLock polls a non-blocking flock
 * through retry_until.
 */
#include "sim_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zmr::sim {

namespace {
// The write-fault test's step counter; see fail_file_step.
thread_local int64_t t_steps = 0;
// 0 disarms the fault: step_ok increments before it compares, so the counter never equals 0.
thread_local int64_t t_fail_at = 0;
}  // namespace

void fail_file_step(int64_t step) {
    // Restarts the count, so step numbers are relative to this call.
    t_steps = 0;
    t_fail_at = step;
}

int64_t file_steps() { return t_steps; }

namespace {

// One step of a file change: false (errno EIO) when it is the step chosen to fail.
bool step_ok() {
    ++t_steps;
    // With fail_file_step(3), the third call returns false with EIO. Later calls succeed again,
    // because the counter has moved past 3.
    if (t_steps != t_fail_at) return true;
    errno = EIO;
    return false;
}

std::string sys_error(const char *what, const std::string &path) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

bool write_all(int fd, const void *data, size_t size) {
    const auto *p = static_cast<const uint8_t *>(data);
    while (size > 0) {
        // Half the bytes, then the other half: a failure can cut the file.
        const size_t part = size > 1 && t_fail_at != 0 ? size / 2 : size;
        const ssize_t n = step_ok() ? ::write(fd, p, part) : -1;
        if (n < 0) {
            // An interrupted write is retried, and the retry counts as a new step.
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

std::string folder_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    // For example, "a" gives ".", "/a" gives "/", and "x/y/a" gives "x/y".
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes a rename or link in the folder durable as well as the file itself.
void sync_folder(const std::string &path) {
    // Failures here are silent, because the rename or link has already taken effect. Only
    // durability is lost.
    const int fd = step_ok() ? ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (fd < 0) return;
    if (step_ok()) ::fsync(fd);
    ::close(fd);
}

// Writes a complete, flushed temporary file next to path; its name in tmp.
bool write_temporary(const std::string &path, const void *data, size_t size, unsigned mode, std::string &tmp,
                     std::string &error) {
    // The pid keeps two processes from sharing a temporary name. unlink clears a leftover from an
    // earlier run with the same pid, and O_EXCL with O_NOFOLLOW refuses whatever still remains.
    tmp = path + ".tmp." + std::to_string(::getpid());
    ::unlink(tmp.c_str());
    const int fd =
        step_ok() ? ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 0777) : -1;
    if (fd < 0) {
        error = sys_error("cannot create", tmp);
        return false;
    }
    // The umask may only narrow the mode; set it exactly.
    bool ok = step_ok() && ::fchmod(fd, mode & 0777) == 0 && write_all(fd, data, size) && step_ok() &&
              ::fsync(fd) == 0;
    if (!ok) error = sys_error("cannot write", tmp);
    const bool closed = ::close(fd) == 0;
    // A close error is reported only when nothing failed earlier, which keeps the first error
    // message. When close itself fails, no step is counted for it.
    if ((!closed || !step_ok()) && ok) {
        ok = false;
        error = sys_error("cannot write", tmp);
    }
    // On any failure the temporary file is removed and path is left untouched.
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

}  // namespace

ReadResult read_file(const std::string &path, size_t max_size, std::vector<uint8_t> &out, std::string &error) {
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return ReadResult::Missing;
        error = sys_error("cannot open", path);
        return ReadResult::Failed;
    }
    struct stat st {};
    // st_size is meaningful only for a regular file, so directories, FIFOs and similar files are
    // refused before sizing.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + " is not a regular file";
        ::close(fd);
        return ReadResult::Failed;
    }
    // Refuses early, judging by the size fstat reports.
    if (uint64_t(st.st_size) > max_size) {
        error = path + " is larger than " + std::to_string(max_size) + " bytes";
        ::close(fd);
        return ReadResult::TooLarge;
    }
    out.resize(size_t(st.st_size));
    size_t got = 0;
    for (;;) {
        if (got == out.size()) {
            // The file may have grown since fstat; read on, within the limit.
            if (out.size() >= max_size + 1) break;
            out.resize(std::min(max_size + 1, out.size() + 4096));
        }
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = sys_error("cannot read", path);
            ::close(fd);
            out.clear();
            return ReadResult::Failed;
        }
        // End of file. The file may also have shrunk since fstat, in which case resize trims the
        // buffer.
        if (n == 0) break;
        got += size_t(n);
    }
    ::close(fd);
    out.resize(got);
    if (got > max_size) {
        error = path + " is larger than " + std::to_string(max_size) + " bytes";
        out.clear();
        return ReadResult::TooLarge;
    }
    return ReadResult::Ok;
}

bool replace_file(const std::string &path, const void *data, size_t size, unsigned mode, std::string &error) {
    std::string tmp;
    if (!write_temporary(path, data, size, mode, tmp, error)) return false;
    // rename replaces path in one step. On failure the temporary file is deleted and the old file
    // stays.
    if (!step_ok() || ::rename(tmp.c_str(), path.c_str()) != 0) {
        error = sys_error("cannot replace", path);
        ::unlink(tmp.c_str());
        return false;
    }
    // Flushing the folder makes the new name survive a crash. Its result is not checked.
    sync_folder(path);
    return true;
}

bool create_file_once(const std::string &path, const void *data, size_t size, unsigned mode, std::string &error) {
    std::string tmp;
    if (!write_temporary(path, data, size, mode, tmp, error)) return false;
    // link, unlike rename, never replaces a file that appeared meanwhile.
    const bool linked = step_ok() && ::link(tmp.c_str(), path.c_str()) == 0;
    // errno is saved because the unlink below may overwrite it.
    const int link_errno = errno;
    ::unlink(tmp.c_str());
    if (!linked) {
        errno = link_errno;
        // An empty error with a false result tells the caller that another party created path
        // first.
        if (link_errno != EEXIST) error = sys_error("cannot create", path);
        else error.clear();
        return false;
    }
    sync_folder(path);
    return true;
}

bool is_directory(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool make_directory(const std::string &path) { return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST; }

std::string make_unique_directory(const std::string &prefix, std::string &error) {
    // mkdtemp replaces the six X characters in place, writing through path.data().
    std::string path = prefix + "XXXXXX";
    if (::mkdtemp(path.data()) == nullptr) {
        error = sys_error("cannot create a folder", prefix);
        return {};
    }
    return path;
}

bool rename_path(const std::string &from, const std::string &to) { return ::rename(from.c_str(), to.c_str()) == 0; }

void remove_file(const std::string &path) { ::unlink(path.c_str()); }

void remove_directory(const std::string &path) { ::rmdir(path.c_str()); }


bool can_create_beside(const std::string &path, std::string &error) {
    std::string tmp;
    // An empty file with mode 0600 goes through the same creation path as replace_file, so it
    // meets the same checks and counts steps in the fault test.
    if (!write_temporary(path, "", 0, 0600, tmp, error)) return false;
    ::unlink(tmp.c_str());
    return true;
}

bool move_aside(const std::string &path, const std::string &suffix, std::string &aside, std::string &error) {
    // Tries path+suffix, then path+suffix-2, and so on up to -1000. For example, "a.json" with
    // ".bad" gives "a.json.bad", then "a.json.bad-2".
    for (int n = 1; n <= 1000; ++n) {
        aside = path + suffix + (n == 1 ? std::string() : "-" + std::to_string(n));
        // link, unlike rename, fails on a name that is taken.
        if (::link(path.c_str(), aside.c_str()) == 0) {
            // If the original name cannot be removed, the new link is removed, so the file stays
            // only under path.
            if (::unlink(path.c_str()) != 0) {
                error = sys_error("cannot move aside", path);
                ::unlink(aside.c_str());
                return false;
            }
            sync_folder(path);
            return true;
        }
        // Any error other than a taken name ends the search. After 1000 taken names, errno is
        // still EEXIST.
        if (errno != EEXIST) break;
    }
    error = sys_error("cannot move aside", path);
    return false;
}

FileLock::~FileLock() { unlock(); }

bool FileLock::lock(const std::string &path, std::optional<std::chrono::steady_clock::time_point> deadline,
                    std::string &error) {
    // Releases any lock already held, so one object owns at most one descriptor.
    unlock();
    // O_CREAT makes the lock file appear on first use. Nothing here removes it.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = sys_error("cannot open", path);
        return false;
    }
    const Attempt a = retry_until(deadline, [&] {
        // LOCK_NB makes each attempt return at once, leaving the waiting and the deadline to
        // retry_until. EINTR is simply retried.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Attempt::Done;
        return errno == EWOULDBLOCK || errno == EINTR ? Attempt::Again : Attempt::Failed;
    });
    if (a == Attempt::Done) {
        fd_ = fd;
        return true;
    }
    if (a == Attempt::Failed) error = sys_error("cannot lock", path);
    else error.clear();
    ::close(fd);
    return false;
}

void FileLock::unlock() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace zmr::sim
