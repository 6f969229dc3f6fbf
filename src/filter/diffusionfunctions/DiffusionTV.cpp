/*
 * Evaluates the total-variation diffusivity, capped at 1/lambda where s does not exceed lambda.
 */
#include "filter/diffusionfunctions/DiffusionTV.h"

#include <cmath>

DiffusionTV::DiffusionTV(double dLambda) : dLambda(dLambda) {}

double DiffusionTV::diffusivity(double s) {
    if (dLambda > 0.0 && s <= dLambda) {
        return 1.0 / dLambda;
    }
    return 1.0 / std::fabs(s);
}
