// Perona-Malik diffusivity: g(s) = 1 / (1 + s^2/lambda^2); s is already squared.
#ifndef NLDIFF_DIFFUSIONPERONAMALIK_H
#define NLDIFF_DIFFUSIONPERONAMALIK_H

#include "filter/diffusionfunctions/DiffusionFunction.h"

class DiffusionPeronaMalik : public DiffusionFunction {
public:
    explicit DiffusionPeronaMalik(double dLambda);
    // In the header, so that the fast filters' loops over the pixels inline it.
    double diffusivity(double s) override {
        const double q = (s * s) / (dLambda * dLambda);
        return 1.0 / (q + 1.0);
    }
    ~DiffusionPeronaMalik() override {}

private:
    double dLambda;
};

#endif
