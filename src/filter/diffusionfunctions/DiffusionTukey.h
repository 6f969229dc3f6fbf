// Tukey's biweight diffusivity: g(s) = (1 - (s/lambda)^2)^2 for s <= lambda, else 0.
// s is already squared.
#ifndef NLDIFF_DIFFUSIONTUKEY_H
#define NLDIFF_DIFFUSIONTUKEY_H

#include "filter/diffusionfunctions/DiffusionFunction.h"

class DiffusionTukey : public DiffusionFunction {
public:
    explicit DiffusionTukey(double dLambda);
    double diffusivity(double s) override;
    ~DiffusionTukey() override {}

private:
    double dLambda;
};

#endif
