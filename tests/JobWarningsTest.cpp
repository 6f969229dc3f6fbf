// The warnings of jobs that run as asked but would otherwise fail silently, through the built
// program: the values and the exit status stay those of the job.

#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// A 16 x 16 image: a step of 100 across the middle plus a small regular ripple, so that the
// steepest gradients are the edge (100 per pixel over two pixels) and the flattest the ripple.
std::vector<double> picture() {
    std::vector<double> vd;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            vd.push_back((x < 8 ? 0.0 : 100.0) + ((x + 3 * y) % 5));
        }
    }
    return vd;
}

// A 16 x 16 flat image with noise of up to 20 either way: its raw gradients (4 to 37 per pixel
// between the 10 % and 99.9 % quantiles) are twice those that presmoothing at 1 pixel leaves.
std::vector<double> noise() {
    std::vector<double> vd;
    unsigned iState = 12345;
    for (int i = 0; i < 256; ++i) {
        iState = iState * 1103515245u + 12345u;
        vd.push_back(100.0 + static_cast<double>((iState >> 16) % 41) - 20.0);
    }
    return vd;
}

struct WarningCase {
    const char* sName;
    std::string sJob;      // the arguments before the input block
    std::string sInput;    // the input block
    const char* sExpected; // a piece of the warning line; "" for none
};

class JobWarning : public testing::TestWithParam<WarningCase> {};

TEST_P(JobWarning, IsOneLineAndTheJobRunsAsAsked) {
    const WarningCase& row = GetParam();
    const TemporaryDirectory directory;
    std::vector<double> vdImage = picture();
    writeFile(directory / "image.raw", binaryOf(vdImage));
    writeFile(directory / "noise.raw", binaryOf(noise()));
    vdImage.push_back(7.0);
    writeFile(directory / "longer.raw", binaryOf(vdImage));
    writeFile(directory / "longer.txt", "1\n2\n3\n4\n5\n6\n");
    const ToolResult result = runTool(words(row.sJob + " " + row.sInput), directory.path());
    EXPECT_EQ(result.iExitStatus, 0) << result.sStderr;
    if (std::string(row.sExpected).empty()) {
        EXPECT_EQ(result.sStderr, "");
    } else {
        EXPECT_NE(result.sStderr.find(row.sExpected), std::string::npos) << result.sStderr;
        EXPECT_EQ(std::count(result.sStderr.begin(), result.sStderr.end(), '\n'), 1)
            << result.sStderr;
    }
}

// h = 1/15 on the 16-pixel image: a contrast of K per pixel is the gradient 15 K, and
// peronamalik compares its parameter with s = (15 K)^2.
INSTANTIATE_TEST_SUITE_P(
    Rows, JobWarning,
    testing::Values(
        WarningCase{"suited", "2d isotrop 1e-4 2 0.01 peronamalik 5e4",
                    "grey binaryfile image.raw 16 16", ""},
        WarningCase{"negativeIterations", "2d isotrop 1e-4 -2 0.01 peronamalik 5e4",
                    "grey binaryfile image.raw 16 16",
                    "Warnung: Iterationsanzahl -2 ist negativ, es wird nicht gefiltert"},
        WarningCase{"longerBinary", "2d isotrop 1e-4 2 0.01 peronamalik 5e4",
                    "grey binaryfile longer.raw 16 16",
                    "Warnung: 'longer.raw' enthaelt 257 Werte, das Bild braucht 256; die letzten "
                    "1 werden nicht gelesen"},
        WarningCase{"longerAscii", "2d isotrop 1e-4 1 0.01 linear", "grey asciifile longer.txt 2 2",
                    "Warnung: 'longer.txt' enthaelt 6 Werte, das Bild braucht 4; die letzten 2 "
                    "werden nicht gelesen"},
        // sqrt(2 * 0.2 * 10) / h = 2 * 15 = 30 pixels, beyond the 16 of the image.
        WarningCase{"nearlyFlat", "2d isotrop 0.2 10 0.01 linear",
                    "grey binaryfile image.raw 16 16", "das Ergebnis ist nahezu flach"},
        // Contrast 1000 per pixel: every gradient here is far below it.
        WarningCase{"actsLinearly", "2d isotrop 1e-4 2 0.01 peronamalik 2.25e8",
                    "grey binaryfile image.raw 16 16", "der Filter wirkt linear"},
        // Contrast 0.01 per pixel: every gradient is far above it.
        WarningCase{"hardlyActs", "2d isotrop 1e-4 2 0.01 peronamalik 0.0225",
                    "grey binaryfile image.raw 16 16", "der Filter veraendert das Bild kaum"},
        // Contrast 1.33 per pixel, Sigma 1 pixel: below the raw gradients of the noise but not
        // below the presmoothed ones that the diffusivity sees.
        WarningCase{"presmoothedNoise", "2d isotrop 1e-4 2 0.0667 peronamalik 400",
                    "grey binaryfile noise.raw 16 16", ""},
        WarningCase{"presmoothedNoiseHardlyActs", "2d isotrop 1e-4 2 0.0667 peronamalik 100",
                    "grey binaryfile noise.raw 16 16",
                    "der Filter veraendert das Bild kaum (vorgeglaettete Gradienten 2.08 .. 16.9 "
                    "pro Pixel"}),
    [](const testing::TestParamInfo<WarningCase>& info) { return info.param.sName; });

} // namespace
