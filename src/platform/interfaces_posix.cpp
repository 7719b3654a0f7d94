// Local interface list through getifaddrs.
#include "interfaces.h"

#include <cstring>

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace zmr::platform {
namespace {

// The four octets of an IPv4 socket address; anything else leaves out alone.
void copy_ipv4(const sockaddr *sa, uint8_t out[4]) {
    if (sa == nullptr || sa->sa_family != AF_INET) return;
    sockaddr_in in{};
    std::memcpy(&in, sa, sizeof in);
    std::memcpy(out, &in.sin_addr.s_addr, 4);  // already in network order
}

}  // namespace

bool list_ipv4_interfaces(Ipv4Interface (&out)[kMaxInterfaces], size_t &count) {
    count = 0;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    for (const ifaddrs *ifa = list; ifa != nullptr && count < kMaxInterfaces; ifa = ifa->ifa_next) {
        if (ifa->ifa_addr == nullptr || ifa->ifa_addr->sa_family != AF_INET) continue;
        Ipv4Interface &e = out[count++];
        e = Ipv4Interface{};
        if (ifa->ifa_flags & IFF_UP) e.flags |= kInterfaceUp;
        if (ifa->ifa_flags & IFF_BROADCAST) e.flags |= kInterfaceBroadcast;
        if (ifa->ifa_flags & IFF_LOOPBACK) e.flags |= kInterfaceLoopback;
        copy_ipv4(ifa->ifa_addr, e.address);
        copy_ipv4(ifa->ifa_netmask, e.netmask);
        // The same field holds a point-to-point peer when the flag is clear.
        if (ifa->ifa_flags & IFF_BROADCAST) copy_ipv4(ifa->ifa_broadaddr, e.broadcast);
    }
    freeifaddrs(list);
    return true;
}

}  // namespace zmr::platform
