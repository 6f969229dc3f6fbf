/*
 * Runs the built tool on each filter job over each of four transports and checks that what it
 * writes equals what the filter classes compute in process on the same input. Each Job pairs a
 * command line with a lambda that runs the same filter directly, and the parameterised suite
 * crosses the job table with the transport names. Further tests check that anisotropic
 * presmoothing is refused before any input is read. They also check that a zero pivot in the
 * tridiagonal solve is reported while the image is still written and the exit status is 1.
 */
#include "filter/AnisotropicFilter.h"
#include "filter/IsotropicFilter.h"
#include "filter/IsotropicRGBnormedGradients.h"
#include "filter/diffusionfunctions/DiffusionCharbonnier.h"
#include "filter/diffusionfunctions/DiffusionLinear.h"
#include "filter/diffusionfunctions/DiffusionPeronaMalik.h"
#include "filter/diffusionfunctions/DiffusionTukey.h"
#include "support/Fixtures.h"
#include "support/Rows.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Channels = std::vector<std::vector<double>>;

// Pixel values with two decimals, so that their ASCII form reads back to the same doubles.
std::vector<double> testImage(int iCount, int iSeed) {
    std::vector<double> vd;
    // The seed is spread by a multiplier so that seeds 1, 2 and 3 start different streams;
    // unsigned arithmetic wraps modulo 2^32, which is defined behaviour.
    unsigned int state = static_cast<unsigned int>(iSeed) * 2654435761u + 12345u;
    for (int i = 0; i < iCount; ++i) {
        state = state * 1103515245u + 12345u;
        // Bits from 8 up, taken modulo 100 and divided by 100, give 0.00 to 0.99; every third
        // pixel gets 1 more, so values span 0 to 1.99 and the image is never flat, e.g. a draw of
        // 37 at i = 0 gives 1.37.
        vd.push_back(((state >> 8) % 100) / 100.0 + (i % 3 == 0 ? 1.0 : 0.0));
    }
    return vd;
}

// Uses the stream's default of six significant digits, which is enough for the two-decimal values
// testImage makes, so this is only used to encode inputs.
std::string asciiOf(const std::vector<double>& vd) {
    std::ostringstream out;
    for (double d : vd) {
        out << d << "\n";
    }
    return out.str();
}

// Splits on whitespace and parses each token with strtod; a token strtod cannot read becomes 0
// instead of ending the loop.
std::vector<double> valuesOfAscii(const std::string& sText) {
    std::vector<double> vd;
    std::istringstream in(sText);
    for (std::string sToken; in >> sToken;) {
        vd.push_back(std::strtod(sToken.c_str(), nullptr));
    }
    return vd;
}

struct Job {
    const char* sName;
    std::vector<std::string> vsBlocks; // dimension to data type
    // Appended after any input file names as the last arguments; their product is the pixel count
    // of one channel.
    std::vector<int> viDimensions;
    // Either 1 or 3 here; it sets how many input files are written and which output file names are
    // read back.
    int iChannels;
    std::function<Channels(Channels)> expected; // the same job through the filter classes
};

const Job aJobs[] = {
    {"grey_2d",
     {"2d", "isotrop", "1e-3", "3", "0.02", "peronamalik", "5", "grey"},
     {5, 4},
     1,
     [](Channels c) {
         DiffusionPeronaMalik g(5);
         IsotropicFilter filter(1e-3, 3, 0.02, g);
         MathTL::Vector<double> u = vectorOf(c[0]);
         // Leading entry is 0, and the sizes follow from index 1; the dimension count is passed
         // separately.
         int aiDimensions[] = {0, 5, 4};
         filter.filter(u, 2, aiDimensions);
         return Channels{valuesOf(u)};
     }},
    {"grey_3d",
     {"3d", "isotrop", "1e-3", "2", "0.02", "charbonnier", "3", "grey"},
     {4, 3, 3},
     1,
     [](Channels c) {
         DiffusionCharbonnier g(3);
         IsotropicFilter filter(1e-3, 2, 0.02, g);
         MathTL::Vector<double> u = vectorOf(c[0]);
         int aiDimensions[] = {0, 4, 3, 3};
         filter.filter(u, 3, aiDimensions);
         return Channels{valuesOf(u)};
     }},
    {"colour_3d",
     {"3d", "isotrop", "1e-3", "2", "0.02", "tukey", "20", "RGBnormGradients"},
     {3, 3, 2},
     3,
     [](Channels c) {
         DiffusionTukey g(20);
         IsotropicRGBnormedGradients filter(1e-3, 2, 0.02, g);
         MathTL::Vector<double> uR = vectorOf(c[0]), uG = vectorOf(c[1]), uB = vectorOf(c[2]);
         int aiDimensions[] = {0, 3, 3, 2};
         filter.filter(uR, uG, uB, 3, aiDimensions);
         return Channels{valuesOf(uR), valuesOf(uG), valuesOf(uB)};
     }},
    {"anisotropic",
     {"2d", "anisotrop", "1e-3", "2", "0.02", "0.05", "peronamalik", "5", "linear", "grey"},
     {5, 4},
     1,
     [](Channels c) {
         DiffusionPeronaMalik contrast(5);
         DiffusionLinear normal;
         AnisotropicFilter filter(1e-3, 2, 0.02, 0.05, contrast, normal);
         MathTL::Vector<double> u = vectorOf(c[0]);
         // The anisotropic filter takes width and height directly rather than a dimension array.
         filter.filter(u, 5, 4);
         return Channels{valuesOf(u)};
     }},
    {"presmooth",
     {"2d", "isotrop", "5e-8", "40", "0.0001", "linear", "grey", "presmooth"},
     {4, 4},
     1,
     [](Channels c) {
         DiffusionLinear g;
         IsotropicFilter filter(5e-8, 40, 0.0001, g);
         MathTL::Vector<double> u = vectorOf(c[0]);
         int aiDimensions[] = {0, 4, 4};
         // The trailing "presmooth" word on the command line maps to presmooth instead of filter.
         filter.presmooth(u, 2, aiDimensions);
         return Channels{valuesOf(u)};
     }},
};

