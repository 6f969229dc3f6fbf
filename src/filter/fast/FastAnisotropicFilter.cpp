#include "filter/fast/FastAnisotropicFilter.h"

#include "filter/fast/common/FastBuffer.h"

#include "filter/AnisotropicFilter.h"

#include "filter/fast/ConcreteDiffusivity.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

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
    // when bFactorised (see factorise).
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
// Lines along the first axis solved side by side.
constexpr int iLineLanes = 8;

// Lines of n1 pixels solved side by side: fewer for very long lines, to bound the strip.
int lineLanes(int n1) {
    return std::clamp((1 << 16) / n1, 1, iLineLanes);
}
// Columns solved side by side by the smoothing along the second axis.
constexpr int iColumnLanes = 64;

// Scratch of the solvers: the strip of chains or lines in work, and five values per line of
// the first axis (see solveLines).
struct Workspace {
    double* pStrip;
    double* pLines;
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

// AOS: vSolution = 0.0 before the first system, then vSolution.add(v).
inline void accumulate(double& dSum, double x, bool bFirst) {
    if (bFirst) {
        dSum = 0.0;
    }
    dSum += x;
}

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
        const double m = dAlpha - dL * daBand[l];
        const double y = pD[l] - dL * daY[l];
        pM[l] = m;
        pY[l] = y;
        pBand[l] = dBand;
        // thomas: l[i] = gamma[i] / m[i]
        daL[l] = dBand / m;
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
// iLanes <= k) with the right side d and adds the solutions to pAccumulator (or sets it to
// 0 + solution when bFirst). The arithmetic per pixel is AOSFilter::thomas's: pivots m and
// forward solution y ascending, the solution descending. Returns false, before touching the
// accumulator, when a pivot of these chains is 0.
template <SystemKind Kind>
bool solveChains(const SystemView& s, int r0, int iLanes, const double* d, double* pAccumulator,
                 bool bFirst, double* pScratch) {
    const int N = s.N;
    const int k = s.k;
    const int n1 = s.n1;
    const int iSteps = (N - r0 + k - 1) / k;
    double* const pM = pScratch;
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

    bool bZeroPivot = false;
    for (int j = 0; j < iSteps; ++j) {
        const int iBase = r0 + j * k;
        const int iLanesHere = std::min(iLanes, N - iBase);
        // Lanes whose chain goes on after this step.
        const int iLanesOn = std::clamp(N - iBase - k, 0, iLanesHere);
        double* const pMj = pM + static_cast<size_t>(j) * iLanes;
        double* const pYj = pY + static_cast<size_t>(j) * iLanes;
        double* const pBandj = pBand + static_cast<size_t>(j) * iLanes;
        const double* const pDj = d + iBase;
        if (j == 0) {
            for (int l = 0; l < iLanes; ++l) {
                daX1[l] = (r0 + l) % n1;
                daPair[l] = 0.0;
                daW[l] = 0.0;
                daL[l] = 0.0;
                daBand[l] = 0.0;
                daY[l] = 0.0;
            }
        }
        // thomas: m[i] = alpha[i] for the first k, then m[i + k] = alpha[i + k] - l[i] * beta[i];
        // y[i] = d[i] for the first k, then y[i] = d[i] - l[i - k] * y[i - k]
        const auto pivotAndForward = [&](int l, double dAlpha, double& m, double& y) {
            if (j == 0) {
                m = dAlpha;
                y = pDj[l];
            } else {
                m = dAlpha - daL[l] * daBand[l];
                y = pDj[l] - daL[l] * daY[l];
            }
        };
        eliminateLanes<Kind>(s, iLanesOn, s.pA + iBase, s.pB + iBase, s.pC + iBase, pDj, daX1,
                             daPair, daW, daL, daBand, daY, pMj, pYj, pBandj);
        for (int l = iLanesOn; l < iLanesHere; ++l) {
            const double dAlpha = diagonal<Kind>(s, false, 0.0, daPair[l] != 0.0, daW[l]);
            double m = 0.0;
            double y = 0.0;
            pivotAndForward(l, dAlpha, m, y);
            pMj[l] = m;
            pYj[l] = y;
            pBandj[l] = 0.0;
        }
    }
    // thomas stops at a zero pivot; the first iSteps * iLanes entries of pM are these chains'.
    for (int j = 0; j < iSteps; ++j) {
        const int iLanesHere = std::min(iLanes, N - (r0 + j * k));
        const double* const pMj = pM + static_cast<size_t>(j) * iLanes;
        for (int l = 0; l < iLanesHere; ++l) {
            bZeroPivot = bZeroPivot | (pMj[l] == 0.0);
        }
    }
    if (bZeroPivot) {
        return false;
    }

    double daX[iMaxLanes];
    for (int j = iSteps - 1; j >= 0; --j) {
        const int iBase = r0 + j * k;
        const int iLanesHere = std::min(iLanes, N - iBase);
        const int iLanesOn = std::clamp(N - iBase - k, 0, iLanesHere);
        const double* const pMj = pM + static_cast<size_t>(j) * iLanes;
        const double* const pYj = pY + static_cast<size_t>(j) * iLanes;
        const double* const pBandj = pBand + static_cast<size_t>(j) * iLanes;
        double* const pAccj = pAccumulator + iBase;
        // thomas: loesung[i] = (y[i] - beta[i] * loesung[i + k]) / m[i]
        for (int l = 0; l < iLanesOn; ++l) {
            const double x = (pYj[l] - pBandj[l] * daX[l]) / pMj[l];
            daX[l] = x;
            accumulate(pAccj[l], x, bFirst);
        }
        // thomas: loesung[i] = y[i] / m[i] for the last k
        for (int l = iLanesOn; l < iLanesHere; ++l) {
            const double x = pYj[l] / pMj[l];
            daX[l] = x;
            accumulate(pAccj[l], x, bFirst);
        }
    }
    return true;
}

int lanesOf(int k) {
    return std::min(iMaxLanes, k);
}

// Scratch of solveChains for a system of band distance k on N pixels.
size_t scratchSize(int N, int k) {
    const size_t iSteps = (static_cast<size_t>(N) + k - 1) / k;
    return 3 * iSteps * lanesOf(k);
}

template <SystemKind Kind>
bool solveSystem(const SystemView& s, const double* d, double* pAccumulator, bool bFirst,
                 double* pScratch) {
    const int iLanes = lanesOf(s.k);
    for (int r0 = 0; r0 < s.k; r0 += iLanes) {
        if (!solveChains<Kind>(s, r0, std::min(iLanes, s.k - r0), d, pAccumulator, bFirst,
                               pScratch)) {
            return false;
        }
    }
    return true;
}

bool sameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The smoothing along the second axis with its factorisation: every column is one chain of
// band distance n1 with the same pivots, so columns side by side share every coefficient.
bool solveSmoothSecond(const SystemView& s, const double* d, double* pAccumulator, bool bFirst,
                       const Workspace& w) {
    const int n1 = s.n1;
    const int n2 = s.n2;
    const double* const pM = s.pPivot;
    const double* const pL = s.pMultiplier;
    const double c = s.dCoupling;
    const int S = std::min(iColumnLanes, n1);
    double* const pY = w.pStrip;
    for (int c0 = 0; c0 < n1; c0 += S) {
        const int iLanes = std::min(S, n1 - c0);
        const double* const pD = d + c0;
        double* const pAcc = pAccumulator + c0;
        for (int l = 0; l < iLanes; ++l) {
            pY[l] = pD[l];
        }
        for (int r = 1; r < n2; ++r) {
            // thomas: y[i] = d[i] - l[i - k] * y[i - k]
            const double dL = pL[r - 1];
            const double* const pDr = pD + static_cast<size_t>(r) * n1;
            double* const pYr = pY + static_cast<size_t>(r) * S;
            const double* const pYp = pYr - S;
            for (int l = 0; l < iLanes; ++l) {
                pYr[l] = pDr[l] - dL * pYp[l];
            }
        }
        // The solution replaces y row by row.
        {
            const double m = pM[n2 - 1];
            double* const pYr = pY + static_cast<size_t>(n2 - 1) * S;
            double* const pAr = pAcc + static_cast<size_t>(n2 - 1) * n1;
            for (int l = 0; l < iLanes; ++l) {
                const double x = pYr[l] / m;
                pYr[l] = x;
                accumulate(pAr[l], x, bFirst);
            }
        }
        for (int r = n2 - 2; r >= 0; --r) {
            // thomas: loesung[i] = (y[i] - beta[i] * loesung[i + k]) / m[i]
            const double m = pM[r];
            double* const pYr = pY + static_cast<size_t>(r) * S;
            const double* const pXn = pYr + S;
            double* const pAr = pAcc + static_cast<size_t>(r) * n1;
            for (int l = 0; l < iLanes; ++l) {
                const double x = (pYr[l] - c * pXn[l]) / m;
                pYr[l] = x;
                accumulate(pAr[l], x, bFirst);
            }
        }
    }
    return true;
}

// One position along the lines of solveLines for a diffusion direction: the entries of the
// pair (i, i + 1) when bUp, the pivot and forward value of each of iLanes lines (n1 apart),
// and the lane state for the next position, which is +0 before the first, so that
// m = alpha - 0 * 0 and y = d - 0 * 0 are alpha and d as thomas starts a chain. Not inlined,
// so that the compiler keeps knowing that the pointers share no memory.
template <SystemKind Kind, bool bUp>
[[gnu::noinline]] void
eliminateLinePosition(const SystemView& s, int iLanes, size_t n1, bool bDown,
                      const double* __restrict pA, const double* __restrict pB,
                      const double* __restrict pC, const double* __restrict pD,
                      double* __restrict daL, double* __restrict daBand, double* __restrict daY,
                      double* __restrict daW, double* __restrict pM, double* __restrict pY,
                      double* __restrict pBand) {
    using B = Band<Kind>;
    const double d2 = s.dDenominator2;
    const double d4 = s.dDenominator4;
    for (int l = 0; l < iLanes; ++l) {
        const size_t o = static_cast<size_t>(l) * n1;
        double wUp = 0.0;
        if constexpr (bUp) {
            wUp = B::weightAt(pA + o, pB + o, pC + o, 0, 1, d2, d4);
        }
        const double dBand = bandEntry<Kind>(s, bUp, wUp);
        const double dAlpha = diagonal<Kind>(s, bUp, wUp, bDown, daW[l]);
        // thomas: m[i + k] = alpha[i + k] - l[i] * beta[i]; y[i] = d[i] - l[i - k] * y[i - k]
        const double dL = daL[l];
        const double m = dAlpha - dL * daBand[l];
        const double y = pD[o] - dL * daY[l];
        pM[l] = m;
        pY[l] = y;
        pBand[l] = dBand;
        // thomas: l[i] = gamma[i] / m[i]; 0 / m at the end of the line
        daL[l] = dBand / m;
        daBand[l] = dBand;
        daY[l] = y;
        daW[l] = wUp;
    }
}

// Systems of band distance 1 (the first axis): one chain through all lines, each line joined
// to the next only by the zero band entry at its end. With l = 0/m the join changes the first
// pivot and forward value of the next line, and the last solution value of this line, only
// for a zero of the other sign or a value that is not finite; so every line is solved as if it
// began and ended the chain, iLineLanes lines side by side, and the joins are checked
// afterwards against the exact values. Returns false when a pivot is 0 or a join differs;
// the accumulator is then partly written (these systems always come first in their step).
template <SystemKind Kind>
bool solveLines(const SystemView& s, const double* d, double* pAccumulator, bool bFirst,
                const Workspace& w) {
    constexpr bool bFactorised = isSmoothing(Kind);
    const int n1 = s.n1;
    const int n2 = s.n2;
    // Lines side by side; fewer for very long lines, to bound the strip.
    const int iLanesMax = lineLanes(n1);
    constexpr int S = iLineLanes;
    // Scratch rows of iLanesMax values, one per position along the line.
    const size_t iLaneStride = static_cast<size_t>(iLanesMax);
    double* const pM = w.pStrip;
    double* const pY = pM + static_cast<size_t>(n1) * iLaneStride;
    double* const pBand = pY + static_cast<size_t>(n1) * iLaneStride;
    double* const pFirstPivot = w.pLines;
    double* const pLastPivot = pFirstPivot + n2;
    double* const pLastY = pLastPivot + n2;
    double* const pFirstX = pLastY + n2;
    double* const pLastX = pFirstX + n2;
    bool bZeroPivot = false;
    for (int L0 = 0; L0 < n2; L0 += iLanesMax) {
        const int iLanes = std::min(iLanesMax, n2 - L0);
        const double* const pD = d + static_cast<size_t>(L0) * n1;
        double* const pAcc = pAccumulator + static_cast<size_t>(L0) * n1;
        double daL[S];
        double daBand[S];
        double daY[S];
        double daW[S];
        for (int l = 0; l < iLanes; ++l) {
            daL[l] = 0.0;
            daBand[l] = 0.0;
            daY[l] = 0.0;
            daW[l] = 0.0;
        }
        for (int x1 = 0; x1 < n1; ++x1) {
            const bool bUp = x1 < n1 - 1;
            double* const pMx = pM + static_cast<size_t>(x1) * iLaneStride;
            double* const pYx = pY + static_cast<size_t>(x1) * iLaneStride;
            double* const pBandx = pBand + static_cast<size_t>(x1) * iLaneStride;
            if constexpr (bFactorised) {
                for (int l = 0; l < iLanes; ++l) {
                    const size_t i = static_cast<size_t>(l) * n1 + x1;
                    const double y = x1 == 0 ? pD[i] : pD[i] - s.pMultiplier[x1 - 1] * daY[l];
                    daY[l] = y;
                    pMx[l] = s.pPivot[x1];
                    pYx[l] = y;
                    pBandx[l] = bUp ? s.dCoupling : 0.0;
                }
            } else {
                const size_t iOffset = static_cast<size_t>(L0) * n1 + x1;
                const auto eliminate =
                    bUp ? eliminateLinePosition<Kind, true> : eliminateLinePosition<Kind, false>;
                eliminate(s, iLanes, static_cast<size_t>(n1), x1 > 0, s.pA + iOffset,
                          s.pB + iOffset, s.pC + iOffset, pD + x1, daL, daBand, daY, daW, pMx, pYx,
                          pBandx);
                for (int l = 0; l < iLanes; ++l) {
                    bZeroPivot = bZeroPivot | (pMx[l] == 0.0);
                }
            }
        }
        for (int l = 0; l < iLanes; ++l) {
            pFirstPivot[L0 + l] = pM[l];
            pLastPivot[L0 + l] = pM[static_cast<size_t>(n1 - 1) * iLaneStride + l];
            pLastY[L0 + l] = pY[static_cast<size_t>(n1 - 1) * iLaneStride + l];
        }
        double daX[S];
        {
            // thomas: loesung[i] = y[i] / m[i] at the end of the chain; taken so at the end
            // of every line
            const size_t iLast = static_cast<size_t>(n1 - 1) * iLaneStride;
            for (int l = 0; l < iLanes; ++l) {
                const double x = pY[iLast + l] / pM[iLast + l];
                daX[l] = x;
                pLastX[L0 + l] = x;
                double& dAcc = pAcc[static_cast<size_t>(l) * n1 + n1 - 1];
                accumulate(dAcc, x, bFirst);
            }
        }
        for (int x1 = n1 - 2; x1 >= 0; --x1) {
            const double* const pMx = pM + static_cast<size_t>(x1) * iLaneStride;
            const double* const pYx = pY + static_cast<size_t>(x1) * iLaneStride;
            const double* const pBandx = pBand + static_cast<size_t>(x1) * iLaneStride;
            for (int l = 0; l < iLanes; ++l) {
                const size_t i = static_cast<size_t>(l) * n1 + x1;
                // thomas: loesung[i] = (y[i] - beta[i] * loesung[i + k]) / m[i]
                const double x = (pYx[l] - pBandx[l] * daX[l]) / pMx[l];
                daX[l] = x;
                accumulate(pAcc[i], x, bFirst);
            }
        }
        for (int l = 0; l < iLanes; ++l) {
            pFirstX[L0 + l] = daX[l];
        }
    }
    if (bZeroPivot) {
        return false;
    }
    // The joins, with the exact values of the neighbouring line.
    for (int L = 0; L + 1 < n2; ++L) {
        const double m = pLastPivot[L];
        // thomas: l[i] = gamma[i] / m[i] with gamma 0 at the end of the line
        const double dJoin = 0.0 / m;
        const size_t iNext = static_cast<size_t>(L + 1) * n1;
        if (!sameBits(pFirstPivot[L + 1] - dJoin * 0.0, pFirstPivot[L + 1]) ||
            !sameBits(d[iNext] - dJoin * pLastY[L], d[iNext]) ||
            !sameBits((pLastY[L] - 0.0 * pFirstX[L + 1]) / m, pLastX[L])) {
            return false;
        }
    }
    return true;
}

// The fast solve of one system; false after a zero pivot, or for a system that only the plain
// solver takes.
bool solveFast(const SystemView& s, const double* d, double* pAccumulator, bool bFirst,
               const Workspace& w) {
    switch (s.kind) {
    case firstAxis:
        return solveLines<firstAxis>(s, d, pAccumulator, bFirst, w);
    case secondAxis:
        return solveSystem<secondAxis>(s, d, pAccumulator, bFirst, w.pStrip);
    case mainDiagonal:
        return solveSystem<mainDiagonal>(s, d, pAccumulator, bFirst, w.pStrip);
    case antiDiagonal:
        return solveSystem<antiDiagonal>(s, d, pAccumulator, bFirst, w.pStrip);
    case smoothFirst:
        return s.bFactorised && solveLines<smoothFirst>(s, d, pAccumulator, bFirst, w);
    case smoothSecond:
        return s.bFactorised && solveSmoothSecond(s, d, pAccumulator, bFirst, w);
    }
    return false;
}

// Pivots pM and multipliers pL of a smoothing system along one line of n pixels, as thomas
// forms them for the first line. bJoined: the lines follow each other in one chain (the first
// axis), joined by a zero band entry, so that l = 0 / m also exists at the end of a line.
// Returns whether every line has these pivots: no pivot is 0, nor NaN where lines are joined.
bool factorise(int n, double dEnd, double dInner, double dCoupling, bool bJoined, double* pM,
               double* pL) {
    pM[0] = dEnd;
    bool bEveryLine = true;
    for (int x = 0; x < n; ++x) {
        bEveryLine = bEveryLine && pM[x] != 0.0 && !(bJoined && std::isnan(pM[x]));
        const double dBand = x < n - 1 ? dCoupling : 0.0;
        if (x < n - 1 || bJoined) {
            // thomas: l[i] = gamma[i] / m[i]
            pL[x] = dBand / pM[x];
        }
        if (x < n - 1) {
            // thomas: m[i + k] = alpha[i + k] - l[i] * beta[i]
            pM[x + 1] = (x + 1 == n - 1 ? dEnd : dInner) - pL[x] * dBand;
        }
    }
    return bEveryLine;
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

// One AOS step over iSystemCount systems with the right side pRightSide, the sum going to
// pAccumulator. false, with the sum unfinished, when a system needs the plain solver.
bool aosStep(const SystemView* pSystems, int iSystemCount, const double* pRightSide,
             double* pAccumulator, const Workspace& w) {
    for (int j = 0; j < iSystemCount; ++j) {
        if (!solveFast(pSystems[j], pRightSide, pAccumulator, j == 0, w)) {
            return false;
        }
    }
    return true;
}

// Whether no value is infinite or NaN: x - x is +0 for a finite x and NaN for any other. Four
// sums side by side, so that the loop vectorises.
bool allFinite(const double* p, size_t n) {
    double daSum[4] = {0.0, 0.0, 0.0, 0.0};
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        for (size_t j = 0; j < 4; ++j) {
            daSum[j] += p[i + j] - p[i + j];
        }
    }
    double dSum = (daSum[0] + daSum[1]) + (daSum[2] + daSum[3]);
    for (; i < n; ++i) {
        dSum += p[i] - p[i];
    }
    return dSum == 0.0;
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
    size_t iScratch = 3 * static_cast<size_t>(n1) * lineLanes(n1);
    iScratch = std::max(iScratch, static_cast<size_t>(std::min(iColumnLanes, n1)) * n2);
    for (int j = 1; j < 4; ++j) {
        iScratch = std::max(iScratch, scratchSize(N, iaDistances[j]));
    }
    vStrip.assign(iScratch, 0.0);
    vLines.assign(5 * static_cast<size_t>(n2), 0.0);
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
        s.bFactorised = factorise(n, s.dEndDiagonal, s.dInnerDiagonal, s.dCoupling,
                                  kind == smoothFirst, pFactors, pFactors + n);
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
    const Workspace w{vStrip.data(), vLines.data()};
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
        return aosStep(saDiffusion, 4, u.data(), pAccumulator, w) &&
               allFinite(pAccumulator, static_cast<size_t>(N));
    };

    // Where two NaNs meet in one operation, which of them comes out depends on the operand
    // order, and the plain filter's is the compiler's choice. So the plain filter takes every
    // step whose iterate before or after holds a value that is not finite, on the iterate before
    // it; a NaN that arises within a step and is gone by its end has left nothing but the
    // results of comparisons, the same in both. It also takes the steps with a zero pivot, so
    // that its solver gives the messages, partial solutions and failed-solve count: the fast
    // step never prints.
    bool bFinite = allFinite(u.data(), static_cast<size_t>(N));
    for (int iIteration = 0; iIteration < iIterationCount; ++iIteration) {
        if (bFinite && fastStep()) {
            std::memcpy(u.data(), pAccumulator, static_cast<size_t>(N) * sizeof(double));
        } else {
            plainStep(u, n1, n2);
            bFinite = allFinite(u.data(), static_cast<size_t>(N));
        }
        if (progress) {
            progress(iIteration + 1, iIterationCount);
        }
    }
    vStrip = std::vector<double>();
    vLines = std::vector<double>();
    return 0;
}
