// Backward-forward-backward diffusivity: g(s) = 1/lambda^2 for s <= lambda, else 1/s^2.
// s is already squared; the first branch needs lambda > 0.
#ifndef NLDIFF_DIFFUSIONBFB_H
#define NLDIFF_DIFFUSIONBFB_H

#include "filter/diffusionfunctions/DiffusionFunction.h"

class DiffusionBFB : public DiffusionFunction {
public:
    explicit DiffusionBFB(double dLambda);
    double diffusivity(double s) override;
    ~DiffusionBFB() override {}

private:
    double dLambda;
};

#endif
