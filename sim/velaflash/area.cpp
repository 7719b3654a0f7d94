// Configuration areas of the simulated devices: handles, login, profiles,
// reading, downloading and clearing. A handle is checked against the set of
// open handles, so a stale or foreign one is refused rather than followed.
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "area.h"
#include "common/bytes.h"
#include "common/wipe.h"
#include "profile_store.h"

namespace zmr::sim::flash {
namespace {

// Each open area is one heap Handle, and its address is the VelaArea given to the caller. The view
// holds the handle's own copy of the device together with its current profile, write permission
// and login state.
struct Handle {
    AreaView view;
};

// Open handles, and each device's current profile: a new handle addresses the
// profile that the device's last selection chose, as a real device does.
std::mutex g_mutex;
// Handles are created in open_area and deleted only by VelaCloseDataArea. Being a member of this
// set is what makes a pointer a valid handle.
std::set<Handle *> g_handles;
// Keyed by identification text. An entry is created on a device's first open and updated by
// VelaSetCurrentProfile. It is never erased, so it outlives closing every handle of that device.
std::map<std::string, int32_t> g_current;

void note(const std::string &text) { std::fprintf(stderr, "velaflash (simulated): %s\n", text.c_str()); }

// Runs fn on a live handle under the lock; kBadParameter when area is not one.
template <class F>
int32_t with_handle(VelaArea area, F &&fn) {
    // fn runs with g_mutex held. It must not call with_handle or area_view, because std::mutex is
    // not recursive. Whatever fn returns is passed back unchanged.
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_handles.find(static_cast<Handle *>(area));
    if (it == g_handles.end()) return kBadParameter;
    return fn((*it)->view);
}

// Reloads the device set on every call and takes the first device whose identification matches.
// There are three failures: a device that is not reachable gives kUnreachable, a failing
// ensure_device result is returned as it is, and no match gives kBadParameter.
int32_t open_area(const char *identification, VelaArea *area, bool writable) {
    if (identification == nullptr || area == nullptr) return kBadParameter;
    std::vector<SimDevice> devices;
    std::string error;
    if (!load_device_set(devices, error)) {
        note(error);
        return kFailed;
    }
    // Reading stops after 256 bytes even when the caller's text has no terminator.
    const std::string wanted(identification, strnlen(identification, 256));
    for (SimDevice &d : devices) {
        if (sim::identification(d) != wanted) continue;
        if (!d.reachable) return kUnreachable;
        if (int32_t r = ensure_device(d); r != kOk) return r;
        auto h = std::make_unique<Handle>();
        h->view.writable = writable;
        std::lock_guard<std::mutex> lock(g_mutex);
        auto current = g_current.find(wanted);
        if (current == g_current.end()) {
            int32_t active = 0;
            // If the device's stored active profile cannot be read, its configured active_profile
            // is used instead.
            if (read_active(d, active) != kOk) active = int32_t(d.active_profile);
            current = g_current.emplace(wanted, active).first;
        }
        h->view.current_profile = current->second;
        h->view.device = std::move(d);
        *area = h.get();
        g_handles.insert(h.release());
        return kOk;
    }
    return kBadParameter;
}

// The configuration password of an area: the text of its protection item,
// empty when the item is missing or protection is off.
std::string config_password(const uint8_t (&area)[kAreaSize]) {
    // Items are a length byte, then a tag byte, then the payload, and the length counts both
    // header bytes. For example, bytes 34, 200, 'a', 'b', 0 at p=0 give the password "ab", and the
    // walk goes on at p=34. A zero tag, a length below 2 or an item running past the area end
    // stops the walk. When protection items repeat, the last one wins.
    constexpr uint8_t kProtection = 200;
    constexpr size_t kItemLength = 34;
    std::string password;
    for (size_t p = 0; p + 1 < kAreaSize;) {
        const size_t length = area[p];
        const uint8_t tag = area[p + 1];
        if (tag == 0 || length < 2 || p + length > kAreaSize) break;
        if (tag == kProtection && length >= kItemLength) {
            const char *text = reinterpret_cast<const char *>(area + p + 2);
            password.assign(text, strnlen(text, 31));
        }
        p += length;
    }
    return password;
}

}  // namespace

// Gives a copy of the view, so changing it has no effect on the handle. Anything that changes
// handle state goes through with_handle instead.
bool area_view(VelaArea area, AreaView &view) {
    return with_handle(area, [&](const AreaView &v) {
               view = v;
               return kOk;
           }) == kOk;
}

}  // namespace zmr::sim::flash

using namespace zmr::sim;
using namespace zmr::sim::flash;

extern "C" ZMR_SIM_EXPORT int32_t VelaOpenReadonly(const char *identification, VelaArea *area) {
    return open_area(identification, area, false);
}

extern "C" ZMR_SIM_EXPORT int32_t VelaOpenDataArea(const char *identification, VelaArea *area) {
    return open_area(identification, area, true);
}

