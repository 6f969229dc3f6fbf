/*
 * Constructs the linear diffusivity, which keeps no state and returns 1.
 */
#include "filter/diffusionfunctions/DiffusionLinear.h"

DiffusionLinear::DiffusionLinear() {}
