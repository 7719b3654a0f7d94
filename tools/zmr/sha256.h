// SHA-256 from the system's crypto library: OpenSSL's libcrypto, or CNG on Windows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zmr::cli {

inline constexpr size_t kSha256Size = 32;

// False only when the crypto library fails.
bool sha256(std::string_view bytes, uint8_t (&digest)[kSha256Size]);

}  // namespace zmr::cli
