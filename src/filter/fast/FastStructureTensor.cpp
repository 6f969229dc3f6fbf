// The fast structure and diffusion tensors; mirrors AnisotropicFilter::calculateJRho and
// AnisotropicFilter::calculateD.

#include "filter/fast/FastStructureTensor.h"

#include "filter/fast/ConcreteDiffusivity.h"
#include "filter/fast/common/LaneSolver.h"
#include "filter/fast/common/Threads.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace anisotropic {

namespace {

using lane::Into;

// Columns of one strip of diffusionTensorOfColumns at most.
constexpr int iMaxColumns = 64;
// Pixels of one block of the diffusion tensor at most: a row of such a strip.
constexpr int iTensorBlock = iMaxColumns;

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

// The structure tensor before its smoothing: the outer product of the gradient of v as
// AnisotropicFilter::calculateJRho forms it, (v[i + s] - v[i]) / h at the first pixel of a line,
// (v[i] - v[i - s]) / h at the last, (v[i + s] - v[i - s]) / (2.0 * h) inside, then
// J11 = quad(g1), J12 = g1 * g2, J22 = quad(g2). The pixels x0 .. xEnd - 1 of the row pV of n1
// pixels into p11[x - x0], ...; pAbove and pBelow are the neighbouring rows along the second axis
// (the row itself at an end), dDistance2 their distance. Not inlined, so that the compiler keeps
// knowing that the rows share no memory.
[[gnu::noinline]] void outerProductSpan(const double* __restrict pV,
                                        const double* __restrict pAbove,
                                        const double* __restrict pBelow, int n1, double h,
                                        double dDistance2, int x0, int xEnd, double* __restrict p11,
                                        double* __restrict p12, double* __restrict p22) {
    const double dTwoH = 2.0 * h;
    const auto store = [&](int x1, double g1) {
        const double g2 = (pAbove[x1] - pBelow[x1]) / dDistance2;
        p11[x1 - x0] = quad(g1);
        p12[x1 - x0] = g1 * g2;
        p22[x1 - x0] = quad(g2);
    };
    int x1 = x0;
    if (x1 == 0) {
        store(0, (pV[1] - pV[0]) / h);
        ++x1;
    }
    for (const int xInner = std::min(xEnd, n1 - 1); x1 < xInner; ++x1) {
        store(x1, (pV[x1 + 1] - pV[x1 - 1]) / dTwoH);
    }
    if (x1 < xEnd) {
        store(n1 - 1, (pV[n1 - 1] - pV[n1 - 2]) / h);
    }
}

// outerProductSpan for row x2 of v, with its neighbours along the second axis.
void outerProductOfRow(const double* v, int n1, int n2, int x2, double h, int x0, int xEnd,
                       double* p11, double* p12, double* p22) {
    const double* const pV = v + static_cast<size_t>(x2) * n1;
    const bool bEnd = x2 == 0 || x2 == n2 - 1;
    outerProductSpan(pV, x2 == n2 - 1 ? pV : pV + n1, x2 == 0 ? pV : pV - n1, n1, h,
                     bEnd ? h : 2.0 * h, x0, xEnd, p11, p12, p22);
}

// calculateD on n <= iTensorBlock pixels in place: J11, J12, J22 in pA, pB, pC become D11, D12,
// D22.
void diffusionTensorBlock(double* pA, double* pB, double* pC, int n, DiffusionFunction& contrast,
                          DiffusionFunction& normal) {
    double daMu1[iTensorBlock];
    double daMu2[iTensorBlock];
    double daP1[iTensorBlock];
    double daQ1[iTensorBlock];
    double daP2[iTensorBlock];
    double daQ2[iTensorBlock];
    double daLambda1[iTensorBlock];
    double daLambda2[iTensorBlock];
    for (int x = 0; x < n; ++x) {
        const double a = pA[x];
        const double b = pB[x];
        const double c = pC[x];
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
        pA[x] = (p1 * q2 * dLambda1 - p2 * q1 * dLambda2) / dDet;
        pB[x] = p1 * p2 * (dLambda2 - dLambda1) / dDet;
        pC[x] = (p1 * q2 * dLambda2 - p2 * q1 * dLambda1) / dDet;
    }
}

} // namespace

