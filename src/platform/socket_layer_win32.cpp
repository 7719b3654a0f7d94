/*
 * Starts Winsock 2.2 for the object's lifetime and calls WSACleanup only when that start
 * succeeded.
 */
#include <winsock2.h>

#include "socket_layer.h"

namespace zmr::platform {

SocketLayer::SocketLayer() {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

SocketLayer::~SocketLayer() {
    if (started_) WSACleanup();
}

}  // namespace zmr::platform
