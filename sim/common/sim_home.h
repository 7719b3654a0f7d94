// The folder in which the simulated device libraries keep their state.
#pragma once
#include <string>

namespace zmr::sim {

// ZMR_SIM_HOME, else $XDG_STATE_HOME/zmr-sim, else ~/.local/state/zmr-sim
// (%LOCALAPPDATA%\zmr-sim on Windows).
// Created (mode 0700) when missing; empty when no folder can be had.
std::string sim_home();

}  // namespace zmr::sim
