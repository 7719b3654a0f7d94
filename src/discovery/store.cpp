// The machine-wide stored device list and the request to clear it at exit.
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../common/bytes.h"
#include "../common/wipe.h"
#include "../devicelibs/veladll.h"
#include "../frame/frame.h"
#include "../platform/named_sync.h"
#include "discoveryInt.h"

namespace zmr::discovery {
namespace {

constexpr uint32_t kRegistryTimeoutMs = 60000;
constexpr uint32_t kRegistrySlackMs = 1000;
constexpr uint32_t kDeviceListWaitMs = 1000;
constexpr uint32_t kKindWithFlag = 3;

// Exclusive access to the stored list, ended on every way out once obtained.
class RegistryAccess {
public:
    RegistryAccess() {
        const auto start = std::chrono::steady_clock::now();
        obtained_ = VelaEnterRegistry(kRegistryTimeoutMs) != 0;
        // Only a refusal after the whole wait is a time-out; one at once means
        // the device library cannot give access at all (the list cannot be
        // written), which waiting again would not change.
        refused_ = !obtained_ && std::chrono::steady_clock::now() - start <
                                     std::chrono::milliseconds(kRegistryTimeoutMs - kRegistrySlackMs);
    }
    ~RegistryAccess() {
        if (obtained_) VelaLeaveRegistry();
    }
    RegistryAccess(const RegistryAccess &) = delete;
    RegistryAccess &operator=(const RegistryAccess &) = delete;
    bool obtained() const { return obtained_; }
    bool refused() const { return refused_; }

private:
    bool obtained_ = false;
    bool refused_ = false;
};

// An empty record passes; otherwise its length must stay below limit and its
// checksum must match, so that a record altered after scrambling is refused.
bool secret_ok(const uint8_t *record, size_t record_size, size_t limit) {
    if (record[0] == 0) return true;
    return record[0] < limit && secret_checksum(record, record_size) == stored_checksum(record);
}

// Whether a device text ends inside its field.
bool terminated(const char (&text)[256]) { return bounded_length(text, sizeof text) < sizeof text; }

// Devices are the same when EAN and serial number are.
bool same_device(const zmrDeviceInfo &a, const zmrDeviceInfo &b) {
    return a.serial == b.serial && a.ean_hi == b.ean_hi && a.ean_lo == b.ean_lo;
}

// A device text into its stored field, at most 255 characters.
void put_text(uint8_t *field, const char (&text)[256]) {
    std::memcpy(field, text, bounded_length(text, devicelibs::kTextSize - 1));
}

// The stored-device record of one device, secrets unscrambled into it.
zmrStatus build_record(uint8_t (&r)[stored_record::kSize], const zmrDeviceInfo &d) {
    namespace sr = stored_record;
    std::memset(r, 0, sizeof r);
    common::store_le32(r + sr::kEanHi, d.ean_hi);
    common::store_le32(r + sr::kEanLo, d.ean_lo);
    common::store_le32(r + sr::kSerial, d.serial);
    common::store_le32(r + sr::kKind, d.device_kind);
    if (d.device_kind == kKindWithFlag) r[sr::kKindFlag] = 1;
    put_text(r + sr::kText1, d.device_text_1);
    put_text(r + sr::kText2, d.device_text_2);
    const uint8_t *a = d.device_address.address;
    std::snprintf(reinterpret_cast<char *>(r + sr::kAddress), sr::kAddressSize, "%u.%u.%u.%u", a[0], a[1], a[2],
                  a[3]);
    if (!unscramble_secret(r + sr::kPassword, d.password_record, sizeof d.password_record, kMaxWrittenSecret) ||
        !unscramble_secret(r + sr::kKey, d.key_record, sizeof d.key_record, kMaxWrittenSecret))
        return zmrERR_GENERIC;
    return zmrOK;
}

// Checks record i of count: texts terminated, secrets sound, and no later
// record naming the same device.
zmrStatus check_record(const zmrDeviceInfo *devices, uint32_t i, uint32_t count) {
    const zmrDeviceInfo &d = devices[i];
    if (!terminated(d.device_text_1) || !terminated(d.device_text_2)) return zmrERR_PARAMETER;
    if (!secret_ok(d.password_record, sizeof d.password_record, kMaxPassword)) return zmrERR_PARAMETER;
    if (!secret_ok(d.key_record, sizeof d.key_record, kMaxKey)) return zmrERR_PARAMETER;
    for (uint32_t j = i + 1; j < count; ++j)
        if (same_device(d, devices[j])) return zmrERR_DUPLICATED_DEVICE;
    return zmrOK;
}

// Replaces the stored list; a faulty record ends it there.
zmrStatus store(const zmrDeviceInfo *devices, uint32_t count) {
    // More devices than a run can report would leave a list that makes every
    // later run fail; refuse before the held list is touched.
    if (count > uint32_t(kMaxStored)) return zmrERR_PARAMETER;
    RegistryAccess access;
    if (!access.obtained()) return access.refused() ? zmrERR_PERMISSION_DENIED : zmrERR_TIMEOUT;
    VelaCleanDevData();
    for (uint32_t i = 0; i < count; ++i) {
        if (zmrStatus st = check_record(devices, i, count); st != zmrOK) return st;
        uint8_t record[stored_record::kSize];
        zmrStatus st = build_record(record, devices[i]);
        if (st == zmrOK && VelaSetDevData(record, int32_t(i), int32_t(i)) != 0) st = zmrERR_GENERIC;
        // The plain secrets of a built record must not outlive the call in this frame.
        common::secure_wipe(record, sizeof record);
        if (st != zmrOK) return st;
    }
    return zmrOK;
}

// Checks the records an add brings before the list is touched.
zmrStatus check_new(const zmrDeviceInfo *devices, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (zmrStatus st = check_record(devices, i, count); st != zmrOK) return st;
    return zmrOK;
}

using Record = std::array<uint8_t, stored_record::kSize>;

// Stored records hold secrets in the clear; none outlives the call.
struct Records {
    std::vector<Record> list;
    ~Records() {
        for (Record &r : list) common::secure_wipe(r.data(), r.size());
    }
};

bool same_record_device(const Record &r, const zmrDeviceInfo &d) {
    namespace sr = stored_record;
    return common::load_le32(r.data() + sr::kEanHi) == d.ean_hi &&
           common::load_le32(r.data() + sr::kEanLo) == d.ean_lo &&
           common::load_le32(r.data() + sr::kSerial) == d.serial;
}

// Writes records as the held list; false at the first record refused.
bool put_all(const std::vector<Record> &records) {
    VelaCleanDevData();
    for (size_t i = 0; i < records.size(); ++i)
        if (VelaSetDevData(records[i].data(), int32_t(i), int32_t(i)) != 0) return false;
    return true;
}

// Reads, merges and writes the stored list inside one exclusive access, so
// that adders in other processes cannot drop each other's devices. Every
// failure leaves the list as it was.
zmrStatus add(const zmrDeviceInfo *devices, uint32_t count) {
    if (count > uint32_t(kMaxStored)) return zmrERR_PARAMETER;
    if (zmrStatus st = check_new(devices, count); st != zmrOK) return st;
    if (count == 0) return zmrOK;
    Records fresh;
    fresh.list.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t record[stored_record::kSize];
        const zmrStatus st = build_record(record, devices[i]);
        std::memcpy(fresh.list[i].data(), record, sizeof record);
        common::secure_wipe(record, sizeof record);
        if (st != zmrOK) return st;
    }

