// Discovery runs and their results.
#include <cstring>

#include "common/bytes.h"
#include "devicelibs/veladll.h"
#include "frame/frame.h"
#include "discoveryInt.h"

namespace zmr::discovery {
namespace {

constexpr uint32_t kMaxTimeMs = 10000;
constexpr uint32_t kNoStructSize = 0xFFFFFFFFu;  // until handed out

// Copies a text of at most 256 bytes; a text that fills the field stays
// unterminated there, as the device library gave it.
void copy_text(char (&dst)[256], const uint8_t *src) {
    const size_t n = bounded_length(src, sizeof dst);
    std::memset(dst, 0, sizeof dst);
    std::memcpy(dst, src, n);
}

// An IPv4 address record from four octets in network order.
void set_ipv4(zmrAddress &a, const uint8_t *octets) {
    a.type = zmrAddressTypeIPV4;
    std::memcpy(a.address, octets, 4);
}

// A result entry from stored record r: the device as stored, not (yet) answered.
zmrStatus fill_stored(ResultEntry &e, const uint8_t *r) {
    std::memset(&e, 0, sizeof e);
    zmrDeviceInfo &d = e.info;
    d.struct_size = kNoStructSize;
    d.flags = zmrDEVICE_FLAG_STORED;
    d.ean_hi = common::load_le32(r + stored_record::kEanHi);
    d.ean_lo = common::load_le32(r + stored_record::kEanLo);
    d.serial = common::load_le32(r + stored_record::kSerial);
    d.device_kind = common::load_le32(r + stored_record::kKind);
    copy_text(d.device_text_1, r + stored_record::kText1);
    copy_text(d.device_text_2, r + stored_record::kText2);

    const uint8_t *pw = r + stored_record::kPassword;
    if (!scramble_secret(d.password_record, sizeof d.password_record, pw,
                         bounded_length(pw, stored_record::kSecretSize)))
        return zmrERR_GENERIC;
    d.device_address.type = zmrAddressTypeIPV4;
    parse_ipv4(reinterpret_cast<const char *>(r + stored_record::kAddress), stored_record::kAddressSize,
               d.device_address.address);
    const uint8_t *key = r + stored_record::kKey;
    if (!scramble_secret(d.key_record, sizeof d.key_record, key, bounded_length(key, kMaxKey))) return zmrERR_GENERIC;
    e.valid = 1;
    return zmrOK;
}

// What a search reply tells of a device, into its entry.
void update_found(zmrDeviceInfo &d, const uint8_t *rec) {
    namespace dr = device_record;
    // A device the list reports twice is still one that answered.
    d.flags |= zmrDEVICE_FLAG_FOUND;
    for (int i = 0; i < 3; ++i) d.reply_values[i] = common::load_le32(rec + dr::kReplyValues + 4 * i);
    d.reply_state = common::load_le32(rec + dr::kState) + 1u;
    d.reply_mode = common::load_le32(rec + dr::kMode);
    copy_text(d.device_text_1, rec + dr::kText1);
    copy_text(d.device_text_2, rec + dr::kText2);
    set_ipv4(d.device_address, rec + dr::kAddress);
    set_ipv4(d.peer_address, rec + dr::kPeer);
}

// Holds the device library's list in the session's slot and releases it on
// every way out of a run.
class HeldList {
public:
    explicit HeldList(Slot &slot) : slot_(slot) { slot_.device_list = VelaAllocateList(); }
    ~HeldList() {
        if (slot_.device_list != nullptr) VelaFreeList(slot_.device_list);
        slot_.device_list = nullptr;
    }
    HeldList(const HeldList &) = delete;
    HeldList &operator=(const HeldList &) = delete;
    void *get() const { return slot_.device_list; }

private:
    Slot &slot_;
};

// One search on a session whose arguments were checked; fills the shared table.
zmrStatus run(Slot &slot, uint32_t delay_ms, uint32_t timeout_ms, bool report_stored) {
    std::memset(g_results, 0, sizeof g_results);
    int c = 0;

    if (report_stored) {
        for (int32_t i = 0;; ++i) {
            uint8_t record[stored_record::kSize] = {};
            const int32_t got = VelaGetDevData(record, i);
            // A list that cannot be read is not an empty one: callers that
            // rewrite the list from the results would drop every device.
            if (got < 0) return zmrERR_GENERIC;
            if (got != 0) break;
            if (i >= kResults) return zmrERR_OUT_OF_SPACE;
            const zmrStatus st = fill_stored(g_results[i], record);
            if (st != zmrOK) return st;
            c = i + 1;
        }
    }

    if (VelaSetBroadcastList(slot.address_list) != 0) return zmrERR_GENERIC;
    HeldList list(slot);
    if (list.get() == nullptr) return zmrERR_OUT_OF_SPACE;
    if (VelaBuildListOfExplicitDevices(list.get(), timeout_ms, delay_ms) != 0) return zmrERR_GENERIC;

    namespace dr = device_record;
    for (const uint8_t *rec = VelaGetFirstDevice(list.get()); rec != nullptr; rec = VelaGetNextDevice(list.get())) {
        const uint32_t ean_hi = common::load_le32(rec + dr::kEanHi);
        const uint32_t ean_lo = common::load_le32(rec + dr::kEanLo);
        const uint32_t serial = common::load_le32(rec + dr::kSerial);
        zmrDeviceInfo *target = nullptr;
        if (report_stored) {
            for (int i = 0; i < c && target == nullptr; ++i) {
                zmrDeviceInfo &d = g_results[i].info;
                if (d.ean_hi == ean_hi && d.ean_lo == ean_lo && d.serial == serial) target = &d;
            }
        }
        if (target == nullptr) {
            if (c >= kResults) return zmrERR_OUT_OF_SPACE;
            ResultEntry &e = g_results[c++];
            std::memset(&e, 0, sizeof e);
            e.valid = 1;
            target = &e.info;
            target->struct_size = kNoStructSize;
            target->ean_hi = ean_hi;
            target->ean_lo = ean_lo;
            target->serial = serial;
            target->device_kind = common::load_le32(rec + dr::kKind);
        }
        update_found(*target, rec);
    }
    slot.cursor = 0;
    return zmrOK;
}

}  // namespace
}  // namespace zmr::discovery

