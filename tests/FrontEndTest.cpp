// The front end (nldiff smooth|enhance|blur), run through the built program: its conversion to
// the scheme's units, the identity of its pixels with those of the command it prints, and its
// refusals.

#include "image/ImageFile.h"

#include "support/Fixtures.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Vec = MathTL::Vector<double>;

// grey is one channel on one page, colour has three channels, stack has five pages, and flat is a
// constant 100 with no noise.
enum class Picture { grey, colour, stack, flat };

// A noisy picture with an edge: float samples, so that the output keeps every bit.
void writePicture(const std::filesystem::path& file, Picture kind, int iWidth = 23,
                  int iHeight = 17) {
    // Defaults to 23 x 17; samples are 64-bit floating point.
    ImageFileLayout layout;
    layout.iWidth = iWidth;
    layout.iHeight = iHeight;
    layout.iPages = kind == Picture::stack ? 5 : 1;
    layout.iColourChannels = kind == Picture::colour ? 3 : 1;
    layout.sampleType = {SampleKind::floatingPoint, 64, 0};
    const std::size_t n = layout.pixelCount();
    std::vector<Vec> vChannels;
    unsigned iState = 12345;
    for (int c = 0; c < layout.iColourChannels; ++c) {
        Vec v(n, true);
        for (std::size_t i = 0; i < n; ++i) {
            iState = iState * 1103515245u + 12345u;
            // Bits from 16 up, modulo 2001, divided by 100 and less 10, give noise from -10 to 10
            // in steps of 0.01; the state carries over between channels, so each channel gets
            // different noise.
            const double dNoise = static_cast<double>((iState >> 16) % 2001) / 100.0 - 10.0;
            const bool bBright =
                static_cast<int>(i % static_cast<std::size_t>(iWidth)) > iWidth / 2;
            // A flat picture ignores both noise and channel offset, so every sample is 100.
            v[i] = kind == Picture::flat ? 100.0 : (bBright ? 180.0 : 60.0) + 10.0 * c + dNoise;
        }
        vChannels.push_back(v);
    }
    // Pointers are taken only after vChannels is complete, so no later push_back can move the
    // vectors they point to.
    std::vector<const Vec*> vpChannels;
    vpChannels.reserve(vChannels.size());
    for (const Vec& v : vChannels) {
        vpChannels.push_back(&v);
    }
    ImageFileContent content;
    content.layout = layout;
    // A failed ASSERT_EQ returns from this helper only; the calling test goes on.
    ASSERT_EQ(ImageFile::write(file.string(), vpChannels, content), 0);
}

std::vector<std::string> concat(std::vector<std::string> vsFirst,
                                const std::vector<std::string>& vsSecond) {
    vsFirst.insert(vsFirst.end(), vsSecond.begin(), vsSecond.end());
    return vsFirst;
}

// The numbers of a printed command line, in order.
std::vector<double> numbersOf(const std::string& sLine) {
    // Keeps only words that strtod consumes whole, so "nldiff", "isotrop" and "2d" are skipped;
    // "2d isotrop 0.005 1 0.1 linear" gives {0.005, 1, 0.1}.
    std::vector<double> vd;
    for (const std::string& sWord : words(sLine)) {
        char* pEnd = nullptr;
        const double d = std::strtod(sWord.c_str(), &pEnd);
        // The empty check is needed because strtod leaves pEnd at the start of an empty word,
        // which already points at '\0'.
        if (!sWord.empty() && *pEnd == '\0') {
            vd.push_back(d);
        }
    }
    return vd;
}

// On an image 11 pixels wide the grid spacing is h = 0.1, so every conversion can be checked by
// hand: StepSize = T/N * h^2, Sigma = S*h, Rho = R*h, lambda = (K/h)^2 (hollmer: K/h).
struct ConversionCase {
    const char* sName;
    std::vector<std::string> vsOptions;
    std::vector<double> vdExpected; // the numbers of the printed command, in order
};

class Conversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, GivesTheSchemesUnits) {
    const ConversionCase& row = GetParam();
    const TemporaryDirectory directory;
    // Width 11 gives the h = 0.1 that the expected numbers assume.
    writePicture(directory / "in.tif", Picture::grey, 11, 9);
    const ToolResult result =
        runTool(concat(row.vsOptions, {"--print-command", "in.tif", "out.tif"}), directory.path());
    ASSERT_EQ(result.iExitStatus, 0) << result.sStderr;
    // The printed line must begin with the program name and a space.
    EXPECT_EQ(result.sStdout.rfind("nldiff ", 0), 0u) << result.sStdout;
    const std::vector<double> vdPrinted = numbersOf(result.sStdout);
    // A count mismatch would mean a parameter was added or dropped, so the values are not compared
    // then.
    ASSERT_EQ(vdPrinted.size(), row.vdExpected.size()) << result.sStdout;
    for (std::size_t i = 0; i < vdPrinted.size(); ++i) {
        // Relative tolerance, so an expected 0, as in blur's step size, must be printed exactly.
        EXPECT_NEAR(vdPrinted[i], row.vdExpected[i], 1e-12 * std::fabs(row.vdExpected[i]))
            << "number " << i << " of " << result.sStdout;
    }
    // With --print-command the filter does not run, and no output file appears.
    EXPECT_FALSE(std::filesystem::exists(directory / "out.tif"));
}

// Worked rows at h = 0.1: time 2 over 4 steps gives 0.5 * 0.01 = 0.005, and contrast 5 gives (5 /
// 0.1)^2 = 2500. The unset sigma prints 0.1, as from a sigma of 1, and the unset fab second
// contrast prints 100, as from a contrast of 1. The unset rho prints 0.2, as from a rho of 2. Time
// 2 without steps gives 8 steps of 0.25 * 0.01. For bfb, contrast 0.5 gives lambda 25, and the
// step grows by 25^2 = 625.
INSTANTIATE_TEST_SUITE_P(
    Rows, Conversion,
    testing::Values(
        // 2d isotrop tau N sigma peronamalik lambda
        ConversionCase{"peronamalik",
                       {"smooth", "--time", "2", "--steps", "4", "--contrast", "5"},
                       {2.0 / 4 * 0.01, 4, 0.1, 2500}},
        ConversionCase{"hollmer",
                       {"smooth", "--time", "3", "--steps", "2", "--contrast", "5", "--sigma",
                        "0.5", "--diffusivity", "hollmer"},
                       {1.5 * 0.01, 2, 0.05, 50}},
        ConversionCase{"fabSecondContrast",
                       {"smooth", "--time=1", "--steps=1", "--contrast=2", "--contrast2=3",
                        "--diffusivity=fab"},
                       {0.01, 1, 0.1, 400, 900}},
        ConversionCase{
            "fabDefaultSecond",
            {"smooth", "--time", "1", "--steps", "1", "--contrast", "2", "--diffusivity", "fab"},
            {0.01, 1, 0.1, 400, 100}},
        ConversionCase{"linearNoParameter",
                       {"smooth", "--time", "0.5", "--steps", "1", "--diffusivity", "linear"},
                       {0.005, 1, 0.1}},
        // 2d anisotrop tau N sigma rho across lambda along
        ConversionCase{"enhance",
                       {"enhance", "--time", "1", "--steps", "20", "--contrast", "4", "--rho", "3"},
                       {0.05 * 0.01, 20, 0.1, 0.3, 1600}},
        ConversionCase{"enhanceAlong",
                       {"enhance", "--time", "1", "--steps", "20", "--contrast", "4", "--along",
                        "tukey", "--contrast-along", "2"},
                       {0.05 * 0.01, 20, 0.1, 0.2, 1600, 400}},
        // 2d isotrop 0 1 sigma linear grey presmooth
        ConversionCase{"blur", {"blur", "--sigma", "3"}, {0, 1, 0.3}},
        // The default steps are 0.25 pixel^2 long.
        ConversionCase{"defaultSteps",
                       {"smooth", "--time", "2", "--contrast", "5"},
                       {0.25 * 0.01, 8, 0.1, 2500}},
        // tv and bfb diffuse flat areas at 1/lambda and 1/lambda^2: the step grows by that.
        ConversionCase{
            "tvFlatRate",
            {"smooth", "--time", "1", "--steps", "2", "--contrast", "5", "--diffusivity", "tv"},
            {0.5 * 0.01 * 2500, 2, 0.1, 2500}},
        ConversionCase{
            "bfbFlatRate",
            {"smooth", "--time", "1", "--steps", "2", "--contrast", "0.5", "--diffusivity", "bfb"},
            {0.5 * 0.01 * 625, 2, 0.1, 25}}),
    [](const testing::TestParamInfo<ConversionCase>& info) { return info.param.sName; });

