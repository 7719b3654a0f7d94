// The machine's local IPv4 network interfaces, as the discovery search needs
// them to form directed broadcast addresses.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zmr::platform {

// Interface flags, with the values of the socket layer's interface list.
constexpr uint32_t kInterfaceUp = 0x1;
constexpr uint32_t kInterfaceBroadcast = 0x2;
constexpr uint32_t kInterfaceLoopback = 0x4;

// At most this many interfaces are reported; further ones are not looked at.
constexpr size_t kMaxInterfaces = 20;

// One IPv4 interface; addresses as four octets, first octet first. An address
// the system does not report is 0.0.0.0.
struct Ipv4Interface {
    uint32_t flags;
    uint8_t address[4];
    uint8_t netmask[4];
    uint8_t broadcast[4];
};

// Fills out with the IPv4 interfaces in the order the system reports them, at
// most kMaxInterfaces, and sets count to their number. False, with count 0,
// when the system cannot list its interfaces.
bool list_ipv4_interfaces(Ipv4Interface (&out)[kMaxInterfaces], size_t &count);

}  // namespace zmr::platform
