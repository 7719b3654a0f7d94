// What the rest of the library needs of the discovery subsystem.
#pragma once
#include <cstdint>

namespace zmr::discovery {

// Marks every discovery slot free with no address list and clears the result
// table. Called once per initialisation, under the library lock.
void reset_tables();
// Releases every slot's address list and frees all slots (library unload).
void release_all();

// Product family of a device by its EAN: 0 not one of the maker's devices,
// 1 wirelink (Ethernet), 2 stormwing (wireless).
int32_t product_family(uint32_t ean_hi, uint32_t ean_lo);

}  // namespace zmr::discovery
