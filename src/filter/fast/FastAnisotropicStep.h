// One step of the fast anisotropic filter on an n1 x n2 grid: the body of the iteration loop of
// AnisotropicFilter::filter, with the sums of AOSFilter::AOS (src/filter/AnisotropicFilter.cpp,
// src/filter/AOSFilter.cpp). Presmoothing at scale sigma, the structure tensor smoothed at scale
// rho, the diffusion tensor, and the AOS step over the four directions, every value as the plain
// filter forms it. Holds the fields and scratch of one filter call; a step allocates nothing.

#ifndef NLDIFF_FASTANISOTROPICSTEP_H
#define NLDIFF_FASTANISOTROPICSTEP_H

#include "filter/diffusionfunctions/DiffusionFunction.h"
#include "filter/fast/FastAnisotropicBands.h"
#include "filter/fast/common/FastBuffer.h"

#include <vector>

class ThreadTeam;

// Every pass of a step runs on the team, its member m with the scratch of workspace m.
class FastAnisotropicStep {
public:
    FastAnisotropicStep(int n1, int n2, double dTimeStep, double dSigma, double dRho,
                        DiffusionFunction& contrast, DiffusionFunction& normal, ThreadTeam& team);

    // The step from u (n1 * n2 values, untouched) into pResult, another array of n1 * n2
    // values, which also holds the presmoothed image in between. false where the plain filter
    // has to take it: some solution of the step was not finite (see LaneSolver.h), or a
    // smoothing system has a zero pivot.
    bool take(const double* u, double* pResult);

private:
    // AOS over iSystemCount systems, the first along the first axis, with the right side
    // pRightSide into pSum; false, with the sum unfinished, as take.
    bool aos(const anisotropic::SystemView* pSystems, int iSystemCount, const double* pRightSide,
             double* pSum);

    int n1;
    int n2;
    double h;
    DiffusionFunction& contrast;
    DiffusionFunction& normal;
    ThreadTeam& team;
    // The structure tensor smoothed along the rows, then the diffusion tensor in its place. On
    // huge pages: the chains step a row further with every pixel. Each is written in full before
    // it is read.
    FastBuffer vTensor11;
    FastBuffer vTensor12;
    FastBuffer vTensor22;
    // Per member: the strip scratch and the check lanes, and the workspace that points at them.
    std::vector<std::vector<double>> vaStrip;
    std::vector<std::vector<double>> vaCheck;
    std::vector<anisotropic::Workspace> vWorkspaces;
    // The factors of the smoothing systems: sigma first axis, sigma second, rho first, rho second.
    std::vector<double> vaFactors[4];
    anisotropic::SystemView saSigma[2];
    anisotropic::SystemView saRho[2];
    anisotropic::SystemView saDiffusion[4];
};

#endif
