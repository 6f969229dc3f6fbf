// Tukey's biweight diffusivity: g(s) = (1 - (s/lambda)^2)^2 for s <= lambda, else 0.
// s is already squared.
#ifndef NLDIFF_DIFFUSIONTUKEY_H
#define NLDIFF_DIFFUSIONTUKEY_H

#include "filter/diffusionfunctions/DiffusionFunction.h"

class DiffusionTukey : public DiffusionFunction {
public:
    explicit DiffusionTukey(double dLambda);
    // In the header, so that the fast filters' loops over the pixels inline it.
    double diffusivity(double s) override {
        if (s > dLambda) {
            return 0.0;
        }
        const double r = s / dLambda;
        const double t = 1.0 - r * r;
        return t * t;
    }
    ~DiffusionTukey() override {}

private:
    double dLambda;
};

#endif
