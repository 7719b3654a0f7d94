/*
 * Hashes in one EVP_Digest call and also requires the reported length to be 32 bytes.
 */
#include <openssl/evp.h>

#include "sha256.h"

namespace zmr::cli {

bool sha256(std::string_view bytes, uint8_t (&digest)[kSha256Size]) {
    unsigned int length = 0;
    return EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) == 1 &&
           length == kSha256Size;
}

}  // namespace zmr::cli
