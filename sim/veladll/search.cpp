// Searching: the broadcast list, device lists and their records.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <set>
#include <string_view>

#include "common/bytes.h"
#include "common/ipv4.h"
#include "devicelibs/device_record.h"
#include "devicelibs/veladll.h"
#include "search.h"

namespace zmr::sim::vela {

bool parse_broadcast_list(const char *text, std::vector<uint32_t> &out) {
    out.clear();
    const std::string_view list(text);
    size_t pos = 0;
    while (pos < list.size()) {
        const size_t comma = std::min(list.find(',', pos), list.size());
        uint8_t octets[4];
        if (!common::parse_dotted_quad(list.substr(pos, comma - pos), octets)) return false;
        out.push_back(common::load_be32(octets));
        // A comma ends an address; one after the last is allowed.
        pos = comma + 1;
    }
    return true;
}

bool reaches(uint32_t target, uint32_t address) {
    if (target == 0xFFFFFFFFu) return true;
    if ((target & 0x00FFFFFFu) == 0x00FFFFFFu) return (target >> 24) == (address >> 24);
    if ((target & 0x0000FFFFu) == 0x0000FFFFu) return (target >> 16) == (address >> 16);
    if ((target & 0x000000FFu) == 0x000000FFu) return (target >> 8) == (address >> 8);
    return target == address;
}

void make_device_record(const SimDevice &d, uint8_t *record) {
    namespace dr = devicelibs::device_record;
    using common::store_le32;
    std::memset(record, 0, devicelibs::kRecordSize);
    store_le32(record + dr::kEanHi, d.ean_hi);
    store_le32(record + dr::kEanLo, d.ean_lo);
    store_le32(record + dr::kSerial, d.serial);
    std::memcpy(record + dr::kText1, d.text_1.data(), std::min(d.text_1.size(), devicelibs::kTextSize - 1));
    std::memcpy(record + dr::kText2, d.text_2.data(), std::min(d.text_2.size(), devicelibs::kTextSize - 1));
    std::memcpy(record + dr::kAddress, d.address.data(), 4);
    store_le32(record + dr::kState, d.state);
    store_le32(record + dr::kMode, d.mode);
    for (size_t i = 0; i < 3; ++i) store_le32(record + dr::kReplyValues + 4 * i, d.reply_values[i]);
    store_le32(record + dr::kKind, d.device_kind);
    std::memcpy(record + dr::kPeer, d.peer_address.data(), 4);
}

namespace {

using Record = std::array<uint8_t, devicelibs::kRecordSize>;

struct DeviceList {
    std::vector<Record> records;
    size_t cursor = 0;
};

// Guards the broadcast list and the set of live lists. Only lists handed out
// and not yet freed are touched, so a stale or foreign pointer is harmless.
std::mutex g_mutex;
std::vector<uint32_t> g_broadcast;
std::set<DeviceList *> g_lists;

// The list behind a handle, or nullptr for one not handed out or freed.
DeviceList *live(void *list) {
    auto *l = static_cast<DeviceList *>(list);
    return g_lists.count(l) != 0 ? l : nullptr;
}

// Failures have no other way to reach the user of a simulated library.
void complain(const std::string &what) { std::fprintf(stderr, "veladll (simulated): %s\n", what.c_str()); }

}  // namespace
}  // namespace zmr::sim::vela

using namespace zmr::sim;
using namespace zmr::sim::vela;

extern "C" ZMR_SIM_EXPORT int32_t VelaSetBroadcastList(const char *list) {
    try {
        if (list == nullptr) return -1;
        std::vector<uint32_t> parsed;
        if (!parse_broadcast_list(list, parsed)) return -2;
        std::lock_guard<std::mutex> lock(g_mutex);
        g_broadcast = std::move(parsed);
        return 0;
    } catch (...) {
        return -3;
    }
}

extern "C" ZMR_SIM_EXPORT void *VelaAllocateList(void) {
    try {
        auto *list = new DeviceList;
        std::lock_guard<std::mutex> lock(g_mutex);
        g_lists.insert(list);
        return list;
    } catch (...) {
        return nullptr;
    }
}

// Answers at once: the simulated devices reply before any delay or time-out
// could matter, and nothing is sent on a network.
extern "C" ZMR_SIM_EXPORT int32_t VelaBuildListOfExplicitDevices(void *list, uint32_t, uint32_t) {
    try {
        {
            // Nothing to reach: no need for the device file, nor to create it.
            std::lock_guard<std::mutex> lock(g_mutex);
            DeviceList *l = live(list);
            if (l == nullptr) return -1;
            if (g_broadcast.empty()) {
                *l = DeviceList{};
                return 0;
            }
        }
        std::vector<SimDevice> devices;
        std::string error;
        if (!load_device_set(devices, error)) {
            complain(error);
            std::lock_guard<std::mutex> lock(g_mutex);
            if (DeviceList *l = live(list)) *l = DeviceList{};
            return -2;
        }
        std::lock_guard<std::mutex> lock(g_mutex);
        DeviceList *l = live(list);
        if (l == nullptr) return -1;
        *l = DeviceList{};
        for (const SimDevice &d : devices) {
            const uint32_t address = zmr::common::load_be32(d.address.data());
            // A device reached by several addresses still answers once.
            if (std::none_of(g_broadcast.begin(), g_broadcast.end(),
                             [address](uint32_t target) { return reaches(target, address); }))
                continue;
            l->records.emplace_back();
            make_device_record(d, l->records.back().data());
        }
        return 0;
    } catch (...) {
        return -3;
    }
}

extern "C" ZMR_SIM_EXPORT const uint8_t *VelaGetFirstDevice(void *list) {
    try {
        std::lock_guard<std::mutex> lock(g_mutex);
        DeviceList *l = live(list);
        if (l == nullptr) return nullptr;
        l->cursor = 0;
        return l->records.empty() ? nullptr : l->records[0].data();
    } catch (...) {
        return nullptr;
    }
}

extern "C" ZMR_SIM_EXPORT const uint8_t *VelaGetNextDevice(void *list) {
    try {
        std::lock_guard<std::mutex> lock(g_mutex);
        DeviceList *l = live(list);
        if (l == nullptr || l->cursor >= l->records.size()) return nullptr;
        ++l->cursor;
        return l->cursor < l->records.size() ? l->records[l->cursor].data() : nullptr;
    } catch (...) {
        return nullptr;
    }
}

extern "C" ZMR_SIM_EXPORT void VelaFreeList(void *list) {
    try {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (DeviceList *l = live(list)) {
            g_lists.erase(l);
            delete l;
        }
    } catch (...) {
    }
}
