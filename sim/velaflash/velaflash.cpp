// Simulated configuration library.
#include "velaflash.h"