using namespace zmr;

namespace {

// Shared by both start exports, so that one does not call the other through
// the exported name, which a process could replace.
zmrStatus start(zmrDiscoveryHandle handle, uint32_t delay_ms, uint32_t timeout_ms, int32_t report_stored) {
    if (!frame::initialised()) return zmrERR_NOT_INITIALIZED;
    if (delay_ms > discovery::kMaxTimeMs || timeout_ms > discovery::kMaxTimeMs) return zmrERR_PARAMETER;
    discovery::Slot *s = discovery::open_slot(handle);
    if (s == nullptr || s->address_list == nullptr) return zmrERR_PARAMETER;
    return discovery::run(*s, delay_ms, timeout_ms, report_stored == 1);
}

}  // namespace

extern "C" ZMR_API zmrStatus zmrDiscoveryStartEx(zmrDiscoveryHandle handle, uint32_t delay_ms, uint32_t timeout_ms,
                                                 int32_t report_stored) {
    return frame::guarded([&] { return start(handle, delay_ms, timeout_ms, report_stored); });
}

extern "C" ZMR_API zmrStatus zmrDiscoveryStart(zmrDiscoveryHandle handle, uint32_t delay_ms, uint32_t timeout_ms) {
    return frame::guarded([&] { return start(handle, delay_ms, timeout_ms, 1); });
}

extern "C" ZMR_API zmrStatus zmrDiscoveryGetResults(zmrDiscoveryHandle handle, zmrDeviceInfo *info) {
    return frame::guarded([&]() -> zmrStatus {
        if (!frame::initialised()) return zmrERR_NOT_INITIALIZED;
        discovery::Slot *s = discovery::open_slot(handle);
        if (s == nullptr || info == nullptr) return zmrERR_PARAMETER;
        if (s->cursor < 0) return zmrERR_PARAMETER;
        if (s->cursor >= discovery::kResults) return zmrERR_OUT_OF_SPACE;
        const discovery::ResultEntry &e = discovery::g_results[s->cursor];
        if (!e.valid) return zmrERR_NO_RESULTS;
        std::memcpy(info, &e.info, sizeof *info);
        info->struct_size = sizeof(zmrDeviceInfo);
        ++s->cursor;
        return zmrOK;
    });
}
