// The structure tensor and the diffusion tensor of the fast anisotropic filter, with the plain
// filter's values. Mirrors AnisotropicFilter::calculateJRho (the outer product of the gradient and
// its smoothing at scale rho, an AOS step along both axes) and AnisotropicFilter::calculateD
// (src/filter/AnisotropicFilter.cpp). The outer product is never stored: each of the two passes
// forms it from the presmoothed image where it reads it, and the second one turns the smoothed
// tensor into the diffusion tensor as soon as a pixel's three components are complete.

#ifndef NLDIFF_FASTSTRUCTURETENSOR_H
#define NLDIFF_FASTSTRUCTURETENSOR_H

#include "filter/diffusionfunctions/DiffusionFunction.h"
#include "filter/fast/FastAnisotropicBands.h"

class ThreadTeam;

namespace anisotropic {

// The first half of the smoothing of J = grad v (grad v)^T at scale rho: pR11, pR12, pR22 =
// 0.0 + the solutions of the smoothing system s along the first axis (factorised) with the
// components of J as right sides, J formed from the n1 x n2 image v with calculateJRho's
// differences of spacing h. Strips of rows are the tasks of the team. false when a solution was
// not finite (see LaneSolver.h).
bool smoothRowsOfStructureTensor(const SystemView& s, const double* v, double h, double* pR11,
                                 double* pR12, double* pR22, ThreadTeam& team,
                                 const Workspace* pWorkspaces);

// The second half, and calculateD: adds to pR11, pR12, pR22 the solutions of the smoothing system
// s along the second axis (factorised) with the components of J as right sides, then turns each
// pixel's J_rho into D11, D12, D22 in place. Strips of columns are the tasks of the team. false as
// smoothRowsOfStructureTensor.
bool diffusionTensorOfColumns(const SystemView& s, const double* v, double h, double* pR11,
                              double* pR12, double* pR22, DiffusionFunction& contrast,
                              DiffusionFunction& normal, ThreadTeam& team,
                              const Workspace* pWorkspaces);

} // namespace anisotropic

#endif
