// Weickert's diffusivity: g(s) = 1 - exp(-3.31488 / (s/lambda)^8), g(0) = 1; s is already squared.
#ifndef NLDIFF_DIFFUSIONWEICKERT_H
#define NLDIFF_DIFFUSIONWEICKERT_H

#include "filter/diffusionfunctions/DiffusionFunction.h"

class DiffusionWeickert : public DiffusionFunction {
public:
    explicit DiffusionWeickert(double dLambda);
    double diffusivity(double s) override;
    ~DiffusionWeickert() override {}

private:
    double dLambda;
};

#endif
