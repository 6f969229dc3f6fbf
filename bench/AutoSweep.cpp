// Compares the automatic contrast and time with the best pair of a sweep, on a picture with
// added Gaussian noise, and with the best Gaussian blur (bench/auto_sweep.sh runs it over its
// pictures and writes docs/defaults-table.md):
//
//   nldiff_autosweep KIND NAME FILE NOISE...
//
// KIND is grey, colour (each of the three couplings), anisotropic, or stack (the grey picture
// repeated as 16 pages of a 3D stack). FILE is an 8-bit picture, grey for every kind but colour.
// For each noise level (grey levels) the noise is added with a fixed seed, rounded and clipped to
// 0 .. 255 as an 8-bit file would hold it; the filters smooth with peronamalik (anisotropic:
// across, linear along), sigma 1 pixel, rho 2 pixels. The sweep takes K = sigma_n 2^(i/4) from
// about 0.09 to 2 sigma_n and T in whole steps of the longest step up to 16 pixel^2. It prints
// one Markdown table row per filter and noise level; PSNR of the unrounded result against the
// clean picture.

#include "frontend/AutoParameters.h"
#include "image/ImageFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Channels = std::vector<MathTL::Vector<double>>;

double psnr(const Channels& vResult, const Channels& vClean) {
    double dSum = 0.0;
    double dCount = 0.0;
    for (std::size_t c = 0; c < vClean.size(); ++c) {
        for (std::size_t i = 0; i < vClean[c].size(); ++i) {
            const double d = vResult[c][i] - vClean[c][i];
            dSum += d * d;
        }
        dCount += static_cast<double>(vClean[c].size());
    }
    return 10.0 * std::log10(255.0 * 255.0 / (dSum / dCount));
}

// clean + noise N(0, sigma^2), rounded and clipped to 8 bits; normal numbers by Box-Muller from
// mt19937_64's bits, so that every platform adds the same noise.
Channels addNoise(const Channels& vClean, double dNoise, std::uint64_t iSeed) {
    std::mt19937_64 random(iSeed);
    const auto uniform = [&random] {
        return (static_cast<double>(random() >> 11) + 0.5) * 0x1p-53;
    };
    Channels vNoisy = vClean;
    for (MathTL::Vector<double>& v : vNoisy) {
        for (std::size_t i = 0; i < v.size(); ++i) {
            const double g = std::sqrt(-2.0 * std::log(uniform())) *
                             std::cos(2.0 * std::numbers::pi * uniform());
            v[i] = std::clamp(std::round(v[i] + dNoise * g), 0.0, 255.0);
        }
    }
    return vNoisy;
}

// A Gaussian of scale dScale pixels along every axis, mirrored at the borders.
Channels gaussianBlur(const Channels& vChannels, const std::vector<int>& viDims, double dScale) {
    const int iRadius = static_cast<int>(std::ceil(4.0 * dScale));
    std::vector<double> vdKernel;
    double dSum = 0.0;
    for (int k = -iRadius; k <= iRadius; ++k) {
        vdKernel.push_back(std::exp(-0.5 * k * k / (dScale * dScale)));
        dSum += vdKernel.back();
    }
    for (double& d : vdKernel) {
        d /= dSum;
    }
    Channels vOut = vChannels;
    std::size_t iStride = 1;
    for (const int n : viDims) {
        for (MathTL::Vector<double>& v : vOut) {
            const MathTL::Vector<double> vIn = v;
            for (std::size_t i = 0; i < v.size(); ++i) {
                const int x = static_cast<int>((i / iStride) % static_cast<std::size_t>(n));
                const std::size_t iLine = i - static_cast<std::size_t>(x) * iStride;
                double dValue = 0.0;
                for (int k = -iRadius; k <= iRadius; ++k) {
                    int y = x + k;
                    while (y < 0 || y >= n) {
                        y = y < 0 ? -y - 1 : 2 * n - y - 1;
                    }
                    const int iTap = k + iRadius;
                    dValue += vdKernel[static_cast<std::size_t>(iTap)] *
                              vIn[iLine + static_cast<std::size_t>(y) * iStride];
                }
                v[i] = dValue;
            }
        }
        iStride *= static_cast<std::size_t>(n);
    }
    return vOut;
}

struct Best {
    double dPsnr = -1e300;
    double dContrast = 0.0;
    double dTime = 0.0;
};

// The best contrast and time of the sweep; a trajectory ends when it lies 1 dB below its best.
Best sweep(const AutoJob& job, const Channels& vClean, double dNoise, double dStep) {
    Best best;
    const int iSteps = static_cast<int>(std::lround(16.0 / dStep));
    for (int i = -14; i <= 4; ++i) {
        const double dContrast = dNoise * std::exp2(i / 4.0);
        double dBestHere = -1e300;
        smoothImage(job, dContrast, iSteps * dStep, iSteps, [&](int k, const Channels& v) {
            const double d = psnr(v, vClean);
            if (d > best.dPsnr) {
                best = {d, dContrast, k * dStep};
            }
            dBestHere = std::max(dBestHere, d);
            return d > dBestHere - 1.0;
        });
    }
    return best;
}

