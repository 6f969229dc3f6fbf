// Forward-and-backward diffusivity: g(s) = 2 exp(-s^2/lambda1^2) - exp(-s^2/lambda2^2).
// s is already squared; where lambda2 > lambda1, g turns negative (backward) for large s.
#ifndef NLDIFF_DIFFUSIONFAB_H
#define NLDIFF_DIFFUSIONFAB_H

#include "filter/diffusionfunctions/DiffusionFunction.h"

class DiffusionFAB : public DiffusionFunction {
public:
    explicit DiffusionFAB(double dLambda1, double dLambda2);
    double diffusivity(double s) override;
    ~DiffusionFAB() override {}

private:
    double dLambda1;
    double dLambda2;
};

#endif
