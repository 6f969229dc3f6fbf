// The fast anisotropic band systems and their solves; mirrors AnisotropicFilter::calculateBlFixedG,
// AnisotropicFilter::assembleDirection with its weight functions, and AOSFilter::thomas.

#include "filter/fast/FastAnisotropicBands.h"

#include "filter/fast/common/LaneSolver.h"
#include "filter/fast/common/Threads.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace anisotropic {

namespace {

using lane::Into;

// Chains of one band distance solved side by side: a row of them spans several cache lines.
constexpr int iMaxLanes = 64;
// Rows of the first axis solved side by side.
constexpr int iRowLanes = 16;
// Columns solved side by side by the smoothing along the second axis.
constexpr int iColumnLanes = 64;

// How a system couples pixel i with i + k. pairAlong says whether the pair (i, i + k) lies in
// the grid, given that i + k < N; for the chains of solveChains, iShift1 is the step along the
// first axis, so that the first-axis position of i + k follows from that of i.
template <SystemKind Kind> struct Band;

template <> struct Band<firstAxis> {
    static bool pairAlong(double x1, double n1) { return x1 < n1 - 1; }
    // AnisotropicFilter's weightFirstAxis
    static double weightAt(const double* a, const double* b, const double*, int i, int k, double d2,
                           double) {
        const int j = i + k;
        return (a[i] + a[j] - std::fabs(b[i]) - std::fabs(b[j])) / d2;
    }
};

template <> struct Band<secondAxis> {
    static constexpr int iShift1 = 0;
    static bool pairAlong(double, double) { return true; }
    // AnisotropicFilter's weightSecondAxis
    static double weightAt(const double*, const double* b, const double* c, int i, int k, double d2,
                           double) {
        const int j = i + k;
        return (c[i] + c[j] - std::fabs(b[i]) - std::fabs(b[j])) / d2;
    }
};

template <> struct Band<mainDiagonal> {
    static constexpr int iShift1 = 1;
    static bool pairAlong(double x1, double n1) { return x1 < n1 - 1; }
    // AnisotropicFilter's weightMainDiagonal
    static double weightAt(const double*, const double* b, const double*, int i, int k, double,
                           double d4) {
        const int j = i + k;
        return (std::fabs(b[i]) + b[i] + std::fabs(b[j]) + b[j]) / d4;
    }
};

template <> struct Band<antiDiagonal> {
    static constexpr int iShift1 = -1;
    static bool pairAlong(double x1, double) { return x1 > 0; }
    // AnisotropicFilter's weightAntiDiagonal
    static double weightAt(const double*, const double* b, const double*, int i, int k, double,
                           double d4) {
        const int j = i + k;
        return (std::fabs(b[i]) - b[i] + std::fabs(b[j]) - b[j]) / d4;
    }
};

template <> struct Band<smoothFirst> {
    static bool pairAlong(double x1, double n1) { return x1 < n1 - 1; }
};

template <> struct Band<smoothSecond> {
    static bool pairAlong(double, double) { return true; }
};

constexpr bool isSmoothing(SystemKind kind) {
    return kind == smoothFirst || kind == smoothSecond;
}

// Diagonal entry of a pixel with the pairs bUp = (i, i + k) and bDown = (i - k, i).
template <SystemKind Kind>
double diagonal(const SystemView& s, bool bUp, double wUp, bool bDown, double wDown) {
    if constexpr (isSmoothing(Kind)) {
        // calculateBlFixedG's vWd[i] = m - dM2 * dStep * dDelta, with the dDelta of one pair at
        // the ends of a line and of two inside
        return bUp && bDown ? s.dInnerDiagonal : s.dEndDiagonal;
    } else {
        // assembleDirection's vWd[i] = 4.0 + 16.0 * dStep * dWeightSum, dWeightSum summed from
        // 0.0 with the upper pair first
        double dWeightSum = 0.0;
        if (bUp) {
            dWeightSum = dWeightSum + wUp;
        }
        if (bDown) {
            dWeightSum = dWeightSum + wDown;
        }
        return 4.0 + s.d16Tau * dWeightSum;
    }
}

// Band entry of the pair (i, i + k); the same in the lower and the upper band.
template <SystemKind Kind> double bandEntry(const SystemView& s, bool bUp, double wUp) {
    if constexpr (isSmoothing(Kind)) {
        return bUp ? s.dCoupling : 0.0;
    } else {
        // assembleDirection's vWo[i] = -16.0 * dStep * dWeight, and vWu[i] for the same pair
        return bUp ? s.dMinus16Tau * wUp : 0.0;
    }
}

// One step of the elimination along the chains of solveChains, for the lanes 0 .. iCount - 1
// whose chain goes on: the entries of the pairs (i, i + k) from the tensor fields, the pivot m
// and forward value y of each lane, and the lane state for the next step. The pointers share
// no memory, so that the lanes vectorise.
template <SystemKind Kind>
void eliminateLanes(const SystemView& s, int iCount, const double* __restrict pA,
                    const double* __restrict pB, const double* __restrict pC,
                    const double* __restrict pD, double* __restrict daX1, double* __restrict daPair,
                    double* __restrict daW, double* __restrict daL, double* __restrict daBand,
                    double* __restrict daY, double* __restrict pM, double* __restrict pY,
                    double* __restrict pBand) {
    using B = Band<Kind>;
    // First-axis positions are kept as doubles (exact integers), so that their tests select
    // among doubles.
    const double n1 = s.n1;
    const int k = s.k;
    const double d2 = s.dDenominator2;
    const double d4 = s.dDenominator4;
    for (int l = 0; l < iCount; ++l) {
        const bool bUp = B::pairAlong(daX1[l], n1);
        const double w = B::weightAt(pA, pB, pC, l, k, d2, d4);
        const double wUp = bUp ? w : 0.0;
        const double dBand = bandEntry<Kind>(s, bUp, wUp);
        const double dAlpha = diagonal<Kind>(s, bUp, wUp, daPair[l] != 0.0, daW[l]);
        // thomas: m[i + k] = alpha[i + k] - l[i] * beta[i]; y[i] = d[i] - l[i - k] * y[i - k].
        // On the first step the lane state is +0, and x - 0 * 0 is x itself, as thomas's
        // m[i] = alpha[i], y[i] = d[i] for the first k.
        const double dL = daL[l];
        const double m = lane::pivot(dAlpha, dL, daBand[l]);
        const double y = lane::forward(pD[l], dL, daY[l]);
        pM[l] = m;
        pY[l] = y;
        pBand[l] = dBand;
        daL[l] = lane::multiplier(dBand, m);
        daBand[l] = dBand;
        daY[l] = y;
        daW[l] = wUp;
        daPair[l] = bUp ? 1.0 : 0.0;
        double x1 = daX1[l] + B::iShift1;
        x1 = x1 >= n1 ? x1 - n1 : x1;
        daX1[l] = x1 < 0.0 ? x1 + n1 : x1;
    }
}

// Solves the chains r0 .. r0 + iLanes - 1 of the system (the pixels r, r + k, r + 2k, ...;
// iLanes <= k) with the right side d and joins the solutions into pAccumulator. Each chain is
// solved whole, as thomas solves it: pivots m and forward values y ascending, here with the
// entries formed from the tensor fields, then the lane solver's back substitution.
template <SystemKind Kind, Into J>
void solveChains(const SystemView& s, int r0, int iLanes, const double* d, double* pAccumulator,
                 const Workspace& w) {
    const int N = s.N;
    const int k = s.k;
    const int n1 = s.n1;
    const int iSteps = (N - r0 + k - 1) / k;
    double* const pM = w.pStrip;
    double* const pY = pM + static_cast<size_t>(iSteps) * iLanes;
    double* const pBand = pY + static_cast<size_t>(iSteps) * iLanes;

    // Per lane: first-axis position, multiplier l, band entry, forward value and the weight of
    // the pair below (0 where there is none: it then does not enter the diagonal).
    double daX1[iMaxLanes];
    double daL[iMaxLanes];
    double daBand[iMaxLanes];
    double daY[iMaxLanes];
    double daW[iMaxLanes];
    double daPair[iMaxLanes];
    for (int l = 0; l < iLanes; ++l) {
        daX1[l] = (r0 + l) % n1;
        daPair[l] = 0.0;
        daW[l] = 0.0;
        daL[l] = 0.0;
        daBand[l] = 0.0;
        daY[l] = 0.0;
    }

    for (int j = 0; j < iSteps; ++j) {
        const int iBase = r0 + j * k;
        const int iLanesHere = std::min(iLanes, N - iBase);
        // Lanes whose chain goes on after this step.
        const int iLanesOn = std::clamp(N - iBase - k, 0, iLanesHere);
        double* const pMj = pM + static_cast<size_t>(j) * iLanes;
        double* const pYj = pY + static_cast<size_t>(j) * iLanes;
        double* const pBandj = pBand + static_cast<size_t>(j) * iLanes;
        const double* const pDj = d + iBase;
        // The weights read the tensor one step further on.
        const size_t iAhead = static_cast<size_t>(iBase) + (lane::kPrefetchRows + 1) * k;
        if (iAhead + iLanes <= static_cast<size_t>(N)) {
            lane::prefetchRow(s.pB + iAhead, iLanes);
            if constexpr (Kind == secondAxis) {
                lane::prefetchRow(s.pC + iAhead, iLanes);
            }
            lane::prefetchRow(d + iAhead - k, iLanes);
        }
        eliminateLanes<Kind>(s, iLanesOn, s.pA + iBase, s.pB + iBase, s.pC + iBase, pDj, daX1,
                             daPair, daW, daL, daBand, daY, pMj, pYj, pBandj);
        for (int l = iLanesOn; l < iLanesHere; ++l) {
            const double dAlpha = diagonal<Kind>(s, false, 0.0, daPair[l] != 0.0, daW[l]);
            // thomas: m[i] = alpha[i], y[i] = d[i] for the first k
            const bool bFirstK = j == 0;
            pMj[l] = bFirstK ? dAlpha : lane::pivot(dAlpha, daL[l], daBand[l]);
            pYj[l] = bFirstK ? pDj[l] : lane::forward(pDj[l], daL[l], daY[l]);
            pBandj[l] = 0.0;
        }
    }
    // The chains that reach the last step; the others end one step earlier.
    const int iLong = std::min(iLanes, N - (r0 + (iSteps - 1) * k));
    lane::backSubstitute<J>(iSteps, k, iLanes, iLong, pM, pY, pBand, pAccumulator + r0, w.pCheck);
}

int lanesOf(int k) {
    return std::min(iMaxLanes, k);
}

// Scratch of solveChains for a system of band distance k on N pixels.
size_t chainScratchSize(int N, int k) {
    const size_t iSteps = (static_cast<size_t>(N) + k - 1) / k;
    return 3 * iSteps * lanesOf(k);
}

// A system of band distance k > 1 as k chains, iMaxLanes side by side; each group of chains is
// a task of the team.
template <SystemKind Kind, Into J>
void solveSystem(const SystemView& s, const double* d, double* pAccumulator, ThreadTeam& team,
                 const Workspace* pWorkspaces) {
    const int iLanes = lanesOf(s.k);
    team.forEach((s.k + iLanes - 1) / iLanes, [&](int iTask, int iMember) {
        const int r0 = iTask * iLanes;
        solveChains<Kind, J>(s, r0, std::min(iLanes, s.k - r0), d, pAccumulator,
                             pWorkspaces[iMember]);
    });
}

// The smoothing along the second axis with its factorisation: every column is one chain of
// band distance n1 with the same pivots, so columns side by side share every coefficient. A
// strip of columns is a task of the team.
void solveColumns(const SystemView& s, const double* d, double* pAccumulator, ThreadTeam& team,
                  const Workspace* pWorkspaces) {
    const int n1 = s.n1;
    const int iLanesMax = columnLanes(n1);
    team.forEach((n1 + iLanesMax - 1) / iLanesMax, [&](int iTask, int iMember) {
        const int c0 = iTask * iLanesMax;
        const int W = std::min(iLanesMax, n1 - c0);
        const Workspace& w = pWorkspaces[iMember];
        lane::solveFactorised<Into::add>(s.n2, n1, W, d + c0, pAccumulator + c0, s.pPivot,
                                         s.pMultiplier, s.dCoupling, w.pStrip, w.pCheck);
    });
}

// One position t along the rows of solveRows for a diffusion direction, for the W rows of a
// strip: the entries of the pair (t, t + 1) when bUp, the pivot and forward value of each row,
// and the lane state for the next position, which is +0 before the first, so that
// m = alpha - 0 * 0 and y = d - 0 * 0 are alpha and d as thomas starts a chain. Not inlined,
// so that the compiler keeps knowing that the pointers share no memory.
template <SystemKind Kind, bool bUp>
[[gnu::noinline]] void
eliminateRowPosition(const SystemView& s, int W, bool bDown, const double* __restrict pA,
                     const double* __restrict pB, const double* __restrict pD,
                     double* __restrict daL, double* __restrict daBand, double* __restrict daY,
                     double* __restrict daW, double* __restrict pM, double* __restrict pY,
                     double* __restrict pBand) {
    using B = Band<Kind>;
    const double d2 = s.dDenominator2;
    const double d4 = s.dDenominator4;
    for (int l = 0; l < W; ++l) {
        double wUp = 0.0;
        if constexpr (bUp) {
            // Position t + 1 of row l lies W further in the strip.
            wUp = B::weightAt(pA, pB, nullptr, l, W, d2, d4);
        }
        const double dBand = bandEntry<Kind>(s, bUp, wUp);
        const double dAlpha = diagonal<Kind>(s, bUp, wUp, bDown, daW[l]);
        const double dL = daL[l];
        const double m = lane::pivot(dAlpha, dL, daBand[l]);
        const double y = lane::forward(pD[l], dL, daY[l]);
        pM[l] = m;
        pY[l] = y;
        pBand[l] = dBand;
        // 0 / m at the end of the row
        daL[l] = lane::multiplier(dBand, m);
        daBand[l] = dBand;
        daY[l] = y;
        daW[l] = wUp;
    }
}

// Systems of band distance 1 (the first axis): one chain through all rows, each row joined to
// the next only by the zero band entry at its end, so every row is solved on its own (see
// LaneSolver.h), rowLanes(n1) rows side by side in a transposed strip, a task of the team. The
// first system of every step, so it starts the sum.
template <SystemKind Kind>
void solveRows(const SystemView& s, const double* d, double* pAccumulator, ThreadTeam& team,
               const Workspace* pWorkspaces) {
    const int n1 = s.n1;
    const int n2 = s.n2;
    const int iLanesMax = rowLanes(n1);
    const size_t iStrip = static_cast<size_t>(n1) * iLanesMax;
    team.forEach((n2 + iLanesMax - 1) / iLanesMax, [&](int iTask, int iMember) {
        const Workspace& w = pWorkspaces[iMember];
        double* const pM = w.pStrip;
        double* const pY = pM + iStrip;
        double* const pBand = pY + iStrip;
        double* const pStripA = pBand + iStrip;
        double* const pStripB = pStripA + iStrip;
        double* const pStripD = pStripB + iStrip;
        const int L0 = iTask * iLanesMax;
        const int W = std::min(iLanesMax, n2 - L0);
        const size_t iRow = static_cast<size_t>(L0) * n1;
        lane::transposeIn(d + iRow, n1, W, pStripD);
        if constexpr (isSmoothing(Kind)) {
            lane::solveFactorised<Into::scratch>(n1, W, W, pStripD, pStripD, s.pPivot,
                                                 s.pMultiplier, s.dCoupling, pY, w.pCheck);
        } else {
            lane::transposeIn(s.pA + iRow, n1, W, pStripA);
            lane::transposeIn(s.pB + iRow, n1, W, pStripB);
            double daL[iRowLanes];
            double daBand[iRowLanes];
            double daY[iRowLanes];
            double daW[iRowLanes];
            for (int l = 0; l < W; ++l) {
                daL[l] = 0.0;
                daBand[l] = 0.0;
                daY[l] = 0.0;
                daW[l] = 0.0;
            }
            for (int x1 = 0; x1 < n1; ++x1) {
                const size_t o = static_cast<size_t>(x1) * W;
                const auto eliminate = x1 < n1 - 1 ? eliminateRowPosition<Kind, true>
                                                   : eliminateRowPosition<Kind, false>;
                eliminate(s, W, x1 > 0, pStripA + o, pStripB + o, pStripD + o, daL, daBand, daY,
                          daW, pM + o, pY + o, pBand + o);
            }
            lane::backSubstitute<Into::scratch>(n1, W, W, W, pM, pY, pBand, pStripD, w.pCheck);
        }
        lane::transposeOut<Into::start>(pStripD, n1, W, pAccumulator + iRow);
    });
}

// Scratch of solveRows.
size_t rowScratchSize(int n1) {
    return 6 * static_cast<size_t>(n1) * rowLanes(n1);
}

} // namespace

