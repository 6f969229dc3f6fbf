#include "frontend/AutoParameters.h"

#include "frontend/UserUnits.h"

#include "cli/FilterFamily.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <numbers>
#include <random>
#include <stdexcept>
#include <utility>

namespace {

using Family = FastFilterFamily;
using Channels = std::vector<MathTL::Vector<double>>;

// The search: times up to dLongestTime pixel^2 on a grid of dTimeGrid (a whole number of
// either longest step); a trajectory ends at the first point that lowers SURE by less than
// dPlateau sigma_n^2. Contrasts K = sigma_n 2^(i/4) with i in [iContrastLowest,
// iContrastHighest]. The divergence probe has the size dProbeScale sigma_n.
constexpr double dLongestTime = 16.0;
constexpr double dTimeGrid = 0.25;
constexpr double dPlateau = 1e-4;
constexpr int iContrastLowest = -16;
constexpr int iContrastHighest = 8;
constexpr double dProbeScale = 0.05;

// The crops, in values per channel: the contrast is searched on a quarter of the image, at
// least iCropValuesLeast and at most iCropValues; the time on at most iRefineValues. Up to
// iPiecesPerAxis pieces per axis, no shorter than iShortestPiece where the crop allows; the
// values within iMargin pixels of a seam between pieces do not count in the risk.
constexpr std::size_t iCropValues = std::size_t{1} << 16;
constexpr std::size_t iCropValuesLeast = std::size_t{1} << 14;
constexpr std::size_t iRefineValues = std::size_t{1} << 22;
constexpr int iPiecesPerAxis = 4;
constexpr int iShortestPiece = 48;
constexpr int iMargin = 6;

// The noise estimate: at most about iNoiseSamples samples; the dQuietShare quantile of the
// block variances, dQuietNormal the standard normal's quantile there.
constexpr std::size_t iNoiseSamples = std::size_t{1} << 22;
constexpr double dQuietShare = 0.1;
constexpr double dQuietNormal = -1.2815515655446004;

std::size_t valueCount(const std::vector<int>& viSize) {
    std::size_t n = 1;
    for (const int i : viSize) {
        n *= static_cast<std::size_t>(i);
    }
    return n;
}

int stepsFor(double dTime, double dStep) {
    if (dTime <= 0.0) {
        return 0;
    }
    // T / s is a whole number when T was chosen on the grid of steps; the slack keeps its
    // rounding from adding a step.
    return std::max(1, static_cast<int>(std::ceil(dTime / dStep - 1e-9)));
}

// One filter of the job on a grid of the given size, in the scheme's units of that grid.
class Stepper {
public:
    Stepper(const AutoJob& job, const std::vector<int>& viSize, double dContrast, double dStepTime,
            int iIterations)
        : viGrid(viSize) {
        // The filters read the axis sizes from index 1 on.
        viGrid.insert(viGrid.begin(), 0);
        const double h = 1.0 / (viSize[0] - 1);
        const double dSigma = job.dSigma * h;
        pContrast = job.diffusivity.make(dContrast / h);
        if (job.kind == AutoFilterKind::anisotropic) {
            pAlong = job.along.make(dContrast / h);
        }
        // The time counts at the rate of flat areas, as in the front end's conversion.
        const double dFlat = job.kind == AutoFilterKind::anisotropic
                                 ? std::max(pContrast->diffusivity(0.0), pAlong->diffusivity(0.0))
                                 : pContrast->diffusivity(0.0);
        const double dStep = dStepTime * h * h / dFlat;
        int* const iaDims = viGrid.data();
        const int iDims = static_cast<int>(viSize.size());
        switch (job.kind) {
        case AutoFilterKind::grey:
            run = [f = std::make_shared<Family::Grey>(dStep, iIterations, dSigma, *pContrast),
                   iaDims, iDims](Channels& v) { f->filter(v[0], iDims, iaDims); };
            break;
        case AutoFilterKind::RGBindependent:
            run = colour<Family::RGBindependent>(dStep, iIterations, dSigma);
            break;
        case AutoFilterKind::RGBaverageGradient:
            run = colour<Family::RGBaverageGradient>(dStep, iIterations, dSigma);
            break;
        case AutoFilterKind::RGBnormGradients:
            run = colour<Family::RGBnormGradients>(dStep, iIterations, dSigma);
            break;
        case AutoFilterKind::anisotropic:
            run = [f = std::make_shared<Family::Anisotropic>(dStep, iIterations, dSigma,
                                                             job.dRho * h, *pContrast, *pAlong),
                   iaDims](Channels& v) { f->filter(v[0], iaDims[1], iaDims[2]); };
            break;
        }
    }
    // The closures point into this object.
    Stepper(const Stepper&) = delete;
    Stepper& operator=(const Stepper&) = delete;

