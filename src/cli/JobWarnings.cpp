#include "cli/JobWarnings.h"

#include "cli/Vocabulary.h"
#include "filter/diffusionfunctions/DiffusionLinear.h"
#include "filter/fast/FastIsotropicFilter.h"
#include "text/Language.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace {

std::string number(double dValue) {
    std::ostringstream text;
    text.precision(3);
    text << dValue;
    return text.str();
}

std::vector<int> axisSizes(const Job& job) {
    const parInput& input = job.parsInputFiles;
    std::vector<int> viSizes{input.iDimension1, input.iDimension2};
    if (job.parsCommon.iDimensions == D3) {
        viSizes.push_back(input.iDimension3);
    }
    return viSizes;
}

// A block of the image: its axis sizes and channels.
struct Block {
    std::vector<int> viSizes;
    std::vector<MathTL::Vector<double>> vChannels;
};

// The diffusivity sees the gradients of the presmoothed image, which on a noisy image are far
// smaller than the raw ones. The central block of at most kBlockSide pixels per axis (3D:
// kBlockSide3D), presmoothed as the filter does at scale Sigma; at the block's sides the
// presmoothing sees less than in the image, which the gradients' quantiles hardly notice.
constexpr int kBlockSide = 1024;
constexpr int kBlockSide3D = 128;

Block presmoothedBlock(const Job& job,
                       const std::vector<const MathTL::Vector<double>*>& vpChannels) {
    const std::vector<int> viSizes = axisSizes(job);
    const int iSide = viSizes.size() == 3 ? kBlockSide3D : kBlockSide;
    Block block;
    std::vector<int> viStart;
    std::size_t n = 1;
    for (const int iSize : viSizes) {
        const int iKept = std::min(iSize, iSide);
        block.viSizes.push_back(iKept);
        viStart.push_back((iSize - iKept) / 2);
        n *= static_cast<std::size_t>(iKept);
    }
    const std::size_t iWidth = static_cast<std::size_t>(viSizes[0]);
    const std::size_t iPlane = iWidth * static_cast<std::size_t>(viSizes[1]);
    const int iPages = viSizes.size() == 3 ? block.viSizes[2] : 1;
    const int iFirstPage = viSizes.size() == 3 ? viStart[2] : 0;
    for (const MathTL::Vector<double>* pChannel : vpChannels) {
        MathTL::Vector<double> v(n, false);
        std::size_t i = 0;
        for (int z = 0; z < iPages; ++z) {
            for (int y = 0; y < block.viSizes[1]; ++y) {
                const std::size_t iRow = static_cast<std::size_t>(iFirstPage + z) * iPlane +
                                         static_cast<std::size_t>(viStart[1] + y) * iWidth +
                                         static_cast<std::size_t>(viStart[0]);
                for (int x = 0; x < block.viSizes[0]; ++x) {
                    v[i++] = (*pChannel)[iRow + static_cast<std::size_t>(x)];
                }
            }
        }
        block.vChannels.push_back(std::move(v));
    }
    // Sigma is in units of the image's grid spacing 1/(Dimension1 - 1); the block has its own.
    const double dSigmaPixels = job.parsFilter.dSigma * (viSizes[0] - 1);
    if (dSigmaPixels > 0.0) {
        DiffusionLinear linear;
        FastIsotropicFilter presmoothing(0.0, 0, dSigmaPixels / (block.viSizes[0] - 1), linear);
        int iaDimensions[4] = {0, block.viSizes[0], block.viSizes[1],
                               viSizes.size() == 3 ? block.viSizes[2] : 0};
        for (MathTL::Vector<double>& v : block.vChannels) {
            presmoothing.presmooth(v, static_cast<int>(viSizes.size()), iaDimensions);
        }
    }
    return block;
}

