// The fast isotropic systems, formed row by row as IsotropicFilter's firstRow, innerRow and lastRow
// form them and solved by the lane solver; mirrors those and AOSFilter::AOS.

#include "filter/fast/FastAxisSolver.h"

#include "filter/fast/common/LaneSolver.h"
#include "filter/fast/common/Threads.h"

#include <algorithm>
#include <cassert>

namespace {

using lane::Into;
// Lanes solved side by side at most.
constexpr int kStripWidth = lane::kStripWidth;
// Lines of a strided axis solved side by side: enough independent recurrences to hide the
// latency of a division, few enough that a strip's scratch stays in the core's cache.
constexpr int kStridedLanes = 64;
// Rows of axis 1 transposed into one strip.
constexpr int kRowStrip = 16;
static_assert(kRowStrip <= kStridedLanes && kStridedLanes <= kStripWidth);
// A band's strips of up to three channels and the rows next to the band fit the scratch.
static_assert(3 * (kRowStrip + 2) <= kStridedLanes);

// The constants of one step of the operators m*I - m^2*dStep*A_l. IsotropicFilter's firstRow,
// innerRow and lastRow first write the entry a of A_l, then scale it: vWd[k] = m - dM2 * dStep *
// vWd[k] and vWo[k] = -dStep * dM2 * vWo[k] with dM2 = quad(m), both roundings in the result.
struct RowScale {
    double m;         // the number of axes
    double dDiagonal; // dM2 * dStep: m - dDiagonal * a is the diagonal
    double dBand;     // -dStep * dM2: dBand * a is a band entry
    double dInner;    // h * (2.0 * h)
    double dOuter;    // h * (-2.0 * h)

