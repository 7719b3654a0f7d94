// Configuration sessions: the 64-slot table indexed by CAN channel, channel
// resolution through the CAN driver, the profile functions and the result
// mapping of the configuration library.
#include <cstring>
#include <limits>
#include <mutex>

#include "configInt.h"
#include "devicelibs/buslib32.h"
#include "frame/frame.h"
#include "frame/subsystems.h"

namespace zmr::config {
namespace {

// A slot's index is both the CAN channel and the session handle.
Slot g_slots[kSlots];

// Marks every slot free. The other fields are left as they are, because the lookups check in_use
// before reading them.
void reset_slots() {
    for (Slot &s : g_slots) s.in_use.store(0, std::memory_order_release);
}

// At unload the device library has stopped; its handles are released without
// a logout.
void release_slots() {
    // Closes any area still held, then clears every field.
    for (Slot &s : g_slots) {
        if (s.in_use.load(std::memory_order_acquire) != 0) VelaCloseDataArea(s.area);
        s.in_use.store(0, std::memory_order_release);
        s.area = nullptr;
        s.channel = 0;
        s.mode = 0;
        s.ean[0] = s.ean[1] = 0;
    }
}

// Hands reset_slots and release_slots to the frame as this subsystem's hooks.
frame::Subsystem g_hooks{reset_slots, release_slots};

// channel must already lie in 0-63, as check_channel ensures.
bool slot_in_use(int32_t channel) { return g_slots[channel].in_use.load(std::memory_order_acquire) != 0; }

// Registers an opened area in the channel's slot. A session that another
// thread registered on the same channel meanwhile wins: ours is logged out
// and closed, so that no handle is lost.
zmrStatus register_session(int32_t channel, zmrConfigMode mode, VelaArea area, const uint32_t (&ean)[2],
                           bool logged_in) {
    {
        // The lock makes the free-slot test and the filling of the slot one step with respect to
        // zmrConfigClose and other registrations.
        std::lock_guard lock(frame::library_lock());
        Slot &s = g_slots[channel];
        // Relaxed is enough here: zmrConfigClose clears in_use under this same lock.
        if (s.in_use.load(std::memory_order_relaxed) == 0) {
            s.area = area;
            s.channel = channel;
            s.mode = mode;
            s.ean[0] = ean[0];
            s.ean[1] = ean[1];
            // Published last with release, pairing with the acquire in lookup_session, so
            // lock-free readers see the fields written above.
            s.in_use.store(1, std::memory_order_release);
            return zmrOK;
        }
    }
    // logged_in says whether VelaLogin succeeded on this handle. The loser gets zmrERR_PARAMETER,
    // the same result as finding the slot taken at open.
    if (logged_in) VelaLogout(area);
    VelaCloseDataArea(area);
    return zmrERR_PARAMETER;
}

// Active profile and number of profiles of the channel's device, on a
// read-only handle of its own.
zmrStatus profile_query(int32_t channel, int32_t *active, int32_t *count) {
    char identification[kIdentificationSize];
    if (zmrStatus st = resolve_channel(channel, identification); st != zmrOK) return st;
    VelaArea area = nullptr;
    if (int32_t r = VelaOpenReadonly(identification, &area); r != 0) return mapFlashResult(r);
    int32_t a = 0, current = 0, n = 0;
    const int32_t r = VelaGetProfileInfo(area, &a, &current, &n);
    // Closed before r is checked, so a failing query does not keep the handle.
    VelaCloseDataArea(area);
    if (r != 0) return mapFlashResult(r);
    // Either out-pointer may be null to skip that value.
    if (active) *active = a;
    if (count) *count = n;
    return zmrOK;
}

// The login text of the profile test: the empty text when the profile reports
// no results, else the caller's password.
zmrStatus login(VelaArea area, int32_t channel, int32_t profile, const char *password) {
    const size_t length = std::strlen(password);
    // The profile is opened on a second read-only handle through info_get with no buffer. Only a
    // zmrERR_NO_RESULTS there selects the empty login; any other result, errors included, uses the
    // password.
    const bool empty = info_get(channel, profile, nullptr, 0) == zmrERR_NO_RESULTS;
    // The int32 cast holds because zmrConfigOpenEx rejects longer passwords.
    return mapFlashResult(empty ? VelaLogin(area, "", 0) : VelaLogin(area, password, int32_t(length)));
}

}  // namespace

zmrStatus mapFlashResult(int32_t result) {
    switch (result) {
    case 0: return zmrOK;
    case -2: return zmrERR_CHECKSUM;
    case -3: return zmrERR_PARAMETER;
    case -4: return zmrERR_PASSWORD;
    case -5: return zmrERR_NO_RESULTS;
    case -6: return zmrERR_UNREACHABLE;
    default: return zmrERR_GENERIC;
    }
}

zmrStatus check_channel(int32_t channel) {
    // The driver is started on each call. Example: with 3 driver channels, 0-2 pass and 3 fails;
    // with 100, channels 64 and above fail.
    busInitializeLibrary();
    int32_t count = 0;
    if (busGetNumberOfChannels(&count) != 0) return zmrERR_PARAMETER;
    if (channel < 0 || channel >= count || channel >= kSlots) return zmrERR_PARAMETER;
    return zmrOK;
}

zmrStatus resolve_channel(int32_t channel, char (&identification)[kIdentificationSize]) {
    if (zmrStatus st = check_channel(channel); st != zmrOK) return st;
    // Zeroed first, so a short text written without a terminator is still terminated.
    std::memset(identification, 0, sizeof identification);
    if (busGetChannelData(channel, busITEM_IDENTIFICATION, identification, sizeof identification) != 0)
        return zmrERR_PARAMETER;
    // Outside bytes: a driver that fills the whole buffer still yields a text.
    identification[kIdentificationSize - 1] = '\0';
    return zmrOK;
}

zmrStatus channel_ean(int32_t channel, uint32_t (&ean)[2]) {
    uint8_t bytes[8] = {};
    if (busGetChannelData(channel, busITEM_EAN, bytes, sizeof bytes) != 0) return zmrERR_PARAMETER;
    // The 8 bytes are copied into the two words as stored, ean_lo first.
    std::memcpy(ean, bytes, sizeof bytes);
    return zmrOK;
}

bool lookup_session(zmrConfigHandle handle, VelaArea *area, zmrConfigMode *mode) {
    // The unsigned comparison also rejects negative handles: -1 becomes 0xFFFFFFFF.
    if (uint32_t(handle) >= uint32_t(kSlots)) return false;
    const Slot &s = g_slots[handle];
    if (s.in_use.load(std::memory_order_acquire) == 0) return false;
    if (area) *area = s.area;
    if (mode) *mode = s.mode;
    return true;
}

// Reads the EAN without the lock; the fields were written before in_use was published.
bool session_ean(zmrConfigHandle handle, uint32_t (&ean)[2]) {
    if (!lookup_session(handle, nullptr, nullptr)) return false;
    ean[0] = g_slots[handle].ean[0];
    ean[1] = g_slots[handle].ean[1];
    return true;
}

}  // namespace zmr::config

