// The platform's socket layer, which a program starts before it asks the
// library for interface addresses (the library itself starts nothing). An
// object of this class keeps it started for its lifetime; where the platform
// needs no start-up it does nothing.
#pragma once

namespace zmr::platform {

class SocketLayer {
public:
    SocketLayer();
    ~SocketLayer();
    SocketLayer(const SocketLayer &) = delete;
    SocketLayer &operator=(const SocketLayer &) = delete;

private:
    [[maybe_unused]] bool started_ = false;
};

#ifndef _WIN32
inline SocketLayer::SocketLayer() = default;
inline SocketLayer::~SocketLayer() = default;
#endif

}  // namespace zmr::platform
