// The helper daemon's socket on Linux: a SOCK_SEQPACKET socket in the
// abstract namespace, served by one poll loop.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "log.h"
#include "request.h"
#include "server.h"

namespace zmr::sim::enumsrv {
namespace {

using Clock = std::chrono::steady_clock;

// One accepted connection, and the instant after which it is closed unanswered.
struct Client {
    int fd;
    Clock::time_point deadline;
};

// Reads the client's one request and answers it with one message; a client
// that went away is no concern.
void handle_request(int fd) {
    // The one spare byte lets an over-long request be told apart from one of exactly kMaxRequest
    // bytes.
    char buffer[kMaxRequest + 1];
    iovec iov{buffer, sizeof buffer};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // MSG_DONTWAIT because poll already reported readiness; n of 0 means the peer closed without
    // sending.
    const ssize_t n = ::recvmsg(fd, &msg, MSG_DONTWAIT);
    if (n <= 0) return;
    // With MSG_TRUNC the message was longer than the buffer, so the size is capped at the buffer's
    // length and reply_to sees an over-long request.
    const size_t size = (msg.msg_flags & MSG_TRUNC) ? kMaxRequest + 1 : size_t(n);
    const std::string reply = reply_to(buffer, size);
    (void)::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

int open_listener(const std::string &name, std::string &error) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The name must leave room for the leading NUL that places it in the abstract namespace; addr
    // is zeroed, so sun_path[0] is already that byte.
    if (name.empty() || name.size() + 1 > sizeof addr.sun_path) {
        error = "socket name must have 1 to " + std::to_string(sizeof addr.sun_path - 1) + " bytes";
        return -1;
    }
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("cannot create the socket: ") + std::strerror(errno);
        return -1;
    }
    // The length covers only the NUL and the name bytes; abstract names are not terminated, and
    // trailing zeros would become part of the name.
    const auto len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    // Binding an abstract name that another socket holds fails with EADDRINUSE.
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&addr), len) != 0 || ::listen(fd, 64) != 0) {
        error = errno == EADDRINUSE ? "another program serves @" + name
                                    : "cannot listen on @" + name + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

void serve(int listener, int stop_fd, const DeviceList &list) {
    std::atomic<bool> stop{false};
    // The watcher runs beside the poll loop until stop is set after the loop ends.
    std::thread watcher([&] { watch(list, stop); });

    std::vector<Client> clients;
    std::vector<pollfd> polled;
    for (;;) {
        polled.clear();
        polled.push_back({stop_fd, POLLIN, 0});
        // Index 0 is the stop descriptor and 1 the listener; at kMaxClients the listener is polled
        // for no events, so new connections wait in the backlog.
        polled.push_back({listener, short(clients.size() < kMaxClients ? POLLIN : 0), 0});
        const auto now = Clock::now();
        // The time-out is the nearest client deadline, rounded up to milliseconds and never
        // negative; with no clients poll waits indefinitely.
        int wait_ms = -1;
        for (const Client &c : clients) {
            polled.push_back({c.fd, POLLIN, 0});
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(c.deadline - now).count();
            const int ms = left > 0 ? int(left) : 0;
            if (wait_ms < 0 || ms < wait_ms) wait_ms = ms;
        }
        const int rc = ::poll(polled.data(), polled.size(), wait_ms);
        if (rc < 0 && errno != EINTR) {
            log_line(std::string("poll failed: ") + std::strerror(errno));
            break;
        }
        // Any event on the signal descriptor ends the loop, even when reading the signal fails.
        if (rc > 0 && polled[0].revents != 0) {
            signalfd_siginfo info{};
            if (::read(stop_fd, &info, sizeof info) == ssize_t(sizeof info))
                log_line("stopping on signal " + std::to_string(info.ssi_signo));
            break;
        }
        // Answer or drop the clients first, so their slots free up.
        std::vector<Client> kept;
        const auto after = Clock::now();
        for (size_t i = 0; i < clients.size(); ++i) {
            // Client i sits at index i + 2 in polled; after EINTR or a time-out no revents are
            // read.
            const short ev = rc > 0 ? polled[i + 2].revents : 0;
            if (ev != 0) {
                // Any event, including a hang-up or an error, closes the connection; only readable
                // data gets an answer first.
                if (ev & POLLIN) handle_request(clients[i].fd);
                ::close(clients[i].fd);
            } else if (after >= clients[i].deadline) {
                ::close(clients[i].fd);
            } else {
                kept.push_back(clients[i]);
            }
        }
        clients.swap(kept);
        if (rc > 0 && (polled[1].revents & POLLIN)) {
            // Accepting stops at the client cap or at the first accept4 failure, such as no
            // pending connection.
            while (clients.size() < kMaxClients) {
                const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) break;
                // Each client has kRequestWaitMs from its acceptance to send its request.
                clients.push_back({fd, Clock::now() + std::chrono::milliseconds(kRequestWaitMs)});
            }
        }
    }
    // Open clients are closed before the watcher is told to stop.
    for (const Client &c : clients) ::close(c.fd);
    stop.store(true);
    watcher.join();
}

}  // namespace zmr::sim::enumsrv
