// The fast colour filter on the summed squared gradients. Mirrors IsotropicRGBnormedGradients
// (src/filter/IsotropicRGBnormedGradients.cpp).

#ifndef NLDIFF_FASTISOTROPICRGBNORMEDGRADIENTS_H
#define NLDIFF_FASTISOTROPICRGBNORMEDGRADIENTS_H

#include "filter/fast/FastIsotropicRGBAbstract.h"

// IsotropicRGBnormedGradients on the fast scheme: the field sees the squared gradients of all
// three channels together.
class FastIsotropicRGBnormedGradients : public FastIsotropicRGBAbstract {
public:
    FastIsotropicRGBnormedGradients(double dTimeStep, int iIterationCount, double dSigma,
                                    DiffusionFunction& pDiffusionFunction);
    ~FastIsotropicRGBnormedGradients() override;

protected:
    // pG[i] = g(|grad R|^2 + |grad G|^2 + |grad B|^2 at i).
    void computeField(FastDiffusivityField& field, double* const* apSmoothed, int iChannelCount,
                      double* pG) override;
    void computeFieldRows(FastDiffusivityField& field, double* const* apSmoothed, int iChannelCount,
                          int iFirstRow, int iRowCount, int r0, int r1, double* pG,
                          int iMember) override;
    void plainStep(MathTL::Vector<double>* const* apChannels, int iChannelCount, int iDimCount,
                   int* iaDimensions) override;
};

#endif
