// The simulated VelaGetInfo: a device's answers to the network and WLAN
// queries, from its network description in devices.json.
#include <map>
#include <mutex>
#include <tuple>

#include "area.h"
#include "info_replies.h"

namespace zmr::sim::flash {
namespace {

// The scan list is the device's, not the handle's: every handle on a device
// in this process walks one list, as handles on a real device would.
std::mutex g_scan_mutex;
std::map<std::tuple<uint32_t, uint32_t, uint32_t>, ScanCursor> g_scans;

}  // namespace
}  // namespace zmr::sim::flash

extern "C" ZMR_SIM_EXPORT int32_t VelaGetInfo(VelaArea area, int32_t code, const uint8_t *request,
                                              uint32_t request_length, uint8_t *reply, uint32_t reply_size,
                                              uint32_t *reply_length) {
    using namespace zmr::sim;
    using namespace zmr::sim::flash;
    AreaView view;
    if (!area_view(area, view)) return kBadParameter;
    const SimDevice &d = view.device;
    std::lock_guard<std::mutex> lock(g_scan_mutex);
    ScanCursor &cursor = g_scans[{d.ean_hi, d.ean_lo, d.serial}];
    return answer_info(d.network, cursor, code, request, request_length, reply, reply_size, reply_length);
}
