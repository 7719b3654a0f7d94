/*
 * Finds the helper daemon's lock file and log under <home>/service and reads the lock file in two
 * ways. lock_holder asks the kernel whether any process holds a write lock on the file, without
 * taking the lock itself. lock_state reads the text and returns the state word that follows the
 * pid. Both open the file read-only, refuse to follow a symlink, and close it before returning.
 */
#include "service_files.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace zmr::sim::service {

std::string service_folder(const std::string &home) { return home + "/service"; }
std::string lock_path(const std::string &home) { return service_folder(home) + "/enumsrv.lock"; }
std::string log_path(const std::string &home) { return service_folder(home) + "/enumsrv.log"; }

bool lock_holder(const std::string &home, Holder &holder) {
    holder = Holder{};
    const int fd = ::open(lock_path(home).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // A missing file counts as success, with holder left at not running. Any other open failure
    // returns false, with errno set by open.
    if (fd < 0) return errno == ENOENT;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    // The probe is zero-initialised, so l_start and l_len are 0, which covers the whole file.
    // F_GETLK reports a conflicting lock, or sets l_type to F_UNLCK when there is none.
    const int rc = ::fcntl(fd, F_GETLK, &probe);
    // close may change errno, so the fcntl error is saved before it.
    const int saved = errno;
    ::close(fd);
    if (rc != 0) {
        errno = saved;
        return false;
    }
    holder.running = probe.l_type != F_UNLCK;
    if (holder.running && probe.l_pid > 0) holder.pid = probe.l_pid;
    return true;
}

std::string lock_state(const std::string &home) {
    const int fd = ::open(lock_path(home).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return {};
    char text[64];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return {};
    std::string s(text, size_t(n));
    // One read of at most 63 bytes. For example, "1234 running\n" gives "running", and text with
    // no space gives an empty string.
    const size_t space = s.find(' ');
    if (space == std::string::npos) return {};
    s = s.substr(space + 1);
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

}  // namespace zmr::sim::service
