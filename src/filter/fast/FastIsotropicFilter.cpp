// The iteration of the fast isotropic filters and its fallback to the plain step; mirrors
// IsotropicFilter::iterate and IsotropicFilter::presmoothChannels.

#include "filter/fast/FastIsotropicFilter.h"

#include "filter/IsotropicFilter.h"
#include "filter/fast/FastDiffusivityField.h"
#include "filter/fast/common/FastBuffer.h"
#include "filter/fast/common/Threads.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <utility>
#include <vector>

FastIsotropicFilter::FastIsotropicFilter(double dTimeStep, int iIterationCount, double dSigma,
                                         DiffusionFunction& pDiffusionFunction)
    : dTimeStep(dTimeStep), iIterationCount(iIterationCount), dSigma(dSigma),
      pDiffusionFunction(&pDiffusionFunction) {}

FastIsotropicFilter::~FastIsotropicFilter() {}

// Wraps u as a one-element channel array, so single-channel filtering goes through the same
// iterate as the channel paths.
int FastIsotropicFilter::filter(MathTL::Vector<double>& u, int iDimCount, int* iaDimensions) {
    MathTL::Vector<double>* const apChannels[] = {&u};
    return iterate(apChannels, 1, iDimCount, iaDimensions);
}

int FastIsotropicFilter::presmooth(MathTL::Vector<double>& u, int iDimCount, int* iaDimensions) {
    MathTL::Vector<double>* const apChannels[] = {&u};
    return presmoothChannels(apChannels, 1, iDimCount, iaDimensions);
}

void FastIsotropicFilter::setProgress(std::function<void(int iDone, int iTotal)> report) {
    progress = std::move(report);
}

void FastIsotropicFilter::setThreadCount(int iThreads) {
    iThreadCount = iThreads;
}

void FastIsotropicFilter::setProgressChannel(int c, int iChannels) {
    iProgressChannel = c;
    iProgressChannels = iChannels;
}

// Maps channel iProgressChannel's progress onto one scale for all channels. Example: iTotal = 10,
// channel 1 of 3, iDone = 4 reports (14, 30). If iTotal times the channel count would exceed
// INT_MAX, the per-channel counts are reported instead.
void FastIsotropicFilter::reportProgress(int iDone, int iTotal) {
    if (!progress) {
        return;
    }
    const long long iAll = static_cast<long long>(iTotal) * iProgressChannels;
    if (iAll <= INT_MAX) {
        progress(static_cast<int>(static_cast<long long>(iTotal) * iProgressChannel + iDone),
                 static_cast<int>(iAll));
    } else {
        progress(iDone, iTotal);
    }
}