    RowScale(int iDimensionCount, double h, double dStep) {
        m = iDimensionCount;
        const double dM2 = m * m;
        dDiagonal = dM2 * dStep;
        dBand = -dStep * dM2;
        dInner = h * (2.0 * h);
        dOuter = h * (-2.0 * h);
    }
};

// The lanes' state between two rows of the forward sweep.
struct Lanes {
    double daFactor[kStripWidth]; // l_{t-1} = gamma_{t-1} / m_{t-1}
};

// Row t of the decomposition fused with the forward substitution, for W lanes:
// m_t = alpha_t - l_{t-1} * beta_{t-1}, y_t = d_t - l_{t-1} * y_{t-1}, l_t = beta_t / m_t.
// The row is IsotropicFilter::innerRow's: the diagonal (g[k - s] + 2.0 * g[k] + g[k + s]) /
// (h * (-2.0 * h)) and the upper band (g[k] + g[k + s]) / (h * (2.0 * h)), both then scaled;
// bLast: lastRow's diagonal (g[k - s] + g[k]) / (h * (-2.0 * h)) and no upper band.
template <bool bLast>
inline void forwardRow(int W, const double* __restrict gm, const double* __restrict g0,
                       const double* __restrict gp, const double* __restrict d,
                       const double* __restrict yp, const double* __restrict bp,
                       double* __restrict yt, double* __restrict mt, double* __restrict bt,
                       Lanes& __restrict lanes, const RowScale& row) {
    const double m = row.m;
    const double cDiagonal = row.dDiagonal;
    const double cBand = row.dBand;
    const double cInner = row.dInner;
    const double cOuter = row.dOuter;
    for (int w = 0; w < W; ++w) {
        const double dDiagonalRaw =
            bLast ? (gm[w] + g0[w]) / cOuter : (gm[w] + 2.0 * g0[w] + gp[w]) / cOuter;
        const double dPivot = lane::pivot(m - cDiagonal * dDiagonalRaw, lanes.daFactor[w], bp[w]);
        yt[w] = lane::forward(d[w], lanes.daFactor[w], yp[w]);
        mt[w] = dPivot;
        if (!bLast) {
            const double dBandEntry = cBand * ((g0[w] + gp[w]) / cInner);
            bt[w] = dBandEntry;
            lanes.daFactor[w] = lane::multiplier(dBandEntry, dPivot);
        }
    }
}

// Row 0, IsotropicFilter::firstRow: the diagonal (g[k] + g[k + s]) / (h * (-2.0 * h)), the upper
// band its negative, both then scaled.
inline void firstRow(int W, const double* __restrict g0, const double* __restrict gp,
                     const double* __restrict d, double* __restrict yt, double* __restrict mt,
                     double* __restrict bt, Lanes& __restrict lanes, const RowScale& row) {
    for (int w = 0; w < W; ++w) {
        // -dRaw is the diagonal's (g_0 + g_1) / (h * (-2h)): the same number.
        const double dRaw = (g0[w] + gp[w]) / row.dInner;
        const double dBandEntry = row.dBand * dRaw;
        const double dPivot = row.m - row.dDiagonal * -dRaw;
        mt[w] = dPivot;
        yt[w] = d[w];
        bt[w] = dBandEntry;
        lanes.daFactor[w] = lane::multiplier(dBandEntry, dPivot);
    }
}

// One Thomas solve per lane for W lines of n elements; element t of lane w is at [t * S + w].
// The band of the pair (t, t+1) is the upper band of row t and the lower band of row t+1: the
// row assembly writes both as the same mean of g (at the ends as the negated diagonal, which is
// the same number), so it is formed once here.
template <Into J>
void solveStrip(int n, int S, int W, const double* pG, const double* pD, double* pOut,
                const RowScale& row, double* pPivot, double* pForward, double* pBand,
                double* pCheck) {
    Lanes lanes;
    const size_t s = static_cast<size_t>(S);
    const size_t w = static_cast<size_t>(W);
    firstRow(W, pG, pG + s, pD, pForward, pPivot, pBand, lanes, row);
    const bool bStrided = s > w;
    for (size_t t = 1; t + 1 < static_cast<size_t>(n); ++t) {
        if (bStrided && t + 1 + lane::kPrefetchRows < static_cast<size_t>(n)) {
            lane::prefetchRow(pG + (t + 1 + lane::kPrefetchRows) * s, w);
            lane::prefetchRow(pD + (t + lane::kPrefetchRows) * s, w);
        }
        forwardRow<false>(W, pG + (t - 1) * s, pG + t * s, pG + (t + 1) * s, pD + t * s,
                          pForward + (t - 1) * w, pBand + (t - 1) * w, pForward + t * w,
                          pPivot + t * w, pBand + t * w, lanes, row);
    }
    const size_t iLast = static_cast<size_t>(n) - 1;
    forwardRow<true>(W, pG + (iLast - 1) * s, pG + iLast * s, nullptr, pD + iLast * s,
                     pForward + (iLast - 1) * w, pBand + (iLast - 1) * w, pForward + iLast * w,
                     pPivot + iLast * w, nullptr, lanes, row);
    lane::backSubstitute<J>(n, S, W, W, pPivot, pForward, pBand, pOut, pCheck);
}

} // namespace

bool FastGrid::setUp(int iDimCount, const int* iaDimensions) {
    iDimensionCount = iDimCount;
    if (iDimCount < 1) {
        return false;
    }
    iaSizes.assign(static_cast<size_t>(iDimCount) + 1, 0);
    iaStrides.assign(static_cast<size_t>(iDimCount) + 1, 1);
    for (int l = 1; l <= iDimCount; ++l) {
        assert(iaDimensions[l] >= 2);
        iaSizes[l] = iaDimensions[l];
        iaStrides[l] = iaStrides[l - 1] * iaDimensions[l];
    }
    iResolution = iaStrides[iDimCount];
    // One spacing, taken from axis 1, serves every axis.
    dSpaceStep = 1.0 / (iaDimensions[1] - 1.0);
    return true;
}