SystemView smoothingSystem(SystemKind kind, int n1, int n2, double dScale,
                           std::vector<double>& vFactors) {
    // calculateBlFixedG with m = 2 axes and buildSmoothingSystems' dStep = t^2 / 2, each entry
    // as they form it.
    const double h = 1.0 / (n1 - 1);
    const double m = 2.0;
    const double dM2 = m * m;
    const double dStep = dScale * dScale * 0.5;
    SystemView s{};
    s.kind = kind;
    s.n1 = n1;
    s.n2 = n2;
    s.N = n1 * n2;
    s.k = kind == smoothFirst ? 1 : n1;
    s.dCoupling = -dM2 * dStep / (h * h);
    s.dEndDiagonal = m - dM2 * dStep * (-1.0 / (h * h));
    s.dInnerDiagonal = m - dM2 * dStep * (-2.0 / (h * h));
    const int n = kind == smoothFirst ? n1 : n2;
    vFactors.assign(2 * static_cast<size_t>(n), 0.0);
    s.pPivot = vFactors.data();
    s.pMultiplier = vFactors.data() + n;
    s.bFactorised = lane::factoriseLine(n, s.dEndDiagonal, s.dInnerDiagonal, s.dCoupling,
                                        vFactors.data(), vFactors.data() + n);
    return s;
}