// The front end's pixels are those of the positional command it prints.
struct IdentityCase {
    const char* sName;
    Picture picture;
    std::vector<std::string> vsOptions;
    bool bChangesThePicture = true;
};

class SamePixels : public testing::TestWithParam<IdentityCase> {};

// Three runs on the same picture: the front end prints its positional command, that command is
// run, and the front end filters with --quiet; the two output files must be byte for byte the
// same.
TEST_P(SamePixels, AsThePrintedCommand) {
    const IdentityCase& row = GetParam();
    const TemporaryDirectory directory;
    writePicture(directory / "in.tif", row.picture);
    const ToolResult printed = runTool(
        concat(row.vsOptions, {"--print-command", "in.tif", "printed.tif"}), directory.path());
    ASSERT_EQ(printed.iExitStatus, 0) << printed.sStderr;
    std::vector<std::string> vsPositional = words(printed.sStdout);
    ASSERT_FALSE(vsPositional.empty());
    // The first printed word, the program name, is dropped; the remaining words are passed as
    // arguments, so printed.tif is written.
    vsPositional.erase(vsPositional.begin()); // "nldiff"
    const ToolResult positional = runTool(vsPositional, directory.path());
    ASSERT_EQ(positional.iExitStatus, 0) << positional.sStderr;
    const ToolResult front =
        runTool(concat(row.vsOptions, {"--quiet", "in.tif", "front.tif"}), directory.path());
    ASSERT_EQ(front.iExitStatus, 0) << front.sStderr;
    const std::string sFront = readFile(directory / "front.tif");
    ASSERT_FALSE(sFront.empty());
    // Compared with == so that a failure prints the positional command instead of two binary
    // files.
    EXPECT_TRUE(sFront == readFile(directory / "printed.tif")) << printed.sStdout;
    // Only rows with bChangesThePicture false, here zeroTime, may leave the picture unchanged.
    if (row.bChangesThePicture) {
        EXPECT_NE(sFront, readFile(directory / "in.tif"));
    }
}

// Builds 23 rows: one for each of nine diffusivities on grey, each colour coupling on colour, a
// stack, two enhance runs, blur on each picture kind, zero time, and four rows that give only the
// subcommand so every parameter is automatic.
std::vector<IdentityCase> identityCases() {
    std::vector<IdentityCase> vCases;
    for (const char* sName : {"linear", "hollmer", "peronamalik", "charbonnier", "tukey", "fab",
                              "tv", "bfb", "weickert"}) {
        vCases.push_back({sName,
                          Picture::grey,
                          {"smooth", "--diffusivity", sName, "--contrast", "7", "--time", "1.5"}});
    }
    for (const char* sCoupling : {"independent", "average", "norm"}) {
        vCases.push_back({sCoupling,
                          Picture::colour,
                          {"smooth", "--coupling", sCoupling, "--contrast", "6", "--time", "2"}});
    }
    vCases.push_back({"stack", Picture::stack, {"smooth", "--contrast", "6", "--time", "2"}});
    vCases.push_back({"enhance", Picture::grey, {"enhance", "--contrast", "5", "--time", "0.5"}});
    vCases.push_back({"enhanceAlongCharbonnier",
                      Picture::grey,
                      {"enhance", "--contrast", "5", "--time", "0.5", "--along", "charbonnier",
                       "--contrast-along", "20"}});
    vCases.push_back({"blurGrey", Picture::grey, {"blur", "--sigma", "1.5"}});
    vCases.push_back({"blurColour", Picture::colour, {"blur", "--sigma", "1.5"}});
    vCases.push_back({"blurStack", Picture::stack, {"blur", "--sigma", "1.5"}});
    vCases.push_back(
        {"zeroTime", Picture::grey, {"smooth", "--time", "0", "--contrast", "5"}, false});
    vCases.push_back({"autoGrey", Picture::grey, {"smooth"}});
    vCases.push_back({"autoColour", Picture::colour, {"smooth"}});
    vCases.push_back({"autoStack", Picture::stack, {"smooth"}});
    vCases.push_back({"autoEnhance", Picture::grey, {"enhance"}});
    return vCases;
}

