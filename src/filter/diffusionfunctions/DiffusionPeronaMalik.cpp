/*
 * Constructs the Perona-Malik diffusivity, storing lambda for the header's inline formula.
 */
#include "filter/diffusionfunctions/DiffusionPeronaMalik.h"

DiffusionPeronaMalik::DiffusionPeronaMalik(double dLambda) : dLambda(dLambda) {}
