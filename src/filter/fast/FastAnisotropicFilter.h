// The anisotropic filter of the fast family. Mirrors AnisotropicFilter
// (src/filter/AnisotropicFilter.cpp).

#ifndef NLDIFF_FASTANISOTROPICFILTER_H
#define NLDIFF_FASTANISOTROPICFILTER_H

#include "algebra/vector.h"
#include "filter/diffusionfunctions/DiffusionFunction.h"

#include <functional>

// The anisotropic filter of AnisotropicFilter with the same results bit for bit, computed with
// less work and memory: the band systems are never stored but built from the tensor fields
// while they are solved, neighbouring chains of one band distance are solved side by side,
// every solution goes straight into one accumulator, and nothing is allocated per iteration.
// A step with a zero pivot or a value that is not finite is taken by the plain filter.
class FastAnisotropicFilter {
public:
    FastAnisotropicFilter(double dTimeStep, int iIterationCount, double dSigma, double dRho,
                          DiffusionFunction& pDiffusionFunctionContrast,
                          DiffusionFunction& pDiffusionFunctionNormal);
    ~FastAnisotropicFilter();

    // Runs iIterationCount steps on u in place; u holds iDimension1 * iDimension2 values, the
    // first axis running fastest, and both dimensions are at least 2. Returns 0.
    int filter(MathTL::Vector<double>& u, int iDimension1, int iDimension2);

    // Number of banded solves that failed since this filter was made.
    int failedSolveCount() const { return iFailedSolveCount; }

    // Called after every iteration with the iterations done and their total.
    void setProgress(std::function<void(int iDone, int iTotal)> progress);

    // The threads of the following calls (1 unless set; see common/Threads.h). The results do
    // not depend on it. Every thread calls the diffusivity, which must therefore keep no state
    // (those of the table keep none).
    void setThreadCount(int iThreads);

private:
    // One step of the plain filter on u in place, its failed solves counted here.
    void plainStep(MathTL::Vector<double>& u, int iDimension1, int iDimension2);

    double dTimeStep;
    int iIterationCount;
    double dSigma;
    double dRho;
    DiffusionFunction* pDiffusionFunctionContrast;
    DiffusionFunction* pDiffusionFunctionNormal;
    std::function<void(int, int)> progress;
    int iFailedSolveCount = 0;
    int iThreadCount = 1;
};

#endif