INSTANTIATE_TEST_SUITE_P(Rows, SamePixels, testing::ValuesIn(identityCases()),
                         [](const testing::TestParamInfo<IdentityCase>& info) {
                             return info.param.sName;
                         });

// Every refusal is one English line that names the option, exit status 2, nothing written.
struct RefusalCase {
    const char* sName;
    std::vector<std::string> vsArguments;
    const char* sExpected; // a piece of the line on standard error
};

class Refusal : public testing::TestWithParam<RefusalCase> {};

// Each refusal must exit with 2, put exactly one newline on standard error, print nothing on
// standard output, and leave only in.tif in the directory.
TEST_P(Refusal, NamesTheOptionAndWritesNothing) {
    const RefusalCase& row = GetParam();
    const TemporaryDirectory directory;
    writePicture(directory / "in.tif", Picture::grey);
    const ToolResult result = runTool(row.vsArguments, directory.path());
    EXPECT_EQ(result.iExitStatus, 2);
    EXPECT_NE(result.sStderr.find(row.sExpected), std::string::npos) << result.sStderr;
    EXPECT_EQ(std::count(result.sStderr.begin(), result.sStderr.end(), '\n'), 1) << result.sStderr;
    EXPECT_TRUE(result.sStdout.empty()) << result.sStdout;
    EXPECT_EQ(namesIn(directory.path()), std::vector<std::string>{"in.tif"});
}

