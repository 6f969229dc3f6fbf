// The fast structure and diffusion tensors; mirrors AnisotropicFilter::calculateJRho (its
// gradient) and AnisotropicFilter::calculateD.

#include "filter/fast/FastStructureTensor.h"

#include "filter/fast/ConcreteDiffusivity.h"
#include "filter/fast/common/Threads.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace anisotropic {

namespace {

// Pixels per block of the diffusion tensor.
constexpr int iTensorBlock = 256;
// Pixels of one task at least: enough to outweigh handing it over.
constexpr int iTaskPixels = 1 << 14;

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
// J11 = quad(g1), J12 = g1 * g2, J22 = quad(g2). One row of outerProductOfGradient; pAbove and
// pBelow are the neighbouring rows along the second axis (the row itself at an end), dDistance2
// their distance. Not inlined, so that the compiler keeps knowing that the rows share no memory.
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

} // namespace

void outerProductOfGradient(const double* v, int n1, int n2, double h, double* pJ11, double* pJ12,
                            double* pJ22, ThreadTeam& team) {
    const double dTwoH = 2.0 * h;
    const int iRowsPerTask = std::max(1, iTaskPixels / n1);
    team.forEach((n2 + iRowsPerTask - 1) / iRowsPerTask, [&](int iTask, int) {
        const int iEnd = std::min(n2, (iTask + 1) * iRowsPerTask);
        for (int x2 = iTask * iRowsPerTask; x2 < iEnd; ++x2) {
            const size_t iRow = static_cast<size_t>(x2) * n1;
            const double* const pV = v + iRow;
            outerProductRow(pV, x2 == n2 - 1 ? pV : pV + n1, x2 == 0 ? pV : pV - n1, n1, h,
                            x2 == 0 || x2 == n2 - 1 ? h : dTwoH, pJ11 + iRow, pJ12 + iRow,
                            pJ22 + iRow);
        }
    });
}

namespace {

// calculateD on the pixels i0 .. i0 + n - 1, n <= iTensorBlock.
void diffusionTensorBlock(double* pA, double* pB, double* pC, int i0, int n,
                          DiffusionFunction& contrast, DiffusionFunction& normal) {
    double daMu1[iTensorBlock];
    double daMu2[iTensorBlock];
    double daP1[iTensorBlock];
    double daQ1[iTensorBlock];
    double daP2[iTensorBlock];
    double daQ2[iTensorBlock];
    double daLambda1[iTensorBlock];
    double daLambda2[iTensorBlock];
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

} // namespace

void diffusionTensor(double* pA, double* pB, double* pC, int N, DiffusionFunction& contrast,
                     DiffusionFunction& normal, ThreadTeam& team) {
    constexpr int iBlocksPerTask = iTaskPixels / iTensorBlock;
    const int iBlocks = (N + iTensorBlock - 1) / iTensorBlock;
    team.forEach((iBlocks + iBlocksPerTask - 1) / iBlocksPerTask, [&](int iTask, int) {
        const int iEnd = std::min(iBlocks, (iTask + 1) * iBlocksPerTask);
        for (int b = iTask * iBlocksPerTask; b < iEnd; ++b) {
            const int i0 = b * iTensorBlock;
            diffusionTensorBlock(pA, pB, pC, i0, std::min(iTensorBlock, N - i0), contrast, normal);
        }
    });
}

} // namespace anisotropic
