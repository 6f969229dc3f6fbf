#include "filter/fast/FastAnisotropicFilter.h"

#include "filter/fast/common/FastBuffer.h"
#include "filter/fast/common/LaneSolver.h"

#include "filter/AnisotropicFilter.h"

#include "filter/fast/ConcreteDiffusivity.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

using lane::Into;

// The kinds of band systems: the four diffusion directions (first axis, second axis, main
// diagonal, anti-diagonal) and the linear smoothing along the first and the second axis.
enum SystemKind {
    firstAxis = 1,
    secondAxis,
    mainDiagonal,
    antiDiagonal,
    smoothFirst,
    smoothSecond
};

// One band system of an iteration, built from the tensor fields while it is solved.
struct SystemView {
    SystemKind kind;
    int n1;
    int n2;
    int N;
    int k; // band distance
    // Smoothing: the diagonal at the ends of a line and inside it, and every band entry.
    double dEndDiagonal;
    double dInnerDiagonal;
    double dCoupling;
    // Smoothing: pivots and multipliers along one line of the axis, the same for every line
    // when bFactorised (see lane::factoriseLine).
    const double* pPivot;
    const double* pMultiplier;
    bool bFactorised;
    // Diffusion: the tensor fields D11, D12, D22 and the factors of the assembly.
    const double* pA;
    const double* pB;
    const double* pC;
    double dMinus16Tau;
    double d16Tau;
    double dDenominator2;
    double dDenominator4;
};

// Chains of one band distance solved side by side.
constexpr int iMaxLanes = 16;
// Rows of the first axis solved side by side.
constexpr int iRowLanes = 16;

// Rows of n1 pixels solved side by side: fewer for very long rows, to bound the strip.
int rowLanes(int n1) {
    return std::clamp((1 << 16) / n1, 1, iRowLanes);
}
// Columns solved side by side by the smoothing along the second axis.
constexpr int iColumnLanes = 64;

