// Default addresses from the local interfaces. The test defines the system's
// interface listing itself, so that the machine's real interfaces do not
// matter and every kind of entry can be shown.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "fake_veladll.h"

namespace {

// One entry of the scripted listing; a negative family leaves the entry with no address.
struct Entry {
    unsigned flags;
    int family;
    const char *address, *netmask, *broadcast;  // nullptr: not reported
};

// The listing that getifaddrs hands out, a switch that makes it fail, and the count of lists
// handed out but not freed, which TearDown expects back at zero.
std::vector<Entry> g_entries;
bool g_fail = false;
int g_unfreed = 0;

// Backing store of the list handed out; addresses stay put while it lives.
std::deque<ifaddrs> g_nodes;
// Deques, because emplace_back never moves earlier elements, so pointers into them stay valid;
// both are cleared on the next getifaddrs call, so only one list is usable at a time.
std::deque<sockaddr_storage> g_addrs;

// A socket address of the family from its text; nullptr for no text.
sockaddr *make_addr(int family, const char *text) {
    if (text == nullptr) return nullptr;
    sockaddr_storage &ss = g_addrs.emplace_back();
    std::memset(&ss, 0, sizeof ss);
    ss.ss_family = sa_family_t(family);
    if (family == AF_INET) inet_pton(AF_INET, text, &reinterpret_cast<sockaddr_in &>(ss).sin_addr);
    if (family == AF_INET6) inet_pton(AF_INET6, text, &reinterpret_cast<sockaddr_in6 &>(ss).sin6_addr);
    return reinterpret_cast<sockaddr *>(&ss);
}

}  // namespace

// Takes the place of the C library's listing: it rebuilds every node from g_entries in order,
// names each "if", and the memset leaves the last ifa_next null.
extern "C" int getifaddrs(ifaddrs **out) {
    if (g_fail) return -1;
    g_nodes.clear();
    g_addrs.clear();
    ifaddrs *prev = nullptr;
    for (const Entry &e : g_entries) {
        ifaddrs &n = g_nodes.emplace_back();
        std::memset(&n, 0, sizeof n);
        n.ifa_name = const_cast<char *>("if");
        n.ifa_flags = e.flags;
        n.ifa_addr = e.family < 0 ? nullptr : make_addr(e.family, e.address);
        n.ifa_netmask = make_addr(e.family, e.netmask);
        n.ifa_broadaddr = make_addr(e.family, e.broadcast);
        if (prev != nullptr) prev->ifa_next = &n;
        prev = &n;
    }
    *out = g_nodes.empty() ? nullptr : &g_nodes.front();
    ++g_unfreed;
    return 0;
}

// Only the count drops; the storage lives until the next listing.
extern "C" void freeifaddrs(ifaddrs *) { --g_unfreed; }

