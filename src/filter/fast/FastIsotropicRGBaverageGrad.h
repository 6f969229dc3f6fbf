// The fast colour filter on the channel mean. Mirrors IsotropicRGBaverageGrad
// (src/filter/IsotropicRGBaverageGrad.cpp).

#ifndef NLDIFF_FASTISOTROPICRGBAVERAGEGRAD_H
#define NLDIFF_FASTISOTROPICRGBAVERAGEGRAD_H

#include "filter/fast/FastIsotropicRGBAbstract.h"

// IsotropicRGBaverageGrad on the fast scheme: the field comes from the gradient of the channel
// mean.
class FastIsotropicRGBaverageGrad : public FastIsotropicRGBAbstract {
public:
    FastIsotropicRGBaverageGrad(double dTimeStep, int iIterationCount, double dSigma,
                                DiffusionFunction& pDiffusionFunction);
    ~FastIsotropicRGBaverageGrad() override;

protected:
    // pG[i] = g(|grad D|^2 at i) with D = (R + G + B) / 3, formed once per pixel into
    // apSmoothed[0].
    void computeField(FastDiffusivityField& field, double* const* apSmoothed, int iChannelCount,
                      double* pG) override;
    void computeFieldRows(FastDiffusivityField& field, double* const* apSmoothed, int iChannelCount,
                          int iFirstRow, int iRowCount, int r0, int r1, double* pG,
                          int iMember) override;
    void plainStep(MathTL::Vector<double>* const* apChannels, int iChannelCount, int iDimCount,
                   int* iaDimensions) override;
};

#endif
