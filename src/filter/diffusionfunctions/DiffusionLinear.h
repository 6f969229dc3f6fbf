// Linear (homogeneous) diffusion: g(s) = 1.
#ifndef NLDIFF_DIFFUSIONLINEAR_H
#define NLDIFF_DIFFUSIONLINEAR_H

#include "filter/diffusionfunctions/DiffusionFunction.h"

class DiffusionLinear : public DiffusionFunction {
public:
    DiffusionLinear();
    double diffusivity(double s) override;
    ~DiffusionLinear() override {}
};

#endif
