// The fast colour filter on independent channels. Mirrors IsotropicRGBindependent
// (src/filter/IsotropicRGBindependent.cpp).

#ifndef NLDIFF_FASTISOTROPICRGBINDEPENDENT_H
#define NLDIFF_FASTISOTROPICRGBINDEPENDENT_H

#include "filter/fast/FastIsotropicFilter.h"

// IsotropicRGBindependent on the fast grey filter: each channel runs it with its own
// diffusivity field, R, then G, then B.
class FastIsotropicRGBindependent : public FastIsotropicFilter {
public:
    FastIsotropicRGBindependent(double dTimeStep, int iIterationCount, double dSigma,
                                DiffusionFunction& pDiffusionFunction);
    ~FastIsotropicRGBindependent() override;

    // The grey filter on R, then G, then B. Returns 0.
    int filter(MathTL::Vector<double>& uR, MathTL::Vector<double>& uG, MathTL::Vector<double>& uB,
               int iDimCount, int* iaDimensions);

    // The grey presmoothing on R, then G, then B. Returns 0.
    int presmooth(MathTL::Vector<double>& uR, MathTL::Vector<double>& uG,
                  MathTL::Vector<double>& uB, int iDimCount, int* iaDimensions);
};

#endif