    void operator()(Channels& vChannels) const { run(vChannels); }

private:
    template <class Filter> std::function<void(Channels&)> colour(double dStep, int n, double s) {
        int* const iaDims = viGrid.data();
        const int iDims = static_cast<int>(viGrid.size()) - 1;
        return [f = std::make_shared<Filter>(dStep, n, s, *pContrast), iaDims, iDims](Channels& v) {
            f->filter(v[0], v[1], v[2], iDims, iaDims);
        };
    }

    std::vector<int> viGrid; // 0, then the axis sizes
    std::unique_ptr<DiffusionFunction> pContrast;
    std::unique_ptr<DiffusionFunction> pAlong;
    std::function<void(Channels&)> run;
};

// The part of the image the search filters: per axis the indices it keeps, a few pieces
// spread over the axis, put side by side. Where two pieces meet the filter sees a seam that
// the image does not have, so the values within iMargin of a seam do not count in the risk.
struct Crop {
    std::vector<std::vector<int>> vviKept; // per axis, ascending
    std::vector<int> viSize;               // the kept counts: the crop's axis sizes
};

// A crop of about dBudget values that keeps the same share of every axis, so that it spans the
// image in each direction. The kept length L of a long axis comes in g pieces of L / g from the
// middle of its g equal shares, g up to iPiecesPerAxis and pieces no shorter than iShortestPiece
// where L allows.
Crop chooseCrop(const std::vector<int>& viDims, double dBudget) {
    const double dValues = static_cast<double>(valueCount(viDims));
    const double dShare =
        std::min(1.0, std::pow(dBudget / dValues, 1.0 / static_cast<double>(viDims.size())));
    Crop crop;
    for (const int n : viDims) {
        const int L = std::clamp(static_cast<int>(dShare * n), std::min(n, 2), n);
        const int g = L == n ? 1 : std::clamp(L / iShortestPiece, 1, iPiecesPerAxis);
        const int iPiece = L / g;
        std::vector<int> viKept;
        for (int k = 0; k < g; ++k) {
            const long long iShareStart = static_cast<long long>(n) * k / g;
            const long long iShareEnd = static_cast<long long>(n) * (k + 1) / g;
            const int iStart =
                static_cast<int>(iShareStart + (iShareEnd - iShareStart - iPiece) / 2);
            for (int i = iStart; i < iStart + iPiece; ++i) {
                viKept.push_back(i);
            }
        }
        crop.viSize.push_back(static_cast<int>(viKept.size()));
        crop.vviKept.push_back(std::move(viKept));
    }
    return crop;
}

// Per axis of the crop: whether a position lies at least iMargin away from every seam.
std::vector<std::vector<bool>> awayFromSeams(const Crop& crop) {
    std::vector<std::vector<bool>> vvbAway;
    for (const std::vector<int>& viKept : crop.vviKept) {
        const int n = static_cast<int>(viKept.size());
        std::vector<bool> vbAway(viKept.size(), true);
        for (int k = 0; k + 1 < n; ++k) {
            if (viKept[static_cast<std::size_t>(k) + 1] !=
                viKept[static_cast<std::size_t>(k)] + 1) {
                for (int j = std::max(0, k + 1 - iMargin); j < std::min(n, k + 1 + iMargin); ++j) {
                    vbAway[static_cast<std::size_t>(j)] = false;
                }
            }
        }
        vvbAway.push_back(std::move(vbAway));
    }
    return vvbAway;
}

// The crop's values of one channel of the image.
MathTL::Vector<double> cut(const double* pImage, const std::vector<int>& viDims, const Crop& crop) {
    const std::size_t n1 = static_cast<std::size_t>(viDims[0]);
    const std::size_t n2 = static_cast<std::size_t>(viDims[1]);
    const std::vector<int> viPages =
        crop.vviKept.size() > 2 ? crop.vviKept[2] : std::vector<int>{0};
    MathTL::Vector<double> v(valueCount(crop.viSize), false);
    double* pOut = v.data();
    for (const int p : viPages) {
        for (const int j : crop.vviKept[1]) {
            const double* pRow =
                pImage + (static_cast<std::size_t>(p) * n2 + static_cast<std::size_t>(j)) * n1;
            for (const int i : crop.vviKept[0]) {
                *pOut++ = pRow[i];
            }
        }
    }
    return v;
}

// Per value of a crop: whether it or a neighbour on its page (3 x 3) equals dLow or dHigh.
std::vector<bool> touchesClipped(const MathTL::Vector<double>& y, const std::vector<int>& viSize,
                                 double dLow, double dHigh) {
    const int n1 = viSize[0];
    const int n2 = viSize[1];
    const std::size_t iPage = static_cast<std::size_t>(n1) * static_cast<std::size_t>(n2);
    std::vector<bool> vbNear(y.size(), false);
    for (std::size_t iFirst = 0; iFirst < y.size(); iFirst += iPage) {
        for (int j = 0; j < n2; ++j) {
            for (int i = 0; i < n1; ++i) {
                const std::size_t k = iFirst + static_cast<std::size_t>(j) * n1 + i;
                if (y[k] != dLow && y[k] != dHigh) {
                    continue;
                }
                for (int b = std::max(0, j - 1); b <= std::min(n2 - 1, j + 1); ++b) {
                    for (int a = std::max(0, i - 1); a <= std::min(n1 - 1, i + 1); ++a) {
                        vbNear[iFirst + static_cast<std::size_t>(b) * n1 + a] = true;
                    }
                }
            }
        }
    }
    return vbNear;
}

// SURE along filter trajectories on a crop of the image. The divergence of the filter comes
// from one more trajectory started at y + epsilon b, b a fixed Rademacher vector:
// div f(y) ~ b . (f(y + epsilon b) - f(y)) / epsilon.
class RiskEstimator {
public:
    RiskEstimator(const AutoJob& job, Crop crop, double dNoise)
        : job(job), crop(std::move(crop)), dNoise(dNoise), dEpsilon(dProbeScale * dNoise) {
        // Values at the channel's lowest or highest value were clipped, and their neighbours'
        // noise is most likely cut off too: it is not the Gaussian noise SURE assumes. They,
        // and the values near a seam, count neither in the risk nor in the divergence, which a
        // zero in b leaves out. mt19937_64's sequence is fixed by the standard; its bits, not a
        // distribution, make b.
        const std::vector<std::vector<bool>> vvbAway = awayFromSeams(this->crop);
        const std::vector<int>& viSize = this->crop.viSize;
        const std::size_t n = valueCount(job.viDimensions);
        std::mt19937_64 random(20240611u);
        for (const double* pChannel : job.vpChannels) {
            const auto [pLow, pHigh] = std::minmax_element(pChannel, pChannel + n);
            vNoisy.push_back(cut(pChannel, job.viDimensions, this->crop));
            const MathTL::Vector<double>& y = vNoisy.back();
            const std::vector<bool> vbNearClipped = touchesClipped(y, viSize, *pLow, *pHigh);
            std::vector<std::int8_t> b(y.size());
            std::uint64_t iBits = 0;
            std::vector<int> viAt(viSize.size(), 0);
            for (std::size_t i = 0; i < b.size(); ++i) {
                if (i % 64 == 0) {
                    iBits = random();
                }
                bool bCounts = !vbNearClipped[i];
                for (std::size_t a = 0; a < viSize.size(); ++a) {
                    bCounts = bCounts && vvbAway[a][static_cast<std::size_t>(viAt[a])];
                }
                b[i] = static_cast<std::int8_t>(!bCounts ? 0 : (iBits >> (i % 64)) & 1u ? 1 : -1);
                iCounted += bCounts ? 1 : 0;
                for (std::size_t a = 0; a < viSize.size() && ++viAt[a] == viSize[a]; ++a) {
                    viAt[a] = 0;
                }
            }
            vProbe.push_back(std::move(b));
        }
    }

