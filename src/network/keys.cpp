// WEP and WPA key derivation without a device; the configuration library
// derives, this layer bounds the texts it is given and formats the key.
#include <cstring>
#include <string>

#include "common/hex.h"
#include "common/wipe.h"
#include "config/config.h"
#include "devicelibs/velaflash.h"
#include "frame/frame.h"
#include "frame/input.h"

using zmr::config::mapFlashResult;
using zmr::frame::guarded;
using zmr::frame::initialised;

namespace {

// Longest SSID and passphrase passed to the derivation, and the derived WPA key's size in bytes.
constexpr uint32_t kMaxSsid = 32;
constexpr uint32_t kMaxPassphrase = 63;
constexpr uint32_t kWpaKeySize = 32;

// Position of the first NUL among the first limit bytes, limit when there is none.
uint32_t bounded_length(const char *text, uint32_t limit) {
    uint32_t n = 0;
    while (n < limit && text[n] != '\0') ++n;
    return n;
}

}  // namespace

// Checks only for null pointers; the passphrase goes to the device library without the input
// rules, and the device library alone fills the five outputs.
extern "C" ZMR_API zmrStatus zmrNetworkGenerateWepKeys(const char *passphrase, char *key1, char *key2, char *key3,
                                                       char *key4, char *key128) {
    if (!initialised()) return zmrERR_NOT_INITIALIZED;
    return guarded([&]() -> zmrStatus {
        if (passphrase == nullptr || key1 == nullptr || key2 == nullptr || key3 == nullptr || key4 == nullptr ||
            key128 == nullptr)
            return zmrERR_PARAMETER;
        return mapFlashResult(VelaGenerateWepKeys2(passphrase, key1, key2, key3, key4, key128));
    });
}

// keyText must hold 65 bytes: 64 hex digits and a terminator.
extern "C" ZMR_API zmrStatus zmrNetworkGenerateWpaKeys(const char *passphrase, const char *ssid, char *keyText) {
    if (!initialised()) return zmrERR_NOT_INITIALIZED;
    return guarded([&]() -> zmrStatus {
        if (passphrase == nullptr || ssid == nullptr || keyText == nullptr) return zmrERR_PARAMETER;
        // A longer SSID or passphrase is passed as its first 32 or 63 bytes, so neither text needs
        // a NUL within that limit.
        const uint32_t ssid_length = bounded_length(ssid, kMaxSsid);
        const uint32_t passphrase_length = bounded_length(passphrase, kMaxPassphrase);
        uint8_t key[kWpaKeySize] = {};
        const int32_t result = VelaExpandWpaKeys(passphrase, passphrase_length, ssid, ssid_length, key, sizeof key);
        // The digits are written whatever the derivation gave; callers go by the status.
        zmr::common::write_hex(keyText, key, kWpaKeySize);
        keyText[2 * kWpaKeySize] = '\0';
        // Clears the derived key from the stack before returning, whatever the result.
        zmr::common::secure_wipe(key, sizeof key);
        return mapFlashResult(result);
    });
}

namespace {

constexpr uint32_t kWepKeyText = 27;  // the 104-bit key's 26 digits and its terminator

// Only A–F change, as the keys are hex digits; any other byte is kept.
void lower_case(char *text) {
    for (; *text != '\0'; ++text)
        if (*text >= 'A' && *text <= 'F') *text = char(*text - 'A' + 'a');
}

// Only pass or fail is used; the parsed value and the reason are dropped.
bool passphrase_follows(uint32_t kind, const char *passphrase) {
    zmrInputValue value{};
    std::string reason;
    return zmr::frame::parse_input(kind, passphrase, value, reason);
}

}  // namespace

extern "C" ZMR_API zmrStatus zmrNetworkGenerateWepKeysEx(const char *passphrase, char *key1, char *key2, char *key3,
                                                         char *key4, char *key104) {
    if (!initialised()) return zmrERR_NOT_INITIALIZED;
    return guarded([&]() -> zmrStatus {
        char *const outs[5] = {key1, key2, key3, key4, key104};
        for (char *out : outs)
            if (out == nullptr) return zmrERR_PARAMETER;
        // Empty strings first, so that every later failure leaves all five outputs empty.
        for (char *out : outs) out[0] = '\0';
        if (passphrase == nullptr || !passphrase_follows(zmrINPUT_WEP_PASSPHRASE, passphrase)) return zmrERR_PARAMETER;
        // The device library writes 32-byte buffers for the 40-bit keys; ours
        // need only 27, so it writes into scratch ones.
        char keys[5][32] = {};
        const zmrStatus st =
            mapFlashResult(VelaGenerateWepKeys2(passphrase, keys[0], keys[1], keys[2], keys[3], keys[4]));
        if (st == zmrOK) {
            for (int k = 0; k < 5; ++k) {
                // Cuts each key to at most 26 characters, so the copy below writes at most 27
                // bytes into each caller buffer; shorter keys already end earlier.
                keys[k][kWepKeyText - 1] = '\0';
                lower_case(keys[k]);
                std::memcpy(outs[k], keys[k], std::strlen(keys[k]) + 1);
            }
        }
        // Wiped on success and failure alike.
        zmr::common::secure_wipe(keys, sizeof keys);
        return st;
    });
}

extern "C" ZMR_API zmrStatus zmrNetworkGenerateWpaKeysEx(const char *passphrase, const uint8_t *ssid,
                                                         uint32_t ssid_length, char *keyText, uint32_t keyTextSize) {
    if (!initialised()) return zmrERR_NOT_INITIALIZED;
    return guarded([&]() -> zmrStatus {
        // At least 65 bytes; below that nothing is written.
        if (keyText == nullptr || keyTextSize < 2 * kWpaKeySize + 1) return zmrERR_PARAMETER;
        // From here on, every failure leaves an empty string.
        keyText[0] = '\0';
        // The SSID goes by its given length, so it may contain NUL bytes; it must be 1 to
        // zmrINPUT_SSID_MAX bytes long.
        if (passphrase == nullptr || ssid == nullptr || ssid_length == 0 || ssid_length > zmrINPUT_SSID_MAX ||
            !passphrase_follows(zmrINPUT_WPA_PASSPHRASE, passphrase))
            return zmrERR_PARAMETER;
        uint8_t key[kWpaKeySize] = {};
        // The whole passphrase length is passed, because it has already passed the WPA passphrase
        // rule.
        const zmrStatus st = mapFlashResult(VelaExpandWpaKeys(passphrase, uint32_t(std::strlen(passphrase)),
                                                              reinterpret_cast<const char *>(ssid), ssid_length, key,
                                                              sizeof key));
        if (st == zmrOK) {
            // Two lower-case digits per byte, high nibble first: 0xA7 becomes "a7". This runs only
            // on success, so a failure leaves keyText empty, unlike zmrNetworkGenerateWpaKeys.
            for (uint32_t i = 0; i < kWpaKeySize; ++i) {
                keyText[2 * i] = zmr::common::kHexLower[key[i] >> 4];
                keyText[2 * i + 1] = zmr::common::kHexLower[key[i] & 0x0F];
            }
            keyText[2 * kWpaKeySize] = '\0';
        }
        zmr::common::secure_wipe(key, sizeof key);
        return st;
    });
}