// The squared gradient of every pixel of the block (central differences, one-sided at the
// border), in the scheme's units (grid spacing h), as the job's coupling combines the channels.
std::vector<double> squaredGradients(const Job& job, const Block& block, double h) {
    const std::vector<int>& viSizes = block.viSizes;
    std::size_t n = 1;
    std::vector<std::size_t> viStrides;
    for (const int iSize : viSizes) {
        viStrides.push_back(n);
        n *= static_cast<std::size_t>(iSize);
    }
    const datatype type = job.parsInputFiles.dataType;
    std::vector<double> vdS;
    vdS.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        double dSum = 0.0;     // norm coupling, grey
        double dAverage = 0.0; // average coupling: the gradient of the channels' mean
        for (std::size_t k = 0; k < viSizes.size(); ++k) {
            const std::size_t iPosition = i / viStrides[k] % static_cast<std::size_t>(viSizes[k]);
            const std::size_t iBack = iPosition > 0 ? i - viStrides[k] : i;
            const std::size_t iFront =
                iPosition + 1 < static_cast<std::size_t>(viSizes[k]) ? i + viStrides[k] : i;
            const double dSpan =
                static_cast<double>(iFront - iBack) / static_cast<double>(viStrides[k]) * h;
            double dMean = 0.0;
            for (const MathTL::Vector<double>& channel : block.vChannels) {
                const double d = (channel[iFront] - channel[iBack]) / dSpan;
                dSum += d * d;
                dMean += d / static_cast<double>(block.vChannels.size());
            }
            dAverage += dMean * dMean;
        }
        if (type == rgbAverageGradient) {
            vdS.push_back(dAverage);
        } else if (type == rgbIndependent) {
            vdS.push_back(dSum / 3.0);
        } else {
            vdS.push_back(dSum);
        }
    }
    return vdS;
}

double quantile(std::vector<double>& vd, double dFraction) {
    const std::size_t k = static_cast<std::size_t>(dFraction * static_cast<double>(vd.size() - 1));
    std::nth_element(vd.begin(), vd.begin() + static_cast<std::ptrdiff_t>(k), vd.end());
    return vd[k];
}

} // namespace

std::vector<std::string> commandLineWarnings(const Job& job) {
    std::vector<std::string> vsLines;
    if (job.parsFilter.iIterations < 0 && !job.bOnlyPresmooth) {
        vsLines.push_back(
            say("Warnung: Iterationsanzahl " + std::to_string(job.parsFilter.iIterations) +
                    " ist negativ, es wird nicht gefiltert",
                "warning: the iteration count " + std::to_string(job.parsFilter.iIterations) +
                    " is negative: nothing is filtered"));
    }
    return vsLines;
}

std::string longerInputWarning(const std::string& sFileName, int iValues, bool bBinary) {
    // A pipe or a device is read once, by the reader; only a regular file can be counted.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(sFileName, ec)) {
        return "";
    }
    std::uintmax_t iHeld = 0;
    if (bBinary) {
        const std::uintmax_t iBytes = std::filesystem::file_size(sFileName, ec);
        if (ec) {
            return "";
        }
        iHeld = iBytes / 8;
    } else {
        // One value per line: the lines that hold a number.
        std::ifstream file(sFileName);
        std::string sLine;
        while (std::getline(file, sLine)) {
            if (sLine.find_first_not_of(" \t\r") != std::string::npos) {
                ++iHeld;
            }
        }
    }
    if (iHeld <= static_cast<std::uintmax_t>(iValues)) {
        return "";
    }
    const std::string sIgnored = std::to_string(iHeld - static_cast<std::uintmax_t>(iValues));
    return say("Warnung: '" + sFileName + "' enthaelt " + std::to_string(iHeld) +
                   " Werte, das Bild braucht " + std::to_string(iValues) + "; die letzten " +
                   sIgnored + " werden nicht gelesen",
               "warning: '" + sFileName + "' holds " + std::to_string(iHeld) +
                   " values and the image needs " + std::to_string(iValues) + "; the last " +
                   sIgnored + " are ignored");
}

