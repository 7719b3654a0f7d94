// Simulated CAN driver.
#include "buslib32.h"