void FastAxisSolver::setUp(const FastGrid& grid, double dPresmoothStep, ThreadTeam& team,
                           int iChannels) {
    pGrid = &grid;
    pTeam = &team;
    const int d = grid.iDimensionCount;
    int iLongest = 2;
    for (int l = 1; l <= d; ++l) {
        iLongest = std::max(iLongest, grid.iaSizes[l]);
    }
    const size_t iScratch = static_cast<size_t>(iLongest) * kStridedLanes;
    vaScratch.resize(static_cast<size_t>(team.size()));
    for (Scratch& scratch : vaScratch) {
        scratch.vPivot.assign(iScratch, 0.0);
        scratch.vForward.assign(iScratch, 0.0);
        scratch.vBand.assign(iScratch, 0.0);
        scratch.vTransposedG.assign(iScratch, 0.0);
        scratch.vTransposedD.assign(iScratch, 0.0);
        scratch.vCheck.assign(kStripWidth, 0.0);
        scratch.vCheckNext.assign(kStripWidth, 0.0);
    }
    if (d == 2) {
        const size_t n1 = static_cast<size_t>(grid.iaSizes[1]);
        const size_t iBands = (static_cast<size_t>(grid.iaSizes[2]) + kRowStrip - 1) / kRowStrip;
        for (Scratch& scratch : vaScratch) {
            scratch.vBandRows.assign(static_cast<size_t>(iChannels) * (kRowStrip + 2) * n1, 0.0);
        }
        vBoundaryRows.assign(static_cast<size_t>(iChannels) * iBands * 2 * n1, 0.0);
    }

    // The presmoothing rows, IsotropicFilter's rows with pG null (g = 1): the diagonal
    // -1.0 / (h * h) at the ends, -2.0 / (h * h) inside, the bands 1.0 / (h * h), each then
    // scaled as RowScale says.
    const double h = grid.dSpaceStep;
    const RowScale row(d, h, dPresmoothStep);
    const double dEnd = row.m - row.dDiagonal * (-1.0 / (h * h));
    const double dInside = row.m - row.dDiagonal * (-2.0 / (h * h));
    const double dBand = row.dBand * (1.0 / (h * h));
    vPresmoothBand.assign(static_cast<size_t>(d) + 1, dBand);
    vaPresmoothPivot.assign(static_cast<size_t>(d) + 1, {});
    vaPresmoothFactor.assign(static_cast<size_t>(d) + 1, {});
    bPresmoothingExact = true;
    for (int l = 1; l <= d; ++l) {
        const int n = grid.iaSizes[l];
        std::vector<double>& vM = vaPresmoothPivot[l];
        std::vector<double>& vL = vaPresmoothFactor[l];
        vM.assign(static_cast<size_t>(n), 0.0);
        vL.assign(static_cast<size_t>(n), 0.0);
        bPresmoothingExact = lane::factoriseLine(n, dEnd, dInside, dBand, vM.data(), vL.data()) &&
                             bPresmoothingExact;
    }
}

// Calls lines(n, S, W, iOffset, bTransposed, scratch) for every strip of axis l, the strips
// spread over the team: W neighbouring lines of n elements whose element t of lane w is at
// iOffset + t * S + w. Axis 1 (stride 1) is handed over as strips of W rows, to be transposed by
// the caller.
template <class Lines> void FastAxisSolver::forEachStrip(int l, const Lines& lines) {
    const FastGrid& grid = *pGrid;
    const int N = grid.iResolution;
    const int n = grid.iaSizes[l];
    const int s = grid.iaStrides[l - 1];
    if (s == 1) {
        const int iRows = N / n;
        pTeam->forEach((iRows + kRowStrip - 1) / kRowStrip, [&](int iTask, int iMember) {
            const int r = iTask * kRowStrip;
            const int W = std::min(kRowStrip, iRows - r);
            lines(n, W, W, r * n, true, vaScratch[iMember]);
        });
        return;
    }
    // Blocks of e pixels, each with s lines of axis l side by side.
    const int e = grid.iaStrides[l];
    const int iPerBlock = (s + kStridedLanes - 1) / kStridedLanes;
    pTeam->forEach(N / e * iPerBlock, [&](int iTask, int iMember) {
        const int b = iTask / iPerBlock * e;
        const int r = iTask % iPerBlock * kStridedLanes;
        lines(n, s, std::min(kStridedLanes, s - r), b + r, false, vaScratch[iMember]);
    });
}

bool FastAxisSolver::checksPassed(bool bNext) {
    bool bPassed = true;
    for (Scratch& scratch : vaScratch) {
        bPassed = lane::passed((bNext ? scratch.vCheckNext : scratch.vCheck).data()) && bPassed;
    }
    return bPassed;
}

