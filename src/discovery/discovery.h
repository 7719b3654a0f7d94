// What the library frame needs of the discovery subsystem.
#pragma once

namespace zmr::discovery {

// Marks every discovery slot free with no address list and clears the result
// table. Called once per initialisation, under the library lock.
void reset_tables();
// Releases every slot's address list and frees all slots (library unload).
void release_all();

}  // namespace zmr::discovery
