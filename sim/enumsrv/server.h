// The helper daemon's listener and its watch of the device-list event. The
// watch and the answers are the same everywhere; the listener is the
// platform's: a socket on Linux (listener_posix.cpp), a named pipe on Windows
// (listener_win32.cpp).
#pragma once
#include <atomic>
#include <functional>
#include <string>

namespace zmr::platform {
struct NamedMutex;
struct NamedEvent;
}  // namespace zmr::platform

namespace zmr::sim::enumsrv {

struct Names {
    std::string socket;  // socket or pipe name, without the platform's prefix
    std::string mutex;   // device-list mutex
    std::string event;   // device-list event
};

// Clients served at once; further ones wait in the listen queue.
inline constexpr size_t kMaxClients = 128;
// A client that sends no request within this time is dropped.
inline constexpr int kRequestWaitMs = 2000;

// The device-list mutex and event, created (or opened) for the daemon's life.
struct DeviceList {
    platform::NamedMutex *mutex = nullptr;
    platform::NamedEvent *event = nullptr;
    DeviceList() = default;
    DeviceList(const DeviceList &) = delete;
    DeviceList &operator=(const DeviceList &) = delete;
    ~DeviceList();
    bool open(const Names &names, std::string &error);
};

// Clears the stored list whenever a process asks for it through the
// device-list event, until stop.
void watch(const DeviceList &list, const std::atomic<bool> &stop);

// The one reply message to a request of size bytes (more than kMaxRequest: a
// request too long to read): the 16-byte state or a terminated text.
std::string reply_to(const char *data, size_t size);

#ifdef _WIN32
// Serves questions on \\.\pipe\<name> until stop_event (an event handle) is
// set, watching the device-list event meanwhile. ready is called once the
// pipe exists. false with error when the pipe cannot be created, another
// program's included.
bool serve_pipe(const std::string &name, void *stop_event, const DeviceList &list, const std::function<void()> &ready,
                std::string &error);
#else
// Binds the socket: its descriptor, or -1 with error set.
int open_listener(const std::string &name, std::string &error);

// Serves questions on listener until a signal of stop_fd (a signalfd) arrives,
// watching the device-list event meanwhile.
void serve(int listener, int stop_fd, const DeviceList &list);
#endif

}  // namespace zmr::sim::enumsrv
