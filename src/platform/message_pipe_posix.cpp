// The message pipe on Linux: a SOCK_SEQPACKET socket in the abstract namespace,
// one connection per question.
#include "message_pipe.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zmr::platform {
namespace {

using Clock = std::chrono::steady_clock;

class Socket {
public:
    Socket() : fd_(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Milliseconds left until the deadline, 0 once it passed.
int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Waits until fd is ready for events or the deadline passes.
bool wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, remaining_ms(deadline));
        if (rc > 0) return true;
        if (rc == 0 || errno != EINTR) return false;
    }
}

bool peer_trusted(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
    return cred.uid == 0 || cred.uid == ::geteuid();
}

// A full backlog is the pipe being busy: try again until the deadline.
bool connect_until(int fd, const sockaddr_un &addr, socklen_t addr_len, Clock::time_point deadline) {
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), addr_len) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EAGAIN || remaining_ms(deadline) == 0) return false;
        ::usleep(5000);
    }
}

bool send_until(int fd, const void *data, uint32_t len, Clock::time_point deadline) {
    for (;;) {
        const ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
        if (n >= 0) return size_t(n) == len;
        if (errno == EINTR) continue;
        if (errno != EAGAIN || !wait_for(fd, POLLOUT, deadline)) return false;
    }
}

// Receives one message. With SO_PASSCRED every message carries the sender's
// credentials, so an empty reply is told apart from a server that closed.
bool receive_until(int fd, void *reply, uint32_t reply_size, uint32_t &reply_len, Clock::time_point deadline) {
    for (;;) {
        iovec iov{reply, reply_size};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN || !wait_for(fd, POLLIN, deadline)) return false;
            continue;
        }
        if (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) return false;
        const cmsghdr *c = CMSG_FIRSTHDR(&msg);
        if (c == nullptr || c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_CREDENTIALS) return false;
        ucred sender{};
        std::memcpy(&sender, CMSG_DATA(c), sizeof sender);
        if (sender.uid != 0 && sender.uid != ::geteuid()) return false;
        reply_len = uint32_t(n);
        return true;
    }
}

}  // namespace

bool pipe_transaction(const char *name, const void *request, uint32_t request_len, void *reply,
                      uint32_t reply_size, uint32_t &reply_len, uint32_t timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const size_t name_len = std::strlen(name);
    if (name_len + 1 > sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path + 1, name, name_len);  // abstract: a leading NUL, no terminator
    const auto addr_len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name_len);

    Socket s;
    const int on = 1;
    if (s.fd() < 0 || ::setsockopt(s.fd(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) return false;
    if (!connect_until(s.fd(), addr, addr_len, deadline) || !peer_trusted(s.fd())) return false;
    if (!send_until(s.fd(), request, request_len, deadline)) return false;
    return receive_until(s.fd(), reply, reply_size, reply_len, deadline);
}

}  // namespace zmr::platform
