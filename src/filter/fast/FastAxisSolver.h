// The banded systems of the fast isotropic filter and their AOS solve. Mirrors IsotropicFilter's
// operator assembly (walkFirstAxis, walkAxis, walkLastAxis with firstRow, innerRow, lastRow, in
// src/filter/IsotropicFilter.cpp) and AOSFilter::AOS with thomas (src/filter/AOSFilter.cpp).

#ifndef NLDIFF_FASTAXISSOLVER_H
#define NLDIFF_FASTAXISSOLVER_H

#include <vector>

class ThreadTeam;

// The grid of one filter call: axis sizes, strides and the spacing h of every axis.
struct FastGrid {
    int iDimensionCount = 0;
    std::vector<int> iaSizes;   // [1..d]: n_l; [0] unused
    std::vector<int> iaStrides; // [0..d]: iaStrides[l-1] is the stride of axis l, [d] = N
    int iResolution = 0;
    double dSpaceStep = 0.0;

    // Returns false when iDimCount < 1. Assumes iaDimensions[1..iDimCount] >= 2.
    bool setUp(int iDimCount, const int* iaDimensions);
};

// The banded systems m*I - m^2*dStep*A_l of every axis l, solved line by line: for strided axes
// a strip of neighbouring lines at once, so that the inner loop runs over contiguous memory;
// axis 1 through a transposed strip. The strips of one axis are the tasks of one pass of the
// team; each member has scratch of its own. Holds only that scratch and the factors of the
// presmoothing systems, which depend on nothing but the grid.
class FastAxisSolver {
public:
    // Sizes the scratch for the grid and the team; factorises the presmoothing systems with step
    // dPresmoothStep.
    void setUp(const FastGrid& grid, double dPresmoothStep, ThreadTeam& team);

    // pSum = sum over the axes of the solutions of the presmoothing systems with right-hand
    // side pU, as AOS forms it: pSum starts at +0.0 and adds the axes in order.
    //
    // Both solves return false when a pivot was exactly zero or a solution value not finite.
    // Then pSum may differ from the solve of each whole system, whose lines are chained through
    // the zero band entries at the line breaks (0 * inf and NaN cross them), and the caller has
    // to take the step again the plain way. Otherwise pSum holds the same bits.
    bool presmooth(const double* pU, double* pSum);
    // pSum = the same sum for the systems of the diffusivity field pG with step dStep.
    bool solve(const double* pU, const double* pG, double dStep, double* pSum);

private:
    // One member's strip scratch, [t * W + w] for element t of lane w, and its check lanes.
    struct Scratch {
        std::vector<double> vPivot;
        std::vector<double> vForward;
        std::vector<double> vBand;
        std::vector<double> vTransposedG;
        std::vector<double> vTransposedD;
        std::vector<double> vCheck;
    };

    // Calls lines(n, S, W, iOffset, bTransposed, scratch) for every strip of axis l on the team.
    template <class Lines> void forEachStrip(int l, const Lines& lines);
    // Whether every member's check lanes passed; clears them.
    bool checksPassed();

    const FastGrid* pGrid = nullptr;
    ThreadTeam* pTeam = nullptr;
    bool bPresmoothingExact = true;
    // Per axis l: pivots, multipliers and band of the presmoothing system along one line.
    std::vector<std::vector<double>> vaPresmoothPivot;
    std::vector<std::vector<double>> vaPresmoothFactor;
    std::vector<double> vPresmoothBand;
    std::vector<Scratch> vaScratch;
};

#endif
