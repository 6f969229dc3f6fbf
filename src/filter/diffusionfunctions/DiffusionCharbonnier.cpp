/*
 * Constructs the Charbonnier diffusivity; its formula is evaluated inline in the header.
 */
#include "filter/diffusionfunctions/DiffusionCharbonnier.h"

DiffusionCharbonnier::DiffusionCharbonnier(double dLambda) : dLambda(dLambda) {}