using namespace zmr;
using namespace zmr::config;

extern "C" ZMR_API zmrStatus zmrConfigOpenEx(int32_t channel, zmrConfigMode mode, const char *password,
                                             zmrConfigHandle *handle, int32_t profile) {
    if (!frame::initialised()) return zmrERR_NOT_INITIALIZED;
    return frame::guarded([&]() -> zmrStatus {
        // Only the two read modes take a password; erase needs none and may pass null.
        const bool with_password = mode == zmrCONFIG_READ_ONLY || mode == zmrCONFIG_READ_WRITE;
        if (handle == nullptr || (with_password && password == nullptr)) return zmrERR_PARAMETER;
        // VelaLogin takes an int32 length.
        if (with_password && std::strlen(password) > size_t(std::numeric_limits<int32_t>::max()))
            return zmrERR_PARAMETER;
        if (zmrStatus st = check_channel(channel); st != zmrOK) return st;
        // An early refusal only. register_session checks again under the lock, because another
        // thread may open this channel in between.
        if (slot_in_use(channel)) return zmrERR_PARAMETER;
        char identification[kIdentificationSize] = {};
        if (busGetChannelData(channel, busITEM_IDENTIFICATION, identification, sizeof identification) != 0)
            return zmrERR_PARAMETER;
        identification[kIdentificationSize - 1] = '\0';
        uint32_t ean[2] = {};
        if (channel_ean(channel, ean) != zmrOK) return zmrERR_PARAMETER;

        VelaArea area = nullptr;
        switch (mode) {
        case zmrCONFIG_READ_ONLY:
        case zmrCONFIG_READ_WRITE: {
            // Both read modes log in on a read-only handle first.
            if (int32_t r = VelaOpenReadonly(identification, &area); r != 0) return mapFlashResult(r);
            AreaGuard guard(area);
            // -1 selects the device's active profile, found on a separate handle.
            if (profile == -1)
                if (zmrStatus st = profile_query(channel, &profile, nullptr); st != zmrOK) return st;
            if (int32_t r = VelaSetCurrentProfile(area, profile); r != 0) return mapFlashResult(r);
            const zmrStatus st = login(area, channel, profile, password);
            if (mode == zmrCONFIG_READ_ONLY) {
                if (st != zmrOK) return st;
                // release hands the handle to register_session, which closes it if another session
                // won the slot.
                if (zmrStatus reg = register_session(channel, mode, guard.release(), ean, true); reg != zmrOK)
                    return reg;
                break;
            }
            // The password was checked; the read-write handle is a new one.
            if (st == zmrOK) VelaLogout(area);
            VelaCloseDataArea(guard.release());
            if (st != zmrOK) return st;
            if (int32_t r = VelaOpenDataArea(identification, &area); r != 0) return mapFlashResult(r);
            if (zmrStatus reg = register_session(channel, mode, area, ean, false); reg != zmrOK) return reg;
            break;
        }
        case zmrCONFIG_ERASE: {
            // Erase opens the writable handle directly, with no login.
            if (profile == -1)
                if (zmrStatus st = profile_query(channel, &profile, nullptr); st != zmrOK) return st;
            if (int32_t r = VelaOpenDataArea(identification, &area); r != 0) return mapFlashResult(r);
            AreaGuard guard(area);
            if (int32_t r = VelaSetCurrentProfile(area, profile); r != 0) return mapFlashResult(r);
            if (zmrStatus reg = register_session(channel, mode, guard.release(), ean, false); reg != zmrOK)
                return reg;
            break;
        }
        default:
            // Any other mode is refused before a handle is opened.
            return zmrERR_PARAMETER;
        }
        *handle = channel;
        return zmrOK;
    });
}

