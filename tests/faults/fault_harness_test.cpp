// Every device-library call of every export failed in turn. The executable
// defines the device-library functions itself: each passes the call on to the
// simulated library (the next definition of its name) unless it is the one
// chosen to fail. An export runs once to count its calls, then once per
// (failing call, failure mode), and each time the status must be one that the
// export documents, everything taken from a device library must be given back,
// and the stored list and profiles must be as before or as after a clean run.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/demo_docs.h"
#include "devicelibs/buslib32.h"
#include "devicelibs/device_record.h"
#include "devicelibs/velaflash.h"
#include "devicelibs/veladll.h"
#include "sim_velaflash/sim_folder.h"
#include "zmrlib.h"

namespace {

namespace fs = std::filesystem;

// How a chosen call fails: Refused, not passed on, with the call's failure
// result; Failed, passed on and then reported failed; Short and Absent, an
// information reply cut to half or to nothing.
enum class Mode { Refused, Failed, Short, Absent };
// Names used in the trace messages of the faulty runs.
const char *mode_name(Mode m) {
    switch (m) {
    case Mode::Refused: return "refused";
    case Mode::Failed: return "failed";
    case Mode::Short: return "short reply";
    case Mode::Absent: return "absent reply";
    }
    // Reached only for a value outside the four enumerators.
    return "?";
}

// The failure modes each call allows. Opening, allocating and entering are
// only refused: a device library that took something and reported failure
// could not have it given back by anyone. Releasing calls are only reported
// failed: they ran.
std::vector<Mode> modes_of(const std::string &call) {
    // An empty entry means the call is counted and logged but never failed. A call missing from
    // the map may be both Refused and Failed.
    static const std::map<std::string, std::vector<Mode>> kModes = {
        {"VelaGetInfo", {Mode::Refused, Mode::Failed, Mode::Short, Mode::Absent}},
        {"VelaOpenReadonly", {Mode::Refused}},
        {"VelaOpenDataArea", {Mode::Refused}},
        {"VelaAllocateList", {Mode::Refused}},
        {"VelaEnterRegistry", {Mode::Refused}},
        {"VelaGetFirstDevice", {Mode::Refused}},
        {"VelaGetNextDevice", {Mode::Refused}},
        {"VelaCloseDataArea", {Mode::Failed}},
        {"VelaLogout", {Mode::Failed}},
        {"VelaLeaveRegistry", {}},
        {"VelaFreeList", {}},
        {"VelaCleanDevData", {}},
    };
    const auto it = kModes.find(call);
    return it != kModes.end() ? it->second : std::vector<Mode>{Mode::Refused, Mode::Failed};
}

// Failures the library may rightly pass over: those of giving back; an
// absent device record, which is the end of a list; and a cut information
// reply, which the library reads as the zeros of its cleared reply buffer.
bool ignorable(const std::string &call, Mode mode) {
    // Any of these failures may still end in zmrOK without counting as a failure reported as
    // success.
    return call == "VelaCloseDataArea" || call == "VelaLogout" || call == "busInitializeLibrary" ||
           call == "VelaGetFirstDevice" || call == "VelaGetNextDevice" || mode == Mode::Short ||
           mode == Mode::Absent;
}

struct Injector {
    // While false, nothing is logged or failed, so fixture setup and state reads do not shift call
    // positions.
    bool counting = false;
    // calls counts the calls since arm. fail_at is the 1-based position of the call to fail, and 0
    // means none, because calls is incremented before the comparison.
    size_t calls = 0, fail_at = 0;
    Mode mode = Mode::Refused;
    // Names of the counted calls, in order. The clean run's log chooses the positions and modes to
    // try.
    std::vector<std::string> log;
    // What the library holds of the device libraries.
    std::set<void *> areas, logged_in, lists;
    // The number of exclusive-access entries not yet left. It goes negative on a leave without an
    // enter.
    int registry = 0;
    // Give-backs that had nothing to give back, reported by check_balanced.
    std::vector<std::string> unbalanced;
};
// The single global instance: the extern "C" wrappers have fixed signatures and no place to carry
// context.
Injector g;

// True when this call is the one to fail; logs it while counting.
bool chosen(const char *name, Mode &mode) {
    if (!g.counting) return false;
    g.log.push_back(name);
    // Incremented first, so the first counted call is position 1.
    if (++g.calls != g.fail_at) return false;
    mode = g.mode;
    return true;
}

template <class F>
F real(const char *name) {
    // RTLD_NEXT finds the next definition of the name after this executable, which is the
    // simulated library's. Without one there is nothing to forward to, so the process aborts.
    void *f = dlsym(RTLD_NEXT, name);
    if (f == nullptr) std::abort();
    return reinterpret_cast<F>(f);
}
// decltype(&name) gives the pointer type of the device-library declaration that the wrapper itself
// implements.
#define REAL(name) (real<decltype(&name)>(#name))

// Passes an int call on unless it is chosen; Failed runs it and answers fail.
template <class Call>
int32_t passed(const char *name, int32_t fail, Call call) {
    Mode m;
    if (!chosen(name, m)) return call();
    // Refused never runs the call. Every other mode runs it and still returns fail, so the device
    // library's state has changed while its caller is told the call failed.
    if (m == Mode::Refused) return fail;
    call();
    return fail;
}

// An opening call: refused, or passed on and its area noted as held.
template <class Call>
int32_t opened(const char *name, VelaArea *area, Call call) {
    Mode m;
    // An opening call that is chosen never runs, whatever the mode, so no area is held.
    if (chosen(name, m)) return -1;
    const int32_t r = call();
    // The area is noted only on success, so its later close can be matched.
    if (r == 0) g.areas.insert(*area);
    return r;
}

}  // namespace

