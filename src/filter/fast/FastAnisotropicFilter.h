#ifndef NLDIFF_FASTANISOTROPICFILTER_H
#define NLDIFF_FASTANISOTROPICFILTER_H

#include "../AOSFilter.h"
#include "../diffusionfunctions/DiffusionFunction.h"
#include "algebra/vector.h"

#include <functional>
#include <vector>

// The anisotropic filter of AnisotropicFilter with the same results bit for bit, computed with
// less work and memory: the band systems are never stored but built from the tensor fields
// while they are solved, neighbouring chains of one band distance are solved side by side,
// every solution goes straight into one accumulator, and nothing is allocated per iteration.
class FastAnisotropicFilter : public AOSFilter {
public:
    FastAnisotropicFilter(double dTimeStep, int iIterationCount, double dSigma, double dRho,
                          DiffusionFunction& pDiffusionFunctionContrast,
                          DiffusionFunction& pDiffusionFunctionNormal);
    ~FastAnisotropicFilter() override;

    // Runs iIterationCount steps on u in place; u holds iDimension1 * iDimension2 values, the
    // first axis running fastest, and both dimensions are at least 2. Returns 0.
    int filter(MathTL::Vector<double>& u, int iDimension1, int iDimension2);

    // Called after every iteration with the iterations done and their total.
    void setProgress(std::function<void(int iDone, int iTotal)> progress);

    // One band system of the iteration, solved by the fast kernels or, after a zero pivot,
    // by the banded solver of the base class. Public for the kernels in the source file only.
    struct SystemView;

private:
    // Adds the solution of the system to vAccumulator (or sets it to 0 + solution when
    // bFirst) with the banded solver of the base class, so that a failed solve reports and
    // counts as it does there; keeps the partial solution in vSolution.
    void solvePlain(const SystemView& system, const double* pRightSide, double* pAccumulator,
                    bool bFirst, MathTL::Vector<double>& vSolution);

    // One AOS step over iSystemCount systems with the right side pRightSide, the sum going to
    // pAccumulator.
    void aosStep(const SystemView* pSystems, int iSystemCount, const double* pRightSide,
                 double* pAccumulator);

    double dTimeStep;
    int iIterationCount;
    double dSigma;
    double dRho;
    DiffusionFunction* pDiffusionFunctionContrast;
    DiffusionFunction* pDiffusionFunctionNormal;
    std::function<void(int, int)> progress;

    // Per-call scratch of the solvers: the strip in work and five values per line.
    std::vector<double> vStrip;
    std::vector<double> vLines;
};

#endif