// The test derives both settings from the name: a "binary" prefix selects binary encoding, and
// "file" versus "stdinout" selects named files versus the standard streams.
const char* const asTransports[] = {"binaryfile", "asciifile", "binarystdinout", "asciistdinout"};

class EndToEnd : public testing::TestWithParam<std::tuple<Job, const char*>> {};

TEST_P(EndToEnd, WritesWhatTheFilterComputes) {
    const Job& job = std::get<0>(GetParam());
    const std::string sTransport = std::get<1>(GetParam());
    // rfind from position 0 is a starts-with test.
    const bool bBinary = sTransport.rfind("binary", 0) == 0;
    const bool bFile = sTransport.find("file") != std::string::npos;
    int iPixels = 1;
    for (int n : job.viDimensions) {
        iPixels *= n;
    }
    Channels input;
    for (int c = 0; c < job.iChannels; ++c) {
        input.push_back(testImage(iPixels, c + 1));
    }

    TemporaryDirectory directory;
    std::vector<std::string> vsArguments = job.vsBlocks;
    vsArguments.push_back(sTransport);
    std::string sStdin;
    // In file mode each channel goes to its own file, named after the transport word; in stream
    // mode all channels are concatenated on standard input in channel order.
    const char* const asInputNames[] = {"in0", "in1", "in2"};
    for (int c = 0; c < job.iChannels; ++c) {
        const std::string sData = bBinary ? binaryOf(input[c]) : asciiOf(input[c]);
        if (bFile) {
            writeFile(directory / asInputNames[c], sData);
            vsArguments.push_back(asInputNames[c]);
        } else {
            sStdin += sData;
        }
    }
    for (int n : job.viDimensions) {
        vsArguments.push_back(std::to_string(n));
    }

    const ToolResult result = runTool(vsArguments, directory.path(), sStdin);
    // The tool's streams are printed on failure, since a nonzero exit usually explains itself
    // there.
    ASSERT_EQ(result.iExitStatus, 0) << result.sStdout << result.sStderr;
    EXPECT_EQ(result.sStderr, "");

    std::string sOutput = result.sStdout;
    // In file mode standard output must stay empty, and the output files are concatenated in
    // channel order, so channel c starts at offset c * iPixels in either mode.
    if (bFile) {
        EXPECT_EQ(result.sStdout, "");
        sOutput.clear();
        const std::vector<std::string> vsOutNames =
            job.iChannels == 1
                ? std::vector<std::string>{"filter.out"}
                : std::vector<std::string>{"filterR.out", "filterG.out", "filterB.out"};
        for (const std::string& sName : vsOutNames) {
            sOutput += readFile(directory / sName);
        }
    }
    const std::vector<double> vdOutput = bBinary ? valuesOfBinary(sOutput) : valuesOfAscii(sOutput);
    const Channels expected = job.expected(input);
    // Checked before indexing, so a short output fails here instead of reading past the end.
    ASSERT_EQ(vdOutput.size(), static_cast<size_t>(iPixels * job.iChannels));
    bool bChanged = false;
    for (int c = 0; c < job.iChannels; ++c) {
        for (int i = 0; i < iPixels; ++i) {
            const double dOut = vdOutput[c * iPixels + i];
            const double dExpected = expected[c][i];
            // Makes the comparison meaningful: a job that left the image as it was would match a
            // tool that did nothing.
            bChanged = bChanged || dExpected != input[c][i];
            if (bBinary) {
                ASSERT_EQ(dOut, dExpected) << "channel " << c << " pixel " << i;
            } else {
                // ASCII output gets a relative tolerance of 1e-14; an expected value of exactly 0
                // gets tolerance 0 and must match exactly.
                ASSERT_NEAR(dOut, dExpected, 1e-14 * std::fabs(dExpected))
                    << "channel " << c << " pixel " << i;
            }
        }
    }
    EXPECT_TRUE(bChanged) << "the job must change the image";
}

