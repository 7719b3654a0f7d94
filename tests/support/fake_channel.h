// A CAN driver with one channel and a configuration library whose area
// handles always open, for executables that script a device's information
// queries themselves (network tests, device-reply fuzzing): they define
// VelaGetInfo and link fake_channel.cpp, and an erase session opens on
// channel 0 to 7 with profile 0.
#pragma once

namespace fake_channel {

// The area handle every open hands out.
void *area();

}  // namespace fake_channel
