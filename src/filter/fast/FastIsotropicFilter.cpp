#include "FastIsotropicFilter.h"

#include "../IsotropicFilter.h"
#include "FastDiffusivityField.h"

#include <cassert>
#include <climits>
#include <utility>
#include <vector>

FastIsotropicFilter::FastIsotropicFilter(double dTimeStep, int iIterationCount, double dSigma,
                                         DiffusionFunction& pDiffusionFunction)
    : dTimeStep(dTimeStep), iIterationCount(iIterationCount), dSigma(dSigma),
      pDiffusionFunction(&pDiffusionFunction) {}

FastIsotropicFilter::~FastIsotropicFilter() {}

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

void FastIsotropicFilter::setProgressChannel(int c, int iChannels) {
    iProgressChannel = c;
    iProgressChannels = iChannels;
}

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
    if (iIterationCount <= 0) {
        return 0;
    }
    const size_t N = static_cast<size_t>(grid.iResolution);
    for (int c = 0; c < iChannelCount; ++c) {
        assert(apChannels[c]->size() == N);
    }
    FastAxisSolver solver;
    solver.setUp(grid, dSigma * (dSigma * 0.5));
    FastDiffusivityField field(grid, *pDiffusionFunction);
    // Each channel alternates between its own vector and one of these: a step reads the current
    // iterate and writes the presmoothed channel, then the next iterate, into the other one.
    std::vector<MathTL::Vector<double>> vaOther(static_cast<size_t>(iChannelCount));
    std::vector<MathTL::Vector<double>*> vpCurrent(apChannels, apChannels + iChannelCount);
    std::vector<MathTL::Vector<double>*> vpNext;
    std::vector<double*> vpNextValues;
    for (MathTL::Vector<double>& vOther : vaOther) {
        vOther.resize(N, true);
        vpNext.push_back(&vOther);
        vpNextValues.push_back(vOther.data());
    }
    MathTL::Vector<double> vG(N, true);

    for (int iIteration = 0; iIteration < iIterationCount; ++iIteration) {
        bool bExact = true;
        for (int c = 0; c < iChannelCount && bExact; ++c) {
            bExact = solver.presmooth(vpCurrent[c]->data(), vpNext[c]->data());
        }
        if (bExact) {
            computeField(field, vpNextValues.data(), iChannelCount, vG.data());
            for (int c = 0; c < iChannelCount && bExact; ++c) {
                bExact =
                    solver.solve(vpCurrent[c]->data(), vG.data(), dTimeStep, vpNext[c]->data());
            }
        }
        if (bExact) {
            for (int c = 0; c < iChannelCount; ++c) {
                std::swap(vpCurrent[c], vpNext[c]);
                vpNextValues[c] = vpNext[c]->data();
            }
        } else {
            // The current iterates are untouched: the plain filter takes this step on them.
            plainStep(vpCurrent.data(), iChannelCount, iDimCount, iaDimensions);
        }
        reportProgress(iIteration + 1, iIterationCount);
    }
    for (int c = 0; c < iChannelCount; ++c) {
        if (vpCurrent[c] != apChannels[c]) {
            *apChannels[c] = *vpCurrent[c];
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
    FastAxisSolver solver;
    solver.setUp(grid, 0.5 * dSigma * dSigma);
    MathTL::Vector<double> vSmoothed(N, true);
    for (int c = 0; c < iChannelCount; ++c) {
        MathTL::Vector<double>& u = *apChannels[c];
        assert(u.size() == N);
        if (solver.presmooth(u.data(), vSmoothed.data())) {
            u = vSmoothed;
        } else {
            IsotropicFilter plain(dTimeStep, iIterationCount, dSigma, *pDiffusionFunction);
            plain.presmooth(u, iDimCount, iaDimensions);
            iFailedSolveCount += plain.failedSolveCount();
        }
    }
    return 0;
}

void FastIsotropicFilter::computeField(FastDiffusivityField& field, double* const* apSmoothed, int,
                                       double* pG) {
    field.grey(apSmoothed[0], pG);
}

void FastIsotropicFilter::plainStep(MathTL::Vector<double>* const* apChannels, int, int iDimCount,
                                    int* iaDimensions) {
    IsotropicFilter plain(dTimeStep, 1, dSigma, *pDiffusionFunction);
    plain.filter(*apChannels[0], iDimCount, iaDimensions);
    iFailedSolveCount += plain.failedSolveCount();
}
