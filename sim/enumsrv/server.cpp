#include "server.h"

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

#include "answers.h"
#include "log.h"
#include "named_sync.h"
#include "request.h"
#include "veladll.h"

namespace zmr::sim::enumsrv {
namespace {

using Clock = std::chrono::steady_clock;
namespace p = zmr::platform;

// How often the watch looks up from a wait to see whether it should stop.
constexpr uint32_t kWatchSliceMs = 200;

struct Client {
    int fd;
    Clock::time_point deadline;
};

// Sends one reply message; a client that went away is no concern.
void reply(int fd, const void *data, size_t size) { (void)::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT); }

void reply_text(int fd, const std::string &text) { reply(fd, text.c_str(), text.size() + 1); }

// Reads the client's one request and answers it. false: drop the client.
void handle_request(int fd) {
    char buffer[kMaxRequest + 1];
    iovec iov{buffer, sizeof buffer};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    const ssize_t n = ::recvmsg(fd, &msg, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) return;
    if ((msg.msg_flags & MSG_TRUNC) || size_t(n) > kMaxRequest) {
        log_line("refused a request longer than " + std::to_string(kMaxRequest) + " bytes");
        reply_text(fd, "error: request too long");
        return;
    }
    Question q;
    switch (parse_request(buffer, size_t(n), q)) {
        case ParseResult::Ok:
            break;
        case ParseResult::UnknownQuestion:
            log_line("refused a request with an unknown question");
            reply_text(fd, "error: unknown question");
            return;
        default:
            log_line("refused a malformed request");
            reply_text(fd, "error: malformed request");
            return;
    }
    const Answer a = answer(q);
    if (q.binary) {
        uint8_t bytes[kBinaryReplySize];
        encode_binary(a, bytes);
        reply(fd, bytes, sizeof bytes);
    } else {
        reply_text(fd, a.text);
    }
}

// Waits for the mutex until obtained; a dead owner's abandoned mutex is taken
// on the next round. false when asked to stop first.
bool take_mutex(p::NamedMutex *m, const std::atomic<bool> &stop) {
    while (!stop.load()) {
        switch (p::named_mutex_wait(m, kWatchSliceMs)) {
            case p::WaitResult::Obtained:
                return true;
            case p::WaitResult::Failed:
                std::this_thread::sleep_for(std::chrono::milliseconds(kWatchSliceMs));
                break;
            default:
                break;
        }
    }
    return false;
}

// Empties the stored list under the device library's exclusive access.
bool clear_stored_list(const std::atomic<bool> &stop) {
    while (!stop.load()) {
        if (VelaEnterRegistry(kWatchSliceMs) != 0) {
            VelaCleanDevData();
            VelaLeaveRegistry();
            return true;
        }
    }
    return false;
}

// A request whose process already let go before any service watched has
// lapsed: clearing now would empty a list stored after it. Its process, if it
// still holds the mutex, is still asking, and the watch answers it.
void drop_lapsed_request(p::NamedMutex *m, p::NamedEvent *e) {
    p::WaitResult w = p::named_mutex_wait(m, 0);
    if (w == p::WaitResult::Abandoned) w = p::named_mutex_wait(m, 0);
    if (w != p::WaitResult::Obtained) return;
    if (p::named_event_is_set(e)) {
        p::named_event_reset(e);
        log_line("dropped a clear-at-exit request whose process ended while no service ran");
    }
    p::named_mutex_release(m);
}

// Clear-at-exit: a process that wants the list cleared when it ends holds the
// mutex and sets the event. Once every such process let go (released, or died
// holding it), the list is emptied while the mutex is held, so that no new
// request can arrive between the clearing and the event's reset.
void watch(p::NamedMutex *m, p::NamedEvent *e, const std::atomic<bool> &stop) {
    while (!stop.load()) {
        const p::WaitResult w = p::named_event_wait(e, kWatchSliceMs);
        if (w == p::WaitResult::Failed) std::this_thread::sleep_for(std::chrono::milliseconds(kWatchSliceMs));
        if (w != p::WaitResult::Obtained) continue;
        log_line("clear-at-exit requested; waiting for the requesting process to let go of the device-list mutex");
        if (!take_mutex(m, stop)) return;
        if (clear_stored_list(stop)) log_line("stored device list emptied at the requesting process's exit");
        p::named_event_reset(e);
        p::named_mutex_release(m);
    }
}

}  // namespace

DeviceList::~DeviceList() {
    p::named_mutex_close(mutex);
    p::named_event_close(event);
}

bool DeviceList::open(const Names &names, std::string &error) {
    mutex = p::named_mutex_create(names.mutex.c_str());
    event = p::named_event_create_or_open(names.event.c_str());
    if (mutex == nullptr || event == nullptr) {
        error = "cannot create the device-list mutex and event";
        return false;
    }
    // Before the service says it runs: a request made after that is live.
    drop_lapsed_request(mutex, event);
    return true;
}

int open_listener(const std::string &name, std::string &error) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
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
    const auto len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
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
    std::thread watcher([&] { watch(list.mutex, list.event, stop); });

    std::vector<Client> clients;
    std::vector<pollfd> polled;
    for (;;) {
        polled.clear();
        polled.push_back({stop_fd, POLLIN, 0});
        polled.push_back({listener, short(clients.size() < kMaxClients ? POLLIN : 0), 0});
        const auto now = Clock::now();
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
            const short ev = rc > 0 ? polled[i + 2].revents : 0;
            if (ev != 0) {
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
            while (clients.size() < kMaxClients) {
                const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) break;
                clients.push_back({fd, Clock::now() + std::chrono::milliseconds(kRequestWaitMs)});
            }
        }
    }
    for (const Client &c : clients) ::close(c.fd);
    stop.store(true);
    watcher.join();
}

}  // namespace zmr::sim::enumsrv