// The rows also show that options may follow the file names, that --rho is known to enhance but
// refused by smooth, that "inf" is not taken as a number, and that too few and too many file names
// get different messages.
INSTANTIATE_TEST_SUITE_P(
    Rows, Refusal,
    testing::Values(
        RefusalCase{"commaInTime",
                    {"smooth", "--time", "6,5", "in.tif", "out.tif"},
                    "--time: '6,5' is not a number (did you mean 6.5?)"},
        RefusalCase{"commaInContrastWithEquals",
                    {"smooth", "in.tif", "out.tif", "--contrast=6,5"},
                    "--contrast: '6,5' is not a number (did you mean 6.5?)"},
        RefusalCase{"trailingText",
                    {"smooth", "--sigma", "1px", "in.tif", "out.tif"},
                    "--sigma: '1px' is not a number"},
        RefusalCase{"fractionalSteps",
                    {"smooth", "--steps", "2.5", "in.tif", "out.tif"},
                    "--steps: '2.5' is not a whole number"},
        RefusalCase{"unknownOption",
                    {"smooth", "--tme", "2", "in.tif", "out.tif"},
                    "unknown option --tme (did you mean --time?)"},
        RefusalCase{"optionOfAnotherCommand",
                    {"smooth", "--rho", "2", "in.tif", "out.tif"},
                    "unknown option --rho"},
        RefusalCase{"unknownDiffusivity",
                    {"smooth", "--diffusivity", "peronamalk", "in.tif", "out.tif"},
                    "unknown diffusivity 'peronamalk' (did you mean peronamalik?)"},
        RefusalCase{"unknownAlong",
                    {"enhance", "--along", "liner", "in.tif", "out.tif"},
                    "--along: unknown diffusivity 'liner' (did you mean linear?)"},
        RefusalCase{"unknownCoupling",
                    {"smooth", "--coupling", "avrage", "in.tif", "out.tif"},
                    "(did you mean average?)"},
        RefusalCase{"negativeTime",
                    {"smooth", "--time", "-1", "in.tif", "out.tif"},
                    "--time must be at least 0"},
        RefusalCase{"zeroSteps",
                    {"smooth", "--steps", "0", "in.tif", "out.tif"},
                    "--steps must be at least 1"},
        RefusalCase{"negativeSigma",
                    {"blur", "--sigma", "-2", "in.tif", "out.tif"},
                    "--sigma must be at least 0"},
        RefusalCase{"zeroContrast",
                    {"smooth", "--contrast", "0", "in.tif", "out.tif"},
                    "--contrast must be greater than 0"},
        RefusalCase{"infiniteContrast",
                    {"smooth", "--contrast", "inf", "in.tif", "out.tif"},
                    "--contrast: 'inf' is not a number"},
        RefusalCase{"blurWithoutSigma", {"blur", "in.tif", "out.tif"}, "--sigma is required"},
        RefusalCase{"noOutput", {"smooth", "in.tif"}, "needs an INPUT and an OUTPUT file"},
        RefusalCase{"threeFiles",
                    {"smooth", "in.tif", "a.tif", "b.tif"},
                    "needs exactly one INPUT and one OUTPUT file"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.sName; });

// A missing input exits with 1, not the refusal status 2, and its message must name both the file
// and the system's reason; the directory stays empty.
TEST(FrontEndInput, MissingGivesTheSystemsReason) {
    const TemporaryDirectory directory;
    const ToolResult result = runTool({"smooth", "missing.png", "out.png"}, directory.path());
    EXPECT_EQ(result.iExitStatus, 1);
    EXPECT_NE(result.sStderr.find("missing.png"), std::string::npos) << result.sStderr;
    EXPECT_NE(result.sStderr.find("No such file or directory"), std::string::npos)
        << result.sStderr;
    EXPECT_TRUE(namesIn(directory.path()).empty());
}

TEST(FrontEndInput, UnwritableOutputIsRefusedFirst) {
    const TemporaryDirectory directory;
    writePicture(directory / "in.tif", Picture::colour);
    // An output suffix with no known writer is refused with status 1 before anything is written.
    const ToolResult suffix = runTool({"smooth", "in.tif", "out.xyz"}, directory.path());
    EXPECT_EQ(suffix.iExitStatus, 1);
    EXPECT_NE(suffix.sStderr.find("error: cannot write 'out.xyz': unknown suffix"),
              std::string::npos)
        << suffix.sStderr;
    // A colour picture written to a .pgm output is refused too, and the message names that file.
    const ToolResult grey = runTool({"smooth", "in.tif", "out.pgm"}, directory.path());
    EXPECT_EQ(grey.iExitStatus, 1);
    EXPECT_NE(grey.sStderr.find("out.pgm"), std::string::npos) << grey.sStderr;
    EXPECT_EQ(namesIn(directory.path()), std::vector<std::string>{"in.tif"});
}

TEST(FrontEndInput, EnhanceRefusesColour) {
    const TemporaryDirectory directory;
    writePicture(directory / "in.tif", Picture::colour);
    // Enhance on a three-channel picture exits with 1 and mentions colour, and it writes no output
    // file.
    const ToolResult result = runTool({"enhance", "in.tif", "out.tif"}, directory.path());
    EXPECT_EQ(result.iExitStatus, 1);
    EXPECT_NE(result.sStderr.find("colour"), std::string::npos) << result.sStderr;
    EXPECT_EQ(namesIn(directory.path()), std::vector<std::string>{"in.tif"});
}

// A noiseless image: an automatic contrast has nothing to go by, an automatic time is 0.
struct NoiselessCase {
    const char* sName;
    std::vector<std::string> vsArguments;
    int iExitStatus;
    const char* sMessage;
};

class Noiseless : public testing::TestWithParam<NoiselessCase> {};

// A nonzero exit must leave only in.tif; exit 0 must write out.tif byte for byte equal to in.tif,
// which is what an automatic time of 0 gives.
TEST_P(Noiseless, SaysSoAndWritesTheInputOrNothing) {
    const NoiselessCase& c = GetParam();
    const TemporaryDirectory directory;
    writePicture(directory / "in.tif", Picture::flat);
    const ToolResult result =
        runTool(concat(c.vsArguments, {"in.tif", "out.tif"}), directory.path());
    EXPECT_EQ(result.iExitStatus, c.iExitStatus) << result.sStderr;
    EXPECT_NE(result.sStderr.find(c.sMessage), std::string::npos) << result.sStderr;
    if (c.iExitStatus != 0) {
        EXPECT_EQ(namesIn(directory.path()), std::vector<std::string>{"in.tif"});
        return;
    }
    EXPECT_EQ(readFile(directory / "out.tif"), readFile(directory / "in.tif"));
}

// The first two rows need an automatic contrast across structures and fail with 1. The others give
// a contrast, or use linear, which takes none, so only the automatic time is left, and it is 0
// with a warning.
INSTANTIATE_TEST_SUITE_P(
    Rows, Noiseless,
    testing::Values(
        NoiselessCase{
            "smooth", {"smooth"}, 1, "'in.tif': the image shows no noise, so there is no contrast"},
        NoiselessCase{"enhance", {"enhance"}, 1, "shows no noise, so there is no contrast"},
        // The contrast along structures follows the one given across.
        NoiselessCase{"along",
                      {"enhance", "--contrast", "5", "--along", "tukey"},
                      0,
                      "warning: the image shows no noise, so the automatic time is 0"},
        NoiselessCase{"givenContrast",
                      {"smooth", "--contrast", "5"},
                      0,
                      "warning: the image shows no noise, so the automatic time is 0"},
        NoiselessCase{"linear",
                      {"smooth", "--diffusivity", "linear"},
                      0,
                      "warning: the image shows no noise, so the automatic time is 0"}),
    [](const testing::TestParamInfo<NoiselessCase>& info) { return info.param.sName; });

TEST(FrontEndSteps, LongerThanTheLimitWarnBeforeTheRun) {
    const TemporaryDirectory directory;
    writePicture(directory / "in.tif", Picture::grey);
    // Time 2 over 2 steps gives steps of 1 pixel^2; the warning is expected even with
    // --print-command, and the exit status is still 0.
    const ToolResult result = runTool({"enhance", "--time", "2", "--steps", "2", "--contrast", "5",
                                       "--print-command", "in.tif", "out.tif"},
                                      directory.path());
    EXPECT_EQ(result.iExitStatus, 0);
    EXPECT_NE(result.sStderr.find("warning: steps of 1 pixel^2 are longer than"), std::string::npos)
        << result.sStderr;
}

TEST(FrontEndHelp, IsEnglishAndLeadsWithTheCommands) {
    const TemporaryDirectory directory;
    const ToolResult top = runTool({"--help"}, directory.path());
    EXPECT_EQ(top.iExitStatus, 0);
    const std::size_t iSmooth = top.sStdout.find("nldiff smooth");
    ASSERT_NE(iSmooth, std::string::npos) << top.sStdout;
    // The subcommand usage must come before the first mention of the positional form.
    EXPECT_LT(iSmooth, top.sStdout.find("positional")) << top.sStdout;
    for (const char* sCommand : {"smooth", "enhance", "blur"}) {
        const ToolResult help = runTool({sCommand, "--help"}, directory.path());
        EXPECT_EQ(help.iExitStatus, 0) << sCommand;
        EXPECT_NE(help.sStdout.find("--print-command"), std::string::npos) << help.sStdout;
        // Subcommand help must mention --print-command and must not contain the German error word.
        EXPECT_EQ(help.sStdout.find("Fehler"), std::string::npos) << help.sStdout;
    }
}

} // namespace