// Processor time since start: the program runs on one thread, and other work on a shared
// machine counts less than in wall time.
double seconds(std::clock_t start) {
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

void row(const std::string& sName, const std::string& sFilter, AutoJob job, const Channels& vClean,
         double dNoise) {
    const Channels vNoisy = addNoise(vClean, dNoise,
                                     std::uint64_t{1000003} * static_cast<std::uint64_t>(dNoise) +
                                         std::hash<std::string>{}(sName) % 1000u);
    job.vpChannels.clear();
    for (const MathTL::Vector<double>& v : vNoisy) {
        job.vpChannels.push_back(v.data());
    }
    const double dStep =
        job.kind == AutoFilterKind::anisotropic ? dMaxAnisotropicStep : dMaxIsotropicStep;
    const std::clock_t start = std::clock();
    const AutoChoice choice = chooseParameters(job);
    const double dChoose = seconds(start);
    const std::clock_t startRun = std::clock();
    const Channels vAuto = smoothImage(job, choice.dContrast, choice.dTime, choice.iSteps);
    const double dRun = seconds(startRun);
    const double dAuto = psnr(vAuto, vClean);
    const Best best = sweep(job, vClean, choice.dNoise, dStep);
    Best gauss;
    for (int i = 0; i <= 16; ++i) {
        const double dScale = 0.25 * std::exp2(i / 4.0);
        const double d = psnr(gaussianBlur(vNoisy, job.viDimensions, dScale), vClean);
        if (d > gauss.dPsnr) {
            gauss = {d, dScale, 0.0};
        }
    }
    const double s = choice.dNoise;
    std::printf("| %s | %s | %g | %.2f | %.2f | %.2f (%.2f, %g) | %.2f (%.2f, %g) | %.2f | "
                "%.2f (%.2g) | %.1f | %.1f |\n",
                sName.c_str(), sFilter.c_str(), dNoise, s / dNoise, psnr(vNoisy, vClean),
                best.dPsnr, best.dContrast / s, best.dTime, dAuto, choice.dContrast / s,
                choice.dTime, best.dPsnr - dAuto, gauss.dPsnr, gauss.dContrast,
                choice.iSteps > 0 ? choice.dWholeImageSteps / choice.iSteps : 0.0,
                dRun > 0.0 ? dChoose / dRun : 0.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s grey|colour|anisotropic|stack NAME FILE NOISE...\n",
                     argv[0]);
        return 2;
    }
    const std::string sKind = argv[1];
    const std::string sName = argv[2];
    const bool bColour = sKind == "colour";
    Channels vClean(bColour ? 3 : 1);
    std::vector<MathTL::Vector<double>*> vpClean;
    for (MathTL::Vector<double>& v : vClean) {
        vpClean.push_back(&v);
    }
    ImageFileRequest request;
    request.iColourChannels = bColour ? 3 : 1;
    ImageFileContent content;
    if (ImageFile::read(argv[3], request, vpClean, content) != 0) {
        return 1;
    }
    AutoJob job;
    job.viDimensions = {content.layout.iWidth, content.layout.iHeight};
    job.diffusivity = *diffusivityNamed("peronamalik");
    job.along = *diffusivityNamed("linear");
    if (sKind == "stack") {
        // 16 pages of the same picture: the noise differs from page to page.
        const std::size_t n = vClean[0].size();
        MathTL::Vector<double> vStack(16 * n, false);
        for (std::size_t p = 0; p < 16; ++p) {
            std::copy(vClean[0].data(), vClean[0].data() + n, vStack.data() + p * n);
        }
        vClean[0] = vStack;
        job.viDimensions.push_back(16);
    }
    std::vector<std::pair<std::string, AutoFilterKind>> vFilters;
    if (bColour) {
        vFilters = {{"RGBindependent", AutoFilterKind::RGBindependent},
                    {"RGBaverageGradient", AutoFilterKind::RGBaverageGradient},
                    {"RGBnormGradients", AutoFilterKind::RGBnormGradients}};
    } else if (sKind == "anisotropic") {
        vFilters = {{"anisotropic", AutoFilterKind::anisotropic}};
    } else if (sKind == "stack") {
        vFilters = {{"grey 3D", AutoFilterKind::grey}};
    } else {
        vFilters = {{"grey", AutoFilterKind::grey}};
    }
    for (int a = 4; a < argc; ++a) {
        for (const auto& [sFilter, kind] : vFilters) {
            job.kind = kind;
            row(sName, sFilter, job, vClean, std::atof(argv[a]));
        }
    }
    return 0;
}
