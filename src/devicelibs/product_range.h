// The maker's product range: the EAN company prefix and the product numbers of
// the wired family. Shared by the library's product-family classification and
// the simulated device libraries, so that both always agree.
#pragma once
#include <stdint.h>

#include "zmrlib.h"

namespace zmr::products {

// "20123", a prefix of the restricted-circulation range 20-29, as packed BCD.
inline constexpr uint32_t kCompanyPrefix = zmrEAN_COMPANY_PREFIX;

// The last eight EAN digits (check digit included) of every wirelink product,
// as packed BCD. Any other product number of the maker is a stormwing device.
inline constexpr uint32_t kWirelinkProducts[] = zmrWIRELINK_PRODUCTS;  // 2012345100015, 2012345100022

// Stormwing products of the simulated device set.
inline constexpr uint32_t kStormwingProducts[] = {
    0x45200012,  // 2012345200012
    0x45200029,  // 2012345200029
    0x45200036,  // 2012345200036
};

enum Family : int32_t { kFamilyNone = 0, kFamilyWirelink = 1, kFamilyStormwing = 2 };

constexpr Family product_family(uint32_t ean_hi, uint32_t ean_lo) {
    if (ean_hi != kCompanyPrefix) return kFamilyNone;
    for (uint32_t p : kWirelinkProducts)
        if (p == ean_lo) return kFamilyWirelink;
    return kFamilyStormwing;
}

}  // namespace zmr::products