extern "C" {

// ---- device discovery -------------------------------------------------------
int32_t VelaInitialize(void) { return passed("VelaInitialize", -1, [] { return REAL(VelaInitialize)(); }); }
int32_t VelaDeinitialize(void) { return passed("VelaDeinitialize", -1, [] { return REAL(VelaDeinitialize)(); }); }
int32_t VelaSetBroadcastList(const char *list) {
    return passed("VelaSetBroadcastList", -1, [&] { return REAL(VelaSetBroadcastList)(list); });
}
void *VelaAllocateList(void) {
    Mode m;
    // A refused allocation hands out no list and records nothing.
    if (chosen("VelaAllocateList", m)) return nullptr;
    void *list = REAL(VelaAllocateList)();
    if (list != nullptr) g.lists.insert(list);
    return list;
}
int32_t VelaBuildListOfExplicitDevices(void *list, uint32_t timeout_ms, uint32_t delay_ms) {
    return passed("VelaBuildListOfExplicitDevices", -1,
                  [&] { return REAL(VelaBuildListOfExplicitDevices)(list, timeout_ms, delay_ms); });
}
const uint8_t *VelaGetFirstDevice(void *list) {
    Mode m;
    // A null answer reads as the end of the device list.
    if (chosen("VelaGetFirstDevice", m)) return nullptr;
    return REAL(VelaGetFirstDevice)(list);
}
const uint8_t *VelaGetNextDevice(void *list) {
    Mode m;
    if (chosen("VelaGetNextDevice", m)) return nullptr;
    return REAL(VelaGetNextDevice)(list);
}
void VelaFreeList(void *list) {
    Mode m;
    // Called only to count and log. Its choice is ignored, matching the empty mode list for this
    // call.
    chosen("VelaFreeList", m);
    // Checked before forwarding: freeing a list that was never handed out, or freeing one twice,
    // is recorded as unbalanced.
    if (g.lists.erase(list) == 0) g.unbalanced.push_back("a list freed that was not handed out");
    REAL(VelaFreeList)(list);
}
int32_t VelaEnterRegistry(uint32_t timeout_ms) {
    Mode m;
    // 0 is the refusal here, since success is nonzero, as the counting below shows.
    if (chosen("VelaEnterRegistry", m)) return 0;
    const int32_t r = REAL(VelaEnterRegistry)(timeout_ms);
    if (r != 0) ++g.registry;
    return r;
}
void VelaLeaveRegistry(void) {
    Mode m;
    chosen("VelaLeaveRegistry", m);
    // Post-decrement: leaving when the count is already 0 is flagged, and the count goes negative,
    // which check_balanced reports as well.
    if (g.registry-- <= 0) g.unbalanced.push_back("the stored list left without being entered");
    REAL(VelaLeaveRegistry)();
}
void VelaCleanDevData(void) {
    Mode m;
    chosen("VelaCleanDevData", m);
    REAL(VelaCleanDevData)();
}
int32_t VelaSetDevData(const uint8_t *record, int32_t index, int32_t index_again) {
    return passed("VelaSetDevData", -1, [&] { return REAL(VelaSetDevData)(record, index, index_again); });
}
int32_t VelaGetDevData(uint8_t *record, int32_t index) {
    return passed("VelaGetDevData", -1, [&] { return REAL(VelaGetDevData)(record, index); });
}

// ---- configuration ------------------------------------------------------------
int32_t VelaOpenReadonly(const char *identification, VelaArea *area) {
    return opened("VelaOpenReadonly", area, [&] { return REAL(VelaOpenReadonly)(identification, area); });
}
int32_t VelaOpenDataArea(const char *identification, VelaArea *area) {
    return opened("VelaOpenDataArea", area, [&] { return REAL(VelaOpenDataArea)(identification, area); });
}
int32_t VelaCloseDataArea(VelaArea area) {
    // The bookkeeping happens before forwarding, so a Failed close, which still runs, releases the
    // area. Closing while still logged in is flagged separately.
    if (g.areas.erase(area) == 0) g.unbalanced.push_back("an area closed that was not open");
    if (g.logged_in.erase(area) != 0) g.unbalanced.push_back("an area closed while logged in");
    return passed("VelaCloseDataArea", -1, [&] { return REAL(VelaCloseDataArea)(area); });
}
int32_t VelaLogin(VelaArea area, const char *password, int32_t length) {
    Mode m;
    // Refused: the real login does not run.
    if (chosen("VelaLogin", m) && m == Mode::Refused) return -1;
    const int32_t r = REAL(VelaLogin)(area, password, length);
    // The Failed case: chosen has already made calls equal fail_at. The real login ran, yet -1 is
    // returned and the area is not noted as logged in.
    if (g.counting && g.calls == g.fail_at) return -1;  // Failed: in, but told otherwise
    if (r == 0) g.logged_in.insert(area);
    return r;
}
int32_t VelaLogout(VelaArea area) {
    // The login is ended in the books first, because even a Failed logout runs.
    g.logged_in.erase(area);
    return passed("VelaLogout", -1, [&] { return REAL(VelaLogout)(area); });
}
int32_t VelaGetProfileInfo(VelaArea area, int32_t *active, int32_t *current, int32_t *count) {
    return passed("VelaGetProfileInfo", -1, [&] { return REAL(VelaGetProfileInfo)(area, active, current, count); });
}
int32_t VelaSetCurrentProfile(VelaArea area, int32_t profile) {
    return passed("VelaSetCurrentProfile", -1, [&] { return REAL(VelaSetCurrentProfile)(area, profile); });
}
int32_t VelaSetActiveProfile(VelaArea area, int32_t profile) {
    return passed("VelaSetActiveProfile", -1, [&] { return REAL(VelaSetActiveProfile)(area, profile); });
}
int32_t VelaReadDataArea(VelaArea area, uint8_t *buffer, uint32_t length) {
    // This call's fail value is -2, not -1.
    return passed("VelaReadDataArea", -2, [&] { return REAL(VelaReadDataArea)(area, buffer, length); });
}
int32_t VelaDownloadDataArea(VelaArea area, const uint8_t *buffer, uint32_t length) {
    return passed("VelaDownloadDataArea", -1, [&] { return REAL(VelaDownloadDataArea)(area, buffer, length); });
}
int32_t VelaResetDataArea(VelaArea area) {
    return passed("VelaResetDataArea", -1, [&] { return REAL(VelaResetDataArea)(area); });
}
int32_t VelaGetInfo(VelaArea area, int32_t code, const uint8_t *request, uint32_t request_length, uint8_t *reply,
                    uint32_t reply_size, uint32_t *reply_length) {
    auto call = [&] { return REAL(VelaGetInfo)(area, code, request, request_length, reply, reply_size, reply_length); };
    Mode m;
    if (!chosen("VelaGetInfo", m)) return call();
    switch (m) {
    case Mode::Refused: return -1;
    case Mode::Failed: call(); return -1;
    case Mode::Short:
    case Mode::Absent: {
        // The device sent less: the rest of the buffer is as the caller left it.
        std::vector<uint8_t> kept(reply, reply + (reply != nullptr ? reply_size : 0));
        uint32_t got = 0;
        // A local length lets the reported length be replaced by the cut.
        const int32_t r = REAL(VelaGetInfo)(area, code, request, request_length, reply, reply_size, &got);
        // Example: got 40 with reply_size 64 gives cut 20, and bytes 20 to 63 are restored. Absent
        // gives cut 0, so the whole buffer is restored.
        const uint32_t cut = m == Mode::Short ? std::min(got, reply_size) / 2 : 0;
        if (reply != nullptr) std::copy(kept.begin() + cut, kept.end(), reply + cut);
        if (reply_length != nullptr) *reply_length = cut;
        // Returns the real result, so the library sees a success with a short or empty reply.
        return r;
    }
    }
    return -1;
}
int32_t VelaEncrypt(uint8_t *buffer, uint32_t length, const uint8_t *key, uint32_t key_length) {
    return passed("VelaEncrypt", -1, [&] { return REAL(VelaEncrypt)(buffer, length, key, key_length); });
}
int32_t VelaGenerateWepKeys2(const char *passphrase, char *key1, char *key2, char *key3, char *key4, char *key128) {
    return passed("VelaGenerateWepKeys2", -1,
                  [&] { return REAL(VelaGenerateWepKeys2)(passphrase, key1, key2, key3, key4, key128); });
}
int32_t VelaExpandWpaKeys(const char *passphrase, uint32_t passphrase_length, const char *ssid, uint32_t ssid_length,
                          uint8_t *key, uint32_t key_size) {
    return passed("VelaExpandWpaKeys", -1, [&] {
        return REAL(VelaExpandWpaKeys)(passphrase, passphrase_length, ssid, ssid_length, key, key_size);
    });
}

// ---- CAN driver ------------------------------------------------------------------
int32_t busInitializeLibrary(void) {
    return passed("busInitializeLibrary", -1, [] { return REAL(busInitializeLibrary)(); });
}
int32_t busGetNumberOfChannels(int32_t *count) {
    return passed("busGetNumberOfChannels", -1, [&] { return REAL(busGetNumberOfChannels)(count); });
}
int32_t busGetChannelData(int32_t channel, int32_t item, void *buffer, uint32_t size) {
    return passed("busGetChannelData", -1, [&] { return REAL(busGetChannelData)(channel, item, buffer, size); });
}

}  // extern "C"