template <Into J> void FastAxisSolver::presmoothAxis(int l, const double* pU, double* pOut) {
    const double* const pPivots = vaPresmoothPivot[l].data();
    const double* const pFactors = vaPresmoothFactor[l].data();
    const double dBand = vPresmoothBand[l];
    forEachStrip(l, [&](int n, int S, int W, int iOffset, bool bTransposed, Scratch& scratch) {
        double* const pForwardScratch = scratch.vForward.data();
        double* const pCheck = scratch.vCheck.data();
        if (bTransposed) {
            double* const pStrip = scratch.vTransposedD.data();
            lane::transposeIn(pU + iOffset, n, W, pStrip);
            lane::solveFactorised<Into::scratch>(n, W, W, pStrip, pStrip, pPivots, pFactors, dBand,
                                                 pForwardScratch, pCheck);
            lane::transposeOut<Into::start>(pStrip, n, W, pOut + iOffset);
        } else {
            lane::solveFactorised<J>(n, S, W, pU + iOffset, pOut + iOffset, pPivots, pFactors,
                                     dBand, pForwardScratch, pCheck);
        }
    });
}

void FastAxisSolver::solveAxis(int l, const double* pU, const double* pG, double dStep,
                               double* pSum) {
    const RowScale row(pGrid->iDimensionCount, pGrid->dSpaceStep, dStep);
    forEachStrip(l, [&](int n, int S, int W, int iOffset, bool bTransposed, Scratch& scratch) {
        double* const pM = scratch.vPivot.data();
        double* const pY = scratch.vForward.data();
        double* const pB = scratch.vBand.data();
        double* const pCheck = scratch.vCheck.data();
        if (bTransposed) {
            double* const pStripD = scratch.vTransposedD.data();
            double* const pStripG = scratch.vTransposedG.data();
            lane::transposeIn(pU + iOffset, n, W, pStripD);
            lane::transposeIn(pG + iOffset, n, W, pStripG);
            solveStrip<Into::scratch>(n, W, W, pStripG, pStripD, pStripD, row, pM, pY, pB, pCheck);
            lane::transposeOut<Into::start>(pStripD, n, W, pSum + iOffset);
        } else {
            solveStrip<Into::add>(n, S, W, pG + iOffset, pU + iOffset, pSum + iOffset, row, pM, pY,
                                  pB, pCheck);
        }
    });
}

bool FastAxisSolver::presmooth(const double* pU, double* pSum) {
    for (int l = 1; l <= pGrid->iDimensionCount; ++l) {
        presmoothAxis<Into::add>(l, pU, pSum);
    }
    return checksPassed() && bPresmoothingExact;
}

bool FastAxisSolver::solve(const double* pU, const double* pG, double dStep, double* pSum) {
    for (int l = 1; l <= pGrid->iDimensionCount; ++l) {
        solveAxis(l, pU, pG, dStep, pSum);
    }
    return checksPassed();
}

bool FastAxisSolver::presmoothColumns(const double* pU, double* pX) {
    // Assumes a 2D grid.
    presmoothAxis<Into::scratch>(2, pU, pX);
    return checksPassed() && bPresmoothingExact;
}

bool FastAxisSolver::solveColumns(const double* pU, const double* pG, double dStep, double* pSum,
                                  double* pNextX, bool* pbNextExact) {
    // Assumes a 2D grid.
    if (pNextX == nullptr) {
        solveAxis(2, pU, pG, dStep, pSum);
        return checksPassed();
    }
    const RowScale row(2, pGrid->dSpaceStep, dStep);
    const double* const pPivots = vaPresmoothPivot[2].data();
    const double* const pFactors = vaPresmoothFactor[2].data();
    const double dBand = vPresmoothBand[2];
    forEachStrip(2, [&](int n, int S, int W, int iOffset, bool, Scratch& scratch) {
        solveStrip<Into::add>(n, S, W, pG + iOffset, pU + iOffset, pSum + iOffset, row,
                              scratch.vPivot.data(), scratch.vForward.data(), scratch.vBand.data(),
                              scratch.vCheck.data());
        // The strip's sums are complete, and the solve has read its part of pG for the last
        // time.
        lane::solveFactorised<Into::scratch>(n, S, W, pSum + iOffset, pNextX + iOffset, pPivots,
                                             pFactors, dBand, scratch.vForward.data(),
                                             scratch.vCheckNext.data());
    });
    *pbNextExact = checksPassed(true) && bPresmoothingExact;
    return checksPassed();
}