SystemView diffusionSystem(SystemKind kind, int n1, int n2, double dTimeStep) {
    // assembleDirection's factors 16.0 * dStep and -16.0 * dStep, and the weight functions'
    // divisors (2.0 * h * h) and (4.0 * h * h). The band distance of a direction is its step
    // along the first axis plus n1 times its step along the second.
    const double h = 1.0 / (n1 - 1);
    SystemView s{};
    s.kind = kind;
    s.n1 = n1;
    s.n2 = n2;
    s.N = n1 * n2;
    s.k = kind == firstAxis ? 1 : kind == secondAxis ? n1 : kind == mainDiagonal ? n1 + 1 : n1 - 1;
    s.dMinus16Tau = -16.0 * dTimeStep;
    s.d16Tau = 16.0 * dTimeStep;
    s.dDenominator2 = 2.0 * h * h;
    s.dDenominator4 = 4.0 * h * h;
    return s;
}

int rowLanes(int n1) {
    // Fewer for very long rows, to bound the strip.
    return std::clamp((1 << 16) / n1, 1, iRowLanes);
}

int columnLanes(int n1) {
    return std::min(iColumnLanes, n1);
}

size_t scratchSize(int n1, int n2) {
    // The rows of the first axis, the columns of the smoothing (three components at once for
    // the structure tensor) and the chains of the second axis and the diagonals.
    const int N = n1 * n2;
    size_t iScratch = rowScratchSize(n1);
    iScratch = std::max(iScratch, 3 * static_cast<size_t>(columnLanes(n1)) * n2);
    for (const int k : {n1, n1 + 1, n1 - 1}) {
        iScratch = std::max(iScratch, chainScratchSize(N, k));
    }
    return iScratch;
}

