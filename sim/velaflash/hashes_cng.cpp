// The hashes on the system's CNG: BCryptHash for MD5, BCryptDeriveKeyPBKDF2
// with an HMAC-SHA1 provider for the WPA key.
#include <windows.h>

#include <bcrypt.h>

#include "hashes.h"

namespace zmr::sim::flash {
namespace {

// Owns one CNG algorithm handle for the enclosing scope. A failed open leaves the handle null,
// which callers test before use, and the destructor closes only an opened handle. Copying is
// deleted so that the handle is closed exactly once.
struct Provider {
    BCRYPT_ALG_HANDLE handle = nullptr;
    Provider(const wchar_t *algorithm, ULONG flags) {
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, flags))) handle = nullptr;
    }
    ~Provider() {
        if (handle != nullptr) BCryptCloseAlgorithmProvider(handle, 0);
    }
    Provider(const Provider &) = delete;
    Provider &operator=(const Provider &) = delete;
};

}  // namespace

// Opens a fresh MD5 provider on each call and hashes in a single unkeyed BCryptHash call; the
// input size is narrowed to ULONG.
bool md5(const uint8_t *data, size_t size, uint8_t (&digest)[kMd5Size]) {
    Provider md5(BCRYPT_MD5_ALGORITHM, 0);
    if (md5.handle == nullptr) return false;
    return BCRYPT_SUCCESS(BCryptHash(md5.handle, nullptr, 0, const_cast<PUCHAR>(data), ULONG(size), digest,
                                     ULONG(kMd5Size)));
}

bool pbkdf2_hmac_sha1(const char *password, size_t password_size, const uint8_t *salt, size_t salt_size,
                      uint32_t iterations, uint8_t *out, size_t out_size) {
    Provider hmac(BCRYPT_SHA1_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
    if (hmac.handle == nullptr) return false;
    // An empty salt still passes a valid pointer, with a salt length of 0, so the one byte never
    // enters the derivation.
    static UCHAR no_salt = 0;
    auto *pw = reinterpret_cast<PUCHAR>(const_cast<char *>(password));
    PUCHAR s = salt_size == 0 ? &no_salt : const_cast<PUCHAR>(salt);
    return BCRYPT_SUCCESS(BCryptDeriveKeyPBKDF2(hmac.handle, pw, ULONG(password_size), s, ULONG(salt_size), iterations,
                                                out, ULONG(out_size), 0));
}

}  // namespace zmr::sim::flash
