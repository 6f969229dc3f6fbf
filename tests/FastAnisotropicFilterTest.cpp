#include "support/PlainFastRun.h"
#include "support/Rows.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

// nldiff runs the fast anisotropic filter, nldiff_plain the reference one: every job must give
// the same output bytes, the same standard output and error, and the same exit status.

namespace {

// The image of a job: n1 x n2 values, the first axis running fastest.
using ImageMaker = std::function<std::vector<double>(int n1, int n2)>;

// A disc and a diagonal edge plus noise in steps of 1/64, so that the structure tensor has
// every orientation and both flat and steep parts.
std::vector<double> shapes(int n1, int n2) {
    std::vector<double> vd;
    unsigned int state = 2463534242u;
    for (int x2 = 0; x2 < n2; ++x2) {
        for (int x1 = 0; x1 < n1; ++x1) {
            state = state * 1103515245u + 12345u;
            const double dx = x1 - 0.4 * n1;
            const double dy = x2 - 0.5 * n2;
            const double dDisc = dx * dx + dy * dy < 0.1 * n1 * n2 ? 1.0 : 0.0;
            const double dEdge = 2 * x1 > 3 * x2 ? 0.5 : 0.0;
            vd.push_back(dDisc + dEdge + static_cast<double>((state >> 10) % 16) / 64.0);
        }
    }
    return vd;
}

ImageMaker withValueAt(int iPixel, double dValue) {
    return [=](int n1, int n2) {
        std::vector<double> vd = shapes(n1, n2);
        vd[static_cast<size_t>(iPixel % (n1 * n2))] = dValue;
        return vd;
    };
}

// shapes times dFactor.
ImageMaker scaledShapes(double dFactor) {
    return [=](int n1, int n2) {
        std::vector<double> vd = shapes(n1, n2);
        for (double& d : vd) {
            d *= dFactor;
        }
        return vd;
    };
}

// Zeros of both signs between small values: the signs of zeros must come out the same, also
// where a line of the first axis ends and the next begins.
std::vector<double> signedZeros(int n1, int n2) {
    std::vector<double> vd;
    vd.reserve(static_cast<size_t>(n1) * static_cast<size_t>(n2));
    for (int i = 0; i < n1 * n2; ++i) {
        vd.push_back(i % 3 == 0 ? -0.0 : (i % 3 == 1 ? 0.0 : (i % 2 ? 1e-300 : -0.25)));
    }
    return vd;
}

// Fixed values, repeated to fill the image.
ImageMaker values(const std::vector<double>& vdValues) {
    return [=](int n1, int n2) {
        std::vector<double> vd;
        vd.reserve(static_cast<size_t>(n1) * static_cast<size_t>(n2));
        for (int i = 0; i < n1 * n2; ++i) {
            vd.push_back(vdValues[static_cast<size_t>(i) % vdValues.size()]);
        }
        return vd;
    };
}

struct AnisotropicJob {
    const char* sName;
    std::string sArguments; // step size to the normal diffusivity
    int n1;
    int n2;
    ImageMaker image;
};

void PrintTo(const AnisotropicJob& job, std::ostream* pOut) {
    *pOut << job.sName;
}

// The job for either program: its image as a binary file.
ProgramJob programJob(const AnisotropicJob& job) {
    ProgramJob toRun;
    toRun.vInputs.emplace_back("in.bin", binaryOf(job.image(job.n1, job.n2)));
    toRun.vsArguments = words("2d anisotrop " + job.sArguments + " grey binaryfile in.bin " +
                              std::to_string(job.n1) + " " + std::to_string(job.n2));
    toRun.vsOutputNames = {"filter.out"};
    return toRun;
}

class FastAnisotropicFilterTest : public testing::TestWithParam<AnisotropicJob> {};

TEST_P(FastAnisotropicFilterTest, GivesThePlainBytesMessagesAndStatus) {
    expectPlainAndFastAgree(programJob(GetParam()));
}

const double dNaN = std::numeric_limits<double>::quiet_NaN();

// clang-format off
INSTANTIATE_TEST_SUITE_P(Jobs, FastAnisotropicFilterTest, testing::Values(
    // Sizes: tiny, lines of 2 along either axis, odd, and more lines and columns than the
    // solvers take side by side, with partial strips at the ends.
    AnisotropicJob{"Size2x2", "1e-3 3 0.05 0.1 peronamalik 30 linear", 2, 2, shapes},
    AnisotropicJob{"Size2x7", "1e-3 3 0.05 0.1 peronamalik 30 linear", 2, 7, shapes},
    AnisotropicJob{"Size7x2", "1e-3 3 0.05 0.1 peronamalik 30 linear", 7, 2, shapes},
    AnisotropicJob{"Size13x11", "1e-3 3 0.05 0.1 peronamalik 30 linear", 13, 11, shapes},
    AnisotropicJob{"Size64x48", "1e-5 3 0.02 0.05 peronamalik 3000 linear", 64, 48, shapes},
    AnisotropicJob{"Size70x19", "1e-5 2 0.02 0.05 charbonnier 3000 tukey 9000", 70, 19, shapes},
    AnisotropicJob{"LongLines9000x3", "1e-9 2 1e-4 2e-4 peronamalik 1e7 linear", 9000, 3,
                   shapes},
    // Degenerate scales and steps.
    AnisotropicJob{"SigmaZero", "1e-3 3 0 0.1 peronamalik 30 linear", 13, 11, shapes},
    AnisotropicJob{"RhoZero", "1e-3 3 0.05 0 peronamalik 30 linear", 13, 11, shapes},
    AnisotropicJob{"SigmaAndRhoZero", "1e-3 3 0 0 peronamalik 30 charbonnier 9", 13, 11, shapes},
    AnisotropicJob{"TauZero", "0 3 0.05 0.1 peronamalik 30 linear", 13, 11, shapes},
    AnisotropicJob{"HugeSigma", "1e-3 2 1e200 0.1 peronamalik 30 linear", 13, 11, shapes},
    AnisotropicJob{"HugeRho", "1e-3 2 0.05 1e200 peronamalik 30 linear", 13, 11, shapes},
    AnisotropicJob{"HugeTau", "1e300 2 0.05 0.1 peronamalik 30 linear", 13, 11, shapes},
    // Each diffusivity across the structure once, the one along it varied.
    AnisotropicJob{"Linear", "1e-3 3 0.05 0.1 linear linear", 13, 11, shapes},
    AnisotropicJob{"Hollmer", "1e-3 3 0.05 0.1 hollmer 7.5 peronamalik 20", 13, 11, shapes},
    AnisotropicJob{"PeronaMalik", "1e-3 3 0.05 0.1 peronamalik 30 hollmer 40", 13, 11, shapes},
    AnisotropicJob{"Charbonnier", "1e-3 3 0.05 0.1 charbonnier 20 weickert 30", 13, 11, shapes},
    AnisotropicJob{"Tukey", "1e-3 3 0.05 0.1 tukey 50 tv 10", 13, 11, shapes},
    AnisotropicJob{"Fab", "1e-4 3 0.05 0.1 fab 5 9 bfb 20", 13, 11, shapes},
    AnisotropicJob{"Tv", "1e-4 3 0.05 0.1 tv 10 linear", 13, 11, shapes},
    AnisotropicJob{"Bfb", "1e-4 3 0.05 0.1 bfb 10 charbonnier 5", 13, 11, shapes},
    AnisotropicJob{"Weickert", "1e-3 3 0.05 0.1 weickert 10 tukey 80", 13, 11, shapes},
    // Backward diffusion: fab with a second parameter larger than the first is negative.
    AnisotropicJob{"FabNegative", "2e-4 3 0 0.05 fab 1 30 linear", 13, 11, shapes},
    AnisotropicJob{"FabNegativeAlong", "2e-4 3 0.05 0 peronamalik 30 fab 1 30", 13, 11, shapes},
    // Values that are not finite, and zeros of both signs.
    AnisotropicJob{"NaN", "1e-3 2 0.05 0.1 peronamalik 30 linear", 13, 11,
                   withValueAt(40, dNaN)},
    AnisotropicJob{"NegativeNaN", "1e-3 2 0 0 tukey 30 linear", 13, 11, withValueAt(100, -dNaN)},
    AnisotropicJob{"Infinity", "1e-3 2 0.05 0.1 peronamalik 30 linear", 13, 11,
                   withValueAt(7, std::numeric_limits<double>::infinity())},
    AnisotropicJob{"Huge", "1e-3 2 0.05 0.1 peronamalik 30 linear", 13, 11,
                   withValueAt(50, 1.7e308)},
    // Backward diffusion raises finite values until, in the fourth step, the squared gradients
    // overflow and NaNs of both signs arise.
    AnisotropicJob{"OverflowMidRun", "1e-2 5 0 0.05 fab 1 30 linear", 13, 11,
                   scaledShapes(1e74)},
    AnisotropicJob{"SignedZeros", "1e-3 3 0.05 0.1 peronamalik 30 linear", 13, 11, signedZeros},
    AnisotropicJob{"SignedZerosTauZero", "0 2 0 0 linear linear", 7, 2, signedZeros},
    // Exact zero pivots: fab 0.01 1e10 is -1 wherever the squared gradient is 1 or more and
    // 1 where it is 0. Messages, partial solutions, failed-solve count and status.
    AnisotropicJob{"ZeroPivotFirstAxis", "0.25 1 0 0 fab 0.01 1e10 linear", 2, 2,
                   values({0, 1})},
    AnisotropicJob{"ZeroPivotTwoSystems", "0.0625 1 0 0 fab 0.01 1e10 peronamalik 1", 3, 2,
                   values({1, 0, 1, 1, 0, 0})},
    AnisotropicJob{"ZeroPivotDiagonal", "0.0625 2 0 0 fab 0.5 1e10 linear", 3, 3,
                   values({0, 1, 0, 0, 0, 0, 2, 0, 0})},
    // The zero pivot in column 16, after the sixteen columns before it have been solved side
    // by side and added.
    AnisotropicJob{"ZeroPivotLaterStrip", "0.0009765625 1 0 0 fab 0.01 1e10 linear", 17, 2,
                   values({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0625, 0, 0.0625, 0, 0, 0,
                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0625, 0, 0})},
    AnisotropicJob{"ZeroPivotLastPivots", "0.125 2 0 0 fab 0.01 1e10 peronamalik 1", 2, 3,
                   values({1, 1, 0, 1, 0, 1})}),
    rowName<AnisotropicJob>);
// clang-format on

} // namespace
