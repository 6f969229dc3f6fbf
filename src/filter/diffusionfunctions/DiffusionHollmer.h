// Hollmer's diffusivity: g(s) = 1 - exp(-C lambda^8/s^4), g(0) = 1, C = 3.315 unless given.
// s is already squared: lambda^8/s^4 is (lambda^2/|grad u|^2)^4.
#ifndef NLDIFF_DIFFUSIONHOLLMER_H
#define NLDIFF_DIFFUSIONHOLLMER_H

#include "filter/diffusionfunctions/DiffusionFunction.h"

class DiffusionHollmer : public DiffusionFunction {
public:
    explicit DiffusionHollmer(double dLambda);
    DiffusionHollmer(double dLambda, double dC);
    double diffusivity(double s) override;
    ~DiffusionHollmer() override {}

private:
    double dLambda;
    double dC;
};

#endif