    // SURE per value after 0, m, 2m, ... steps of dStep pixel^2 with contrast K, at most
    // iPoints times m steps; with bStopEarly the run ends at the first point that does not lower
    // SURE by at least dPlateau sigma_n^2. A result that is not finite counts as an infinite
    // risk.
    std::vector<double> trajectory(double dContrast, double dStep, int m, int iPoints,
                                   bool bStopEarly) {
        const double s2 = dNoise * dNoise;
        // m steps in one call: a filter call sets up its buffers anew.
        const Stepper step(job, crop.viSize, dContrast, dStep, m);
        Channels vPlain = vNoisy;
        Channels vProbed = vNoisy;
        for (std::size_t c = 0; c < vProbed.size(); ++c) {
            for (std::size_t i = 0; i < vProbed[c].size(); ++i) {
                vProbed[c][i] += dEpsilon * vProbe[c][i];
            }
        }
        const double dCounted = static_cast<double>(std::max<std::size_t>(iCounted, 1));
        // T = 0: f(y) = y, whose divergence is the value count.
        std::vector<double> vdRisk{s2};
        for (int k = 1; k <= iPoints; ++k) {
            step(vPlain);
            step(vProbed);
            dValueSteps += 2.0 * m * static_cast<double>(vNoisy.size() * vNoisy[0].size());
            // SURE = |f(y) - y|^2 - N sigma^2 + 2 sigma^2 div f(y); b_i^2 is 1 where the value
            // counts and 0 where it does not.
            double dFit = 0.0;
            double dDivergence = 0.0;
            for (std::size_t c = 0; c < vPlain.size(); ++c) {
                const double* const pU = vPlain[c].data();
                const double* const pV = vProbed[c].data();
                const double* const pY = vNoisy[c].data();
                const std::int8_t* const pB = vProbe[c].data();
                for (std::size_t i = 0; i < vPlain[c].size(); ++i) {
                    const double b = pB[i];
                    const double r = pU[i] - pY[i];
                    dFit += b * b * (r * r);
                    dDivergence += b * (pV[i] - pU[i]);
                }
            }
            double dRisk = dFit / dCounted - s2 + 2.0 * s2 * (dDivergence / dEpsilon) / dCounted;
            if (!std::isfinite(dRisk)) {
                dRisk = std::numeric_limits<double>::infinity();
            }
            vdRisk.push_back(dRisk);
            if (bStopEarly && !(vdRisk[vdRisk.size() - 2] - dRisk >= dPlateau * s2)) {
                break;
            }
        }
        return vdRisk;
    }

