// Mirrors IsotropicRGBaverageGrad::calculateG and fullDensity.

#include "filter/fast/FastIsotropicRGBaverageGrad.h"

#include "filter/IsotropicRGBaverageGrad.h"
#include "filter/fast/FastDiffusivityField.h"

FastIsotropicRGBaverageGrad::FastIsotropicRGBaverageGrad(double dTimeStep, int iIterationCount,
                                                         double dSigma,
                                                         DiffusionFunction& pDiffusionFunction)
    : FastIsotropicRGBAbstract(dTimeStep, iIterationCount, dSigma, pDiffusionFunction) {}

FastIsotropicRGBaverageGrad::~FastIsotropicRGBaverageGrad() {}

void FastIsotropicRGBaverageGrad::computeField(FastDiffusivityField& field,
                                               double* const* apSmoothed, int, double* pG) {
    // The mean is written over the presmoothed R channel, which computeField may overwrite, so no
    // extra buffer is needed.
    double* const pMean = apSmoothed[0];
    field.mean(pMean, apSmoothed[1], apSmoothed[2], pMean);
    field.grey(pMean, pG);
}

void FastIsotropicRGBaverageGrad::computeFieldRows(FastDiffusivityField& field,
                                                   double* const* apSmoothed, int, int iFirstRow,
                                                   int iRowCount, int r0, int r1, double* pG,
                                                   int iMember) {
    double* const pMean = apSmoothed[0];
    // n1 is the length of a row on the 2D grid, so iRowCount * n1 values cover every row the
    // strip's channels hold, from iFirstRow on.
    const int n1 = currentGrid().iaSizes[1];
    // The mean is formed over all held rows, not just r0 .. r1, so pMean spans the same rows as
    // the channels when it goes to greyRows with iFirstRow.
    FastDiffusivityField::meanOf(pMean, apSmoothed[1], apSmoothed[2], iRowCount * n1, pMean);
    field.greyRows(pMean, iFirstRow, r0, r1, pG, iMember);
}

void FastIsotropicRGBaverageGrad::plainStep(MathTL::Vector<double>* const* apChannels, int,
                                            int iDimCount, int* iaDimensions) {
    // A plain filter with one iteration retakes just this step, with the same time step, sigma and
    // diffusivity.
    IsotropicRGBaverageGrad plain(dTimeStep, 1, dSigma, *pDiffusionFunction);
    plain.filter(*apChannels[0], *apChannels[1], *apChannels[2], iDimCount, iaDimensions);
    // The plain filter's failed solves are added to this filter's running count, which
    // failedSolveCount reports.
    iFailedSolveCount += plain.failedSolveCount();
}
