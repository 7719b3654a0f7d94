/*
 * Implements the same two hashes on OpenSSL: EVP_Digest with MD5 into a maximum-size buffer,
 * copied out only after its length is confirmed as 16, and PKCS5_PBKDF2_HMAC_SHA1 for the
 * derivation.
 */
#include <openssl/evp.h>

#include "hashes.h"

namespace zmr::sim::flash {

bool md5(const uint8_t *data, size_t size, uint8_t (&digest)[kMd5Size]) {
    unsigned length = 0;
    uint8_t out[EVP_MAX_MD_SIZE];
    if (EVP_Digest(data, size, out, &length, EVP_md5(), nullptr) != 1 || length != kMd5Size) return false;
    for (size_t i = 0; i < kMd5Size; ++i) digest[i] = out[i];
    return true;
}

bool pbkdf2_hmac_sha1(const char *password, size_t password_size, const uint8_t *salt, size_t salt_size,
                      uint32_t iterations, uint8_t *out, size_t out_size) {
    // An empty salt passes this byte's address with length 0, never a null pointer.
    static const unsigned char kNoSalt = 0;
    return PKCS5_PBKDF2_HMAC_SHA1(password, int(password_size), salt_size == 0 ? &kNoSalt : salt, int(salt_size),
                                  int(iterations), int(out_size), out) == 1;
}

}  // namespace zmr::sim::flash
