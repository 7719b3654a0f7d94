/*
 * Implements the device-library functions (Vela* and bus*) with C linkage over one process-wide
 * Flash record, so libzmr's calls land here. Each function appends a line to calls, takes its
 * result from that operation's queue through next_result, and hands out the record's data only
 * when the result is 0. open numbers handles from next and tracks them in the open set. The Vela
 * close function erases a handle from that set and fails the test on an unknown or repeated close.
 * reset swaps in a default record, so each test starts again at handle 1 with empty scripts.
 */
#include "fake_flash.h"

#include <algorithm>
#include <cstring>

#include "devicelibs/buslib32.h"
#include "devicelibs/velaflash.h"
#include "devicelibs/veladll.h"

namespace fake {

// A function-local static, so every caller shares one record, built on first use.
Flash &flash() {
    static Flash f;
    return f;
}

// Assigning a default Flash clears the log, the scripts and the open set, and sets next back to 1.
void reset() { flash() = Flash{}; }

// rfind(prefix, 0) == 0 is a starts-with test: "Login" matches "Login 1 'pw' 2" but not "Logout
// 1", since the fifth characters differ.
size_t Flash::count_of(const std::string &prefix) const {
    return size_t(std::count_if(calls.begin(), calls.end(), [&](const std::string &c) { return c.rfind(prefix, 0) == 0; }));
}

}  // namespace fake

namespace {

using fake::flash;

// operator[] creates an empty queue for an operation that was never scripted, so an unscripted
// call succeeds with 0.
int32_t next_result(const std::string &op) {
    auto &q = flash().results[op];
    if (q.empty()) return 0;
    const int32_t r = q.front();
    q.pop_front();
    return r;
}

// A handle is logged as its integer value, e.g. "1", matching the "=1" printed when it was opened.
std::string h(VelaArea area) { return std::to_string(reinterpret_cast<uintptr_t>(area)); }

// A failed open logs "fails" and leaves next untouched, so the next successful open still gets the
// following number. After reset, the first success logs e.g. "Open ro dev-A =1" and the next gets
// 2.
int32_t open(const char *kind, const std::string &op, const char *identification, VelaArea *area) {
    const int32_t r = next_result(op);
    if (r != 0) {
        flash().calls.push_back(std::string("Open ") + kind + " " + identification + " fails");
        return r;
    }
    const uintptr_t handle = flash().next++;
    flash().open.insert(handle);
    *area = reinterpret_cast<VelaArea>(handle);
    flash().calls.push_back(std::string("Open ") + kind + " " + identification + " =" + std::to_string(handle));
    return 0;
}

}  // namespace

extern "C" {

int32_t VelaInitialize(void) { return 0; }
int32_t VelaDeinitialize(void) { return 0; }

int32_t VelaOpenReadonly(const char *identification, VelaArea *area) { return open("ro", "Open", identification, area); }
int32_t VelaOpenDataArea(const char *identification, VelaArea *area) { return open("rw", "OpenRW", identification, area); }

int32_t VelaCloseDataArea(VelaArea area) {
    flash().calls.push_back("Close " + h(area));
    // erase returns 1 only for a handle in the open set, so closing twice or closing an unknown
    // handle fails the test.
    EXPECT_EQ(flash().open.erase(reinterpret_cast<uintptr_t>(area)), 1u) << "closed a handle that is not open";
    return 0;
}

// Exactly length bytes of the password are logged, so a length of 0 logs '' whatever password
// points at.
int32_t VelaLogin(VelaArea area, const char *password, int32_t length) {
    flash().calls.push_back("Login " + h(area) + " '" + std::string(password, size_t(length)) + "' " +
                            std::to_string(length));
    return next_result("Login");
}

int32_t VelaLogout(VelaArea area) {
    flash().calls.push_back("Logout " + h(area));
    return 0;
}

// The outputs are written only on a 0 result, so a failing query leaves the caller's variables as
// they were.
int32_t VelaGetProfileInfo(VelaArea area, int32_t *active, int32_t *current, int32_t *count) {
    flash().calls.push_back("Info " + h(area));
    if (int32_t r = next_result("Info"); r != 0) return r;
    *active = flash().active;
    *current = flash().current;
    *count = flash().count;
    return 0;
}

int32_t VelaSetCurrentProfile(VelaArea area, int32_t profile) {
    flash().calls.push_back("SetCurrent " + h(area) + " " + std::to_string(profile));
    return next_result("SetCurrent");
}

int32_t VelaSetActiveProfile(VelaArea area, int32_t profile) {
    flash().calls.push_back("SetActive " + h(area) + " " + std::to_string(profile));
    return next_result("SetActive");
}

int32_t VelaReadDataArea(VelaArea area, uint8_t *buffer, uint32_t length) {
    flash().calls.push_back("Read " + h(area) + " " + std::to_string(length));
    if (int32_t r = next_result("Read"); r != 0) return r;
    // Copies the smaller of the request and the 4096-byte area, so the buffer bytes beyond 4096
    // are left as they were.
    std::memcpy(buffer, flash().area.data(), std::min<size_t>(length, flash().area.size()));
    return 0;
}

int32_t VelaDownloadDataArea(VelaArea area, const uint8_t *buffer, uint32_t length) {
    flash().calls.push_back("Download " + h(area) + " " + std::to_string(length));
    if (int32_t r = next_result("Download"); r != 0) return r;
    // Keeps only the bytes of the latest successful download.
    flash().downloaded.assign(buffer, buffer + length);
    return 0;
}

int32_t VelaResetDataArea(VelaArea area) {
    flash().calls.push_back("Reset " + h(area));
    return next_result("Reset");
}

int32_t busInitializeLibrary(void) {
    flash().calls.push_back("BusInit");
    return 0;
}

int32_t busGetNumberOfChannels(int32_t *count) {
    flash().calls.push_back("BusCount");
    if (int32_t r = next_result("BusCount"); r != 0) return r;
    *count = flash().channels;
    return 0;
}

int32_t busGetChannelData(int32_t channel, int32_t item, void *buffer, uint32_t size) {
    flash().calls.push_back("BusData " + std::to_string(channel) + " " + std::to_string(item));
    // The result queue is chosen per item, e.g. "BusData27", so one item can fail while the others
    // succeed.
    if (int32_t r = next_result("BusData" + std::to_string(item)); r != 0) return r;
    if (item == busITEM_IDENTIFICATION) {
        // The identification is then copied with its NUL, so every byte after that NUL stays 'x'.
        std::memset(buffer, 'x', size);  // a driver that fills the whole buffer
        std::memcpy(buffer, flash().identification.c_str(), flash().identification.size() + 1);
    } else if (item == busITEM_EAN && size >= 8) {
        std::memcpy(buffer, flash().ean, 8);
    } else if (item == 12 && size >= 4) {
        std::memcpy(buffer, &flash().serial, 4);
    }
    return 0;
}

}  // extern "C"
