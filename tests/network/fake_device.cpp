/*
 * Implements the scripted device from fake_device.h: one process-wide Device that the replacement
 * VelaGetInfo, VelaExpandWpaKeys and VelaGenerateWepKeys2 log into and answer from, plus the
 * Session fixture. Session::SetUp unloads, resets the Device, initialises and opens an erase
 * session, in that order, so no earlier session or queued answer reaches the next test.
 */
#include "fake_device.h"

#include <algorithm>
#include <cstring>

#include "devicelibs/velaflash.h"
#include "support/fake_channel.h"

namespace fake {

Device &device() {
    // A function-local static, so every caller and every replacement function shares one Device.
    static Device d;
    return d;
}

Bytes block(std::initializer_list<uint8_t> head, size_t size) {
    Bytes b(size, 0);
    std::copy(head.begin(), head.end(), b.begin());
    return b;
}

void Session::SetUp() {
    zmrUnloadLibrary();
    device() = Device{};
    zmrInitializeLibrary();
    zmrConfigHandle h = -1;
    ASSERT_EQ(zmrConfigOpenEx(kChannel, zmrCONFIG_ERASE, "", &h, 0), zmrOK);
    // The handle returned is the channel number that was requested.
    ASSERT_EQ(h, kChannel);
}

void Session::TearDown() {
    zmrConfigClose(kChannel);
    zmrUnloadLibrary();
}

}  // namespace fake

extern "C" {

int32_t VelaGetInfo(VelaArea area, int32_t code, const uint8_t *request, uint32_t request_length, uint8_t *reply,
                    uint32_t reply_size, uint32_t *reply_length) {
    EXPECT_EQ(area, fake_channel::area());
    fake::Device &d = fake::device();
    // The query is logged before the queue is checked, so a query that finds no answer still
    // appears in queries.
    d.queries.push_back({code, fake::Bytes(request, request + request_length), reply_size});
    if (d.answers.empty()) {
        d.ran_dry = true;
        return -1;
    }
    const fake::Answer a = d.answers.front();
    d.answers.pop_front();
    // The reply is cut to the caller's size and reply_length reports the bytes copied: a 28-byte
    // answer to a 16-byte buffer copies 16.
    const size_t n = std::min<size_t>(a.reply.size(), reply_size);
    if (n != 0) std::memcpy(reply, a.reply.data(), n);
    *reply_length = uint32_t(n);
    return a.result;
}

int32_t VelaExpandWpaKeys(const char *, uint32_t passphrase_length, const char *, uint32_t ssid_length, uint8_t *key,
                          uint32_t key_size) {
    fake::Device &d = fake::device();
    d.passphrase_length = passphrase_length;
    d.ssid_length = ssid_length;
    // With derived_key empty, the key buffer is left as the caller passed it.
    if (!d.derived_key.empty()) std::memcpy(key, d.derived_key.data(), std::min<size_t>(key_size, d.derived_key.size()));
    return d.derive_result;
}

int32_t VelaGenerateWepKeys2(const char *, char *key1, char *, char *, char *, char *) {
    fake::Device &d = fake::device();
    ++d.wep_calls;
    // Only key1 is written; the other four buffers are left untouched.
    std::strcpy(key1, "0102030405");
    return d.derive_result;
}

}  // extern "C"
