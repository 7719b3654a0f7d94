/*
 * Computes SHA-256 in one call through Windows CNG. It opens the SHA-256 provider, hashes with
 * BCryptHash without a key, and closes the provider whether or not the hash succeeded.
 */
#include <windows.h>

#include <bcrypt.h>

#include "sha256.h"

namespace zmr::cli {

bool sha256(std::string_view bytes, uint8_t (&digest)[kSha256Size]) {
    BCRYPT_ALG_HANDLE provider = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return false;
    const bool ok = BCRYPT_SUCCESS(BCryptHash(provider, nullptr, 0,
                                              reinterpret_cast<PUCHAR>(const_cast<char *>(bytes.data())),
                                              ULONG(bytes.size()), digest, ULONG(kSha256Size)));
    BCryptCloseAlgorithmProvider(provider, 0);
    return ok;
}

}  // namespace zmr::cli