    // Values times steps filtered so far, both trajectories counted.
    double valueSteps() const { return dValueSteps; }

private:
    const AutoJob& job;
    Crop crop;
    double dNoise;
    double dEpsilon;
    Channels vNoisy;
    std::vector<std::vector<std::int8_t>> vProbe;
    std::size_t iCounted = 0; // values that count in the risk
    double dValueSteps = 0.0;
};

// Where the downhill search over contrasts starts, as the index i of K = sigma_n 2^(i/4): the
// measure the coupling compares with the contrast sees the noise of one channel, of the
// channels' mean (a third of the variance) or of their sum (three times it).
int firstContrastIndex(AutoFilterKind kind) {
    switch (kind) {
    case AutoFilterKind::RGBaverageGradient:
        return -6;
    case AutoFilterKind::RGBnormGradients:
        return 0;
    case AutoFilterKind::anisotropic:
        return -8;
    case AutoFilterKind::grey:
    case AutoFilterKind::RGBindependent:
        break;
    }
    return -4;
}

// The noise level from the median absolute value of [1 -2 1] x [1 -2 1] y over every
// position (along one axis where the other has only two pixels): for grids too narrow for the
// block estimate. At most about iNoiseSamples positions are used.
double medianNoise(const std::vector<const double*>& vpChannels,
                   const std::vector<int>& viDimensions) {
    const int n1 = viDimensions[0];
    const int n2 = viDimensions[1];
    const int iPages = static_cast<int>(valueCount(viDimensions) / valueCount({n1, n2}));
    const bool bFirst = n1 >= 3;
    const bool bSecond = n2 >= 3;
    if (!bFirst && !bSecond) {
        return 0.0;
    }
    const int iLo1 = bFirst ? 1 : 0;
    const int iLo2 = bSecond ? 1 : 0;
    const double dCount = static_cast<double>(n1 - 2 * iLo1) * (n2 - 2 * iLo2) * iPages *
                          static_cast<double>(vpChannels.size());
    const int q = std::max(
        1, static_cast<int>(std::ceil(std::sqrt(dCount / static_cast<double>(iNoiseSamples)))));
    const double daWeight[3] = {1.0, -2.0, 1.0};
    std::vector<double> vdAbs;
    for (const double* pChannel : vpChannels) {
        for (int p = 0; p < iPages; ++p) {
            const double* pPage =
                pChannel + static_cast<std::size_t>(p) * static_cast<std::size_t>(n1) * n2;
            for (int j = iLo2; j < n2 - iLo2; j += q) {
                for (int i = iLo1; i < n1 - iLo1; i += q) {
                    double r = 0.0;
                    for (int b = -iLo2; b <= iLo2; ++b) {
                        const double* pRow = pPage + static_cast<std::size_t>(j + b) * n1;
                        double dRow = 0.0;
                        for (int a = -iLo1; a <= iLo1; ++a) {
                            dRow += (bFirst ? daWeight[a + 1] : 1.0) * pRow[i + a];
                        }
                        r += (bSecond ? daWeight[b + 1] : 1.0) * dRow;
                    }
                    vdAbs.push_back(std::fabs(r));
                }
            }
        }
    }
    // White noise gives r the variance 36 sigma^2, along one axis 6 sigma^2.
    const double dNorm = std::sqrt(bFirst && bSecond ? 36.0 : 6.0);
    const auto middle = vdAbs.begin() + static_cast<std::ptrdiff_t>(vdAbs.size() / 2);
    std::nth_element(vdAbs.begin(), middle, vdAbs.end());
    // The median absolute value of a normal variable is 0.6745 of its standard deviation.
    const double dMedian = *middle;
    if (dMedian > 0.0) {
        return dMedian / 0.6744897501960817 / dNorm;
    }
    // Values on a coarse scale (an 8-bit image with little noise) can leave more than half of
    // r at zero; the mean absolute value, sqrt(2 / pi) sigma for a normal variable, still sees
    // the noise.
    double dSum = 0.0;
    for (const double d : vdAbs) {
        dSum += d;
    }
    return dSum / static_cast<double>(vdAbs.size()) * std::sqrt(std::numbers::pi / 2.0) / dNorm;
}

void checkJob(const AutoJob& job, const char* sFunction) {
    const std::size_t iChannels =
        job.kind == AutoFilterKind::grey || job.kind == AutoFilterKind::anisotropic ? 1 : 3;
    const std::size_t iAxes = job.viDimensions.size();
    bool bFine = job.vpChannels.size() == iChannels && (iAxes == 2 || iAxes == 3) &&
                 (job.kind != AutoFilterKind::anisotropic || iAxes == 2) &&
                 static_cast<bool>(job.diffusivity.make) &&
                 (job.kind != AutoFilterKind::anisotropic || static_cast<bool>(job.along.make));
    for (const int n : job.viDimensions) {
        bFine = bFine && n >= 2;
    }
    if (!bFine) {
        throw std::invalid_argument(std::string(sFunction) +
                                    ": channels, axes or diffusivities do not fit the filter");
    }
}

} // namespace

