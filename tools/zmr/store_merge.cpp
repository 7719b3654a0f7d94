/*
 * Builds the device list for storing. Without add it is the named devices unchanged. With add, the
 * stored devices from the search keep their order, each replaced by its named record when
 * same_device matches, and the unmatched named devices follow in the order named.
 */
#include "store_merge.h"

#include <algorithm>

#include "device_view.h"

namespace zmr::cli {

std::vector<zmrDeviceInfo> list_to_store(const std::vector<zmrDeviceInfo> &chosen,
                                         const std::vector<zmrDeviceInfo> &found, bool add) {
    if (!add) return chosen;
    std::vector<zmrDeviceInfo> list;
    for (const zmrDeviceInfo &d : found) {
        if (!stored(d)) continue;
        const auto again = std::find_if(chosen.begin(), chosen.end(), [&](const auto &c) { return same_device(c, d); });
        list.push_back(again != chosen.end() ? *again : d);
    }
    for (const zmrDeviceInfo &c : chosen)
        if (std::none_of(list.begin(), list.end(), [&](const auto &d) { return same_device(c, d); })) list.push_back(c);
    return list;
}

}  // namespace zmr::cli