int FastIsotropicFilter::iterate(MathTL::Vector<double>* const* apChannels, int iChannelCount,
                                 int iDimCount, int* iaDimensions) {
    // Assumes every axis size is at least 2 and each channel holds n_1*...*n_d values.
    if (!grid.setUp(iDimCount, iaDimensions)) {
        return -1;
    }
    // The grid is set up first, so bad dimensions still return -1 even when there are no
    // iterations. Otherwise the channels are left unchanged.
    if (iIterationCount <= 0) {
        return 0;
    }
    const size_t N = static_cast<size_t>(grid.iResolution);
    for (int c = 0; c < iChannelCount; ++c) {
        assert(apChannels[c]->size() == N);
    }
    ThreadTeam team(iThreadCount);
    FastAxisSolver solver;
    // IsotropicFilter::iterate's dPresmoothStep
    solver.setUp(grid, dSigma * (dSigma * 0.5), team, iChannelCount);
    FastDiffusivityField field(grid, *pDiffusionFunction, team);
    // Each channel alternates between its own vector and a buffer: a step reads the current
    // iterate from one and writes the presmoothed channel, then the next iterate, into the other.
    std::vector<FastBuffer> vaBuffers;
    std::vector<double*> vpCurrent;
    std::vector<double*> vpNext;
    vaBuffers.reserve(static_cast<std::size_t>(iChannelCount));
    for (int c = 0; c < iChannelCount; ++c) {
        vaBuffers.emplace_back(N);
    }
    for (int c = 0; c < iChannelCount; ++c) {
        vpCurrent.push_back(apChannels[c]->data());
        vpNext.push_back(vaBuffers[c].data());
    }
    FastBuffer vG(N);

    // A 2D step goes by bands of rows: the presmoothed channels are formed band by band, where
    // the diffusivities and the solve along the rows read them. A grey step keeps the
    // presmoothing along the columns in the field's array, and the step before takes it.
    const bool bRowBands = grid.iDimensionCount == 2;
    const bool bGrey = iChannelCount == 1;
    // A grey step keeps the axis-2 presmoothing in vG, where solveColumns of the step before may
    // already have written it. With several channels it goes into the next buffers, which are
    // re-read every iteration because the swap exchanges vpNext.
    std::vector<double*> vpAxis2 = bGrey ? std::vector<double*>{vG.data()} : vpNext;
    // Set by solveColumns when the next step's column presmoothing already sits in vG and passed
    // its checks. The presmoothColumns loop then skips that work.
    bool bAxis2Ready = false;
    const FastAxisSolver::BandField bandField = [&](double* const* apS, int iFirstRow,
                                                    int iRowCount, int r0, int r1, int iMember) {
        computeFieldRows(field, apS, iChannelCount, iFirstRow, iRowCount, r0, r1, vG.data(),
                         iMember);
    };

    for (int iIteration = 0; iIteration < iIterationCount; ++iIteration) {
        bool bExact = true;
        if (bRowBands) {
            if (!bGrey) {
                vpAxis2 = vpNext;
            }
            for (int c = 0; c < iChannelCount && bExact && !bAxis2Ready; ++c) {
                bExact = solver.presmoothColumns(vpCurrent[c], vpAxis2[c]);
            }
            // Cleared here because rowBands writes the diffusivities into vG, destroying the
            // precomputed presmoothing.
            bAxis2Ready = false;
            bExact = bExact && solver.rowBands(iChannelCount, vpCurrent.data(), vpAxis2.data(),
                                               vpNext.data(), vG.data(), dTimeStep, bandField);
            // Only a grey step with another iteration after it presmooths ahead. The last
            // iteration has no next step to feed.
            const bool bNextToo = bGrey && iIteration + 1 < iIterationCount;
            for (int c = 0; c < iChannelCount && bExact; ++c) {
                bExact = bNextToo
                             ? solver.solveColumns(vpCurrent[c], vG.data(), dTimeStep, vpNext[c],
                                                   vG.data(), &bAxis2Ready)
                             : solver.solveColumns(vpCurrent[c], vG.data(), dTimeStep, vpNext[c]);
            }
            // A failed step falls back to the plain filter, which changes the iterate, so any
            // presmoothing taken ahead is dropped.
            bAxis2Ready = bAxis2Ready && bExact;
        } else {
            for (int c = 0; c < iChannelCount && bExact; ++c) {
                bExact = solver.presmooth(vpCurrent[c], vpNext[c]);
            }
            // The field is formed from the presmoothed channels in vpNext before solve overwrites
            // vpNext with the new iterate.
            if (bExact) {
                computeField(field, vpNext.data(), iChannelCount, vG.data());
                for (int c = 0; c < iChannelCount && bExact; ++c) {
                    bExact = solver.solve(vpCurrent[c], vG.data(), dTimeStep, vpNext[c]);
                }
            }
        }
        if (bExact) {
            // The new iterate becomes current, and the old one's storage becomes the next write
            // target.
            std::swap(vpCurrent, vpNext);
        } else {
            // The current iterates are untouched: the plain filter takes this step on them, in the
            // channels' own vectors.
            for (int c = 0; c < iChannelCount; ++c) {
                double* const pOwn = apChannels[c]->data();
                // plainStep works only on the channels' own vectors. If the current iterate sits
                // in a buffer, it is copied back and the roles are exchanged. Example: after one
                // swap, current = buffer and next = own, so own receives the buffer's values, then
                // current = own and next = buffer.
                if (vpCurrent[c] != pOwn) {
                    std::copy(vpCurrent[c], vpCurrent[c] + N, pOwn);
                    vpNext[c] = vpCurrent[c];
                    vpCurrent[c] = pOwn;
                }
            }
            // Runs one plain iteration on apChannels[0] and adds its failed-solve count.
            plainStep(apChannels, iChannelCount, iDimCount, iaDimensions);
        }
        reportProgress(iIteration + 1, iIterationCount);
    }
    // After the last step the result may still sit in a buffer, so it is copied into the channel's
    // own vector.
    for (int c = 0; c < iChannelCount; ++c) {
        if (vpCurrent[c] != apChannels[c]->data()) {
            std::copy(vpCurrent[c], vpCurrent[c] + N, apChannels[c]->data());
        }
    }
    return 0;
}

int FastIsotropicFilter::presmoothChannels(MathTL::Vector<double>* const* apChannels,
                                           int iChannelCount, int iDimCount, int* iaDimensions) {
    // Assumes every axis size is at least 2 and each channel holds n_1*...*n_d values.
    if (!grid.setUp(iDimCount, iaDimensions)) {
        return -1;
    }
    const size_t N = static_cast<size_t>(grid.iResolution);
    ThreadTeam team(iThreadCount);
    FastAxisSolver solver;
    // presmoothChannels' step, in its own order
    solver.setUp(grid, 0.5 * dSigma * dSigma, team);
    FastBuffer vSmoothed(N);
    for (int c = 0; c < iChannelCount; ++c) {
        MathTL::Vector<double>& u = *apChannels[c];
        assert(u.size() == N);
        // Each channel falls back on its own. Only a channel whose fast presmoothing fails is
        // presmoothed by the plain filter.
        if (solver.presmooth(u.data(), vSmoothed.data())) {
            std::copy(vSmoothed.data(), vSmoothed.data() + N, u.data());
        } else {
            IsotropicFilter plain(dTimeStep, iIterationCount, dSigma, *pDiffusionFunction);
            plain.presmooth(u, iDimCount, iaDimensions);
            iFailedSolveCount += plain.failedSolveCount();
        }
    }
    return 0;
}

// Uses only apSmoothed[0], the grey field. The channel count is ignored.
void FastIsotropicFilter::computeField(FastDiffusivityField& field, double* const* apSmoothed, int,
                                       double* pG) {
    field.grey(apSmoothed[0], pG);
}

void FastIsotropicFilter::computeFieldRows(FastDiffusivityField& field, double* const* apSmoothed,
                                           int, int iFirstRow, int, int r0, int r1, double* pG,
                                           int iMember) {
    field.greyRows(apSmoothed[0], iFirstRow, r0, r1, pG, iMember);
}

void FastIsotropicFilter::plainStep(MathTL::Vector<double>* const* apChannels, int, int iDimCount,
                                    int* iaDimensions) {
    // The iteration count is 1, so the plain filter takes exactly the one failed step.
    IsotropicFilter plain(dTimeStep, 1, dSigma, *pDiffusionFunction);
    plain.filter(*apChannels[0], iDimCount, iaDimensions);
    iFailedSolveCount += plain.failedSolveCount();
}