namespace {

// --quality reaches the JPEG writer: a lower quality quantises more coarsely, a smaller file.
TEST(FrontEndQuality, SetsTheJpegQuality) {
    const TemporaryDirectory directory;
    // A 64 x 48 picture is large enough for the two JPEG qualities to give different file sizes.
    writePicture(directory / "in.tif", Picture::grey, 64, 48);
    const std::vector<std::string> vsJob{"blur", "--sigma", "0.5", "--quiet", "in.tif"};
    // No --quality here, so this file uses the front end's default quality.
    const ToolResult standard = runTool(concat(vsJob, {"q95.jpg"}), directory.path());
    const ToolResult coarse =
        runTool(concat(vsJob, {"--quality", "20", "q20.jpg"}), directory.path());
    ASSERT_EQ(standard.iExitStatus, 0) << standard.sStderr;
    ASSERT_EQ(coarse.iExitStatus, 0) << coarse.sStderr;
    EXPECT_LT(readFile(directory / "q20.jpg").size(), readFile(directory / "q95.jpg").size());
    const ToolResult positional =
        runTool({"2d", "isotrop", "0", "1", "0.00793650793650794", "linear", "grey", "presmooth",
                 "imagefile", "in.tif", "positional.jpg"},
                directory.path());
    ASSERT_EQ(positional.iExitStatus, 0) << positional.sStderr;
    // The positional form writes quality 95, the front end's default.
    EXPECT_EQ(readFile(directory / "positional.jpg"), readFile(directory / "q95.jpg"));
}

} // namespace
