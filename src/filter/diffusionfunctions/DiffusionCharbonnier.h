// Charbonnier diffusivity: g(s) = 1 / sqrt(1 + s^2/lambda^2); s is already squared.
#ifndef NLDIFF_DIFFUSIONCHARBONNIER_H
#define NLDIFF_DIFFUSIONCHARBONNIER_H

#include "filter/diffusionfunctions/DiffusionFunction.h"

class DiffusionCharbonnier : public DiffusionFunction {
public:
    explicit DiffusionCharbonnier(double dLambda);
    double diffusivity(double s) override;
    ~DiffusionCharbonnier() override {}

private:
    double dLambda;
};

#endif
