// The platform's socket layer (Winsock), which counts its users: an object of
// this class is one use, started for its lifetime and stopped with it, so that
// the library's own starts and stops balance whatever the host does. Where the
// platform needs no start-up (POSIX) the library does not use it.
#pragma once

namespace zmr::platform {

class SocketLayer {
public:
    SocketLayer();
    ~SocketLayer();
    SocketLayer(const SocketLayer &) = delete;
    SocketLayer &operator=(const SocketLayer &) = delete;

private:
    bool started_ = false;
};

}  // namespace zmr::platform
