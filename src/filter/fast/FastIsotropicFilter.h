// The grey isotropic filter of the fast family. Mirrors IsotropicFilter
// (src/filter/IsotropicFilter.cpp): filter, presmooth, iterate and presmoothChannels.

#ifndef NLDIFF_FASTISOTROPICFILTER_H
#define NLDIFF_FASTISOTROPICFILTER_H

#include "algebra/vector.h"
#include "filter/diffusionfunctions/DiffusionFunction.h"
#include "filter/fast/FastAxisSolver.h"

#include <functional>

class FastDiffusivityField;

// IsotropicFilter with the same results in less time and memory. A call holds the image, one
// more vector per channel (the presmoothed channel, or on a 2D grid its part along axis 2, then
// the next iterate), the diffusivity field and per-strip scratch; an iteration allocates
// nothing. A step whose line-by-line solve met a
// zero pivot or a value that is not finite is taken again by the plain filter, which gives the
// whole systems' messages, partial solutions and failed-solve count.
class FastIsotropicFilter {
public:
    FastIsotropicFilter(double dTimeStep, int iIterationCount, double dSigma,
                        DiffusionFunction& pDiffusionFunction);
    virtual ~FastIsotropicFilter();

    // Runs iIterationCount steps on u in place. Returns 0, or -1 when iDimCount < 1.
    int filter(MathTL::Vector<double>& u, int iDimCount, int* iaDimensions);

    // One linear AOS step of time dSigma^2/2 on u in place. Returns 0, or -1 when iDimCount < 1.
    int presmooth(MathTL::Vector<double>& u, int iDimCount, int* iaDimensions);

    // Number of banded solves that failed since this filter was made.
    int failedSolveCount() const { return iFailedSolveCount; }

    // Called with (iterations done, iterations in all) after every iteration.
    void setProgress(std::function<void(int iDone, int iTotal)> report);

    // The threads of the following calls (1 unless set; see common/Threads.h). The results do
    // not depend on it. Every thread calls the diffusivity, which must therefore keep no state
    // (those of the table keep none).
    void setThreadCount(int iThreads);

protected:
    // The iteration of filter on c channels sharing one diffusivity field per step.
    int iterate(MathTL::Vector<double>* const* apChannels, int iChannelCount, int iDimCount,
                int* iaDimensions);
    // presmooth on c channels.
    int presmoothChannels(MathTL::Vector<double>* const* apChannels, int iChannelCount,
                          int iDimCount, int* iaDimensions);

    // The diffusivity field pG of the presmoothed channels apSmoothed[0..c-1], which it may
    // overwrite.
    virtual void computeField(FastDiffusivityField& field, double* const* apSmoothed,
                              int iChannelCount, double* pG);
    // The same for rows r0 .. r1 - 1 of a 2D grid alone (FastAxisSolver::BandField): the
    // channels hold iRowCount rows from iFirstRow on.
    virtual void computeFieldRows(FastDiffusivityField& field, double* const* apSmoothed,
                                  int iChannelCount, int iFirstRow, int iRowCount, int r0, int r1,
                                  double* pG, int iMember);
    // One step of the plain filter on the channels in place, its failed solves counted here.
    virtual void plainStep(MathTL::Vector<double>* const* apChannels, int iChannelCount,
                           int iDimCount, int* iaDimensions);

    // The grid of the running call.
    const FastGrid& currentGrid() const { return grid; }
    // Progress of channel c of iChannels filtered one after another: reported as part of all.
    void setProgressChannel(int c, int iChannels);
    void reportProgress(int iDone, int iTotal);

    double dTimeStep;
    int iIterationCount;
    double dSigma;
    DiffusionFunction* pDiffusionFunction;
    int iFailedSolveCount = 0;
    int iThreadCount = 1;

private:
    FastGrid grid;
    std::function<void(int, int)> progress;
    int iProgressChannel = 0;
    int iProgressChannels = 1;
};

#endif
