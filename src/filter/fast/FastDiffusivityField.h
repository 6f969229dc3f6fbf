// The diffusivity field of the fast isotropic filters. Mirrors IsotropicFilter::calculateG with
// squaredGradient and differenceStencil (src/filter/IsotropicFilter.cpp, IsotropicFilter.h) and
// IsotropicRGBnormedGradients::calculateG.

#ifndef NLDIFF_FASTDIFFUSIVITYFIELD_H
#define NLDIFF_FASTDIFFUSIVITYFIELD_H

#include "filter/diffusionfunctions/DiffusionFunction.h"
#include "filter/fast/FastAxisSolver.h"

#include <vector>

// The diffusivity field g(|grad f|^2) of presmoothed channels, row by row along axis 1: the
// squared difference quotients (forward at the first pixel of a line, central inside, backward
// at the last) summed over the axes in order from 0.0, then one diffusivity call per pixel,
// bound to the concrete diffusivity class once per field instead of a virtual call per pixel.
class FastDiffusivityField {
public:
    FastDiffusivityField(const FastGrid& grid, DiffusionFunction& diffusivity);

    // pG[i] = g(|grad f|^2 at i).
    void grey(const double* pF, double* pG);
    // pG[i] = g(|grad R|^2 + |grad G|^2 + |grad B|^2 at i), each channel summed on its own.
    void normSum(const double* pR, const double* pGreen, const double* pB, double* pG);

private:
    // pRow[i_1] = |grad f|^2 at the pixels iStart + i_1 of one row.
    void squaredGradientRow(const double* pF, int iStart, double* pRow) const;
    template <class Values> void applyDiffusivity(const Values& values, double* pG);

    const FastGrid& grid;
    DiffusionFunction& diffusivity;
    std::vector<double> vRowR;
    std::vector<double> vRowG;
    std::vector<double> vRowB;
};

#endif
