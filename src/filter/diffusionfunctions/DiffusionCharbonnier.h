// Charbonnier diffusivity: g(s) = 1 / sqrt(1 + s^2/lambda^2); s is already squared.
#ifndef NLDIFF_DIFFUSIONCHARBONNIER_H
#define NLDIFF_DIFFUSIONCHARBONNIER_H

#include "filter/diffusionfunctions/DiffusionFunction.h"

#include <cmath>

class DiffusionCharbonnier : public DiffusionFunction {
public:
    explicit DiffusionCharbonnier(double dLambda);
    // In the header, so that the fast filters' loops over the pixels inline it.
    double diffusivity(double s) override {
        const double q = (s * s) / (dLambda * dLambda);
        return 1.0 / std::sqrt(1.0 + q);
    }
    ~DiffusionCharbonnier() override {}

private:
    double dLambda;
};

#endif
