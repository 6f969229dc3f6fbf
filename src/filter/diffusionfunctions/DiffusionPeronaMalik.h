// Perona-Malik diffusivity: g(s) = 1 / (1 + s^2/lambda^2); s is already squared.
#ifndef NLDIFF_DIFFUSIONPERONAMALIK_H
#define NLDIFF_DIFFUSIONPERONAMALIK_H

#include "filter/diffusionfunctions/DiffusionFunction.h"

class DiffusionPeronaMalik : public DiffusionFunction {
public:
    explicit DiffusionPeronaMalik(double dLambda);
    double diffusivity(double s) override;
    ~DiffusionPeronaMalik() override {}

private:
    double dLambda;
};

#endif
