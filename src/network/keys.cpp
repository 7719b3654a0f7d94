// WEP and WPA key derivation without a device; the configuration library
// derives, this layer bounds the texts it is given and formats the key.
#include "common/hex.h"
#include "common/wipe.h"
#include "config/config.h"
#include "devicelibs/velaflash.h"
#include "frame/frame.h"

using zmr::config::mapFlashResult;
using zmr::frame::guarded;
using zmr::frame::initialised;

namespace {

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

extern "C" ZMR_API zmrStatus zmrNetworkGenerateWpaKeys(const char *passphrase, const char *ssid, char *keyText) {
    if (!initialised()) return zmrERR_NOT_INITIALIZED;
    return guarded([&]() -> zmrStatus {
        if (passphrase == nullptr || ssid == nullptr || keyText == nullptr) return zmrERR_PARAMETER;
        const uint32_t ssid_length = bounded_length(ssid, kMaxSsid);
        const uint32_t passphrase_length = bounded_length(passphrase, kMaxPassphrase);
        uint8_t key[kWpaKeySize] = {};
        const int32_t result = VelaExpandWpaKeys(passphrase, passphrase_length, ssid, ssid_length, key, sizeof key);
        // The digits are written whatever the derivation gave; callers go by the status.
        zmr::common::write_hex(keyText, key, kWpaKeySize);
        keyText[2 * kWpaKeySize] = '\0';
        zmr::common::secure_wipe(key, sizeof key);
        return mapFlashResult(result);
    });
}
