// The area side of the simulated configuration library, for the other
// simulated entry points: from a VelaArea to the simulated device it was
// opened on, and the device's stored profiles.
//
// The information queries (VelaGetInfo, info.cpp) build on area_view().
#pragma once
#include <cstdint>
#include <string>

#include "device_set.h"
#include "devicelibs/velaflash.h"

namespace zmr::sim::flash {

// Results of the simulated library (docs/devices.md lists when each arises).
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kFailed = -1;        // simulation folder or device file unusable
inline constexpr int32_t kDamaged = -2;       // a stored profile or active-profile file is damaged
inline constexpr int32_t kBadParameter = -3;  // bad argument or handle, no such device or profile
inline constexpr int32_t kWrongPassword = -4;
inline constexpr int32_t kNoResults = -5;     // the profile holds no configuration
inline constexpr int32_t kUnreachable = -6;   // the device is marked unreachable

inline constexpr uint32_t kAreaSize = 4096;

// What an open area handle stands for, copied at the time of the call.
struct AreaView {
    SimDevice device;           // its devices.json entry when the handle was opened
    bool writable = false;      // opened by VelaOpenDataArea
    int32_t current_profile = 0;
    bool logged_in = false;
};

// False when area is not an open handle of this library (the entry point then
// answers kBadParameter).
bool area_view(VelaArea area, AreaView &view);

// Reads one profile of a device: kOk and the area, kNoResults for an empty
// profile, kDamaged for a damaged file, kBadParameter for no such profile,
// kFailed when the simulation folder cannot be used.
int32_t read_profile(const SimDevice &device, int32_t profile, uint8_t (&area)[kAreaSize]);

}  // namespace zmr::sim::flash
