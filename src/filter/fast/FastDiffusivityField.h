// The diffusivity field of the fast isotropic filters. Mirrors IsotropicFilter::calculateG with
// squaredGradient and differenceStencil (src/filter/IsotropicFilter.cpp, IsotropicFilter.h) and
// IsotropicRGBnormedGradients::calculateG.

#ifndef NLDIFF_FASTDIFFUSIVITYFIELD_H
#define NLDIFF_FASTDIFFUSIVITYFIELD_H

#include "filter/diffusionfunctions/DiffusionFunction.h"
#include "filter/fast/FastAxisSolver.h"

#include <vector>

class ThreadTeam;

// The diffusivity field g(|grad f|^2) of presmoothed channels, row by row along axis 1: the
// squared difference quotients (forward at the first pixel of a line, central inside, backward
// at the last) summed over the axes in order from 0.0, then one diffusivity call per pixel,
// bound to the concrete diffusivity class once per field instead of a virtual call per pixel.
// Blocks of whole rows are the tasks of the team.
class FastDiffusivityField {
public:
    FastDiffusivityField(const FastGrid& grid, DiffusionFunction& diffusivity, ThreadTeam& team);

    // pG[i] = g(|grad f|^2 at i).
    void grey(const double* pF, double* pG);
    // pG[i] = g(|grad R|^2 + |grad G|^2 + |grad B|^2 at i), each channel summed on its own.
    void normSum(const double* pR, const double* pGreen, const double* pB, double* pG);
    // pMean[i] = (pR[i] + pGreen[i] + pB[i]) / 3.0; pMean may be pR.
    void mean(const double* pR, const double* pGreen, const double* pB, double* pMean);

    // grey and normSum for rows r0 .. r1 - 1 alone, by the calling member iMember of the team:
    // the channels hold the rows from iFirstRow on, among them those next to r0 .. r1 - 1.
    void greyRows(const double* pF, int iFirstRow, int r0, int r1, double* pG, int iMember);
    void normSumRows(const double* pR, const double* pGreen, const double* pB, int iFirstRow,
                     int r0, int r1, double* pG, int iMember);
    // mean on n pixels, by the calling thread.
    static void meanOf(const double* pR, const double* pGreen, const double* pB, int n,
                       double* pMean);

private:
    // One member's rows of squared gradients.
    struct Rows {
        std::vector<double> vR;
        std::vector<double> vG;
        std::vector<double> vB;
    };

    // pRow[i_1] = |grad f|^2 at the pixels iStart + i_1 of one row, whose values are at r and
    // its neighbours along axis l at r +- the stride of axis l.
    void squaredGradientRow(const double* r, int iStart, double* pRow) const;
    // The row's |grad R|^2 + |grad G|^2 + |grad B|^2 into rows.vR; the channels' rows as pF above.
    void normSumRow(const double* pR, const double* pGreen, const double* pB, int iStart,
                    Rows& rows) const;
    // pG of rows r0 .. r1 - 1 from values(iStart, rows), which leaves a row's sums in rows.vR.
    template <class Values>
    void applyDiffusivity(const Values& values, int r0, int r1, double* pG, Rows& rows);
    // applyDiffusivity on every row, blocks of rows spread over the team.
    template <class Values> void applyOnTeam(const Values& values, double* pG);

    const FastGrid& grid;
    DiffusionFunction& diffusivity;
    ThreadTeam& team;
    std::vector<Rows> vaRows;
};

#endif
