// The simulated devices' profiles on disk: one folder per device under
// profiles/ of the simulation folder, one file per profile and the active
// profile's number. Every file is owner-only and replaced whole.
#pragma once
#include <cstdint>
#include <string>

#include "area.h"

namespace zmr::sim::flash {

// Creates the device's folder with its initial profiles when it has none yet;
// the folder appears complete or not at all. kOk or kFailed.
int32_t ensure_device(const SimDevice &device);

// The active profile: kOk, kDamaged or kFailed.
int32_t read_active(const SimDevice &device, int32_t &active);
int32_t write_active(const SimDevice &device, int32_t active);

// Replaces a profile by a configuration (area) or by the empty profile (null).
int32_t write_profile(const SimDevice &device, int32_t profile, const uint8_t *area);

// The file bytes of a profile as written (for the seeding and the tests).
std::string profile_file(const uint8_t *area);

}  // namespace zmr::sim::flash
