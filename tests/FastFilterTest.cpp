#include "filter/IsotropicFilter.h"
#include "filter/IsotropicRGBindependent.h"
#include "filter/diffusionfunctions/DiffusionFAB.h"
#include "filter/diffusionfunctions/DiffusionPeronaMalik.h"
#include "filter/diffusionfunctions/DiffusionTukey.h"
#include "filter/fast/FastIsotropicFilter.h"
#include "filter/fast/FastIsotropicRGBindependent.h"
#include "support/Fixtures.h"
#include "support/PlainFastRun.h"
#include "support/Rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// nldiff (the fast filters) and nldiff_plain (the reference filters) must give the same bytes,
// the same standard error and the same exit status on every job.

namespace {

namespace fs = std::filesystem;

// Values of one channel for a pixel count and a channel number.
using ImageMaker = std::function<std::vector<double>(int iCount, int iChannel)>;

// A step edge across axis 1 and one across the last pixels, plus noise in steps of 1/64, so
// that every diffusivity sees both flat and steep regions.
std::vector<double> edges(int iCount, int iChannel) {
    std::vector<double> vd;
    unsigned int state = 2654435761u * static_cast<unsigned int>(iChannel + 1) + 12345u;
    for (int i = 0; i < iCount; ++i) {
        state = state * 1103515245u + 12345u;
        const double dStep = (i % 7 < 3 ? 1.0 : 0.0) + (2 * i > iCount ? 0.5 : 0.0);
        vd.push_back(dStep + static_cast<double>((state >> 10) % 16) / 64.0 + 0.1 * iChannel);
    }
    return vd;
}

ImageMaker withValueAt(int iPixel, double dValue) {
    return [=](int iCount, int iChannel) {
        std::vector<double> vd = edges(iCount, iChannel);
        if (iChannel == 1 || iChannel == 0) {
            vd[static_cast<size_t>(iPixel % iCount)] = dValue;
        }
        return vd;
    };
}

// Zeros of both signs and a few tiny values: the signs of zeros must come out the same.
std::vector<double> signedZeros(int iCount, int) {
    std::vector<double> vd;
    vd.reserve(static_cast<size_t>(iCount));
    for (int i = 0; i < iCount; ++i) {
        vd.push_back(i % 3 == 0 ? -0.0 : (i % 3 == 1 ? 0.0 : (i % 2 ? 1e-300 : -0.25)));
    }
    return vd;
}

// 0 1 0 1 on 2 x 2: with fab and sigma 0 every diffusivity is -1, so tau 0.5 or 0.25 makes a
// pivot exactly zero.
std::vector<double> alternating(int iCount, int) {
    std::vector<double> vd;
    vd.reserve(static_cast<size_t>(iCount));
    for (int i = 0; i < iCount; ++i) {
        vd.push_back(i % 2);
    }
    return vd;
}

struct FamilyJob {
    const char* sName;
    std::string sArguments; // dimension to data type (and "presmooth")
    std::vector<int> viSizes;
    int iChannels;
    ImageMaker image;
};

std::string outputName(int iChannels, int c) {
    const char* const saColour[] = {"filterR.out", "filterG.out", "filterB.out"};
    return iChannels == 1 ? "filter.out" : saColour[c];
}

// The job for either program: its images as binary files, one per channel.
ProgramJob programJob(const FamilyJob& job) {
    ProgramJob toRun;
    toRun.vsArguments = words(job.sArguments);
    toRun.vsArguments.emplace_back("binaryfile");
    int iCount = 1;
    for (const int n : job.viSizes) {
        iCount *= n;
    }
    for (int c = 0; c < job.iChannels; ++c) {
        const std::string sName = "in" + std::to_string(c) + ".bin";
        toRun.vInputs.emplace_back(sName, binaryOf(job.image(iCount, c)));
        toRun.vsArguments.push_back(sName);
        toRun.vsOutputNames.push_back(outputName(job.iChannels, c));
    }
    for (const int n : job.viSizes) {
        toRun.vsArguments.push_back(std::to_string(n));
    }
    return toRun;
}

class FastFilterTest : public testing::TestWithParam<FamilyJob> {};

TEST_P(FastFilterTest, GivesThePlainBytesMessagesAndStatus) {
    expectPlainAndFastAgree(programJob(GetParam()));
}

const double dNaN = std::numeric_limits<double>::quiet_NaN();
const double dInf = std::numeric_limits<double>::infinity();

// clang-format off
INSTANTIATE_TEST_SUITE_P(Jobs, FastFilterTest, testing::Values(
    // Sizes: tiny, lines of 2 along either axis, odd, 3D with a line of 2 along the last axis.
    FamilyJob{"Grey2x2", "2d isotrop 1e-2 3 0.05 peronamalik 30 grey", {2, 2}, 1, edges},
    FamilyJob{"Grey2x7", "2d isotrop 1e-3 3 0.05 peronamalik 30 grey", {2, 7}, 1, edges},
    FamilyJob{"Grey7x2", "2d isotrop 1e-3 3 0.05 peronamalik 30 grey", {7, 2}, 1, edges},
    FamilyJob{"Grey13x11", "2d isotrop 1e-3 4 0.05 peronamalik 30 grey", {13, 11}, 1, edges},
    FamilyJob{"Grey3x5x4", "3d isotrop 1e-2 3 0.1 charbonnier 5 grey", {3, 5, 4}, 1, edges},
    FamilyJob{"Grey4x3x2", "3d isotrop 1e-2 3 0.1 tukey 20 grey", {4, 3, 2}, 1, edges},
    FamilyJob{"Grey2x2x2", "3d isotrop 1e-1 2 0.1 peronamalik 3 grey", {2, 2, 2}, 1, edges},
    FamilyJob{"Grey9x8x7", "3d isotrop 1e-3 2 0.05 peronamalik 30 grey", {9, 8, 7}, 1, edges},
    // More lines than one strip holds, the last strip partly filled: rows of axis 1 in strips of
    // 16, the lines of strided axes in strips of 64.
    FamilyJob{"ManyStrips2d", "2d isotrop 1e-4 2 0.01 peronamalik 30 grey", {37, 300}, 1, edges},
    FamilyJob{"ManyStrips3d", "3d isotrop 1e-4 2 0.01 tukey 300 grey", {140, 3, 5}, 1, edges},
    FamilyJob{"ManyStripsColour", "2d isotrop 1e-4 2 0.01 peronamalik 30 RGBaverageGradient",
              {300, 37}, 3, edges},
    // Every diffusivity.
    FamilyJob{"Linear", "2d isotrop 1e-3 3 0.05 linear grey", {13, 11}, 1, edges},
    FamilyJob{"Hollmer", "2d isotrop 1e-3 3 0.05 hollmer 7.5 grey", {13, 11}, 1, edges},
    FamilyJob{"Charbonnier", "2d isotrop 1e-3 3 0.05 charbonnier 20 grey", {13, 11}, 1, edges},
    FamilyJob{"Tukey", "2d isotrop 1e-3 3 0.05 tukey 50 grey", {13, 11}, 1, edges},
    FamilyJob{"Fab", "2d isotrop 1e-4 3 0.05 fab 5 9 grey", {13, 11}, 1, edges},
    FamilyJob{"Tv", "2d isotrop 1e-4 3 0.05 tv 10 grey", {13, 11}, 1, edges},
    FamilyJob{"Bfb", "2d isotrop 1e-4 3 0.05 bfb 10 grey", {13, 11}, 1, edges},
    FamilyJob{"Weickert", "2d isotrop 1e-3 3 0.05 weickert 10 grey", {13, 11}, 1, edges},
    // Backward diffusion: fab with a second parameter larger than the first is negative.
    FamilyJob{"FabNegative", "2d isotrop 2e-3 3 0 fab 1 30 grey", {13, 11}, 1, edges},
    // Degenerate parameters.
    FamilyJob{"SigmaZero", "2d isotrop 1e-3 3 0 peronamalik 30 grey", {13, 11}, 1, edges},
    FamilyJob{"TauZero", "2d isotrop 0 3 0.05 peronamalik 30 grey", {13, 11}, 1, edges},
    FamilyJob{"HugeSigma", "2d isotrop 1e-3 2 1e200 peronamalik 30 grey", {13, 11}, 1, edges},
    FamilyJob{"HugeTau", "2d isotrop 1e300 2 0.05 peronamalik 30 grey", {13, 11}, 1, edges},
    // The presmoothing alone.
    FamilyJob{"Presmooth", "2d isotrop 1e-3 3 0.1 linear grey presmooth", {13, 11}, 1, edges},
    FamilyJob{"Presmooth3d", "3d isotrop 1e-3 3 0.1 linear grey presmooth", {3, 5, 4}, 1, edges},
    FamilyJob{"PresmoothSigmaZero", "2d isotrop 1e-3 3 0 linear grey presmooth", {7, 2}, 1,
              edges},
    FamilyJob{"PresmoothColour", "2d isotrop 1e-3 3 0.1 linear RGBnormGradients presmooth",
              {13, 11}, 3, edges},
    FamilyJob{"PresmoothIndependent", "2d isotrop 1e-3 3 0.1 linear RGBindependent presmooth",
              {2, 7}, 3, edges},
    FamilyJob{"PresmoothNaN", "2d isotrop 1e-3 3 0.1 linear grey presmooth", {13, 11}, 1,
              withValueAt(40, dNaN)},
    // Values that are not finite, and zeros of both signs.
    FamilyJob{"NaN", "2d isotrop 1e-3 3 0.05 peronamalik 30 grey", {13, 11}, 1,
              withValueAt(40, dNaN)},
    FamilyJob{"NegativeNaN", "2d isotrop 1e-3 2 0 tukey 30 grey", {13, 11}, 1,
              withValueAt(100, -dNaN)},
    FamilyJob{"Infinity", "2d isotrop 1e-3 2 0.05 peronamalik 30 grey", {13, 11}, 1,
              withValueAt(7, dInf)},
    FamilyJob{"InfinityNoPresmoothing", "2d isotrop 1e-3 2 0 tukey 30 grey", {13, 11}, 1,
              withValueAt(7, -dInf)},
    FamilyJob{"NaN3d", "3d isotrop 1e-2 2 0.1 peronamalik 5 grey", {3, 5, 4}, 1,
              withValueAt(31, dNaN)},
    FamilyJob{"Huge", "2d isotrop 1e-3 2 0.05 peronamalik 30 grey", {13, 11}, 1,
              withValueAt(50, 1.7e308)},
    FamilyJob{"SignedZeros", "2d isotrop 1e-3 3 0.05 peronamalik 30 grey", {13, 11}, 1,
              signedZeros},
    FamilyJob{"SignedZerosTauZero", "2d isotrop 0 2 0 linear grey", {7, 2}, 1, signedZeros},
    // Exact zero pivots: messages, partial solutions, failed-solve count, status.
    FamilyJob{"ZeroPivotFirst", "2d isotrop 0.5 2 0 fab 0.01 1e10 grey", {2, 2}, 1,
              alternating},
    FamilyJob{"ZeroPivotLater", "2d isotrop 0.25 2 0 fab 0.01 1e10 grey", {2, 2}, 1,
              alternating},
    FamilyJob{"ZeroPivotColour", "2d isotrop 0.25 1 0 fab 0.01 1e10 RGBnormGradients", {2, 2}, 3,
              alternating},
    FamilyJob{"ZeroPivotIndependent", "2d isotrop 0.5 1 0 fab 0.01 1e10 RGBindependent", {2, 2},
              3, alternating},
    // The colour couplings.
    FamilyJob{"Independent", "2d isotrop 1e-3 3 0.05 peronamalik 30 RGBindependent", {13, 11}, 3,
              edges},
    FamilyJob{"AverageGradient", "2d isotrop 1e-3 3 0.05 peronamalik 30 RGBaverageGradient",
              {13, 11}, 3, edges},
    FamilyJob{"NormGradients", "2d isotrop 1e-3 3 0.05 peronamalik 30 RGBnormGradients",
              {13, 11}, 3, edges},
    FamilyJob{"NormGradients3d", "3d isotrop 1e-2 2 0.1 tukey 40 RGBnormGradients", {3, 5, 4}, 3,
              edges},
    FamilyJob{"AverageGradient2x7", "2d isotrop 1e-3 2 0.05 weickert 10 RGBaverageGradient",
              {2, 7}, 3, edges},
    FamilyJob{"IndependentNaN", "2d isotrop 1e-3 2 0.05 peronamalik 30 RGBindependent", {13, 11},
              3, withValueAt(3, dNaN)},
    FamilyJob{"NormGradientsInfinity", "2d isotrop 1e-3 2 0.05 peronamalik 30 RGBnormGradients",
              {13, 11}, 3, withValueAt(60, dInf)},
    // The anisotropic filter.
    FamilyJob{"Anisotropic", "2d anisotrop 1e-3 2 0.05 0.1 peronamalik 30 linear grey", {13, 11},
              1, edges},
    FamilyJob{"Anisotropic2x7", "2d anisotrop 1e-3 2 0.05 0.1 tukey 30 charbonnier 9 grey",
              {2, 7}, 1, edges}),
    rowName<FamilyJob>);
// clang-format on

// Stored outputs of the plain filters, so that neither program drifts with the other: both must
// still give these bytes. Setting NLDIFF_WRITE_GOLDEN=1 writes them anew from nldiff_plain.
class GoldenOutputTest : public testing::TestWithParam<FamilyJob> {};

TEST_P(GoldenOutputTest, BothProgramsGiveTheStoredBytes) {
    const FamilyJob& job = GetParam();
    const fs::path file = fs::path(NLDIFF_GOLDEN_DIR) / (std::string(job.sName) + ".out");
    const JobRun plain = runJob(programJob(job), Filters::plain);
    std::string sPlain;
    for (const std::string& sOutput : plain.vsOutputs) {
        sPlain += sOutput;
    }
    const char* const sWrite = std::getenv("NLDIFF_WRITE_GOLDEN");
    if (sWrite != nullptr && std::string(sWrite) == "1") {
        writeFile(file, sPlain);
        GTEST_SKIP() << "wrote " << file;
    }
    ASSERT_TRUE(fs::exists(file)) << file;
    const std::string sGolden = readFile(file);
    EXPECT_EQ(plain.result.iExitStatus, 0);
    EXPECT_TRUE(sPlain == sGolden) << "nldiff_plain differs from " << file;
    const JobRun fast = runJob(programJob(job), Filters::fast);
    std::string sFast;
    for (const std::string& sOutput : fast.vsOutputs) {
        sFast += sOutput;
    }
    EXPECT_TRUE(sFast == sGolden) << "nldiff differs from " << file;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Stored, GoldenOutputTest, testing::Values(
    FamilyJob{"Grey13x11", "2d isotrop 1e-3 4 0.05 peronamalik 30 grey", {13, 11}, 1, edges},
    FamilyJob{"Grey3x5x4", "3d isotrop 1e-2 3 0.1 charbonnier 5 grey", {3, 5, 4}, 1, edges},
    FamilyJob{"NormGradients7x2", "2d isotrop 1e-2 2 0.05 tukey 40 RGBnormGradients", {7, 2}, 3,
              edges},
    FamilyJob{"Presmooth2x7", "2d isotrop 1e-3 3 0.1 linear grey presmooth", {2, 7}, 1, edges}),
    rowName<FamilyJob>);
// clang-format on

// The driver passes two or three axes; the classes take any number. Each row runs the plain and
// the fast grey filter on the same values and compares bits, messages, results and counts.
struct AxisJob {
    const char* sName;
    std::vector<int> viSizes;
    double dTimeStep;
    int iIterations;
    double dSigma;
    std::function<std::unique_ptr<DiffusionFunction>()> diffusivity;
    ImageMaker image;
    bool bPresmooth;
};

struct FilterRun {
    std::vector<double> vdValues;
    std::string sStderr;
    int iResult = 0;
    int iFailedSolves = 0;
};

template <class Filter> FilterRun runFilter(const AxisJob& job) {
    int iCount = 1;
    std::vector<int> viDimensions{0};
    for (int n : job.viSizes) {
        iCount *= n;
        viDimensions.push_back(n);
    }
    MathTL::Vector<double> u = vectorOf(job.image(iCount, 0));
    const std::unique_ptr<DiffusionFunction> pDiffusivity = job.diffusivity();
    Filter filter(job.dTimeStep, job.iIterations, job.dSigma, *pDiffusivity);
    FilterRun run;
    {
        StreamCapture capture(std::cerr);
        const int iDimCount = static_cast<int>(job.viSizes.size());
        run.iResult = job.bPresmooth ? filter.presmooth(u, iDimCount, viDimensions.data())
                                     : filter.filter(u, iDimCount, viDimensions.data());
        run.sStderr = capture.text();
    }
    run.vdValues = valuesOf(u);
    run.iFailedSolves = filter.failedSolveCount();
    return run;
}

class FastGreyFilterTest : public testing::TestWithParam<AxisJob> {};

TEST_P(FastGreyFilterTest, GivesThePlainBitsOnAnyNumberOfAxes) {
    const FilterRun plain = runFilter<IsotropicFilter>(GetParam());
    const FilterRun fast = runFilter<FastIsotropicFilter>(GetParam());
    EXPECT_EQ(fast.iResult, plain.iResult);
    EXPECT_EQ(fast.sStderr, plain.sStderr);
    EXPECT_EQ(fast.iFailedSolves, plain.iFailedSolves);
    ASSERT_EQ(fast.vdValues.size(), plain.vdValues.size());
    for (size_t i = 0; i < plain.vdValues.size(); ++i) {
        EXPECT_TRUE(sameBits(fast.vdValues[i], plain.vdValues[i]))
            << "value " << i << ": plain " << plain.vdValues[i] << ", fast " << fast.vdValues[i];
    }
}

// Perona-Malik until iCalls values are given, NaN from then on: a step after the first one meets
// values that are not finite, and a plain step takes over from a fast one.
class NaNAfterCalls : public DiffusionFunction {
public:
    explicit NaNAfterCalls(int iCalls) : iCallsLeft(iCalls) {}
    double diffusivity(double s) override {
        return iCallsLeft-- > 0 ? 1.0 / (s * s / 25.0 + 1.0) : dNaN;
    }

private:
    int iCallsLeft;
};

std::function<std::unique_ptr<DiffusionFunction>()> peronaMalik(double dLambda) {
    return [=] { return std::make_unique<DiffusionPeronaMalik>(dLambda); };
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Axes, FastGreyFilterTest, testing::Values(
    AxisJob{"Line9", {9}, 1e-2, 3, 0.1, peronaMalik(5), edges, false},
    AxisJob{"Line2", {2}, 1e-1, 2, 0.1, peronaMalik(5), edges, false},
    AxisJob{"LinePresmooth", {9}, 0, 0, 0.2, peronaMalik(5), edges, true},
    AxisJob{"LineNaN", {9}, 1e-2, 2, 0.1, peronaMalik(5), withValueAt(4, dNaN), false},
    // 0 1 on a line of 2: g = -1 from fab, so tau = 1 makes both pivots zero.
    AxisJob{"LineZeroPivot", {2}, 1, 2, 0,
            [] { return std::make_unique<DiffusionFAB>(0.01, 1e10); }, alternating, false},
    AxisJob{"FieldTurnsNaN", {13, 11}, 1e-3, 3, 0.05,
            [] { return std::make_unique<NaNAfterCalls>(143); }, edges, false},
    AxisJob{"FourAxes", {3, 2, 4, 2}, 1e-2, 2, 0.1,
            [] { return std::make_unique<DiffusionTukey>(40); }, edges, false},
    AxisJob{"FourAxesPresmooth", {3, 2, 4, 2}, 0, 0, 0.1, peronaMalik(5), edges, true},
    AxisJob{"NoAxis", {}, 1e-2, 2, 0.1, peronaMalik(5), edges, false},
    AxisJob{"NoIteration", {5, 4}, 1e-2, 0, 0.1, peronaMalik(5), edges, false}),
    rowName<AxisJob>);
// clang-format on

// The driver's progress line hears of every iteration: 1..n of n, and for the independent
// colour filter 1..3n of 3n over the three channels.
TEST(FastFilterProgress, ReportsEveryIterationOfEveryChannel) {
    DiffusionPeronaMalik diffusivity(5);
    int iaDimensions[] = {0, 4, 3};
    std::vector<std::pair<int, int>> vGrey;
    FastIsotropicFilter grey(1e-2, 3, 0.1, diffusivity);
    grey.setProgress([&](int iDone, int iTotal) { vGrey.emplace_back(iDone, iTotal); });
    MathTL::Vector<double> u = vectorOf(edges(12, 0));
    grey.filter(u, 2, iaDimensions);
    EXPECT_EQ(vGrey, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));

    std::vector<std::pair<int, int>> vColour;
    FastIsotropicRGBindependent colour(1e-2, 2, 0.1, diffusivity);
    colour.setProgress([&](int iDone, int iTotal) { vColour.emplace_back(iDone, iTotal); });
    MathTL::Vector<double> uR = vectorOf(edges(12, 0));
    MathTL::Vector<double> uG = vectorOf(edges(12, 1));
    MathTL::Vector<double> uB = vectorOf(edges(12, 2));
    colour.filter(uR, uG, uB, 2, iaDimensions);
    EXPECT_EQ(vColour,
              (std::vector<std::pair<int, int>>{{1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}}));
}

} // namespace
