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

// Each team member gets its own Rows, indexed by the member number in applyOnTeam, greyRows and
// normSumRows, so concurrent tasks never share scratch. One row of n_1 values is enough because
// every path handles a single row at a time.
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

void FastDiffusivityField::squaredGradientRow(const double* r, int iStart, double* pRow) const {
    const double h = grid.dSpaceStep;
    const int n = grid.iaSizes[1];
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
        // t is the row's position along axis l: whole strides of axis l before iStart, reduced
        // modulo n_l. Example: 2D with n_1 = 4 and n_2 = 3, so the stride of axis 2 is 4. For
        // iStart = 8, t = 2, which is the last position, so pPlus = r, pMinus = r - 4 and the
        // divisor is h (a backward quotient).
        const int t = (iStart / s) % grid.iaSizes[l];
        const bool bFirst = t == 0;
        const bool bLast = t == grid.iaSizes[l] - 1;
        // A neighbour that falls off the grid is replaced by the row itself, which turns the
        // quotient one-sided with divisor h.
        const double* const pPlus = bLast ? r : r + s;
        const double* const pMinus = bFirst ? r : r - s;
        const double dDivisor = bFirst || bLast ? h : h + h;
        for (int i = 0; i < n; ++i) {
            const double q = (pPlus[i] - pMinus[i]) / dDivisor;
            pRow[i] = pRow[i] + q * q;
        }
    }
}

template <class Values>
void FastDiffusivityField::applyDiffusivity(const Values& values, int r0, int r1, double* pG,
                                            Rows& rows) {
    const int n = grid.iaSizes[1];
    // The concrete diffusivity is resolved once per call, so the per-pixel loop calls g without
    // virtual dispatch.
    withConcreteDiffusivity(diffusivity, [&](const auto& g) {
        for (int r = r0; r < r1; ++r) {
            const int iStart = r * n;
            // values leaves the row's squared-gradient sums in rows.vR. They are then mapped
            // through g into the matching row of pG.
            values(iStart, rows);
            double* const pRowG = pG + iStart;
            const double* const pSum = rows.vR.data();
            for (int i = 0; i < n; ++i) {
                pRowG[i] = g(pSum[i]);
            }
        }
    });
}

template <class Values> void FastDiffusivityField::applyOnTeam(const Values& values, double* pG) {
    const int n = grid.iaSizes[1];
    // iResolution / n is the number of lines along axis 1. Example: n = 1000 gives 16 rows per
    // task, and 100 rows then make 7 tasks, the last covering rows 96..99 through the min below.
    // For n > 16384 the max keeps one row per task.
    const int iRowCount = grid.iResolution / n;
    const int iRowsPerTask = std::max(1, kTaskPixels / n);
    team.forEach((iRowCount + iRowsPerTask - 1) / iRowsPerTask, [&](int iTask, int iMember) {
        const int r0 = iTask * iRowsPerTask;
        applyDiffusivity(values, r0, std::min(iRowCount, r0 + iRowsPerTask), pG,
                         vaRows[static_cast<size_t>(iMember)]);
    });
}

void FastDiffusivityField::grey(const double* pF, double* pG) {
    applyOnTeam(
        [&](int iStart, Rows& rows) { squaredGradientRow(pF + iStart, iStart, rows.vR.data()); },
        pG);
}

void FastDiffusivityField::normSum(const double* pR, const double* pGreen, const double* pB,
                                   double* pG) {
    applyOnTeam(
        [&](int iStart, Rows& rows) {
            normSumRow(pR + iStart, pGreen + iStart, pB + iStart, iStart, rows);
        },
        pG);
}

void FastDiffusivityField::normSumRow(const double* pR, const double* pGreen, const double* pB,
                                      int iStart, Rows& rows) const {
    const int n = grid.iaSizes[1];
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
}

void FastDiffusivityField::greyRows(const double* pF, int iFirstRow, int r0, int r1, double* pG,
                                    int iMember) {
    // pF - iFirstRow * n would lie before the band's rows; the offset is taken off each index.
    const int iOffset = iFirstRow * grid.iaSizes[1];
    // iStart stays the global index, so squaredGradientRow still finds the row's position along
    // axis 2, while the pointer into pF is shifted into the band's buffer.
    applyDiffusivity(
        [&](int iStart, Rows& rows) {
            squaredGradientRow(pF + (iStart - iOffset), iStart, rows.vR.data());
        },
        r0, r1, pG, vaRows[static_cast<size_t>(iMember)]);
}

void FastDiffusivityField::normSumRows(const double* pR, const double* pGreen, const double* pB,
                                       int iFirstRow, int r0, int r1, double* pG, int iMember) {
    const int iOffset = iFirstRow * grid.iaSizes[1];
    applyDiffusivity(
        [&](int iStart, Rows& rows) {
            const int i = iStart - iOffset;
            normSumRow(pR + i, pGreen + i, pB + i, iStart, rows);
        },
        r0, r1, pG, vaRows[static_cast<size_t>(iMember)]);
}

void FastDiffusivityField::mean(const double* pR, const double* pGreen, const double* pB,
                                double* pMean) {
    const int N = grid.iResolution;
    // The channels are split into tasks of kTaskPixels. Example: N = 40000 gives 3 tasks, and the
    // last one covers 7232 pixels.
    team.forEach((N + kTaskPixels - 1) / kTaskPixels, [&](int iTask, int) {
        const int i0 = iTask * kTaskPixels;
        meanOf(pR + i0, pGreen + i0, pB + i0, std::min(N - i0, kTaskPixels), pMean + i0);
    });
}

void FastDiffusivityField::meanOf(const double* pR, const double* pGreen, const double* pB, int n,
                                  double* pMean) {
    // IsotropicRGBaverageGrad::fullDensity: (R + G + B) / 3.0, the same number at every use.
    for (int i = 0; i < n; ++i) {
        pMean[i] = (pR[i] + pGreen[i] + pB[i]) / 3.0;
    }
}
