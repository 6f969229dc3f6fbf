// The iteration of the fast anisotropic filter and its fallback to the plain step; mirrors
// AnisotropicFilter::filter.

#include "filter/fast/FastAnisotropicFilter.h"

#include "filter/AnisotropicFilter.h"
#include "filter/fast/FastAnisotropicStep.h"
#include "filter/fast/common/FastBuffer.h"
#include "filter/fast/common/Threads.h"

#include <cassert>
#include <cstring>
#include <utility>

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

void FastAnisotropicFilter::setThreadCount(int iThreads) {
    iThreadCount = iThreads;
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
    const size_t N = static_cast<size_t>(iDimension1) * iDimension2;
    assert(u.size() == N);
    ThreadTeam team(iThreadCount);
    FastAnisotropicStep step(iDimension1, iDimension2, dTimeStep, dSigma, dRho,
                             *pDiffusionFunctionContrast, *pDiffusionFunctionNormal, team);

    // A fast step stands for the plain one when every solution it formed was finite (see
    // LaneSolver.h). That also keeps NaNs out: where two NaNs meet in one operation, which of
    // them comes out depends on the operand order, and the plain filter's is the compiler's
    // choice. A NaN that reaches a solve shows in its solutions; one that arises elsewhere and is
    // gone before the solves has left nothing but the results of comparisons, the same in both.
    // The plain filter takes every other step, on the iterate before it, and gives its solver's
    // messages, partial solutions and failed-solve count: the fast step never prints.
    // The iterate alternates between u's own array and a buffer: a step reads it from one and
    // writes the next into the other.
    FastBuffer vOther(N);
    double* pCurrent = u.data();
    double* pNext = vOther.data();
    for (int iIteration = 0; iIteration < iIterationCount; ++iIteration) {
        if (step.take(pCurrent, pNext)) {
            std::swap(pCurrent, pNext);
        } else {
            // The current iterate is untouched: the plain filter takes this step on it, in u.
            if (pCurrent != u.data()) {
                std::memcpy(u.data(), pCurrent, N * sizeof(double));
                pNext = pCurrent;
                pCurrent = u.data();
            }
            plainStep(u, iDimension1, iDimension2);
        }
        if (progress) {
            progress(iIteration + 1, iIterationCount);
        }
    }
    if (pCurrent != u.data()) {
        std::memcpy(u.data(), pCurrent, N * sizeof(double));
    }
    return 0;
}
