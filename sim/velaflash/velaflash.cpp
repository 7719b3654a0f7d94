// Simulated configuration library.
#include "devicelibs/velaflash.h"
