// The two hashes of the simulated key derivations, from the platform's
// cryptography library. Both return false when that library fails.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zmr::sim::flash {

constexpr size_t kMd5Size = 16;

bool md5(const uint8_t *data, size_t size, uint8_t (&digest)[kMd5Size]);

// PBKDF2 with HMAC-SHA1; an empty salt is allowed.
bool pbkdf2_hmac_sha1(const char *password, size_t password_size, const uint8_t *salt, size_t salt_size,
                      uint32_t iterations, uint8_t *out, size_t out_size);

}  // namespace zmr::sim::flash