std::optional<DiffusivityMaker> diffusivityNamed(const std::string& sName) {
    const Diffusivity* const pRow = frontend::findDiffusivity(sName);
    if (pRow == nullptr) {
        return std::nullopt;
    }
    // fab's second contrast is half the first, as the front end's default.
    return DiffusivityMaker{[pRow](double dGradient) {
                                return pRow->make(
                                    frontend::lambdaOfGradient(*pRow, dGradient),
                                    frontend::lambdaOfGradient(*pRow, 0.5 * dGradient));
                            },
                            pRow->iParameterCount > 0};
}

double estimateNoise(const std::vector<const double*>& vpChannels,
                     const std::vector<int>& viDimensions) {
    // r = [1 -2 1] x [1 -2 1] y / 6 has the variance sigma^2 of white noise and cancels ramps
    // and most smooth parts of the image. Taken at every third pixel, the samples share no pixel
    // and are independent. Blocks of them give local variances; the quietest blocks see the
    // noise alone, so the tenth quantile of the block variances, divided by that quantile of
    // the variance of pure noise, estimates sigma^2. Left out are samples that touch the
    // channel's lowest or highest value, where the noise was clipped, and samples beyond three
    // times the median's estimate over all samples: the few edges that cross a block would
    // otherwise hide its noise.
    const int n1 = viDimensions[0];
    const int n2 = viDimensions[1];
    if (n1 < 3 || n2 < 3) {
        return medianNoise(vpChannels, viDimensions);
    }
    const std::size_t iPage = static_cast<std::size_t>(n1) * static_cast<std::size_t>(n2);
    const int iPages = static_cast<int>(valueCount(viDimensions) / iPage);
    const int m1 = (n1 - 3) / 3 + 1;
    const int m2 = (n2 - 3) / 3 + 1;
    const std::size_t iPlane = static_cast<std::size_t>(m1) * static_cast<std::size_t>(m2);
    const std::size_t iChannels = vpChannels.size();
    const int iPageStep =
        std::max(1, static_cast<int>(std::ceil(static_cast<double>(iPlane * iChannels) * iPages /
                                               static_cast<double>(iNoiseSamples))));
    const double daWeight[3] = {1.0, -2.0, 1.0};
    // The samples plane by plane, a plane per page and channel; NaN where a value was clipped.
    std::vector<double> vdR;
    std::vector<double> vdAbs;
    for (int p = 0; p < iPages; p += iPageStep) {
        for (const double* pChannel : vpChannels) {
            const auto [pLow, pHigh] = std::minmax_element(pChannel, pChannel + iPage * iPages);
            const double* pPage = pChannel + static_cast<std::size_t>(p) * iPage;
            for (int j = 1; j + 1 < n2; j += 3) {
                for (int i = 1; i + 1 < n1; i += 3) {
                    double r = 0.0;
                    bool bClipped = false;
                    for (int b = -1; b <= 1; ++b) {
                        const double* pRow = pPage + static_cast<std::size_t>(j + b) * n1;
                        for (int a = -1; a <= 1; ++a) {
                            const double y = pRow[i + a];
                            bClipped = bClipped || y == *pLow || y == *pHigh;
                            r += daWeight[a + 1] * daWeight[b + 1] * y;
                        }
                    }
                    vdR.push_back(bClipped ? std::numeric_limits<double>::quiet_NaN() : r / 6.0);
                    if (!bClipped) {
                        vdAbs.push_back(std::fabs(r / 6.0));
                    }
                }
            }
        }
    }
    if (vdAbs.empty()) {
        return 0.0;
    }
    const auto middle = vdAbs.begin() + static_cast<std::ptrdiff_t>(vdAbs.size() / 2);
    std::nth_element(vdAbs.begin(), middle, vdAbs.end());
    // The median absolute value of a normal variable is 0.6745 of its standard deviation.
    double dReference = *middle / 0.6744897501960817;
    if (dReference == 0.0) {
        // Values on a coarse scale (an 8-bit image with little noise) can leave more than half
        // of the samples at zero; the mean absolute value, sqrt(2 / pi) sigma for a normal
        // variable, still sees the noise.
        double dSum = 0.0;
        for (const double d : vdAbs) {
            dSum += d;
        }
        dReference = dSum / static_cast<double>(vdAbs.size()) * std::sqrt(std::numbers::pi / 2.0);
    }
    // About two dozen blocks per plane where the plane allows, of at most 16 x 16 samples.
    const int iSide = std::clamp(static_cast<int>(std::sqrt(m1 * (m2 / 24.0))), 4, 16);
    const int b1 = std::min(iSide, m1);
    const int b2 = std::min(iSide, m2);
    const int iAll = b1 * b2 * static_cast<int>(iChannels);
    std::vector<double> vdBlockVariance;
    for (std::size_t iFirst = 0; iFirst < vdR.size(); iFirst += iPlane * iChannels) {
        for (int j0 = 0; j0 + b2 <= m2; j0 += b2) {
            for (int i0 = 0; i0 + b1 <= m1; i0 += b1) {
                double dSum = 0.0;
                int iKept = 0;
                for (std::size_t c = 0; c < iChannels; ++c) {
                    for (int j = j0; j < j0 + b2; ++j) {
                        const double* pRow =
                            vdR.data() + iFirst + c * iPlane + static_cast<std::size_t>(j) * m1;
                        for (int i = i0; i < i0 + b1; ++i) {
                            // False for NaN.
                            if (std::fabs(pRow[i]) <= 3.0 * dReference) {
                                dSum += pRow[i] * pRow[i];
                                ++iKept;
                            }
                        }
                    }
                }
                if (2 * iKept >= iAll) {
                    vdBlockVariance.push_back(dSum / iKept);
                }
            }
        }
    }
    if (vdBlockVariance.empty()) {
        return dReference;
    }
    const auto quiet =
        vdBlockVariance.begin() +
        static_cast<std::ptrdiff_t>(dQuietShare * static_cast<double>(vdBlockVariance.size() - 1));
    std::nth_element(vdBlockVariance.begin(), quiet, vdBlockVariance.end());
    // The quantile of chi^2_nu / nu by Wilson and Hilferty's cube of a normal variable.
    const double nu = static_cast<double>(iAll);
    const double w = 2.0 / (9.0 * nu);
    const double dPure = std::pow(1.0 - w + dQuietNormal * std::sqrt(w), 3.0);
    return std::sqrt(*quiet / dPure);
}

