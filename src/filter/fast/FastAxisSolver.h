// The banded systems of the fast isotropic filter and their AOS solve. Mirrors IsotropicFilter's
// operator assembly (walkFirstAxis, walkAxis, walkLastAxis with firstRow, innerRow, lastRow, in
// src/filter/IsotropicFilter.cpp) and AOSFilter::AOS with thomas (src/filter/AOSFilter.cpp).

#ifndef NLDIFF_FASTAXISSOLVER_H
#define NLDIFF_FASTAXISSOLVER_H

#include "filter/fast/common/LaneSolver.h"

#include <functional>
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
//
// On a 2D grid a step can also take the rows in bands instead (presmoothColumns, rowBands,
// solveColumns): a band presmooths its rows, forms their diffusivities and solves them along the
// rows while they are in the cache, so that the presmoothed image is never stored whole.
class FastAxisSolver {
public:
    // Sizes the scratch for the grid, the team and a step of iChannels channels; factorises the
    // presmoothing systems with step dPresmoothStep.
    void setUp(const FastGrid& grid, double dPresmoothStep, ThreadTeam& team, int iChannels = 1);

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

    // The band field: the diffusivities of rows r0 .. r1 - 1 of a 2D grid into the field, from
    // the presmoothed channels apS[0..c-1], which hold iRowCount rows from row iFirstRow on (the
    // rows next to r0 .. r1 - 1 among them) and may be overwritten; on member iMember's scratch.
    using BandField = std::function<void(double* const* apS, int iFirstRow, int iRowCount, int r0,
                                         int r1, int iMember)>;

    // The step of a 2D grid by bands of rows, false as the solves above. First presmoothColumns
    // sets pX = the solutions of the presmoothing along axis 2 alone, for each channel; then
    // rowBands turns apX[c], band by band, into the presmoothed channels (0.0 + x1 + x2, as
    // presmooth), has field form the band's diffusivities into pG (which may be apX[0]: a band
    // reads its rows of apX before it writes them), and sets apSum[c] = 0.0 + the solutions
    // along axis 1 of the systems of pG; solveColumns adds those along axis 2.
    bool presmoothColumns(const double* pU, double* pX);
    bool rowBands(int iChannels, const double* const* apU, double* const* apX, double* const* apSum,
                  double* pG, double dStep, const BandField& field);
    // With pNextX given, solveColumns also takes the next step's presmoothColumns of the new
    // pSum into pNextX, which may be pG: a strip of columns, as soon as it has its sums, while
    // they are in the cache. *pbNextExact says whether that presmoothing passed.
    bool solveColumns(const double* pU, const double* pG, double dStep, double* pSum,
                      double* pNextX = nullptr, bool* pbNextExact = nullptr);

private:
    // One member's strip scratch, [t * W + w] for element t of lane w, and its check lanes.
    struct Scratch {
        std::vector<double> vPivot;
        std::vector<double> vForward;
        std::vector<double> vBand;
        std::vector<double> vTransposedG;
        std::vector<double> vTransposedD;
        std::vector<double> vCheck;
        // The check lanes of the next step's presmoothing.
        std::vector<double> vCheckNext;
        // A band's presmoothed rows, channel after channel.
        std::vector<double> vBandRows;
    };

    // Calls lines(n, S, W, iOffset, bTransposed, scratch) for every strip of axis l on the team.
    template <class Lines> void forEachStrip(int l, const Lines& lines);
    // The presmoothing along axis l alone, joined into pOut as J on strided axes (axis 1 starts
    // the sum).
    template <lane::Into J> void presmoothAxis(int l, const double* pU, double* pOut);
    // The solve along axis l alone for the field pG: axis 1 starts the sum, others add to it.
    void solveAxis(int l, const double* pU, const double* pG, double dStep, double* pSum);
    // Whether every member's check lanes (or those of the next step) passed; clears them.
    bool checksPassed(bool bNext = false);

    const FastGrid* pGrid = nullptr;
    ThreadTeam* pTeam = nullptr;
    bool bPresmoothingExact = true;
    // Per axis l: pivots, multipliers and band of the presmoothing system along one line.
    std::vector<std::vector<double>> vaPresmoothPivot;
    std::vector<std::vector<double>> vaPresmoothFactor;
    std::vector<double> vPresmoothBand;
    std::vector<Scratch> vaScratch;
    // Per channel and band boundary k (between bands k - 1 and k): the presmoothing solutions
    // along axis 2 of the rows on either side, kept before the bands overwrite them.
    std::vector<double> vBoundaryRows;
};

#endif