INSTANTIATE_TEST_SUITE_P(JobsAndTransports, EndToEnd,
                         testing::Combine(testing::ValuesIn(aJobs),
                                          testing::ValuesIn(asTransports)),
                         [](const testing::TestParamInfo<EndToEnd::ParamType>& info) {
                             // Yields names such as grey_2d_binaryfile.
                             return std::string(std::get<0>(info.param).sName) + "_" +
                                    std::get<1>(info.param);
                         });

// Anisotropic filtering with the presmooth word, which the tool must refuse; both diffusivities
// are linear.
const std::vector<std::string> vsAnisotropicPresmooth = {
    "2d", "anisotrop", "1e-3", "2", "0.02", "0.05", "linear", "linear", "grey", "presmooth"};

const char* const sNoAnisotropicPresmoothing =
    "Fehler: Die anisotrope Filterung kennt keine reine Vorglaettung (presmooth); es wird nichts "
    "gelesen und nichts geschrieben\n";

// A valid 16-value input for the 4 x 4 image is present, so the refusal cannot come from a bad
// file; no filter.out may appear.
TEST(AnisotropicPresmooth, IsRefusedAndWritesNoImage) {
    TemporaryDirectory directory;
    writeFile(directory / "in", binaryOf(testImage(16, 1)));
    std::vector<std::string> vsArguments = vsAnisotropicPresmooth;
    vsArguments.insert(vsArguments.end(), {"binaryfile", "in", "4", "4"});
    const ToolResult result = runTool(vsArguments, directory.path());
    EXPECT_EQ(result.iExitStatus, 1);
    EXPECT_EQ(result.sStdout, "(NOCH) NICHT IMPLEMENTIERT");
    EXPECT_EQ(result.sStderr, sNoAnisotropicPresmoothing);
    EXPECT_FALSE(fs::exists(directory / "filter.out"));
}

// The refusal depends on the command line alone: it comes before the input is read, so a short
// or still-coming input is not waited for and not reported.
TEST(AnisotropicPresmooth, IsRefusedBeforeTheInputIsRead) {
    TemporaryDirectory directory;
    std::vector<std::string> vsArguments = vsAnisotropicPresmooth;
    vsArguments.insert(vsArguments.end(), {"binarystdinout", "4", "4"});
    // Only 3 values are sent for a 4 x 4 image, yet the same refusal and exit status are expected.
    const ToolResult result = runTool(vsArguments, directory.path(), binaryOf({1, 2, 3}));
    EXPECT_EQ(result.iExitStatus, 1);
    EXPECT_EQ(result.sStdout, "(NOCH) NICHT IMPLEMENTIERT");
    EXPECT_EQ(result.sStderr, sNoAnisotropicPresmoothing);
}

// sMessages must be a prefix of standard error, and vdOutput is the exact ASCII output expected on
// standard output.
struct FailedSolveCase {
    const char* sName;
    std::vector<std::string> vsArguments;
    std::string sMessages;
    std::vector<double> vdOutput;
};

// fab with a tiny first and a huge second parameter is exactly -1 at s = 1 and 1 at s = 0. On
// the 2 x 2 image (0 1 0 1), h = 1, the squared gradient is 1 along the first axis and 0 along
// the second, so the first pivot of a system hits exactly 0: isotropic 2 + 2 tau (-1 - 1) with
// tau = 0.5 on both axes, anisotropic 4 + 16 tau (-1) with tau = 0.25 along the first axis.
const std::string sZeroPivot =
    "Thomas-Algorithmus: Fehler in LR-Zerlegung: Division durch Null bei i = 0 Abbruch\n";

// The isotropic row expects the pivot message twice, once per axis, and an all-zero image; the
// anisotropic row fails along one axis only.
const FailedSolveCase aFailedSolves[] = {
    {"isotropic",
     {"2d", "isotrop", "0.5", "1", "0", "fab", "0.01", "1e10", "grey", "asciistdinout", "2", "2"},
     sZeroPivot + sZeroPivot,
     {0, 0, 0, 0}},
    {"anisotropic",
     {"2d", "anisotrop", "0.25", "1", "0", "0", "fab", "0.01", "1e10", "linear", "grey",
      "asciistdinout", "2", "2"},
     sZeroPivot,
     // The second axis and both diagonals still add u/4, u/2 and u/4 of the first row.
     {0, 0.75, 0, 0.75}},
};

class FailedSolve : public testing::TestWithParam<FailedSolveCase> {};

TEST_P(FailedSolve, IsReportedWritesTheImageAndExitsWithOne) {
    const FailedSolveCase& c = GetParam();
    TemporaryDirectory directory;
    // The image is fed as ASCII on standard input; standard error is compared by prefix only, so
    // later lines may follow the expected messages.
    const ToolResult result = runTool(c.vsArguments, directory.path(), "0 1 0 1\n");
    EXPECT_EQ(result.iExitStatus, 1);
    EXPECT_EQ(result.sStderr.substr(0, c.sMessages.size()), c.sMessages);
    EXPECT_EQ(valuesOfAscii(result.sStdout), c.vdOutput);
}

INSTANTIATE_TEST_SUITE_P(BothFilters, FailedSolve, testing::ValuesIn(aFailedSolves),
                         rowName<FailedSolveCase>);

} // namespace
