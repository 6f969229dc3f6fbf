// The fast diffusivity field; mirrors IsotropicFilter::calculateG and
// IsotropicRGBnormedGradients::calculateG.

#include "filter/fast/FastDiffusivityField.h"

#include "filter/fast/ConcreteDiffusivity.h"

#include <cstddef>

FastDiffusivityField::FastDiffusivityField(const FastGrid& grid, DiffusionFunction& diffusivity)
    : grid(grid), diffusivity(diffusivity) {
    const size_t iRow = static_cast<size_t>(grid.iaSizes[1]);
    vRowR.assign(iRow, 0.0);
    vRowG.assign(iRow, 0.0);
    vRowB.assign(iRow, 0.0);
}

void FastDiffusivityField::squaredGradientRow(const double* f, int iStart, double* pRow) const {
    const double h = grid.dSpaceStep;
    const int n = grid.iaSizes[1];
    const double* const r = f + iStart;
    // IsotropicFilter::squaredGradient: dGradient = 0.0, then per axis dGradient +=
    // quad((f(iPlus) - f(iMinus)) / dDivisor) with differenceStencil's divisors h at the ends and
    // h + h inside. Axis 1 first: forward, central, backward quotient.
    {
        const double q = (r[1] - r[0]) / h;
        pRow[0] = 0.0 + q * q;
    }
    for (int i = 1; i < n - 1; ++i) {
        const double q = (r[i + 1] - r[i - 1]) / (h + h);
        pRow[i] = 0.0 + q * q;
    }
    {
        const double q = (r[n - 1] - r[n - 2]) / h;
        pRow[n - 1] = 0.0 + q * q;
    }
    // The other axes: the whole row lies at one position along each of them.
    for (int l = 2; l <= grid.iDimensionCount; ++l) {
        const int s = grid.iaStrides[l - 1];
        const int t = (iStart / s) % grid.iaSizes[l];
        const double* pPlus = r + s;
        const double* pMinus = r - s;
        double dDivisor = h + h;
        if (t == 0) {
            pMinus = r;
            dDivisor = h;
        } else if (t == grid.iaSizes[l] - 1) {
            pPlus = r;
            dDivisor = h;
        }
        for (int i = 0; i < n; ++i) {
            const double q = (pPlus[i] - pMinus[i]) / dDivisor;
            pRow[i] = pRow[i] + q * q;
        }
    }
}

template <class Values>
void FastDiffusivityField::applyDiffusivity(const Values& values, double* pG) {
    const int n = grid.iaSizes[1];
    withConcreteDiffusivity(diffusivity, [&](const auto& g) {
        for (int iStart = 0; iStart < grid.iResolution; iStart += n) {
            values(iStart);
            double* const pRowG = pG + iStart;
            const double* const pSum = vRowR.data();
            for (int i = 0; i < n; ++i) {
                pRowG[i] = g(pSum[i]);
            }
        }
    });
}

void FastDiffusivityField::grey(const double* pF, double* pG) {
    applyDiffusivity([&](int iStart) { squaredGradientRow(pF, iStart, vRowR.data()); }, pG);
}

void FastDiffusivityField::normSum(const double* pR, const double* pGreen, const double* pB,
                                   double* pG) {
    const int n = grid.iaSizes[1];
    applyDiffusivity(
        [&](int iStart) {
            squaredGradientRow(pR, iStart, vRowR.data());
            squaredGradientRow(pGreen, iStart, vRowG.data());
            squaredGradientRow(pB, iStart, vRowB.data());
            // g sees dGradientR + dGradientG + dGradientB.
            for (int i = 0; i < n; ++i) {
                vRowR[i] = vRowR[i] + vRowG[i] + vRowB[i];
            }
        },
        pG);
}
