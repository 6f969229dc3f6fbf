// The fast diffusivity field; mirrors IsotropicFilter::calculateG and
// IsotropicRGBnormedGradients::calculateG.

#include "filter/fast/FastDiffusivityField.h"

#include "filter/fast/ConcreteDiffusivity.h"
#include "filter/fast/common/Threads.h"

#include <algorithm>
#include <cstddef>

namespace {

// Pixels of one task at least: enough to outweigh handing it over.
constexpr int kTaskPixels = 1 << 14;

} // namespace

FastDiffusivityField::FastDiffusivityField(const FastGrid& grid, DiffusionFunction& diffusivity,
                                           ThreadTeam& team)
    : grid(grid), diffusivity(diffusivity), team(team) {
    const size_t iRow = static_cast<size_t>(grid.iaSizes[1]);
    vaRows.resize(static_cast<size_t>(team.size()));
    for (Rows& rows : vaRows) {
        rows.vR.assign(iRow, 0.0);
        rows.vG.assign(iRow, 0.0);
        rows.vB.assign(iRow, 0.0);
    }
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
    const int iRowCount = grid.iResolution / n;
    const int iRowsPerTask = std::max(1, kTaskPixels / n);
    withConcreteDiffusivity(diffusivity, [&](const auto& g) {
        team.forEach((iRowCount + iRowsPerTask - 1) / iRowsPerTask, [&](int iTask, int iMember) {
            Rows& rows = vaRows[static_cast<size_t>(iMember)];
            const int iEnd = std::min(iRowCount, (iTask + 1) * iRowsPerTask);
            for (int r = iTask * iRowsPerTask; r < iEnd; ++r) {
                const int iStart = r * n;
                values(iStart, rows);
                double* const pRowG = pG + iStart;
                const double* const pSum = rows.vR.data();
                for (int i = 0; i < n; ++i) {
                    pRowG[i] = g(pSum[i]);
                }
            }
        });
    });
}

void FastDiffusivityField::grey(const double* pF, double* pG) {
    applyDiffusivity(
        [&](int iStart, Rows& rows) { squaredGradientRow(pF, iStart, rows.vR.data()); }, pG);
}

void FastDiffusivityField::normSum(const double* pR, const double* pGreen, const double* pB,
                                   double* pG) {
    const int n = grid.iaSizes[1];
    applyDiffusivity(
        [&](int iStart, Rows& rows) {
            double* const pRowR = rows.vR.data();
            double* const pRowG = rows.vG.data();
            double* const pRowB = rows.vB.data();
            squaredGradientRow(pR, iStart, pRowR);
            squaredGradientRow(pGreen, iStart, pRowG);
            squaredGradientRow(pB, iStart, pRowB);
            // g sees dGradientR + dGradientG + dGradientB.
            for (int i = 0; i < n; ++i) {
                pRowR[i] = pRowR[i] + pRowG[i] + pRowB[i];
            }
        },
        pG);
}

void FastDiffusivityField::mean(const double* pR, const double* pGreen, const double* pB,
                                double* pMean) {
    const int N = grid.iResolution;
    team.forEach((N + kTaskPixels - 1) / kTaskPixels, [&](int iTask, int) {
        const int iEnd = std::min(N, (iTask + 1) * kTaskPixels);
        // IsotropicRGBaverageGrad::fullDensity: (R + G + B) / 3.0, the same number at every use.
        for (int i = iTask * kTaskPixels; i < iEnd; ++i) {
            pMean[i] = (pR[i] + pGreen[i] + pB[i]) / 3.0;
        }
    });
}
