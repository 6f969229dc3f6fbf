// Linear (homogeneous) diffusion: g(s) = 1.
#ifndef NLDIFF_DIFFUSIONLINEAR_H
#define NLDIFF_DIFFUSIONLINEAR_H

#include "filter/diffusionfunctions/DiffusionFunction.h"

class DiffusionLinear : public DiffusionFunction {
public:
    DiffusionLinear();
    // In the header, so that the fast filters' loops over the pixels inline it.
    double diffusivity(double) override { return 1.0; }
    ~DiffusionLinear() override {}
};

#endif