bool checksPassed(const ThreadTeam& team, const Workspace* pWorkspaces) {
    bool bPassed = true;
    for (int m = 0; m < team.size(); ++m) {
        bPassed = lane::passed(pWorkspaces[m].pCheck) && bPassed;
    }
    return bPassed;
}

bool solveFirst(const SystemView& s, const double* d, double* pAccumulator, ThreadTeam& team,
                const Workspace* pWorkspaces) {
    switch (s.kind) {
    case firstAxis:
        solveRows<firstAxis>(s, d, pAccumulator, team, pWorkspaces);
        break;
    case smoothFirst:
        if (!s.bFactorised) {
            return false;
        }
        solveRows<smoothFirst>(s, d, pAccumulator, team, pWorkspaces);
        break;
    default:
        assert(false);
        return false;
    }
    return checksPassed(team, pWorkspaces);
}

bool solveAdded(const SystemView& s, const double* d, double* pAccumulator, ThreadTeam& team,
                const Workspace* pWorkspaces) {
    switch (s.kind) {
    case secondAxis:
        solveSystem<secondAxis, Into::add>(s, d, pAccumulator, team, pWorkspaces);
        break;
    case mainDiagonal:
        solveSystem<mainDiagonal, Into::add>(s, d, pAccumulator, team, pWorkspaces);
        break;
    case antiDiagonal:
        solveSystem<antiDiagonal, Into::add>(s, d, pAccumulator, team, pWorkspaces);
        break;
    case smoothSecond:
        if (!s.bFactorised) {
            return false;
        }
        solveColumns(s, d, pAccumulator, team, pWorkspaces);
        break;
    default:
        assert(false);
        return false;
    }
    return checksPassed(team, pWorkspaces);
}

} // namespace anisotropic