extern "C" ZMR_SIM_EXPORT int32_t VelaCloseDataArea(VelaArea area) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_handles.find(static_cast<Handle *>(area));
    if (it == g_handles.end()) return kBadParameter;
    delete *it;
    g_handles.erase(it);
    return kOk;
}

// Checks the password against the configuration protection of the handle's
// current profile; a profile without protection (or without a configuration)
// lets everyone in.
extern "C" ZMR_SIM_EXPORT int32_t VelaLogin(VelaArea area, const char *password, int32_t length) {
    // A length of zero with a null password is accepted. memcmp is then never reached with a null
    // pointer, because either expected is empty or the sizes differ.
    if (length < 0 || (length > 0 && password == nullptr)) return kBadParameter;
    AreaView view;
    if (!area_view(area, view)) return kBadParameter;
    uint8_t bytes[kAreaSize];
    int32_t r = read_profile(view.device, view.current_profile, bytes);
    // kNoResults counts as a profile with no configuration, which leaves expected empty and admits
    // any password.
    if (r != kOk && r != kNoResults) return r;
    std::string expected = r == kOk ? config_password(bytes) : std::string();
    zmr::common::secure_wipe(bytes, sizeof bytes);
    const bool ok = expected.empty() ||
                    (size_t(length) == expected.size() && std::memcmp(password, expected.data(), expected.size()) == 0);
    zmr::common::secure_wipe(expected);
    if (!ok) return kWrongPassword;
    // The password check ran outside the lock, so a handle closed in the meantime is reported here
    // as kBadParameter.
    return with_handle(area, [](AreaView &v) {
        v.logged_in = true;
        return kOk;
    });
}

extern "C" ZMR_SIM_EXPORT int32_t VelaLogout(VelaArea area) {
    return with_handle(area, [](AreaView &v) {
        v.logged_in = false;
        return kOk;
    });
}

extern "C" ZMR_SIM_EXPORT int32_t VelaGetProfileInfo(VelaArea area, int32_t *active, int32_t *current, int32_t *count) {
    if (active == nullptr || current == nullptr || count == nullptr) return kBadParameter;
    AreaView view;
    if (!area_view(area, view)) return kBadParameter;
    int32_t a = 0;
    // active comes from the device store, while current and count come from the handle's copy of
    // the device.
    if (int32_t r = read_active(view.device, a); r != kOk) return r;
    *active = a;
    *current = view.current_profile;
    *count = int32_t(view.device.profiles.size());
    return kOk;
}

extern "C" ZMR_SIM_EXPORT int32_t VelaSetCurrentProfile(VelaArea area, int32_t profile) {
    return with_handle(area, [&](AreaView &v) {
        if (profile < 0 || size_t(profile) >= v.device.profiles.size()) return kBadParameter;
        v.current_profile = profile;
        // Runs under g_mutex, which with_handle holds. Later opens of the same device start at
        // this profile, but other open handles keep their own.
        g_current[identification(v.device)] = profile;
        return kOk;
    });
}

extern "C" ZMR_SIM_EXPORT int32_t VelaSetActiveProfile(VelaArea area, int32_t profile) {
    AreaView view;
    if (!area_view(area, view) || !view.writable) return kBadParameter;
    if (profile < 0 || size_t(profile) >= view.device.profiles.size()) return kBadParameter;
    // Only the device's stored active profile changes. The handle's current profile and g_current
    // are left as they were.
    return write_active(view.device, profile);
}

extern "C" ZMR_SIM_EXPORT int32_t VelaReadDataArea(VelaArea area, uint8_t *buffer, uint32_t length) {
    // The length must be exactly kAreaSize.
    if (buffer == nullptr || length != kAreaSize) return kBadParameter;
    AreaView view;
    if (!area_view(area, view)) return kBadParameter;
    uint8_t bytes[kAreaSize];
    const int32_t r = read_profile(view.device, view.current_profile, bytes);
    // The caller's buffer is written only on success. On any other result it is left untouched.
    if (r == kOk) std::memcpy(buffer, bytes, kAreaSize);
    zmr::common::secure_wipe(bytes, sizeof bytes);
    return r;
}

// Read-only handles refuse every change.
extern "C" ZMR_SIM_EXPORT int32_t VelaDownloadDataArea(VelaArea area, const uint8_t *buffer, uint32_t length) {
    if (buffer == nullptr || length != kAreaSize) return kBadParameter;
    AreaView view;
    if (!area_view(area, view) || !view.writable) return kBadParameter;
    return write_profile(view.device, view.current_profile, buffer);
}

extern "C" ZMR_SIM_EXPORT int32_t VelaResetDataArea(VelaArea area) {
    AreaView view;
    if (!area_view(area, view) || !view.writable) return kBadParameter;
    return write_profile(view.device, view.current_profile, nullptr);
}
