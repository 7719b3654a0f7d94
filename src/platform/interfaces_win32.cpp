// Local interface list through the socket layer's SIO_GET_INTERFACE_LIST. The
// query starts and stops its own use of the socket layer, so that a host that
// never started Winsock gets the list all the same.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "interfaces.h"
#include "socket_layer.h"

namespace zmr::platform {
namespace {

static_assert(sizeof(INTERFACE_INFO) == 76, "entries of the interface list are 76 bytes");
static_assert(IFF_UP == kInterfaceUp && IFF_BROADCAST == kInterfaceBroadcast && IFF_LOOPBACK == kInterfaceLoopback);

void copy_ipv4(const sockaddr_gen &sa, uint8_t out[4]) {
    if (sa.AddressIn.sin_family != AF_INET) return;
    std::memcpy(out, &sa.AddressIn.sin_addr.s_addr, 4);  // already in network order
}

struct Socket {
    SOCKET s;
    ~Socket() {
        if (s != INVALID_SOCKET) closesocket(s);
    }
};

}  // namespace

bool list_ipv4_interfaces(Ipv4Interface (&out)[kMaxInterfaces], size_t &count) {
    count = 0;
    const SocketLayer sockets;
    Socket sock{WSASocketA(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, 0)};
    if (sock.s == INVALID_SOCKET) return false;
    INTERFACE_INFO list[kMaxInterfaces];
    DWORD bytes = 0;
    if (WSAIoctl(sock.s, SIO_GET_INTERFACE_LIST, nullptr, 0, list, sizeof list, &bytes, nullptr, nullptr) != 0)
        return false;
    const size_t n = bytes / sizeof(INTERFACE_INFO);
    for (size_t i = 0; i < n && i < kMaxInterfaces; ++i) {
        Ipv4Interface &e = out[count++];
        e = Ipv4Interface{};
        e.flags = list[i].iiFlags & (kInterfaceUp | kInterfaceBroadcast | kInterfaceLoopback);
        copy_ipv4(list[i].iiAddress, e.address);
        copy_ipv4(list[i].iiNetmask, e.netmask);
        copy_ipv4(list[i].iiBroadcastAddress, e.broadcast);
    }
    return true;
}

}  // namespace zmr::platform