std::vector<MathTL::Vector<double>> smoothImage(const AutoJob& job, double dContrast, double dTime,
                                                int iSteps, const StepObserver& afterStep) {
    checkJob(job, "smoothImage");
    Channels vChannels;
    const std::size_t n = valueCount(job.viDimensions);
    for (const double* pChannel : job.vpChannels) {
        MathTL::Vector<double> v(n, false);
        std::copy(pChannel, pChannel + n, v.data());
        vChannels.push_back(std::move(v));
    }
    if (iSteps <= 0 || !(dTime > 0.0)) {
        return vChannels;
    }
    if (!afterStep) {
        const Stepper run(job, job.viDimensions, dContrast, dTime / iSteps, iSteps);
        run(vChannels);
        return vChannels;
    }
    const Stepper step(job, job.viDimensions, dContrast, dTime / iSteps, 1);
    for (int k = 1; k <= iSteps; ++k) {
        step(vChannels);
        if (!afterStep(k, vChannels)) {
            break;
        }
    }
    return vChannels;
}

std::vector<double> riskTrajectory(const AutoJob& job, double dContrast, double dStep, int iSteps,
                                   double dNoise) {
    checkJob(job, "riskTrajectory");
    const double dValues = static_cast<double>(valueCount(job.viDimensions));
    RiskEstimator estimator(job, chooseCrop(job.viDimensions, dValues), dNoise);
    return estimator.trajectory(dContrast, dStep, 1, iSteps, false);
}