std::vector<std::string>
imageWarnings(const Job& job, const std::vector<const MathTL::Vector<double>*>& vpChannels) {
    std::vector<std::string> vsLines;
    if (job.bOnlyPresmooth || job.parsFilter.iIterations <= 0) {
        return vsLines;
    }
    const std::vector<int> viSizes = axisSizes(job);
    const double h = 1.0 / (viSizes[0] - 1);
    const bool bConstant = std::all_of(vpChannels.begin(), vpChannels.end(), [](const auto* p) {
        return std::all_of(p->data(), p->data() + p->size(),
                           [p](double d) { return d == (*p)[0]; });
    });
    if (bConstant) {
        return vsLines;
    }
    // Linear diffusion for time t spreads like a Gaussian of sqrt(2t).
    const double dLength =
        std::sqrt(2.0 * job.parsFilter.dTimeStep * job.parsFilter.iIterations) / h;
    const int iExtent = *std::max_element(viSizes.begin(), viSizes.end());
    // An infinite time is a blow-up, which the result check reports.
    if (std::isfinite(dLength) && dLength > iExtent) {
        vsLines.push_back(
            say("Warnung: Die Diffusionslaenge sqrt(2*StepSize*NoOfIterations)/h ist " +
                    number(dLength) + " Pixel, mehr als die groesste Abmessung des Bildes (" +
                    std::to_string(iExtent) + "): das Ergebnis ist nahezu flach",
                "warning: the diffusion length sqrt(2*StepSize*NoOfIterations)/h is " +
                    number(dLength) + " pixels, more than the image's largest dimension (" +
                    std::to_string(iExtent) + "): the result is nearly flat"));
    }
    const parDifffunction& function = job.parsCommon.iFilterCategory == anisotrop
                                          ? job.parsDiffTensor.anisotropicFunction1
                                          : job.parsDiffTensor.isotropicFunction;
    // The test below is for a single contrast; fab's two turn diffusion backward in between.
    const Diffusivity& row = diffusivityOf(function.iFunctionType);
    if (row.iParameterCount != 1) {
        return vsLines;
    }
    std::vector<double> vdS = squaredGradients(job, presmoothedBlock(job, vpChannels), h);
    if (vdS.empty()) {
        return vsLines;
    }
    // Edges are few: the steepest gradients, not the typical ones, show whether any are kept.
    const double dLow = quantile(vdS, 0.1);
    const double dHigh = quantile(vdS, 0.999);
    const std::unique_ptr<DiffusionFunction> g = row.make(function.dLambda1, function.dLambda2);
    const double dFlat = g->diffusivity(0.0);
    // A constant image has no edges to keep or lose.
    if (!(std::isfinite(dFlat) && dFlat > 0.0) || !std::isfinite(dHigh) || dHigh <= 0.0) {
        return vsLines;
    }
    // The gradients per pixel, in the image's own value units.
    const std::string sRange = number(std::sqrt(dLow) * h) + " .. " + number(std::sqrt(dHigh) * h);
    const double gHigh = g->diffusivity(dHigh) / dFlat;
    const double gLow = g->diffusivity(dLow) / dFlat;
    if (gHigh > 0.95) {
        vsLines.push_back(say(std::string("Warnung: Bei diesem Parameter von ") + row.sKeyword +
                                  " ist die Diffusivitaet fast ueberall nahe ihrem Wert auf "
                                  "flachen Flaechen: der Filter wirkt linear und glaettet auch "
                                  "Kanten (vorgeglaettete Gradienten " +
                                  sRange + " pro Pixel zwischen 10 % und 99,9 % der Pixel)",
                              std::string("warning: with this parameter of ") + row.sKeyword +
                                  " the diffusivity is near its flat-area value almost "
                                  "everywhere: the filter acts linearly and blurs edges too "
                                  "(presmoothed gradients " +
                                  sRange + " per pixel from 10 % to 99.9 % of the pixels)"));
    } else if (gLow < 0.05) {
        // Even the flattest tenth of the image is hardly diffused.
        vsLines.push_back(say(std::string("Warnung: Bei diesem Parameter von ") + row.sKeyword +
                                  " ist die Diffusivitaet fast ueberall nahe 0: der Filter "
                                  "veraendert das Bild kaum (vorgeglaettete Gradienten " +
                                  sRange + " pro Pixel zwischen 10 % und 99,9 % der Pixel)",
                              std::string("warning: with this parameter of ") + row.sKeyword +
                                  " the diffusivity is near 0 almost everywhere: the filter "
                                  "hardly changes the image (presmoothed gradients " +
                                  sRange + " per pixel from 10 % to 99.9 % of the pixels)"));
    }
    return vsLines;
}