// Scratch of the solvers: the strip in work, and the check lanes of the lane solver.
struct Workspace {
    double* pStrip;
    double* pCheck;
};
// Pixels per block of the diffusion tensor.
constexpr int iTensorBlock = 256;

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
        // calculateBlFixedG: m - m^2 dStep delta, one pair at the ends of a line, two inside
        return bUp && bDown ? s.dInnerDiagonal : s.dEndDiagonal;
    } else {
        // assembleDirection: 4 + 16 tau (sum of the weights at i), the upper pair first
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
        // assembleDirection: -16 tau w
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
size_t scratchSize(int N, int k) {
    const size_t iSteps = (static_cast<size_t>(N) + k - 1) / k;
    return 3 * iSteps * lanesOf(k);
}

// A system of band distance k > 1 as k chains, iMaxLanes side by side.
template <SystemKind Kind, Into J>
void solveSystem(const SystemView& s, const double* d, double* pAccumulator, const Workspace& w) {
    const int iLanes = lanesOf(s.k);
    for (int r0 = 0; r0 < s.k; r0 += iLanes) {
        solveChains<Kind, J>(s, r0, std::min(iLanes, s.k - r0), d, pAccumulator, w);
    }
}

// The smoothing along the second axis with its factorisation: every column is one chain of
// band distance n1 with the same pivots, so columns side by side share every coefficient.
void solveColumns(const SystemView& s, const double* d, double* pAccumulator, const Workspace& w) {
    const int n1 = s.n1;
    const int iLanesMax = std::min(iColumnLanes, n1);
    for (int c0 = 0; c0 < n1; c0 += iLanesMax) {
        const int W = std::min(iLanesMax, n1 - c0);
        lane::solveFactorised<Into::add>(s.n2, n1, W, d + c0, pAccumulator + c0, s.pPivot,
                                         s.pMultiplier, s.dCoupling, w.pStrip, w.pCheck);
    }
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
// LaneSolver.h), rowLanes(n1) rows side by side in a transposed strip. The first system of
// every step, so it starts the sum.
template <SystemKind Kind>
void solveRows(const SystemView& s, const double* d, double* pAccumulator, const Workspace& w) {
    const int n1 = s.n1;
    const int n2 = s.n2;
    const int iLanesMax = rowLanes(n1);
    const size_t iStrip = static_cast<size_t>(n1) * iLanesMax;
    double* const pM = w.pStrip;
    double* const pY = pM + iStrip;
    double* const pBand = pY + iStrip;
    double* const pStripA = pBand + iStrip;
    double* const pStripB = pStripA + iStrip;
    double* const pStripD = pStripB + iStrip;
    for (int L0 = 0; L0 < n2; L0 += iLanesMax) {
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
    }
}

// Scratch of solveRows.
size_t rowScratchSize(int n1) {
    return 6 * static_cast<size_t>(n1) * rowLanes(n1);
}

// The first system of an AOS step, along the first axis, which starts the sum. false where the
// plain solver has to take the step (see LaneSolver.h), or for a smoothing system whose
// factorisation met a zero pivot.
bool solveFirst(const SystemView& s, const double* d, double* pAccumulator, const Workspace& w) {
    switch (s.kind) {
    case firstAxis:
        solveRows<firstAxis>(s, d, pAccumulator, w);
        break;
    case smoothFirst:
        if (!s.bFactorised) {
            return false;
        }
        solveRows<smoothFirst>(s, d, pAccumulator, w);
        break;
    default:
        assert(false);
        return false;
    }
    return lane::passed(w.pCheck);
}

// A later system of an AOS step, added to the sum; false as for solveFirst.
bool solveAdded(const SystemView& s, const double* d, double* pAccumulator, const Workspace& w) {
    switch (s.kind) {
    case secondAxis:
        solveSystem<secondAxis, Into::add>(s, d, pAccumulator, w);
        break;
    case mainDiagonal:
        solveSystem<mainDiagonal, Into::add>(s, d, pAccumulator, w);
        break;
    case antiDiagonal:
        solveSystem<antiDiagonal, Into::add>(s, d, pAccumulator, w);
        break;
    case smoothSecond:
        if (!s.bFactorised) {
            return false;
        }
        solveColumns(s, d, pAccumulator, w);
        break;
    default:
        assert(false);
        return false;
    }
    return lane::passed(w.pCheck);
}

// g[x] = the diffusivity of s[x] for a block, without a virtual call per value where the
// concrete class is known.
void evaluateBlock(DiffusionFunction& function, const double* s, double* g, int n) {
    withConcreteDiffusivity(function, [&](const auto& diffusivity) {
        for (int x = 0; x < n; ++x) {
            g[x] = diffusivity(s[x]);
        }
    });
}

double quad(double a) {
    return a * a;
}

// The structure tensor before its smoothing: the outer product of the gradient of v, with
// AnisotropicFilter::calculateJRho's one-sided differences at the ends of a line.
// One row of outerProductOfGradient; pAbove and pBelow are the neighbouring rows along the
// second axis (the row itself at an end), dDistance2 their distance. Not inlined, so that the
// compiler keeps knowing that the rows share no memory.
[[gnu::noinline]] void outerProductRow(const double* __restrict pV, const double* __restrict pAbove,
                                       const double* __restrict pBelow, int n1, double h,
                                       double dDistance2, double* __restrict p11,
                                       double* __restrict p12, double* __restrict p22) {
    const double dTwoH = 2.0 * h;
    const auto store = [&](int x1, double g1) {
        const double g2 = (pAbove[x1] - pBelow[x1]) / dDistance2;
        p11[x1] = quad(g1);
        p12[x1] = g1 * g2;
        p22[x1] = quad(g2);
    };
    store(0, (pV[1] - pV[0]) / h);
    for (int x1 = 1; x1 < n1 - 1; ++x1) {
        store(x1, (pV[x1 + 1] - pV[x1 - 1]) / dTwoH);
    }
    store(n1 - 1, (pV[n1 - 1] - pV[n1 - 2]) / h);
}

void outerProductOfGradient(const double* v, int n1, int n2, double h, double* pJ11, double* pJ12,
                            double* pJ22) {
    const double dTwoH = 2.0 * h;
    for (int x2 = 0; x2 < n2; ++x2) {
        const size_t iRow = static_cast<size_t>(x2) * n1;
        const double* const pV = v + iRow;
        outerProductRow(pV, x2 == n2 - 1 ? pV : pV + n1, x2 == 0 ? pV : pV - n1, n1, h,
                        x2 == 0 || x2 == n2 - 1 ? h : dTwoH, pJ11 + iRow, pJ12 + iRow, pJ22 + iRow);
    }
}

// AnisotropicFilter::calculateD, in place: J11, J12, J22 become D11, D12, D22.
void diffusionTensor(double* pA, double* pB, double* pC, int N, DiffusionFunction& contrast,
                     DiffusionFunction& normal) {
    double daMu1[iTensorBlock];
    double daMu2[iTensorBlock];
    double daP1[iTensorBlock];
    double daQ1[iTensorBlock];
    double daP2[iTensorBlock];
    double daQ2[iTensorBlock];
    double daLambda1[iTensorBlock];
    double daLambda2[iTensorBlock];
    for (int i0 = 0; i0 < N; i0 += iTensorBlock) {
        const int n = std::min(iTensorBlock, N - i0);
        for (int x = 0; x < n; ++x) {
            const double a = pA[i0 + x];
            const double b = pB[i0 + x];
            const double c = pC[i0 + x];
            // Both branches are formed and the one calculateD takes is kept, so that the
            // loop has no branch; the values of the other one do not matter.
            const bool bCoupled = (b != 0.0) & (4.0 * quad(b) != 0.0);
            const bool bFirstLarger = a > c;
            const double r = std::sqrt(quad(a - c) + 4.0 * quad(b));
            const double dCoupledMu1 = (a + c + r) / 2.0;
            const double dCoupledMu2 = (a + c - r) / 2.0;
            const double dP1 = 2.0 * b;
            const double dQ1 = c - a + r;
            const double dLength1 = std::sqrt(quad(dP1) + quad(dQ1));
            const double dP2 = 2.0 * b;
            const double dQ2 = c - a - r;
            const double dLength2 = std::sqrt(quad(dP2) + quad(dQ2));
            const double dCoupledP1 = dP1 / dLength1;
            const double dCoupledQ1 = dQ1 / dLength1;
            const double dCoupledP2 = dP2 / dLength2;
            const double dCoupledQ2 = dQ2 / dLength2;
            const double dOne = bFirstLarger ? 1.0 : 0.0;
            const double dOther = bFirstLarger ? 0.0 : 1.0;
            const double dMu1 = bCoupled ? dCoupledMu1 : bFirstLarger ? a : c;
            const double dMu2 = bCoupled ? dCoupledMu2 : bFirstLarger ? c : a;
            const double p1 = bCoupled ? dCoupledP1 : dOne;
            const double q1 = bCoupled ? dCoupledQ1 : dOther;
            const double p2 = bCoupled ? dCoupledP2 : dOther;
            const double q2 = bCoupled ? dCoupledQ2 : dOne;
            daMu1[x] = dMu1;
            daMu2[x] = dMu2;
            daP1[x] = p1;
            daQ1[x] = q1;
            daP2[x] = p2;
            daQ2[x] = q2;
        }
        evaluateBlock(contrast, daMu1, daLambda1, n);
        evaluateBlock(normal, daMu2, daLambda2, n);
        for (int x = 0; x < n; ++x) {
            const double p1 = daP1[x];
            const double q1 = daQ1[x];
            const double p2 = daP2[x];
            const double q2 = daQ2[x];
            const double dLambda1 = daLambda1[x];
            const double dLambda2 = daLambda2[x];
            const double dDet = p1 * q2 - p2 * q1;
            pA[i0 + x] = (p1 * q2 * dLambda1 - p2 * q1 * dLambda2) / dDet;
            pB[i0 + x] = p1 * p2 * (dLambda2 - dLambda1) / dDet;
            pC[i0 + x] = (p1 * q2 * dLambda2 - p2 * q1 * dLambda1) / dDet;
        }
    }
}

// One AOS step over iSystemCount systems, the first along the first axis, with the right side
// pRightSide, the sum going to pAccumulator. false, with the sum unfinished, when the plain
// filter has to take the step.
bool aosStep(const SystemView* pSystems, int iSystemCount, const double* pRightSide,
             double* pAccumulator, const Workspace& w) {
    if (!solveFirst(pSystems[0], pRightSide, pAccumulator, w)) {
        return false;
    }
    for (int j = 1; j < iSystemCount; ++j) {
        if (!solveAdded(pSystems[j], pRightSide, pAccumulator, w)) {
            return false;
        }
    }
    return true;
}

} // namespace

FastAnisotropicFilter::FastAnisotropicFilter(double dTimeStep, int iIterationCount, double dSigma,
                                             double dRho,
                                             DiffusionFunction& pDiffusionFunctionContrast,
                                             DiffusionFunction& pDiffusionFunctionNormal)
    : dTimeStep(dTimeStep), iIterationCount(iIterationCount), dSigma(dSigma), dRho(dRho),
      pDiffusionFunctionContrast(&pDiffusionFunctionContrast),
      pDiffusionFunctionNormal(&pDiffusionFunctionNormal) {}

FastAnisotropicFilter::~FastAnisotropicFilter() {}

void FastAnisotropicFilter::setProgress(std::function<void(int, int)> progress) {
    this->progress = std::move(progress);
}

void FastAnisotropicFilter::plainStep(MathTL::Vector<double>& u, int iDimension1, int iDimension2) {
    AnisotropicFilter plain(dTimeStep, 1, dSigma, dRho, *pDiffusionFunctionContrast,
                            *pDiffusionFunctionNormal);
    plain.filter(u, iDimension1, iDimension2);
    iFailedSolveCount += plain.failedSolveCount();
}

int FastAnisotropicFilter::filter(MathTL::Vector<double>& u, int iDimension1, int iDimension2) {
    // Assumes u holds iDimension1 * iDimension2 values and both dimensions are at least 2.
    if (iIterationCount <= 0) {
        return 0;
    }
    const int n1 = iDimension1;
    const int n2 = iDimension2;
    const int N = n1 * n2;
    assert(u.size() == static_cast<size_t>(N));
    const double h = 1.0 / (n1 - 1);

    // On huge pages: the chains step a row further with every pixel. Written in full before
    // they are read.
    FastBuffer vAccumulator(N);
    FastBuffer vJ11(N);
    FastBuffer vJ12(N);
    FastBuffer vJ22(N);
    double* pAccumulator = vAccumulator.data();
    double* pJ11 = vJ11.data();
    double* pJ12 = vJ12.data();
    double* pJ22 = vJ22.data();
    const int iaDistances[4] = {1, n1, n1 + 1, n1 - 1};
    // The chains of the diagonals and of the second axis, the lines of the first axis and the
    // columns of the smoothing.
    size_t iScratch = rowScratchSize(n1);
    iScratch = std::max(iScratch, static_cast<size_t>(std::min(iColumnLanes, n1)) * n2);
    for (int j = 1; j < 4; ++j) {
        iScratch = std::max(iScratch, scratchSize(N, iaDistances[j]));
    }
    vStrip.assign(iScratch, 0.0);
    vCheck.assign(lane::kStripWidth, 0.0);
    std::vector<double> vFactors(4 * static_cast<size_t>(n1 + n2));

    // calculateBlFixedG with m = 2 axes, dStep = t^2 / 2.
    double* pFactors = vFactors.data();
    const auto smoothingSystem = [&](SystemKind kind, int k, double dScale) {
        const double m = 2.0;
        const double dM2 = quad(m);
        const double dStep = dScale * dScale * 0.5;
        SystemView s{};
        s.kind = kind;
        s.n1 = n1;
        s.n2 = n2;
        s.N = N;
        s.k = k;
        s.dCoupling = -dM2 * dStep / (h * h);
        s.dEndDiagonal = m - dM2 * dStep * (-1.0 / (h * h));
        s.dInnerDiagonal = m - dM2 * dStep * (-2.0 / (h * h));
        const int n = kind == smoothFirst ? n1 : n2;
        s.pPivot = pFactors;
        s.pMultiplier = pFactors + n;
        s.bFactorised = lane::factoriseLine(n, s.dEndDiagonal, s.dInnerDiagonal, s.dCoupling,
                                            pFactors, pFactors + n);
        pFactors += 2 * n;
        return s;
    };
    const SystemView saSigma[2] = {smoothingSystem(smoothFirst, 1, dSigma),
                                   smoothingSystem(smoothSecond, n1, dSigma)};
    const SystemView saRho[2] = {smoothingSystem(smoothFirst, 1, dRho),
                                 smoothingSystem(smoothSecond, n1, dRho)};
    SystemView saDiffusion[4];
    for (int j = 0; j < 4; ++j) {
        SystemView& s = saDiffusion[j];
        s = SystemView{};
        s.kind = static_cast<SystemKind>(firstAxis + j);
        s.n1 = n1;
        s.n2 = n2;
        s.N = N;
        s.k = iaDistances[j];
        s.dMinus16Tau = -16.0 * dTimeStep;
        s.d16Tau = 16.0 * dTimeStep;
        s.dDenominator2 = 2.0 * h * h;
        s.dDenominator4 = 4.0 * h * h;
    }

    // One step into pAccumulator, u untouched. false where the plain filter has to take it.
    const Workspace w{vStrip.data(), vCheck.data()};
    const auto fastStep = [&]() {
        if (!aosStep(saSigma, 2, u.data(), pAccumulator, w)) {
            return false;
        }
        outerProductOfGradient(pAccumulator, n1, n2, h, pJ11, pJ12, pJ22);
        for (double** ppField : {&pJ11, &pJ12, &pJ22}) {
            if (!aosStep(saRho, 2, *ppField, pAccumulator, w)) {
                return false;
            }
            std::swap(*ppField, pAccumulator);
        }
        diffusionTensor(pJ11, pJ12, pJ22, N, *pDiffusionFunctionContrast,
                        *pDiffusionFunctionNormal);
        for (SystemView& s : saDiffusion) {
            s.pA = pJ11;
            s.pB = pJ12;
            s.pC = pJ22;
        }
        return aosStep(saDiffusion, 4, u.data(), pAccumulator, w);
    };

    // A fast step stands for the plain one when every solution it formed was finite (see
    // LaneSolver.h). That also keeps NaNs out: where two NaNs meet in one operation, which of
    // them comes out depends on the operand order, and the plain filter's is the compiler's
    // choice. A NaN that reaches a solve shows in its solutions; one that arises elsewhere and is
    // gone before the solves has left nothing but the results of comparisons, the same in both.
    // The plain filter takes every other step, on the iterate before it, and gives its solver's
    // messages, partial solutions and failed-solve count: the fast step never prints.
    for (int iIteration = 0; iIteration < iIterationCount; ++iIteration) {
        if (fastStep()) {
            std::memcpy(u.data(), pAccumulator, static_cast<size_t>(N) * sizeof(double));
        } else {
            plainStep(u, n1, n2);
        }
        if (progress) {
            progress(iIteration + 1, iIterationCount);
        }
    }
    vStrip = std::vector<double>();
    vCheck = std::vector<double>();
    return 0;
}
