// The list zmr store hands to the library: the devices named, or with --add
// the stored devices followed by the new ones.
#pragma once
#include <vector>

#include "zmrlib.h"

namespace zmr::cli {

// chosen: the records of the devices named, in the order named, secrets
// attached. found: a search's results, stored devices flagged. With add, the
// stored devices keep their order and a device named again takes its place
// with its new record; the others follow in the order named.
std::vector<zmrDeviceInfo> list_to_store(const std::vector<zmrDeviceInfo> &chosen,
                                         const std::vector<zmrDeviceInfo> &found, bool add);

}  // namespace zmr::cli