bool smoothRowsOfStructureTensor(const SystemView& s, const double* v, double h, double* pR11,
                                 double* pR12, double* pR22, ThreadTeam& team,
                                 const Workspace* pWorkspaces) {
    // Assumes s is factorised and the workspaces hold scratchSize(n1, n2) doubles.
    const int n1 = s.n1;
    const int n2 = s.n2;
    const int iLanesMax = rowLanes(n1);
    const size_t iStrip = static_cast<size_t>(n1) * iLanesMax;
    double* const apSum[3] = {pR11, pR12, pR22};
    team.forEach((n2 + iLanesMax - 1) / iLanesMax, [&](int iTask, int iMember) {
        const Workspace& w = pWorkspaces[iMember];
        // The strip's rows of J11, J12 and J22 one after another, the transposed strip and the
        // forward values.
        double* const pRows = w.pStrip;
        double* const pTransposed = pRows + 3 * iStrip;
        double* const pForward = pTransposed + iStrip;
        const int L0 = iTask * iLanesMax;
        const int W = std::min(iLanesMax, n2 - L0);
        for (int l = 0; l < W; ++l) {
            const size_t o = static_cast<size_t>(l) * n1;
            outerProductOfRow(v, n1, n2, L0 + l, h, 0, n1, pRows + o, pRows + iStrip + o,
                              pRows + 2 * iStrip + o);
        }
        // AOS starts each component's sum with this system: 0.0 + x.
        for (int c = 0; c < 3; ++c) {
            lane::transposeIn(pRows + c * iStrip, n1, W, pTransposed);
            lane::solveFactorised<Into::scratch>(n1, W, W, pTransposed, pTransposed, s.pPivot,
                                                 s.pMultiplier, s.dCoupling, pForward, w.pCheck);
            lane::transposeOut<Into::start>(pTransposed, n1, W,
                                            apSum[c] + static_cast<size_t>(L0) * n1);
        }
    });
    return checksPassed(team, pWorkspaces);
}

bool diffusionTensorOfColumns(const SystemView& s, const double* v, double h, double* pR11,
                              double* pR12, double* pR22, DiffusionFunction& contrast,
                              DiffusionFunction& normal, ThreadTeam& team,
                              const Workspace* pWorkspaces) {
    // Assumes s is factorised and the workspaces hold scratchSize(n1, n2) doubles.
    const int n1 = s.n1;
    const int n2 = s.n2;
    const int iLanesMax = std::min(columnLanes(n1), iMaxColumns);
    double* const apSum[3] = {pR11, pR12, pR22};
    team.forEach((n1 + iLanesMax - 1) / iLanesMax, [&](int iTask, int iMember) {
        const Workspace& w = pWorkspaces[iMember];
        const int c0 = iTask * iLanesMax;
        const int W = std::min(iLanesMax, n1 - c0);
        const size_t iPlane = static_cast<size_t>(n2) * W;
        // Forward values of component c, row t, lane l at [c * iPlane + t * W + l].
        double* const pForward = w.pStrip;
        // lane::solveFactorised's sweeps on the three components at once, their right sides the
        // strip's part of J, formed row by row where the forward sweep reads them.
        double daJ[3][iMaxColumns];
        for (int t = 0; t < n2; ++t) {
            if (t + 1 + static_cast<int>(lane::kPrefetchRows) < n2) {
                // The span and its neighbours on either side.
                const int iFrom = std::max(c0 - 1, 0);
                lane::prefetchRow(v + (t + 1 + lane::kPrefetchRows) * static_cast<size_t>(n1) +
                                      iFrom,
                                  std::min(c0 + W + 1, n1) - iFrom);
            }
            outerProductOfRow(v, n1, n2, t, h, c0, c0 + W, daJ[0], daJ[1], daJ[2]);
            for (int c = 0; c < 3; ++c) {
                double* const yt = pForward + c * iPlane + static_cast<size_t>(t) * W;
                if (t == 0) {
                    std::copy(daJ[c], daJ[c] + W, yt);
                    continue;
                }
                const double* const yp = yt - W;
                const double l = s.pMultiplier[t - 1];
                for (int k = 0; k < W; ++k) {
                    yt[k] = lane::forward(daJ[c][k], l, yp[k]);
                }
            }
        }
        // Back substitution, each solution added to the sum of its component (the row system's
        // 0.0 + x before it); then calculateD on the row of the strip.
        double daX[3][iMaxColumns];
        for (int t = n2; t-- > 0;) {
            const double m = s.pPivot[t];
            const size_t o = static_cast<size_t>(t) * n1 + c0;
            if (t >= static_cast<int>(lane::kPrefetchRows)) {
                for (double* const pSum : apSum) {
                    lane::prefetchRow<true>(pSum + o - lane::kPrefetchRows * n1, W);
                }
            }
            for (int c = 0; c < 3; ++c) {
                const double* const yt = pForward + c * iPlane + static_cast<size_t>(t) * W;
                double* const pSum = apSum[c] + o;
                for (int k = 0; k < W; ++k) {
                    const double x = t == n2 - 1 ? lane::lastSolution(yt[k], m)
                                                 : lane::solution(yt[k], s.dCoupling, daX[c][k], m);
                    daX[c][k] = x;
                    lane::join<Into::add>(pSum[k], x);
                    lane::check(w.pCheck[k], x);
                }
            }
            diffusionTensorBlock(pR11 + o, pR12 + o, pR22 + o, W, contrast, normal);
        }
    });
    return checksPassed(team, pWorkspaces);
}

} // namespace anisotropic
