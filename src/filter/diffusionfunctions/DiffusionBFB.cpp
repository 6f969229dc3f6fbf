/*
 * Evaluates the backward-forward-backward diffusivity of a squared quantity s.
 */
#include "filter/diffusionfunctions/DiffusionBFB.h"

DiffusionBFB::DiffusionBFB(double dLambda) : dLambda(dLambda) {}

double DiffusionBFB::diffusivity(double s) {
    if (dLambda > 0.0 && s <= dLambda) {
        // For example, with lambda 2 and s 1 this returns 0.25.
        return 1.0 / (dLambda * dLambda);
    }
    return 1.0 / (s * s);
}
