// One fast anisotropic step; mirrors the body of AnisotropicFilter::filter's iteration loop and
// AOSFilter::AOS.

#include "filter/fast/FastAnisotropicStep.h"

#include "filter/fast/FastStructureTensor.h"
#include "filter/fast/common/LaneSolver.h"
#include "filter/fast/common/Threads.h"

#include <cstddef>

using anisotropic::SystemView;

// The grid spacing h comes from n1 alone, 1 / (n1 - 1); for n1 = 5 it is 0.25.
FastAnisotropicStep::FastAnisotropicStep(int n1, int n2, double dTimeStep, double dSigma,
                                         double dRho, DiffusionFunction& contrast,
                                         DiffusionFunction& normal, ThreadTeam& team)
    : n1(n1), n2(n2), h(1.0 / (n1 - 1)), contrast(contrast), normal(normal), team(team),
      vTensor11(static_cast<size_t>(n1) * n2), vTensor12(static_cast<size_t>(n1) * n2),
      vTensor22(static_cast<size_t>(n1) * n2) {
    const size_t iMembers = static_cast<size_t>(team.size());
    vaStrip.resize(iMembers);
    vaCheck.resize(iMembers);
    // Each workspace points into that member's strip and check vectors. The outer vectors are
    // sized before this loop and never resized afterwards, so those pointers stay valid.
    for (size_t m = 0; m < iMembers; ++m) {
        vaStrip[m].assign(anisotropic::scratchSize(n1, n2), 0.0);
        vaCheck[m].assign(lane::kStripWidth, 0.0);
        vWorkspaces.push_back({vaStrip[m].data(), vaCheck[m].data()});
    }
    using anisotropic::smoothingSystem;
    // The smoothing systems are factorised once, here. Their factors go in the order sigma first
    // axis, sigma second, rho first, rho second.
    saSigma[0] = smoothingSystem(anisotropic::smoothFirst, n1, n2, dSigma, vaFactors[0]);
    saSigma[1] = smoothingSystem(anisotropic::smoothSecond, n1, n2, dSigma, vaFactors[1]);
    saRho[0] = smoothingSystem(anisotropic::smoothFirst, n1, n2, dRho, vaFactors[2]);
    saRho[1] = smoothingSystem(anisotropic::smoothSecond, n1, n2, dRho, vaFactors[3]);
    for (int j = 0; j < 4; ++j) {
        // Because the enum values run consecutively, j = 0..3 gives firstAxis, secondAxis,
        // mainDiagonal and antiDiagonal.
        const auto kind = static_cast<anisotropic::SystemKind>(anisotropic::firstAxis + j);
        saDiffusion[j] = anisotropic::diffusionSystem(kind, n1, n2, dTimeStep);
    }
}

bool FastAnisotropicStep::aos(const SystemView* pSystems, int iSystemCount,
                              const double* pRightSide, double* pSum) {
    const anisotropic::Workspace* const pWorkspaces = vWorkspaces.data();
    // solveFirst writes the sum rather than adding to it, so pSystems[0] must lie along the first
    // axis.
    if (!anisotropic::solveFirst(pSystems[0], pRightSide, pSum, team, pWorkspaces)) {
        return false;
    }
    for (int j = 1; j < iSystemCount; ++j) {
        if (!anisotropic::solveAdded(pSystems[j], pRightSide, pSum, team, pWorkspaces)) {
            return false;
        }
    }
    return true;
}

bool FastAnisotropicStep::take(const double* u, double* pResult) {
    // u_sigma, in pResult until the diffusion needs it
    double* const pSmoothed = pResult;
    // The presmoothed image is written into pResult, and u stays untouched.
    if (!aos(saSigma, 2, u, pSmoothed)) {
        return false;
    }
    // J_rho = AOS at scale rho on each component of J = grad u_sigma (grad u_sigma)^T, then D.
    if (!saRho[0].bFactorised || !saRho[1].bFactorised) {
        return false;
    }
    double* const pA = vTensor11.data();
    double* const pB = vTensor12.data();
    double* const pC = vTensor22.data();
    const anisotropic::Workspace* const pWorkspaces = vWorkspaces.data();
    // The row pass must come first: the column pass reads its row-smoothed components and
    // overwrites them with the diffusion tensor.
    if (!anisotropic::smoothRowsOfStructureTensor(saRho[0], pSmoothed, h, pA, pB, pC, team,
                                                  pWorkspaces) ||
        !anisotropic::diffusionTensorOfColumns(saRho[1], pSmoothed, h, pA, pB, pC, contrast, normal,
                                               team, pWorkspaces)) {
        return false;
    }
    for (SystemView& s : saDiffusion) {
        s.pA = pA;
        s.pB = pB;
        s.pC = pC;
    }
    // Here u is again the right side. The diffusion tensor has already been formed, so the
    // presmoothed image in pResult may be overwritten.
    return aos(saDiffusion, 4, u, pResult);
}
