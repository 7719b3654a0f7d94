// Discovery sessions, their broadcast address lists and the default search
// addresses.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devicelibs/veladll.h"
#include "frame/frame.h"
#include "platform/interfaces.h"
#include "discoveryInt.h"

namespace zmr::discovery {
namespace {

// Room per address in a list text; "255.255.255.255," needs 16 and the
// terminator.
constexpr size_t kListBytesPerAddress = 32;

// Directed broadcast addresses of the interfaces that are up, can broadcast
// and are not loopback.
zmrStatus add_interface_addresses(zmrAddress *addresses, uint32_t max_count, uint32_t &n) {
    platform::Ipv4Interface ifs[platform::kMaxInterfaces];
    size_t found = 0;
    if (!platform::list_ipv4_interfaces(ifs, found)) return zmrERR_GENERIC;
    // An interface qualifies only when, of these three flags, up and broadcast are set and
    // loopback is clear; any other flag it carries is ignored by the mask.
    constexpr uint32_t kMask = platform::kInterfaceUp | platform::kInterfaceBroadcast | platform::kInterfaceLoopback;
    constexpr uint32_t kWanted = platform::kInterfaceUp | platform::kInterfaceBroadcast;
    // Stops once max_count is reached; n continues from whatever the caller already placed in the
    // array.
    for (size_t i = 0; i < found && n < max_count; ++i) {
        const platform::Ipv4Interface &e = ifs[i];
        if ((e.flags & kMask) != kWanted) continue;
        zmrAddress &a = addresses[n++];
        a.type = zmrAddressTypeIPV4_PORT;
        for (int b = 0; b < 4; ++b)
            a.address[b] = uint8_t((e.address[b] & e.netmask[b]) | (e.broadcast[b] & uint8_t(~e.netmask[b])));
    }
    return zmrOK;
}

// Addresses of the stored devices whose address text reads as IPv4.
zmrStatus add_stored_addresses(zmrAddress *addresses, uint32_t max_count, uint32_t &n) {
    for (int32_t i = 0; i < kMaxStored; ++i) {
        uint8_t record[stored_record::kSize] = {};
        const int32_t got = VelaGetDevData(record, i);
        if (got < 0) return zmrERR_GENERIC;  // unreadable, not empty
        // A positive result marks the end of the stored list, so the addresses gathered so far
        // stand.
        if (got != 0) return zmrOK;
        uint8_t octets[4];
        // A record whose address field does not read as IPv4 is skipped and uses no array entry.
        if (!parse_ipv4(reinterpret_cast<const char *>(record + stored_record::kAddress), stored_record::kAddressSize,
                        octets))
            continue;
        zmrAddress &a = addresses[n++];
        a.type = zmrAddressTypeIPV4;
        std::memcpy(a.address, octets, 4);
        // Once the array is full, the rest of the stored list is left unread.
        if (n >= max_count) return zmrOK;
    }
    // A full table's worth of stored devices read without filling the array:
    // callers are told the list is at its limit rather than handed a count.
    return zmrERR_OUT_OF_SPACE;
}

}  // namespace
}  // namespace zmr::discovery

using namespace zmr;
using discovery::g_slots;

extern "C" ZMR_API zmrStatus zmrDiscoveryOpen(zmrDiscoveryHandle *handle) {
    return frame::guarded([&]() -> zmrStatus {
        if (!frame::initialised()) return zmrERR_NOT_INITIALIZED;
        if (handle == nullptr) return zmrERR_PARAMETER;
        // Takes the lowest free slot; its index becomes the handle, and the cursor starts at -1.
        for (int i = 0; i < discovery::kSlots; ++i) {
            discovery::Slot &s = g_slots[i];
            if (s.in_use) continue;
            s.in_use = 1;
            s.cursor = -1;
            *handle = i;
            return zmrOK;
        }
        // Every one of the kSlots slots is in use.
        return zmrERR_OUT_OF_SPACE;
    });
}

extern "C" ZMR_API zmrStatus zmrDiscoveryClose(zmrDiscoveryHandle handle) {
    return frame::guarded([&]() -> zmrStatus {
        if (!frame::initialised()) return zmrERR_NOT_INITIALIZED;
        // open_slot gives null for a handle out of range or a slot not in use, so closing the same
        // handle twice fails with a parameter error.
        discovery::Slot *s = discovery::open_slot(handle);
        if (s == nullptr) return zmrERR_PARAMETER;
        s->in_use = 0;
        std::free(s->address_list);
        s->address_list = nullptr;
        return zmrOK;
    });
}

extern "C" ZMR_API zmrStatus zmrDiscoverySetAddresses(zmrDiscoveryHandle handle, const zmrAddress *addresses,
                                                      uint32_t count) {
    return frame::guarded([&]() -> zmrStatus {
        if (!frame::initialised()) return zmrERR_NOT_INITIALIZED;
        discovery::Slot *s = discovery::open_slot(handle);
        if (s == nullptr) return zmrERR_PARAMETER;
        // Any earlier list is released before the arguments are checked, so even a refused call
        // leaves the session without one.
        std::free(s->address_list);
        s->address_list = nullptr;
        if (addresses == nullptr && count != 0) return zmrERR_PARAMETER;

        // There is one more 32-byte block than there are addresses, and calloc zeroes the buffer,
        // so the text is always terminated; a count of zero stores an empty text rather than no
        // list.
        const size_t size = (size_t(count) + 1) * discovery::kListBytesPerAddress;
        char *list = static_cast<char *>(std::calloc(size_t(count) + 1, discovery::kListBytesPerAddress));
        if (list == nullptr) return zmrERR_OUT_OF_SPACE;
        size_t used = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const zmrAddress &a = addresses[i];
            // Only the two IPv4 types are accepted; one address of another type discards
            // everything built so far.
            if (a.type != zmrAddressTypeIPV4 && a.type != zmrAddressTypeIPV4_PORT) {
                std::free(list);
                return zmrERR_PARAMETER;
            }
            const int written = std::snprintf(list + used, size - used, "%d.%d.%d.%d,", a.address[0], a.address[1],
                                              a.address[2], a.address[3]);
            if (written > 0) used += static_cast<size_t>(written);
        }
        s->address_list = list;
        return zmrOK;
    });
}

extern "C" ZMR_API zmrStatus zmrDiscoveryGetDefaultAddresses(zmrAddress *addresses, uint32_t max_count,
                                                             uint32_t *count, uint32_t sources) {
    return frame::guarded([&]() -> zmrStatus {
        if (!frame::initialised()) return zmrERR_NOT_INITIALIZED;
        if (max_count == 0 || addresses == nullptr || count == nullptr) return zmrERR_PARAMETER;
        uint32_t n = 0;
        // Bit 0 of sources asks for interface broadcast addresses and bit 1 for stored device
        // addresses; other bits have no effect.
        if (sources & 1u) {
            const zmrStatus st = discovery::add_interface_addresses(addresses, max_count, n);
            if (st != zmrOK) return st;
        }
        // Stored addresses are added only while room remains after the interface ones.
        if ((sources & 2u) && n < max_count) {
            const zmrStatus st = discovery::add_stored_addresses(addresses, max_count, n);
            if (st != zmrOK) return st;
        }
        *count = n;
        // *count is written only on this path, so after any failure it keeps its previous value.
        return zmrOK;
    });
}