namespace {

// Three devices of the simulation on channels 0 to 2: a stormwing bench with
// a password-protected second profile, a second stormwing, a wirelink.
constexpr const char *kDevices = R"({"devices": [
 {"ean": "2012345200012", "serial": 1001, "device_text_1": "bench", "address": "192.168.100.201",
  "state": 0, "mode": 1, "device_kind": 2, "profiles": ["bench-wep", "bench-wpa2", ""]},
 {"ean": "2012345200029", "serial": 1002, "device_text_1": "vehicle", "address": "192.168.100.202",
  "device_kind": 2, "profiles": ["vehicle-wpa2", ""]},
 {"ean": "2012345100015", "serial": 2001, "device_text_1": "rack", "address": "192.168.100.203",
  "device_kind": 1, "profiles": ["rack-static", "rack-dhcp"]}]})";

// The durable state: the stored list (as read back, the file is scrambled
// afresh on every write) and every profile file.
struct State {
    // The stored list is compared as records read back, not as file bytes, because the file is
    // scrambled afresh on every write.
    std::vector<std::vector<uint8_t>> stored;
    // Maps each profile file's path, relative to home, to its contents.
    std::map<std::string, std::string> files;
    bool operator==(const State &) const = default;
};

std::string read_all(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

State state_of(const std::string &home) {
    State s;
    for (int32_t i = 0;; ++i) {
        std::vector<uint8_t> r(zmr::devicelibs::kRecordSize);
        // REAL bypasses the injector, so reading state is neither counted nor failed. The loop
        // ends at the first nonzero result, the end of the list.
        if (REAL(VelaGetDevData)(r.data(), i) != 0) break;
        s.stored.push_back(r);
    }
    // The lock file is left out of the comparison.
    if (fs::exists(home + "/profiles"))
        for (const auto &e : fs::recursive_directory_iterator(home + "/profiles"))
            if (e.is_regular_file() && e.path().filename() != "lock")
                s.files[fs::relative(e.path(), home).string()] = read_all(e.path());
    return s;
}

// One row: what runs before the export (not failed), the export, and the
// statuses it documents. Done when the export opened a session it keeps.
struct Row {
    // name labels the trace. before runs without counting. call is the export under test.
    // documented holds every status the export may return.
    const char *name;
    std::function<void()> before;
    std::function<zmrStatus()> call;
    std::set<zmrStatus> documented;
    bool replaces_stored_in_steps = false;  // the specified store: a prefix may stay
    // What a success gave, read after the export without faults: a failure
    // that the library rightly works around must give the same.
    std::function<std::string()> output = nullptr;
};

// Serial 1001 gets the bench's EAN half and .201; any other serial gets the values of serial 1002.
zmrDeviceInfo found_device(uint32_t serial) {
    zmrDeviceInfo d{};
    d.ean_hi = 0x20123;
    d.ean_lo = serial == 1001 ? 0x45200012 : 0x45200029;
    d.serial = serial;
    std::strcpy(d.device_text_1, "bench");
    d.device_address = {zmrAddressTypeIPV4, {192, 168, 100, uint8_t(serial == 1001 ? 201 : 202)}};
    d.device_kind = 2;
    return d;
}

class FaultHarness : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = simtest::fresh_sim_home();
        simtest::write_text(home_ + "/devices.json", kDevices);
        // Nothing is counted here, because g.counting starts false.
        zmrInitializeLibrary();
        // A stored list and every device's profiles to start from.
        zmrDeviceInfo d = found_device(1001);
        ASSERT_EQ(zmrDiscoverySetPassword(&d, "stored-pw"), zmrOK);
        ASSERT_EQ(zmrDiscoveryStoreDevices(&d, 1), zmrOK);
        for (int32_t channel = 0; channel < 3; ++channel) {
            int32_t count = 0;
            // Only success is required; the count itself is not used.
            ASSERT_EQ(zmrConfigNoProfilesGet(channel, &count), zmrOK);
        }
        // The snapshot is taken after the store and the profile queries, so restore returns
        // exactly to this point.
        for (const auto &e : fs::recursive_directory_iterator(home_))
            if (e.is_regular_file()) saved_[e.path().string()] = read_all(e.path());
    }
    void TearDown() override {
        // Sessions are closed before the unload.
        close_all();
        zmrUnloadLibrary();
    }

    // Back to the state of SetUp, files and sessions.
    void restore() {
        // Sessions are closed first, so no open session carries over into the rewritten files.
        close_all();
        // Every saved file is rewritten in full, and the rewrite includes the stored list.
        for (const auto &[path, bytes] : saved_) {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << bytes;
        }
        // Files created since SetUp are removed; directories stay.
        for (const auto &e : fs::recursive_directory_iterator(home_))
            if (e.is_regular_file() && saved_.count(e.path().string()) == 0) fs::remove(e.path());
    }
    static void close_all() {
        // Closes every one of the 64 slots of each kind. The statuses of slots never opened are
        // ignored.
        for (zmrConfigHandle h = 0; h < 64; ++h) zmrConfigClose(h);
        for (zmrDiscoveryHandle h = 0; h < 64; ++h) zmrDiscoveryClose(h);
    }

    // Runs a row: clean, then every (failing call, failure mode); returns the
    // number of faulty runs.
    size_t run(const Row &row) {
        SCOPED_TRACE(row.name);
        restore();
        // before is read ahead of row.before().
        const State before = state_of(home_);
        row.before();
        // arm(0) counts and logs without failing anything, since calls is at least 1 once
        // incremented.
        arm(0, Mode::Refused);
        const zmrStatus clean = row.call();
        // The clean run's call sequence. A faulty run at position at makes the same calls up to
        // it, because nothing fails earlier.
        const std::vector<std::string> calls = g.log;
        // Counting is switched off before the output is read, so reading it is not logged.
        g.counting = false;
        EXPECT_EQ(clean, zmrOK) << "a clean run succeeds";
        const std::string clean_output = row.output ? row.output() : std::string();
        close_all();
        check_balanced();
        const State after = state_of(home_);
        size_t runs = 0;
        // at is 1-based, matching the positions counted by chosen.
        for (size_t at = 1; at <= calls.size(); ++at)
            for (Mode mode : modes_of(calls[at - 1])) {
                SCOPED_TRACE(calls[at - 1] + " (call " + std::to_string(at) + ") " + mode_name(mode));
                restore();
                row.before();
                arm(at, mode);
                const zmrStatus st = row.call();
                g.counting = false;
                EXPECT_TRUE(row.documented.count(st)) << "undocumented status " << st;
                // zmrOK counts as a hidden failure unless the failure is ignorable, or the row has
                // an output and it matches the clean one. For a row without output, any zmrOK
                // after a non-ignorable failure is flagged.
                if (st == zmrOK && !ignorable(calls[at - 1], mode) && (!row.output || row.output() != clean_output))
                    ADD_FAILURE() << "a failure reported as success";
                close_all();
                check_balanced();
                // The stored list and the files must each be either untouched or as after the
                // clean run. A row that stores in steps may also leave a prefix.
                check_whole(before, after, row.replaces_stored_in_steps);
                ++runs;
            }
        return runs;
    }

    // Counts the calls from now on, failing call at (none: 0) in mode.
    static void arm(size_t at, Mode mode) {
        g.counting = true;
        g.calls = 0;
        // The position of the call to fail, 1-based; 0 fails no call.
        g.fail_at = at;
        g.mode = mode;
        g.log.clear();
    }

    // Checks and then clears, so a leak is reported once and not carried into the next run.
    static void check_balanced() {
        EXPECT_TRUE(g.areas.empty()) << g.areas.size() << " area handles not closed";
        EXPECT_TRUE(g.logged_in.empty()) << "logins not ended";
        EXPECT_TRUE(g.lists.empty()) << "device lists not freed";
        EXPECT_EQ(g.registry, 0) << "the stored list's exclusive access not left";
        for (const std::string &u : g.unbalanced) ADD_FAILURE() << u;
        g.areas.clear();
        g.logged_in.clear();
        g.lists.clear();
        g.registry = 0;
        g.unbalanced.clear();
    }

    void check_whole(const State &before, const State &after, bool prefix_allowed) const {
        const State now = state_of(home_);
        bool stored_ok = now.stored == before.stored || now.stored == after.stored;
        // The specified store writes record by record, so for it any prefix of the clean result is
        // accepted, including an empty list after Clean.
        if (!stored_ok && prefix_allowed && now.stored.size() <= after.stored.size())
            stored_ok = std::equal(now.stored.begin(), now.stored.end(), after.stored.begin());
        EXPECT_TRUE(stored_ok) << "the stored list is half-written (" << now.stored.size() << " records)";
        std::set<std::string> names;
        for (const auto &f : before.files) names.insert(f.first);
        for (const auto &f : after.files) names.insert(f.first);
        for (const auto &f : now.files) names.insert(f.first);
        for (const std::string &n : names) {
            // "(none)" stands for an absent file, so a file appearing or disappearing is compared
            // as well.
            auto get = [&](const State &s) { const auto it = s.files.find(n); return it == s.files.end() ? std::string("(none)") : it->second; };
            EXPECT_TRUE(get(now) == get(before) || get(now) == get(after)) << n << " is neither old nor new";
        }
    }

    std::string home_;
    std::map<std::string, std::string> saved_;
};

