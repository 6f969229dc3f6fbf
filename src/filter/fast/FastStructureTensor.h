// The structure tensor and the diffusion tensor of the fast anisotropic filter, with the plain
// filter's values. Mirrors AnisotropicFilter::calculateJRho (the outer product of the gradient;
// its smoothing at scale rho is an AOS step of FastAnisotropicStep) and
// AnisotropicFilter::calculateD (src/filter/AnisotropicFilter.cpp).

#ifndef NLDIFF_FASTSTRUCTURETENSOR_H
#define NLDIFF_FASTSTRUCTURETENSOR_H

#include "filter/diffusionfunctions/DiffusionFunction.h"

class ThreadTeam;

namespace anisotropic {

// pJ11, pJ12, pJ22 = grad v (grad v)^T of the n1 x n2 image v, the first axis running fastest,
// with calculateJRho's differences of spacing h: forward at the first pixel of a line, backward
// at the last, central inside. Blocks of rows are the tasks of the team.
void outerProductOfGradient(const double* v, int n1, int n2, double h, double* pJ11, double* pJ12,
                            double* pJ22, ThreadTeam& team);

// calculateD on N pixels, in place: J11, J12, J22 in pA, pB, pC become D11, D12, D22. Blocks of
// pixels are the tasks of the team.
void diffusionTensor(double* pA, double* pB, double* pC, int N, DiffusionFunction& contrast,
                     DiffusionFunction& normal, ThreadTeam& team);

} // namespace anisotropic

#endif
