// Start and stop of the simulated device-discovery library. The simulation
// keeps no connection open, so there is nothing to set up or tear down.
#include "devicelibs/veladll.h"

extern "C" ZMR_SIM_EXPORT int32_t VelaInitialize(void) { return 0; }

extern "C" ZMR_SIM_EXPORT int32_t VelaDeinitialize(void) { return 0; }