    RegistryAccess access;
    if (!access.obtained()) return access.refused() ? zmrERR_PERMISSION_DENIED : zmrERR_TIMEOUT;
    Records held;
    for (int32_t i = 0;; ++i) {
        Record r{};
        const int32_t got = VelaGetDevData(r.data(), i);
        if (got != 0) {
            common::secure_wipe(r.data(), r.size());
            // A list that cannot be read is not an empty one.
            if (got < 0) return zmrERR_GENERIC;
            break;
        }
        held.list.push_back(r);
        common::secure_wipe(r.data(), r.size());
        if (held.list.size() > size_t(kMaxStored)) return zmrERR_OUT_OF_SPACE;
    }
    Records merged;
    merged.list = held.list;
    for (uint32_t i = 0; i < count; ++i) {
        bool replaced = false;
        for (Record &r : merged.list)
            if (same_record_device(r, devices[i])) {
                r = fresh.list[i];
                replaced = true;
                break;
            }
        if (!replaced) merged.list.push_back(fresh.list[i]);
    }
    if (merged.list.size() > size_t(kMaxStored)) return zmrERR_OUT_OF_SPACE;
    if (put_all(merged.list)) return zmrOK;
    // The held changes are written when the access ends: put the old list back.
    put_all(held.list);
    return zmrERR_GENERIC;
}

// Takes (non-zero) or releases (zero) the device-list mutex.
zmrStatus clear_at_exit(int32_t clear) {
    platform::NamedMutex *m = frame::device_list_mutex();
    if (clear == 0) {
        platform::named_mutex_release(m);
        return zmrOK;
    }
    if (m == nullptr) return zmrERR_GENERIC;
    switch (platform::named_mutex_wait(m, kDeviceListWaitMs)) {
        case platform::WaitResult::Obtained:
            // Holding the mutex without the event set would ask for nothing.
            if (!platform::named_event_set(frame::device_list_event())) {
                platform::named_mutex_release(m);
                return zmrERR_GENERIC;
            }
            return zmrOK;
        case platform::WaitResult::Timeout:
            return zmrERR_PERMISSION_DENIED;
        default:
            return zmrERR_GENERIC;
    }
}

}  // namespace
}  // namespace zmr::discovery

using namespace zmr;

extern "C" ZMR_API zmrStatus zmrDiscoveryStoreDevices(const zmrDeviceInfo *devices, uint32_t count) {
    return frame::guarded([&]() -> zmrStatus {
        if (!frame::initialised()) return zmrERR_NOT_INITIALIZED;
        if (devices == nullptr) return zmrERR_PARAMETER;
        return discovery::store(devices, count);
    });
}

extern "C" ZMR_API zmrStatus zmrDiscoveryStoreDevicesEx(const zmrDeviceInfo *devices, uint32_t count, uint32_t mode) {
    return frame::guarded([&]() -> zmrStatus {
        if (!frame::initialised()) return zmrERR_NOT_INITIALIZED;
        if (devices == nullptr && count != 0) return zmrERR_PARAMETER;
        switch (mode) {
        case zmrSTORE_REPLACE:
            if (devices == nullptr) return zmrERR_PARAMETER;
            return discovery::store(devices, count);
        case zmrSTORE_ADD: return discovery::add(devices, count);
        default: return zmrERR_PARAMETER;
        }
    });
}

extern "C" ZMR_API zmrStatus zmrDiscoveryClearDevicesAtExit(int32_t clear) {
    return frame::guarded([&]() -> zmrStatus {
        if (!frame::initialised()) return zmrERR_NOT_INITIALIZED;
        return discovery::clear_at_exit(clear);
    });
}