// Opens a session on a channel before the export runs.
std::function<void()> session(int32_t channel, zmrConfigMode mode, const char *password = "", int32_t profile = 0) {
    // [=] copies the pointer to the password, which in these rows is always a literal.
    return [=] {
        zmrConfigHandle h = -1;
        ASSERT_EQ(zmrConfigOpenEx(channel, mode, password, &h, profile), zmrOK);
    };
}
void nothing() {}

// The document of the session on channel 0, read without faults.
std::string document_of_session() {
    // Counting is saved and restored, so this read is neither logged nor able to land on fail_at.
    const bool counting = g.counting;
    g.counting = false;
    std::vector<char> xml(16384);
    const zmrStatus st = zmrConfigGet(0, xml.data(), uint32_t(xml.size()));
    g.counting = counting;
    // A failed read yields "status N", so a different status also shows up as a different output.
    return st == zmrOK ? std::string(xml.data()) : "status " + std::to_string(st);
}

TEST_F(FaultHarness, EveryDeviceLibraryCallOfEveryExportFails) {
    // zmrOK is among the allowed statuses because a failure the library works around may still end
    // in success.
    const std::set<zmrStatus> device_failures = {zmrOK, zmrERR_PARAMETER, zmrERR_PASSWORD, zmrERR_CHECKSUM,
                                                 zmrERR_NO_RESULTS, zmrERR_UNREACHABLE, zmrERR_GENERIC};
    // Takes the set by value, so the shared device_failures set is left unchanged.
    auto with = [](std::set<zmrStatus> s, std::initializer_list<zmrStatus> more) {
        s.insert(more);
        return s;
    };
    // Static, so the captureless rows can use them, and they live across every run.
    static std::vector<char> xml(16384);
    static std::string wep_doc;
    static zmrDeviceInfo two[2];
    const zmrAddress search = {zmrAddressTypeIPV4, {192, 168, 100, 255}};

    const std::vector<Row> rows = {
        // Discovery and the stored list.
        {"zmrDiscoveryStartEx",
         [&] {
             zmrDiscoveryHandle h = -1;
             ASSERT_EQ(zmrDiscoveryOpen(&h), zmrOK);
             ASSERT_EQ(zmrDiscoverySetAddresses(h, &search, 1), zmrOK);
         },
         [] { return zmrDiscoveryStartEx(0, 0, 1, 1); },
         {zmrOK, zmrERR_GENERIC, zmrERR_OUT_OF_SPACE}},
        {"zmrDiscoveryGetDefaultAddresses", nothing,
         [] {
             zmrAddress a[8];
             uint32_t n = 0;
             return zmrDiscoveryGetDefaultAddresses(a, 8, &n, 2);
         },
         {zmrOK, zmrERR_GENERIC, zmrERR_OUT_OF_SPACE}},
        {"zmrDiscoverySetPassword", nothing,
         [] {
             zmrDeviceInfo d{};
             return zmrDiscoverySetPassword(&d, "secret");
         },
         {zmrOK, zmrERR_PARAMETER, zmrERR_GENERIC}},
        {"zmrDiscoverySetEncryptionKey", nothing,
         [] {
             zmrDeviceInfo d{};
             return zmrDiscoverySetEncryptionKey(&d, "key");
         },
         {zmrOK, zmrERR_PARAMETER, zmrERR_GENERIC}},
        {"zmrDiscoveryStoreDevices",
         [] {
             // 1002 is new, while 1001 is already stored but gets a new password. The store
             // therefore replaces the list, and the add merges into it.
             two[0] = found_device(1002);
             two[1] = found_device(1001);
             zmrDiscoverySetPassword(&two[1], "new-pw");
         },
         [] { return zmrDiscoveryStoreDevices(two, 2); },
         {zmrOK, zmrERR_PARAMETER, zmrERR_TIMEOUT, zmrERR_PERMISSION_DENIED, zmrERR_GENERIC},
         true},
        {"zmrDiscoveryStoreDevicesEx add",
         [] {
             two[0] = found_device(1002);
             two[1] = found_device(1001);
             zmrDiscoverySetPassword(&two[1], "new-pw");
         },
         [] { return zmrDiscoveryStoreDevicesEx(two, 2, zmrSTORE_ADD); },
         {zmrOK, zmrERR_OUT_OF_SPACE, zmrERR_TIMEOUT, zmrERR_PERMISSION_DENIED, zmrERR_GENERIC}},
        // Configuration sessions and profiles.
        {"zmrConfigOpenEx read-only", nothing,
         [] {
             zmrConfigHandle h = -1;
             // Profile 1 is the bench's password-protected second profile, opened with its
             // password.
             return zmrConfigOpenEx(0, zmrCONFIG_READ_ONLY, "bench-admin", &h, 1);
         },
         device_failures, false, document_of_session},
        {"zmrConfigOpenEx read-write", nothing,
         [] {
             zmrConfigHandle h = -1;
             return zmrConfigOpenEx(0, zmrCONFIG_READ_WRITE, "", &h, -1);
         },
         device_failures, false, document_of_session},
        {"zmrConfigOpenEx erase", nothing,
         [] {
             zmrConfigHandle h = -1;
             // Channel 2, the wirelink, in erase mode with a null password.
             return zmrConfigOpenEx(2, zmrCONFIG_ERASE, nullptr, &h, -1);
         },
         device_failures},
        {"zmrConfigClose", session(0, zmrCONFIG_READ_ONLY),
         [] {
             // Close gives no status back, so the row returns zmrOK and only the balance and state
             // checks apply.
             zmrConfigClose(0);
             return zmrOK;
         },
         {zmrOK}},
        {"zmrConfigActiveProfileGet", nothing,
         [] {
             int32_t p = 0;
             return zmrConfigActiveProfileGet(1, &p);
         },
         device_failures},
        {"zmrConfigActiveProfileSet", nothing, [] { return zmrConfigActiveProfileSet(2, 1); }, device_failures},
        {"zmrConfigNoProfilesGet", nothing,
         [] {
             int32_t n = 0;
             return zmrConfigNoProfilesGet(0, &n);
         },
         device_failures},
        {"zmrConfigInfoGet", nothing, [] { return zmrConfigInfoGet(0, 1, xml.data(), uint32_t(xml.size())); },
         device_failures},
        {"zmrConfigGet", session(0, zmrCONFIG_READ_ONLY, "bench-admin", 1),
         [] { return zmrConfigGet(0, xml.data(), uint32_t(xml.size())); }, device_failures},
        {"zmrConfigClear", session(1, zmrCONFIG_ERASE), [] { return zmrConfigClear(1); },
         with(device_failures, {zmrERR_PERMISSION_DENIED})},
        {"zmrConfigSet",
         [] {
             // The returned lambda is invoked at once to open the session before the document is
             // made.
             session(0, zmrCONFIG_READ_WRITE)();
             wep_doc = fake::demo_document("bench-wpa2");
         },
         [] { return zmrConfigSet(0, wep_doc.c_str()); }, device_failures},
        {"zmrConfigSetIfUnchanged",
         [] {
             session(0, zmrCONFIG_READ_WRITE)();
             // Reads the current document into xml, to be passed as the expected old text.
             ASSERT_EQ(zmrConfigGet(0, xml.data(), uint32_t(xml.size())), zmrOK);
             wep_doc = fake::demo_document("bench-wpa2");
         },
         [] { return zmrConfigSetIfUnchanged(0, wep_doc.c_str(), xml.data()); }, device_failures},
        // Network, WLAN and keys.
        {"zmrNetworkConnectionTest", session(0, zmrCONFIG_ERASE), [] { return zmrNetworkConnectionTest(0, 1); },
         with(device_failures, {zmrERR_TIMEOUT})},
        {"zmrNetworkGetAddressInfo", session(0, zmrCONFIG_ERASE),
         [] {
             zmrAddress a, m, n, gw;
             int32_t v = 0;
             return zmrNetworkGetAddressInfo(0, &a, &m, &n, &gw, &v);
         },
         with(device_failures, {zmrERR_TIMEOUT})},
        {"zmrNetworkGetConnectionStatus", session(0, zmrCONFIG_ERASE),
         [] {
             int32_t s, v3, v4, v6, v5, v7;
             return zmrNetworkGetConnectionStatus(0, &s, &v3, &v4, &v6, &v5, &v7);
         },
         with(device_failures, {zmrERR_TIMEOUT})},
        {"zmrNetworkGetHostName", session(0, zmrCONFIG_ERASE),
         [] {
             char name[64];
             return zmrNetworkGetHostName(0, name, sizeof name);
         },
         with(device_failures, {zmrERR_TIMEOUT})},
        {"zmrNetworkGetRssiRtt", session(0, zmrCONFIG_ERASE),
         [] {
             int32_t rssi[14], rtt[14];
             uint32_t nr = 0, nt = 0;
             return zmrNetworkGetRssiRtt(0, rssi, 14, &nr, rtt, 14, &nt);
         },
         with(device_failures, {zmrERR_TIMEOUT})},
        {"zmrWlanStartScan", session(0, zmrCONFIG_ERASE), [] { return zmrWlanStartScan(0, 0, 0, 0); },
         with(device_failures, {zmrERR_TIMEOUT})},
        {"zmrWlanGetScanResults",
         [] {
             session(0, zmrCONFIG_ERASE)();
             // The scan is started before counting, so only reading its results is failed.
             ASSERT_EQ(zmrWlanStartScan(0, 0, 0, 0), zmrOK);
         },
         [] {
             int32_t v2, v1, v0, cap, v7;
             zmrAddress mac;
             char ssid[33];
             zmrCipherInfo wpa, wpa2;
             return zmrWlanGetScanResults(0, &v2, &v1, &mac, &v0, ssid, &cap, &v7, &wpa, &wpa2);
         },
         with(device_failures, {zmrERR_TIMEOUT})},
        {"zmrNetworkGenerateWepKeys", nothing,
         [] {
             char k1[32], k2[32], k3[32], k4[32], k128[32];
             return zmrNetworkGenerateWepKeys("passphrase", k1, k2, k3, k4, k128);
         },
         device_failures},
        {"zmrNetworkGenerateWpaKeys", nothing,
         [] {
             char key[65];
             return zmrNetworkGenerateWpaKeys("passphrase", "ssid", key);
         },
         device_failures},
        // The library's start and stop.
        {"zmrInitializeLibrary", [] { zmrUnloadLibrary(); },
         [] {
             zmrInitializeLibrary();
             zmrDiscoveryHandle h = -1;
             const zmrStatus st = zmrDiscoveryOpen(&h);
             // Initialize's own result is not read. Opening a discovery session shows whether it
             // took effect, and zmrERR_NOT_INITIALIZED is mapped to zmrERR_GENERIC.
             return st == zmrERR_NOT_INITIALIZED ? zmrERR_GENERIC : st;
         },
         {zmrOK, zmrERR_GENERIC}},
    };
    size_t triples = 0;
    // run returns the number of faulty runs for its row.
    for (const Row &row : rows) triples += run(row);
    // One line for the record: how much the harness covers.
    std::printf("fault harness: %zu exports, %zu (export, failing call, failure mode) triples\n", rows.size(), triples);
    // Requires the total to exceed one per row, so faults were in fact injected.
    EXPECT_GT(triples, rows.size());
}

}  // namespace
