// A stand-in for the helper service on its socket that answers every question
// with scripted bytes, stays silent, or hangs up, and records what it was asked.
#pragma once
#include <sys/socket.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zmr::test {

// Binds name in the abstract namespace; -1 when taken or on failure.
inline int listen_abstract(const std::string &name) {
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    const auto len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), len) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Where the test could not isolate itself the names are shared with the
// machine: usable only while nobody else serves the socket.
inline bool shared_socket_free(const std::string &name) {
    const int probe = listen_abstract(name);
    if (probe < 0) return false;
    ::close(probe);
    return true;
}

class TestServer {
public:
    enum class Mode { Reply, Silent, HangUp };

    TestServer(const std::string &name, std::string reply, Mode mode = Mode::Reply)
        : reply_(std::move(reply)), mode_(mode), listener_(listen_abstract(name)) {
        if (listener_ >= 0) thread_ = std::thread([this] { run(); });
    }
    ~TestServer() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) ::close(listener_);
    }
    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;

    bool listening() const { return listener_ >= 0; }
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> g(mutex_);
        return requests_;
    }

private:
    void run() {
        std::vector<int> held;
        while (!stop_.load()) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 20) != 1) continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            char buffer[512];
            pollfd q{fd, POLLIN, 0};
            const ssize_t n = ::poll(&q, 1, 2000) == 1 ? ::recv(fd, buffer, sizeof buffer, 0) : -1;
            {
                std::lock_guard<std::mutex> g(mutex_);
                requests_.emplace_back(buffer, n > 0 ? size_t(n) : 0);
            }
            if (mode_ == Mode::Silent) {
                held.push_back(fd);
                continue;
            }
            if (mode_ == Mode::Reply) (void)::send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
            ::close(fd);
        }
        for (int fd : held) ::close(fd);
    }

    std::string reply_;
    Mode mode_;
    int listener_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace zmr::test