namespace {

using fake::vela;

class Interfaces : public fake::Discovery {
protected:
    void SetUp() override {
        fake::Discovery::SetUp();
        g_fail = false;
        g_unfreed = 0;
        // Of these eight entries only two yield addresses in the first test; the rest cover
        // loopback, IPv6, a down interface, point-to-point, no address, and a loopback that also
        // claims broadcast.
        g_entries = {
            {IFF_UP | IFF_LOOPBACK | IFF_RUNNING, AF_INET, "127.0.0.1", "255.0.0.0", nullptr},
            {IFF_UP | IFF_BROADCAST, AF_INET6, "fe80::1", "ffff:ffff:ffff:ffff::", nullptr},
            {IFF_UP | IFF_BROADCAST | IFF_RUNNING, AF_INET, "192.168.5.17", "255.255.255.0", "255.255.255.255"},
            {IFF_BROADCAST, AF_INET, "10.1.1.1", "255.255.0.0", "10.1.255.255"},  // down
            {IFF_UP | IFF_POINTOPOINT, AF_INET, "10.8.0.2", "255.255.255.255", "10.8.0.1"},
            {IFF_UP | IFF_BROADCAST, -1, nullptr, nullptr, nullptr},  // no address at all
            {IFF_UP | IFF_BROADCAST | IFF_LOOPBACK, AF_INET, "127.0.0.2", "255.0.0.0", "127.255.255.255"},
            {IFF_UP | IFF_BROADCAST | IFF_MULTICAST, AF_INET, "10.20.30.40", "255.255.0.0", "10.20.255.255"},
        };
    }
    void TearDown() override {
        EXPECT_EQ(g_unfreed, 0) << "the interface list is released";
        fake::Discovery::TearDown();
    }
};

TEST_F(Interfaces, DirectedBroadcastOfEveryUsableInterface) {
    zmrAddress out[8];
    // The 0xEE fill shows which bytes the call writes: the first result keeps 0xEE in its last two
    // address bytes.
    std::memset(out, 0xEE, sizeof out);
    uint32_t n = 0;
    // With a last argument of 1 only interfaces are collected; with 3 the stored devices follow
    // them, as the next test shows.
    ASSERT_EQ(zmrDiscoveryGetDefaultAddresses(out, 8, &n, 1), zmrOK);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(out[0].type, zmrAddressTypeIPV4_PORT);
    EXPECT_EQ(0, std::memcmp(out[0].address, "\xC0\xA8\x05\xFF\xEE\xEE", 6)) << "port bytes are the caller's";
    EXPECT_EQ(out[1].type, zmrAddressTypeIPV4_PORT);
    EXPECT_EQ(0, std::memcmp(out[1].address, "\x0A\x14\xFF\xFF", 4));
    EXPECT_EQ(vela().count("Get"), 0u) << "stored devices were not asked for";

    // With room for one result the first interface fills the array, and the stored list is never
    // read.
    ASSERT_EQ(zmrDiscoveryGetDefaultAddresses(out, 1, &n, 3), zmrOK);
    EXPECT_EQ(n, 1u) << "a full array ends the collection";
    EXPECT_EQ(vela().count("Get"), 0u);
}

TEST_F(Interfaces, InterfacesComeBeforeStoredDevices) {
    vela().stored = {fake::stored_record({})};
    zmrAddress out[8]{};
    uint32_t n = 0;
    ASSERT_EQ(zmrDiscoveryGetDefaultAddresses(out, 8, &n, 3), zmrOK);
    // Two interface addresses, then the stored record's default address text, read as plain IPV4
    // with no port.
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(out[2].type, zmrAddressTypeIPV4);
    EXPECT_EQ(0, std::memcmp(out[2].address, "\x0A\x00\x00\x05", 4));
}

TEST_F(Interfaces, AtMostTwentyInterfacesAreLookedAt) {
    g_entries.clear();
    // Static, and filled completely before any c_str is taken, so the pointers the entries hold
    // stay valid through the call.
    static std::vector<std::string> names;
    names.clear();
    for (int i = 0; i < 25; ++i) names.push_back("10.0." + std::to_string(i) + ".1");
    for (const std::string &a : names)
        g_entries.push_back({IFF_UP | IFF_BROADCAST, AF_INET, a.c_str(), "255.255.255.0", "0.0.0.0"});
    zmrAddress out[64];
    uint32_t n = 0;
    ASSERT_EQ(zmrDiscoveryGetDefaultAddresses(out, 64, &n, 1), zmrOK);
    // Twenty-five entries are listed, only the first twenty are examined, and each of those yields
    // one result.
    ASSERT_EQ(n, 20u);
    EXPECT_EQ(0, std::memcmp(out[19].address, "\x0A\x00\x13\x00", 4)) << "reported order, broadcast 0.0.0.0 kept";
}

TEST_F(Interfaces, UnlistableInterfacesFailWithoutCount) {
    g_fail = true;
    zmrAddress out[4];
    // Preset so the test shows that a failure leaves the count untouched.
    uint32_t n = 42;
    EXPECT_EQ(zmrDiscoveryGetDefaultAddresses(out, 4, &n, 3), zmrERR_GENERIC);
    EXPECT_EQ(n, 42u);
}

}  // namespace
