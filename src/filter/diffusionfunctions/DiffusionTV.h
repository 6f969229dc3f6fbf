// Total-variation diffusivity: g(s) = 1/lambda for s <= lambda, else 1/|s|.
// s is already squared; the first branch needs lambda > 0.
#ifndef NLDIFF_DIFFUSIONTV_H
#define NLDIFF_DIFFUSIONTV_H

#include "filter/diffusionfunctions/DiffusionFunction.h"

class DiffusionTV : public DiffusionFunction {
public:
    explicit DiffusionTV(double dLambda);
    double diffusivity(double s) override;
    ~DiffusionTV() override {}

private:
    double dLambda;
};

#endif
