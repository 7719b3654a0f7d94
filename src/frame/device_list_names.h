// Machine-wide names of the device-list mutex and event: the library opens
// them, the helper service creates them. They differ in their last letters
// too.
#pragma once

namespace zmr::frame {

inline constexpr const char *kDeviceListMutexName = "zmrlib_device_list_mtx_739239acf-23aee-fa2e23-873600afecda";
inline constexpr const char *kDeviceListEventName = "zmrlib_device_list_ev_739239acf-23aee-fa2e23-873600afecdab";

}  // namespace zmr::frame
