// Helpers for tests that need real second processes.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace zmr::test {

// Runs body (returning the exit code) in a forked child; returns its pid.
template <class F>
pid_t spawn(F body) {
    const pid_t pid = fork();
    if (pid == 0) {
        int rc = 1;
        try {
            rc = body();
        } catch (...) {
        }
        _exit(rc);
    }
    return pid;
}

// Waits for a child; its exit code, or -1 when it did not exit normally.
inline int wait_exit(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A one-shot signal between processes: one side raises, the other waits.
struct Signal {
    int fds[2];
    Signal() { EXPECT_EQ(pipe(fds), 0); }
    ~Signal() {
        close(fds[0]);
        close(fds[1]);
    }
    Signal(const Signal &) = delete;
    Signal &operator=(const Signal &) = delete;
    void raise() { EXPECT_EQ(write(fds[1], "x", 1), 1); }
    void wait() {
        char c;
        EXPECT_EQ(read(fds[0], &c, 1), 1);
    }
};

}  // namespace zmr::test
