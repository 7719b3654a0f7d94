// The helper service's socket, mutex and event have fixed machine-wide names.
// A test that uses them gets its own copy of those names: a network namespace
// of its own (abstract sockets live there) and a private /dev/shm (the named
// mutex and event), so it meets no other test run, worktree or real daemon.
// Child processes, the daemon among them, inherit the isolation.
//
// Call before the process starts a thread, e.g. from a static initialiser.
#pragma once
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace zmr::test {

namespace detail {
inline bool write_text(const char *path, const std::string &text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}
}  // namespace detail

// true when the names are private to this process and its children.
inline bool isolate_machine_wide_names() {
    static const bool isolated = [] {
        if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
            // Without root: a user namespace of our own, in which we are root.
            const uid_t uid = ::geteuid();
            const gid_t gid = ::getegid();
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) != 0) return false;
            detail::write_text("/proc/self/setgroups", "deny");
            if (!detail::write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
                !detail::write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
                return false;
        }
        // Keep the new mount of /dev/shm from reaching the machine.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
        return ::mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") == 0;
    }();
    return isolated;
}

}  // namespace zmr::test
