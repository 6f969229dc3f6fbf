// One fast anisotropic step; mirrors the body of AnisotropicFilter::filter's iteration loop and
// AOSFilter::AOS.

#include "filter/fast/FastAnisotropicStep.h"

#include "filter/fast/FastStructureTensor.h"
#include "filter/fast/common/LaneSolver.h"
#include "filter/fast/common/Threads.h"

#include <cstddef>
#include <utility>

using anisotropic::SystemView;

FastAnisotropicStep::FastAnisotropicStep(int n1, int n2, double dTimeStep, double dSigma,
                                         double dRho, DiffusionFunction& contrast,
                                         DiffusionFunction& normal, ThreadTeam& team)
    : n1(n1), n2(n2), h(1.0 / (n1 - 1)), contrast(contrast), normal(normal), team(team),
      vAccumulator(static_cast<size_t>(n1) * n2), vJ11(static_cast<size_t>(n1) * n2),
      vJ12(static_cast<size_t>(n1) * n2), vJ22(static_cast<size_t>(n1) * n2),
      pAccumulator(vAccumulator.data()), pJ11(vJ11.data()), pJ12(vJ12.data()), pJ22(vJ22.data()) {
    const size_t iMembers = static_cast<size_t>(team.size());
    vaStrip.resize(iMembers);
    vaCheck.resize(iMembers);
    for (size_t m = 0; m < iMembers; ++m) {
        vaStrip[m].assign(anisotropic::scratchSize(n1, n2), 0.0);
        vaCheck[m].assign(lane::kStripWidth, 0.0);
        vWorkspaces.push_back({vaStrip[m].data(), vaCheck[m].data()});
    }
    using anisotropic::smoothingSystem;
    saSigma[0] = smoothingSystem(anisotropic::smoothFirst, n1, n2, dSigma, vaFactors[0]);
    saSigma[1] = smoothingSystem(anisotropic::smoothSecond, n1, n2, dSigma, vaFactors[1]);
    saRho[0] = smoothingSystem(anisotropic::smoothFirst, n1, n2, dRho, vaFactors[2]);
    saRho[1] = smoothingSystem(anisotropic::smoothSecond, n1, n2, dRho, vaFactors[3]);
    for (int j = 0; j < 4; ++j) {
        const auto kind = static_cast<anisotropic::SystemKind>(anisotropic::firstAxis + j);
        saDiffusion[j] = anisotropic::diffusionSystem(kind, n1, n2, dTimeStep);
    }
}

bool FastAnisotropicStep::aos(const SystemView* pSystems, int iSystemCount,
                              const double* pRightSide) {
    const anisotropic::Workspace* const pWorkspaces = vWorkspaces.data();
    if (!anisotropic::solveFirst(pSystems[0], pRightSide, pAccumulator, team, pWorkspaces)) {
        return false;
    }
    for (int j = 1; j < iSystemCount; ++j) {
        if (!anisotropic::solveAdded(pSystems[j], pRightSide, pAccumulator, team, pWorkspaces)) {
            return false;
        }
    }
    return true;
}

bool FastAnisotropicStep::take(const double* u) {
    // u_sigma, then J = grad u_sigma (grad u_sigma)^T
    if (!aos(saSigma, 2, u)) {
        return false;
    }
    anisotropic::outerProductOfGradient(pAccumulator, n1, n2, h, pJ11, pJ12, pJ22, team);
    // J_rho: each component smoothed into the accumulator, which then takes its place.
    for (double** ppField : {&pJ11, &pJ12, &pJ22}) {
        if (!aos(saRho, 2, *ppField)) {
            return false;
        }
        std::swap(*ppField, pAccumulator);
    }
    anisotropic::diffusionTensor(pJ11, pJ12, pJ22, n1 * n2, contrast, normal, team);
    for (SystemView& s : saDiffusion) {
        s.pA = pJ11;
        s.pB = pJ12;
        s.pC = pJ22;
    }
    return aos(saDiffusion, 4, u);
}
