// Scrambled secret records: passwords and keys never lie in a device record as
// plain text. The cipher is the configuration library's; the running sum and
// checksum are ours.
#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "common/hex.h"
#include "devicelibs/velaflash.h"
#include "frame/frame.h"
#include "discoveryInt.h"

#ifndef ZMR_SCRAMBLE_KEY_HEX
#error "ZMR_SCRAMBLE_KEY_HEX must give the scrambling key as 16 hexadecimal digits"
#endif

namespace zmr::discovery {
namespace {

struct LibraryKey {
    uint8_t bytes[8];
};

// A character that is no hexadecimal digit stops the build.
consteval uint8_t key_digit(char c) {
    const int v = common::hex_value(c);
    if (v < 0) throw "the scrambling key holds a character that is not a hexadecimal digit";
    return uint8_t(v);
}

// A text of any other length than 16 digits does not bind to the parameter.
consteval LibraryKey parse_key(const char (&hex)[17]) {
    LibraryKey k{};
    for (int i = 0; i < 8; ++i) k.bytes[i] = uint8_t(key_digit(hex[2 * i]) << 4 | key_digit(hex[2 * i + 1]));
    return k;
}

// The only copy of the key: records scrambled by one build are read back only
// by builds with the same key.
constexpr LibraryKey kLibraryKey = parse_key(ZMR_SCRAMBLE_KEY_HEX);

constexpr uint32_t kRunningSumStart = 36980;
constexpr uint32_t kChecksumStart = 0x17F9;

// The configuration library's cipher with the library key, in place.
bool encipher(uint8_t *bytes, size_t n) {
    return VelaEncrypt(bytes, static_cast<uint32_t>(n), kLibraryKey.bytes, sizeof kLibraryKey.bytes) == 0;
}

// The record's length byte, limited to what the record can hold.
size_t secret_length(const uint8_t *record, size_t record_size) {
    return std::min<size_t>(record[0], record_size - kSecretHeader);
}

// Stores text, up to its terminator within the record's size, scrambled in
// the record. The record changes only on success.
zmrStatus set_secret(uint8_t *record, size_t record_size, const char *text, size_t max) {
    const size_t n = bounded_length(text, record_size);
    if (n > max) return zmrERR_PARAMETER;
    uint8_t built[kPasswordRecordSize];
    if (!scramble_secret(built, record_size, reinterpret_cast<const uint8_t *>(text), n)) return zmrERR_GENERIC;
    std::memcpy(record, built, record_size);
    return zmrOK;
}

}  // namespace

uint16_t secret_checksum(const uint8_t *record, size_t record_size) {
    uint32_t c = kChecksumStart;
    const size_t n = secret_length(record, record_size);
    for (size_t i = 0; i < n; ++i) c = (uint32_t(record[kSecretHeader + i]) + 0x5D) ^ (2u * c);
    return static_cast<uint16_t>(c);
}

bool scramble_secret(uint8_t *record, size_t record_size, const uint8_t *plain, size_t n) {
    std::memset(record, 0, record_size);
    if (n == 0) return true;
    if (n > record_size - kSecretHeader) return false;
    uint8_t *body = record + kSecretHeader;
    std::memcpy(body, plain, n);
    if (!encipher(body, n)) {
        std::memset(record, 0, record_size);
        return false;
    }
    uint32_t s = kRunningSumStart;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = body[i];
        body[i] = uint8_t(s + b);
        s += b;
    }
    record[0] = static_cast<uint8_t>(n);
    const uint16_t c = secret_checksum(record, record_size);
    common::store_le16(record + 1, c);
    return true;
}

bool unscramble_secret(uint8_t *out, const uint8_t *record, size_t record_size, size_t max) {
    const size_t k = std::min(max, secret_length(record, record_size));
    if (k == 0) return true;
    std::memcpy(out, record + kSecretHeader, k);
    uint32_t s = kRunningSumStart;
    for (size_t i = 0; i < k; ++i) {
        const uint8_t v = uint8_t(out[i] - s);
        out[i] = v;
        s += v;
    }
    // The cipher is its own inverse, also over a leading part of the bytes.
    if (!encipher(out, k)) {
        std::memset(out, 0, k);
        return false;
    }
    return true;
}

}  // namespace zmr::discovery

using namespace zmr;

extern "C" ZMR_API zmrStatus zmrDiscoverySetPassword(zmrDeviceInfo *info, const char *password) {
    return frame::guarded([&]() -> zmrStatus {
        if (!frame::initialised()) return zmrERR_NOT_INITIALIZED;
        if (info == nullptr || password == nullptr) return zmrERR_PARAMETER;
        return discovery::set_secret(info->password_record, sizeof info->password_record, password,
                                     discovery::kMaxPassword);
    });
}

extern "C" ZMR_API zmrStatus zmrDiscoverySetEncryptionKey(zmrDeviceInfo *info, const char *key) {
    return frame::guarded([&]() -> zmrStatus {
        if (!frame::initialised()) return zmrERR_NOT_INITIALIZED;
        if (info == nullptr || key == nullptr) return zmrERR_PARAMETER;
        return discovery::set_secret(info->key_record, sizeof info->key_record, key, discovery::kMaxKey);
    });
}
