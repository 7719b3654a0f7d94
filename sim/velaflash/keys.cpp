// WLAN key derivations of the simulated configuration library, the published
// ones: WEP keys from the common passphrase generator and MD5, the WPA
// pre-shared key by PBKDF2-HMAC-SHA1.
//
// Results: 0 on success; -3 (the library's bad-parameter result) for a null
// pointer, an empty passphrase, a passphrase of more than 63 characters, an
// SSID of more than 32 bytes, a WPA passphrase character outside 32 to 126 or
// a WPA key size other than 32; -1 when the hash library fails. On a failure
// no output buffer is written.
#include <cstdint>
#include <cstring>

#include "common/hex.h"
#include "hashes.h"
#include "devicelibs/velaflash.h"

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kFailed = -1;
constexpr int32_t kBadParameter = -3;

constexpr uint32_t kMaxPassphrase = 63;
constexpr uint32_t kMaxSsid = 32;
constexpr uint32_t kWpaKeySize = 32;

// Length of a NUL-terminated passphrase, or kMaxPassphrase + 1 when it is
// longer, without reading beyond that.
uint32_t bounded_length(const char *text) {
    uint32_t n = 0;
    while (n <= kMaxPassphrase && text[n] != '\0') ++n;
    return n;
}

// Writes bytes as upper-case key text with its terminator (2 * n + 1 bytes).
void write_key_text(char *out, const uint8_t *bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = zmr::common::kHexUpper[bytes[i] >> 4];
        out[2 * i + 1] = zmr::common::kHexUpper[bytes[i] & 0x0F];
    }
    out[2 * n] = '\0';
}

}  // namespace

// The four 40-bit keys come from one linear-congruential stream seeded by the
// passphrase bytes folded into 32 bits; the 104-bit key is the start of the
// MD5 digest of the passphrase repeated to 64 bytes. key1 to key4 receive 11
// bytes each (10 digits and a terminator), key128 27 bytes.
extern "C" ZMR_SIM_EXPORT int32_t VelaGenerateWepKeys2(const char *passphrase, char *key1, char *key2, char *key3,
                                                       char *key4, char *key128) {
    if (passphrase == nullptr || key1 == nullptr || key2 == nullptr || key3 == nullptr || key4 == nullptr ||
        key128 == nullptr)
        return kBadParameter;
    const uint32_t length = bounded_length(passphrase);
    if (length == 0 || length > kMaxPassphrase) return kBadParameter;
    const auto *text = reinterpret_cast<const uint8_t *>(passphrase);

    uint32_t seed = 0;
    for (uint32_t i = 0; i < length; ++i) seed ^= uint32_t(text[i]) << (8 * (i % 4));
    uint8_t keys40[20];
    for (uint8_t &b : keys40) {
        seed = seed * 0x343FDu + 0x269EC3u;
        b = uint8_t(seed >> 16);
    }

    uint8_t repeated[64];
    for (uint32_t i = 0; i < sizeof repeated; ++i) repeated[i] = text[i % length];
    uint8_t digest[zmr::sim::flash::kMd5Size];
    if (!zmr::sim::flash::md5(repeated, sizeof repeated, digest)) return kFailed;

    char *const outs[4] = {key1, key2, key3, key4};
    for (int k = 0; k < 4; ++k) write_key_text(outs[k], keys40 + 5 * k, 5);
    write_key_text(key128, digest, 13);
    return kOk;
}

// PBKDF2-HMAC-SHA1 with the SSID as salt and 4096 iterations.
extern "C" ZMR_SIM_EXPORT int32_t VelaExpandWpaKeys(const char *passphrase, uint32_t passphrase_length,
                                                    const char *ssid, uint32_t ssid_length, uint8_t *key,
                                                    uint32_t key_size) {
    if (passphrase == nullptr || key == nullptr || (ssid == nullptr && ssid_length != 0)) return kBadParameter;
    if (passphrase_length == 0 || passphrase_length > kMaxPassphrase || ssid_length > kMaxSsid ||
        key_size != kWpaKeySize)
        return kBadParameter;
    for (uint32_t i = 0; i < passphrase_length; ++i) {
        const auto c = uint8_t(passphrase[i]);
        if (c < 32 || c > 126) return kBadParameter;
    }
    uint8_t derived[kWpaKeySize];
    if (!zmr::sim::flash::pbkdf2_hmac_sha1(passphrase, passphrase_length, reinterpret_cast<const uint8_t *>(ssid),
                                           ssid_length, 4096, derived, kWpaKeySize))
        return kFailed;
    std::memcpy(key, derived, kWpaKeySize);
    return kOk;
}