extern "C" ZMR_API zmrStatus zmrConfigOpen(int32_t channel, zmrConfigMode mode, const char *password,
                                           zmrConfigHandle *handle) {
    // -1 asks for the active profile.
    return zmrConfigOpenEx(channel, mode, password, handle, -1);
}

extern "C" ZMR_API void zmrConfigClose(zmrConfigHandle handle) {
    if (!frame::initialised()) return;
    frame::guarded([&]() -> zmrStatus {
        // Handles outside 0-63 and slots already free are ignored silently.
        if (uint32_t(handle) >= uint32_t(kSlots)) return zmrOK;
        VelaArea area = nullptr;
        {
            // Freed under the lock before the device calls, so that two
            // closes of one handle cannot both release it.
            std::lock_guard lock(frame::library_lock());
            Slot &s = g_slots[handle];
            if (s.in_use.load(std::memory_order_relaxed) == 0) return zmrOK;
            area = s.area;
            s.in_use.store(0, std::memory_order_release);
        }
        // The device calls run outside the lock, after the slot has already been freed.
        VelaLogout(area);
        VelaCloseDataArea(area);
        return zmrOK;
    });
}

extern "C" ZMR_API zmrStatus zmrConfigActiveProfileGet(int32_t channel, int32_t *profile) {
    if (!frame::initialised()) return zmrERR_NOT_INITIALIZED;
    return frame::guarded([&]() -> zmrStatus {
        if (profile == nullptr) return zmrERR_PARAMETER;
        return profile_query(channel, profile, nullptr);
    });
}

extern "C" ZMR_API zmrStatus zmrConfigNoProfilesGet(int32_t channel, int32_t *count) {
    if (!frame::initialised()) return zmrERR_NOT_INITIALIZED;
    return frame::guarded([&]() -> zmrStatus {
        if (count == nullptr) return zmrERR_PARAMETER;
        return profile_query(channel, nullptr, count);
    });
}

extern "C" ZMR_API zmrStatus zmrConfigActiveProfileSet(int32_t channel, int32_t profile) {
    if (!frame::initialised()) return zmrERR_NOT_INITIALIZED;
    return frame::guarded([&]() -> zmrStatus {
        int32_t active = 0;
        if (zmrStatus st = profile_query(channel, &active, nullptr); st != zmrOK) return st;
        // Already active: nothing is written to the device.
        if (active == profile) return zmrOK;
        char identification[kIdentificationSize];
        if (zmrStatus st = resolve_channel(channel, identification); st != zmrOK) return st;
        VelaArea area = nullptr;
        // A writable handle of its own, closed by the guard whatever VelaSetActiveProfile returns.
        if (int32_t r = VelaOpenDataArea(identification, &area); r != 0) return mapFlashResult(r);
        AreaGuard guard(area);
        return mapFlashResult(VelaSetActiveProfile(area, profile));
    });
}

extern "C" ZMR_API zmrStatus zmrConfigClear(zmrConfigHandle handle) {
    if (!frame::initialised()) return zmrERR_NOT_INITIALIZED;
    return frame::guarded([&]() -> zmrStatus {
        VelaArea area = nullptr;
        zmrConfigMode mode = 0;
        if (!lookup_session(handle, &area, &mode)) return zmrERR_PARAMETER;
        // Only erase sessions may reset the area.
        if (mode != zmrCONFIG_ERASE) return zmrERR_PERMISSION_DENIED;
        return mapFlashResult(VelaResetDataArea(area));
    });
}