AutoChoice chooseParameters(const AutoJob& job) {
    checkJob(job, "chooseParameters");
    AutoChoice choice;
    choice.dNoise = estimateNoise(job.vpChannels, job.viDimensions);
    const bool bAnisotropic = job.kind == AutoFilterKind::anisotropic;
    const double dMaxStep = bAnisotropic ? dMaxAnisotropicStep : dMaxIsotropicStep;
    const bool bContrastFree =
        !job.diffusivity.bHasContrast && (!bAnisotropic || !job.along.bHasContrast);
    const double s = choice.dNoise;
    const auto finish = [&](double dContrast, double dTime) {
        choice.dContrast = bContrastFree ? 0.0 : dContrast;
        choice.dTime = dTime;
        choice.iSteps = job.oSteps ? *job.oSteps : stepsFor(dTime, dMaxStep);
        return choice;
    };
    if ((job.oContrast || bContrastFree) && job.oTime) {
        return finish(job.oContrast.value_or(0.0), *job.oTime);
    }
    if (!(s > 0.0)) {
        // No noise to go by: nothing is smoothed unless a time is given.
        return finish(job.oContrast.value_or(0.0), job.oTime.value_or(0.0));
    }

    // The times tried lie on a grid of whole steps, the same for both kinds of filter.
    const int iStepsPerPoint = static_cast<int>(std::lround(dTimeGrid / dMaxStep));
    // The lowest risk of one contrast, and its time.
    struct Candidate {
        double dRisk;
        double dTime;
    };
    const auto evaluate = [&](RiskEstimator& estimator, double dContrast) {
        if (job.oTime) {
            // The fixed time in the steps the full run takes.
            const int n = job.oSteps ? *job.oSteps : stepsFor(*job.oTime, dMaxStep);
            if (n <= 0) {
                return Candidate{s * s, *job.oTime};
            }
            const std::vector<double> vdRisk =
                estimator.trajectory(dContrast, *job.oTime / n, n, 1, false);
            return Candidate{vdRisk.back(), *job.oTime};
        }
        const std::vector<double> vdRisk = estimator.trajectory(
            // NOLINTNEXTLINE(readability-suspicious-call-argument): the grid's spacing is the step
            dContrast, dMaxStep, iStepsPerPoint, stepsFor(dLongestTime, dTimeGrid), true);
        const auto best = std::min_element(vdRisk.begin(), vdRisk.end());
        return Candidate{*best, static_cast<double>(best - vdRisk.begin()) * dTimeGrid};
    };
    // The contrast is searched on a small crop; the best time depends more on what the crop
    // leaves out, so it is found again along the contrast's trajectory on a large one.
    const double dValues = static_cast<double>(valueCount(job.viDimensions));
    const Crop search = chooseCrop(job.viDimensions,
                                   std::clamp(dValues / 4.0, static_cast<double>(iCropValuesLeast),
                                              static_cast<double>(iCropValues)));
    const Crop refine =
        chooseCrop(job.viDimensions, std::min(dValues, static_cast<double>(iRefineValues)));
    const bool bContrastGiven = job.oContrast || bContrastFree;
    const bool bRefine = !job.oTime && (bContrastGiven || refine.viSize != search.viSize);
    double dContrast = job.oContrast.value_or(0.0);
    Candidate best{};
    double dValueSteps = 0.0;
    if (!bContrastGiven) {
        RiskEstimator estimator(job, search, s);
        // Downhill over the contrast grid, first in steps of two grid points, then one.
        std::map<int, Candidate> seen;
        const auto at = [&](int i) {
            const auto found = seen.find(i);
            if (found != seen.end()) {
                return found->second;
            }
            return seen[i] = evaluate(estimator, s * std::exp2(i / 4.0));
        };
        const auto inRange = [](int i) { return i >= iContrastLowest && i <= iContrastHighest; };
        int i = firstContrastIndex(job.kind);
        for (;;) {
            int iBest = i;
            for (const int j : {i - 2, i + 2}) {
                if (inRange(j) && at(j).dRisk < at(iBest).dRisk) {
                    iBest = j;
                }
            }
            if (iBest == i) {
                break;
            }
            i = iBest;
        }
        // Between the grid points two apart: the vertex of the parabola through the lowest
        // and its neighbours, rounded to a grid point.
        if (inRange(i - 2) && inRange(i + 2)) {
            const double l = at(i - 2).dRisk;
            const double c = at(i).dRisk;
            const double r = at(i + 2).dRisk;
            const double dVertex = (l - r) / (l - 2.0 * c + r); // in grid points
            if (std::isfinite(dVertex)) {
                i += dVertex > 0.5 ? 1 : dVertex < -0.5 ? -1 : 0;
            }
        }
        dContrast = s * std::exp2(i / 4.0);
        if (!bRefine) {
            best = at(i);
        }
        dValueSteps += estimator.valueSteps();
    }
    if (bRefine) {
        RiskEstimator estimator(job, refine, s);
        best = evaluate(estimator, dContrast);
        dValueSteps += estimator.valueSteps();
    }
    choice.dRisk = best.dRisk;
    choice.dWholeImageSteps = dValueSteps / (dValues * static_cast<double>(job.vpChannels.size()));
    return finish(dContrast, best.dTime);
}
