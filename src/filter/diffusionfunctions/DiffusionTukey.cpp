/*
 * Constructs Tukey's biweight diffusivity, storing lambda for the header's inline formula.
 */
#include "filter/diffusionfunctions/DiffusionTukey.h"

DiffusionTukey::DiffusionTukey(double dLambda) : dLambda(dLambda) {}
