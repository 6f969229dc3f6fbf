// The coupled colour filters of the fast family. Mirrors IsotropicRGBAbstract
// (src/filter/IsotropicRGBAbstract.cpp).

#ifndef NLDIFF_FASTISOTROPICRGBABSTRACT_H
#define NLDIFF_FASTISOTROPICRGBABSTRACT_H

#include "filter/fast/FastIsotropicFilter.h"

// IsotropicRGBAbstract on the fast scheme: the three channels share one diffusivity field and
// so one operator per axis in every step. The variants differ in how they turn the presmoothed
// channels into that field, and in the plain filter that retakes a step.
class FastIsotropicRGBAbstract : public FastIsotropicFilter {
public:
    FastIsotropicRGBAbstract(double dTimeStep, int iIterationCount, double dSigma,
                             DiffusionFunction& pDiffusionFunction);
    ~FastIsotropicRGBAbstract() override;

    // Runs iIterationCount coupled steps on the channels in place. Returns 0, or -1 when
    // iDimCount < 1.
    int filter(MathTL::Vector<double>& uR, MathTL::Vector<double>& uG, MathTL::Vector<double>& uB,
               int iDimCount, int* iaDimensions);

    // Presmooths each channel as the grey filter does. Returns 0, or -1 when iDimCount < 1.
    int presmooth(MathTL::Vector<double>& uR, MathTL::Vector<double>& uG,
                  MathTL::Vector<double>& uB, int iDimCount, int* iaDimensions);
};

#endif
