// Mirrors IsotropicRGBnormedGradients::calculateG, by FastDiffusivityField::normSum.

#include "filter/fast/FastIsotropicRGBnormedGradients.h"

#include "filter/IsotropicRGBnormedGradients.h"
#include "filter/fast/FastDiffusivityField.h"

FastIsotropicRGBnormedGradients::FastIsotropicRGBnormedGradients(
    double dTimeStep, int iIterationCount, double dSigma, DiffusionFunction& pDiffusionFunction)
    : FastIsotropicRGBAbstract(dTimeStep, iIterationCount, dSigma, pDiffusionFunction) {}

FastIsotropicRGBnormedGradients::~FastIsotropicRGBnormedGradients() {}

void FastIsotropicRGBnormedGradients::computeField(FastDiffusivityField& field,
                                                   double* const* apSmoothed, int, double* pG) {
    // The field is formed from the three presmoothed channels together, so the channels share one
    // diffusivity per pixel and one operator per axis.
    field.normSum(apSmoothed[0], apSmoothed[1], apSmoothed[2], pG);
}

void FastIsotropicRGBnormedGradients::computeFieldRows(FastDiffusivityField& field,
                                                       double* const* apSmoothed, int,
                                                       int iFirstRow, int, int r0, int r1,
                                                       double* pG, int iMember) {
    // iRowCount is not used: normSumRows gets the first held row and the band r0 .. r1, while the
    // mean variant needs the count to form its mean over all held rows.
    field.normSumRows(apSmoothed[0], apSmoothed[1], apSmoothed[2], iFirstRow, r0, r1, pG, iMember);
}

void FastIsotropicRGBnormedGradients::plainStep(MathTL::Vector<double>* const* apChannels, int,
                                                int iDimCount, int* iaDimensions) {
    // A plain filter with one iteration retakes just this step, with the same time step, sigma and
    // diffusivity.
    IsotropicRGBnormedGradients plain(dTimeStep, 1, dSigma, *pDiffusionFunction);
    plain.filter(*apChannels[0], *apChannels[1], *apChannels[2], iDimCount, iaDimensions);
    // Its failed solves are added to the count that failedSolveCount reports.
    iFailedSolveCount += plain.failedSolveCount();
}
