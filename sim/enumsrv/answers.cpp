/*
 * Builds the helper's answer for one device question. It first looks the device up in the stored
 * list through VelaGetDevData, then in the simulated device set. It picks a state from
 * reachability, busyness and a login with the stored password. The text joins the device name, the
 * state's name and a reason, and encode_binary packs the numbers into the fixed reply. The stored
 * password is wiped from both the record buffer and the string once it has been used.
 */
#include "answers.h"

#include <cstdio>
#include <vector>

#include "common/bytes.h"
#include "common/wipe.h"
#include "device_set.h"
#include "devicelibs/device_record.h"
#include "devicelibs/veladll.h"
#include "devicelibs/velaflash.h"
#include "log.h"
#include "service/service_states.h"

namespace zmr::sim::enumsrv {
namespace {

using namespace zmr::service;

// The configuration library's result for a refused password.
constexpr int32_t kWrongPassword = -4;

// The stored record of a device, with its password; false when not stored.
// The walk reads one snapshot of the list.
bool find_stored(const Question &q, std::string &password) {
    namespace sr = devicelibs::stored_record;
    uint8_t record[sr::kSize];
    bool found = false;
    // Records are fetched by index until VelaGetDevData returns nonzero or a match is found; the
    // first record matching all three identifiers wins.
    for (int32_t i = 0; !found && VelaGetDevData(record, i) == 0; ++i) {
        if (common::load_le32(record + sr::kEanHi) == q.ean_hi && common::load_le32(record + sr::kEanLo) == q.ean_lo &&
            common::load_le32(record + sr::kSerial) == q.serial) {
            const char *p = reinterpret_cast<const char *>(record + sr::kPassword);
            size_t n = 0;
            while (n < sr::kSecretSize && p[n] != '\0') ++n;
            password.assign(p, n);
            found = true;
        }
    }
    common::secure_wipe(record, sizeof record);
    return found;
}

// The device's own verdict on the stored password: a login on its active
// profile through the configuration library, which checks the profile's
// configuration password. Only a refusal counts; the device answered.
bool password_accepted(const SimDevice &d, const std::string &password) {
    VelaArea area = nullptr;
    // A device whose area cannot be opened is not counted as a refusal.
    if (VelaOpenReadonly(identification(d).c_str(), &area) != 0) return true;
    const int32_t r = VelaLogin(area, password.c_str(), int32_t(password.size()));
    if (r == 0) VelaLogout(area);
    VelaCloseDataArea(area);
    // Success and every failure code other than kWrongPassword count as accepted.
    return r != kWrongPassword;
}

std::string device_name(const Question &q) {
    char text[40];
    // Only the low 20 bits of ean_hi are printed, as five hex digits; ean_hi 0x12345, ean_lo 0x1,
    // serial 7 give "1234500000001:7".
    std::snprintf(text, sizeof text, "%05x%08x:%u", q.ean_hi & 0xFFFFFu, q.ean_lo, q.serial);
    return text;
}

std::string ipv4_text(const Ipv4 &a) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
    return text;
}

Answer make(uint32_t state, uint32_t start, const std::string &name, const std::string &words) {
    Answer a;
    a.state = state;
    a.start_result = start;
    // kStateNames is indexed by the state directly, so every state passed here must lie within
    // that table.
    a.text = name + ": " + kStateNames[state] + ": " + words;
    return a;
}

}  // namespace

Answer answer(const Question &q) {
    const std::string name = device_name(q);
    std::string password;
    if (!find_stored(q, password)) {
        Answer a;
        // The state and start result stay at their zero defaults here.
        a.text = name + ": unknown device: it is not in the stored list, so the helper service does not serve it";
        return a;
    }
    std::vector<SimDevice> devices;
    std::string error;
    if (!load_device_set(devices, error)) {
        log_line("cannot read the simulated devices: " + error);
        // A failed load is treated as an empty set, so every stored device then reads as not
        // answering.
        devices.clear();
    }
    const SimDevice *device = nullptr;
    for (const auto &d : devices)
        if (d.ean_hi == q.ean_hi && d.ean_lo == q.ean_lo && d.serial == q.serial) device = &d;
    Answer a;
    if (device == nullptr || !device->reachable) {
        a = make(kStateAvailable, kStartOk, name, "stored, but the device does not answer");
    } else if (device->busy) {
        // An all-zero peer address means the peer is unknown.
        const bool peer = device->peer_address != Ipv4{};
        a = make(kStateUnwilling, kStartInUse, name,
                 "the device is in use by " + (peer ? ipv4_text(device->peer_address) : std::string("another computer")) +
                     " (" + kStartResultNames[kStartInUse] + ")");
    } else if (!password_accepted(*device, password)) {
        a = make(kStateStarting, kStartPassword, name,
                 std::string("the device refuses the stored password (") + kStartResultNames[kStartPassword] + ")");
    } else {
        a = make(kStateStarted, kStartOk, name,
                 "connected at " + ipv4_text(device->address) + " (" + kStartResultNames[kStartOk] + ")");
    }
    common::secure_wipe(password);
    return a;
}

void encode_binary(const Answer &a, uint8_t (&reply)[kBinaryReplySize]) {
    common::store_le32(reply, 1);
    common::store_le32(reply + 4, a.start_result);
    common::store_le32(reply + 8, a.state);
    common::store_le32(reply + 12, 0);
}

}  // namespace zmr::sim::enumsrv
