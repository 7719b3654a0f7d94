// The helper daemon's socket and its watch of the device-list event.
#pragma once
#include <string>

namespace zmr::platform {
struct NamedMutex;
struct NamedEvent;
}  // namespace zmr::platform

namespace zmr::sim::enumsrv {

struct Names {
    std::string socket;  // abstract socket name, without the leading NUL
    std::string mutex;   // device-list mutex
    std::string event;   // device-list event
};

// Clients served at once; further ones wait in the listen queue.
inline constexpr size_t kMaxClients = 128;
// A client that sends no request within this time is dropped.
inline constexpr int kRequestWaitMs = 2000;

// Binds the socket: its descriptor, or -1 with error set.
int open_listener(const std::string &name, std::string &error);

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

// Serves questions on listener until a signal of stop_fd (a signalfd) arrives,
// while a second thread clears the stored list whenever a process asks for it
// through the device-list event.
void serve(int listener, int stop_fd, const DeviceList &list);

}  // namespace zmr::sim::enumsrv