bool FastAxisSolver::rowBands(int iChannels, const double* const* apU, double* const* apX,
                              double* const* apSum, double* pG, double dStep,
                              const BandField& field) {
    // Assumes a 2D grid, the scratch set up for iChannels, and apX[c] holding presmoothColumns'
    // solutions of apU[c].
    const int n1 = pGrid->iaSizes[1];
    const int n2 = pGrid->iaSizes[2];
    const size_t iRow = static_cast<size_t>(n1);
    const int iBands = (n2 + kRowStrip - 1) / kRowStrip;
    // Boundary k's rows kB - 1 and kB of channel c.
    const auto boundaryRow = [&](int c, int k, int j) {
        return vBoundaryRows.data() + ((static_cast<size_t>(c) * iBands + k) * 2 + j) * iRow;
    };
    // A band overwrites its rows of apX; its neighbours read the rows next to it first.
    pTeam->forEach(iBands - 1, [&](int iTask, int) {
        const int k = iTask + 1;
        for (int c = 0; c < iChannels; ++c) {
            const double* const pRows = apX[c] + (static_cast<size_t>(k) * kRowStrip - 1) * iRow;
            std::copy(pRows, pRows + 2 * iRow, boundaryRow(c, k, 0));
        }
    });
    const RowScale row(2, pGrid->dSpaceStep, dStep);
    const double* const pPivots = vaPresmoothPivot[1].data();
    const double* const pFactors = vaPresmoothFactor[1].data();
    const double dBand = vPresmoothBand[1];
    pTeam->forEach(iBands, [&](int b, int iMember) {
        Scratch& scratch = vaScratch[static_cast<size_t>(iMember)];
        double* const pCheck = scratch.vCheck.data();
        const int r0 = b * kRowStrip;
        const int r1 = std::min(n2, r0 + kRowStrip);
        // The band with the rows next to it, whose diffusivities its own ones read.
        const int iFirst = std::max(0, r0 - 1);
        const int H = std::min(n2, r1 + 1) - iFirst;
        // Each channel's rows, transposed, stay in the scratch for the solve.
        const size_t iStrip = static_cast<size_t>(H) * iRow;
        double* apS[3] = {};
        for (int c = 0; c < iChannels; ++c) {
            double* const pStrip = scratch.vTransposedD.data() + c * iStrip;
            double* const pSolution = scratch.vTransposedG.data();
            lane::transposeIn(apU[c] + iFirst * iRow, n1, H, pStrip);
            lane::solveFactorised<Into::scratch>(n1, H, H, pStrip, pSolution, pPivots, pFactors,
                                                 dBand, scratch.vForward.data(), pCheck);
            const double* apAxis2[kRowStrip + 2];
            for (int w = 0; w < H; ++w) {
                const int r = iFirst + w;
                apAxis2[w] = r < r0    ? boundaryRow(c, b, 0)
                             : r >= r1 ? boundaryRow(c, b + 1, 1)
                                       : apX[c] + r * iRow;
            }
            apS[c] = scratch.vBandRows.data() + static_cast<size_t>(c) * (kRowStrip + 2) * iRow;
            lane::transposeOutSum(pSolution, n1, H, apAxis2, apS[c]);
        }
        field(apS, iFirst, H, r0, r1, iMember);
        // The band's own rows are lanes iOwn .. iOwn + W - 1 of the strips; the presmoothed rows
        // have had their use, and their place takes the diffusivities.
        const int iOwn = r0 - iFirst;
        const int W = r1 - r0;
        double* const pStripG = scratch.vBandRows.data();
        lane::transposeIn(pG + r0 * iRow, n1, W, pStripG + iOwn, H);
        for (int c = 0; c < iChannels; ++c) {
            double* const pStripD = scratch.vTransposedD.data() + c * iStrip + iOwn;
            double* const pSolution = scratch.vTransposedG.data() + iOwn;
            solveStrip<Into::scratch>(n1, H, W, pStripG + iOwn, pStripD, pSolution, row,
                                      scratch.vPivot.data(), scratch.vForward.data(),
                                      scratch.vBand.data(), pCheck);
            lane::transposeOut<Into::start>(pSolution, n1, W, apSum[c] + r0 * iRow, H);
        }
    });
    return checksPassed() && bPresmoothingExact;
}
