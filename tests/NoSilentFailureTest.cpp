/*
 * Runs the program as a child process and checks that it never fails silently. Misread numbers
 * must be warned about while the job runs as read. Plainly wrong results must be reported with
 * exit status 1 and still written. Iteration counts at the int limit must keep running, and bad
 * input must be refused quickly with its reason. Most tests are parameterised over constant tables
 * of cases, each row giving arguments, input and the exact expected standard error. runTool runs a
 * job in a TemporaryDirectory and returns its exit status and streams, while startTool forks
 * directly where a test must wait on or kill the process.
 */
#include "cli/ResultCheck.h"
#include "support/Fixtures.h"
#include "support/Rows.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Non-finite and extreme values for the threshold table; the pair -kMax, kMax spans a width that
// overflows double.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const double kMax = std::numeric_limits<double>::max();

// A 3 x 3 ramp with one bright pixel: every step of the filter changes it.
const std::vector<double> vdRamp{0.0, 0.1, 0.2, 0.3, 1.0, 0.5, 0.6, 0.7, 0.8};

// A linear isotropic job on the ramp from standard input; the five numbers as typed.
std::vector<std::string> rampJob(const std::string& sStep, const std::string& sIterations,
                                 const std::string& sSigma, const std::string& sDimension1,
                                 const std::string& sDimension2) {
    // Arguments in the order the program takes them: dimension, model, step, iterations, Sigma,
    // function, colour mode, input form, then the two dimensions that the stream form needs.
    return {"2d",   "isotrop",        sStep,       sIterations, sSigma, "linear",
            "grey", "binarystdinout", sDimension1, sDimension2};
}

// ---- Numbers typed wrongly: the job runs as read, and says how it read them. ----

struct MisreadCase {
    const char* sName;
    std::vector<std::string> vsTyped;
    std::vector<std::string> vsClean; // the same job with the values as read
    // Compared exactly, order included; empty means the typed job must be as quiet as the clean
    // one.
    std::string sWarnings;            // standard error of the typed job
};

// Each row pairs a typed job with the job the program is expected to run instead. For example,
// "2.5" iterations run as 2, and "0,5" gives Sigma 0, the number before the comma. The last two
// rows hold forms that count as clean and so must produce no warning at all.
const MisreadCase aMisread[] = {
    {"iterations_in_exponent_form", rampJob("0.01", "1e3", "0", "3", "3"),
     rampJob("0.01", "1", "0", "3", "3"), "Warnung: Iterationsanzahl \"1e3\" gelesen als 1\n"},
    {"iterations_with_fraction", rampJob("0.01", "2.5", "0", "3", "3"),
     rampJob("0.01", "2", "0", "3", "3"), "Warnung: Iterationsanzahl \"2.5\" gelesen als 2\n"},
    {"iterations_word", rampJob("0.01", "abc", "0", "3", "3"), rampJob("0.01", "0", "0", "3", "3"),
     "Warnung: Iterationsanzahl \"abc\" gelesen als 0\n"},
    {"iterations_with_tail", rampJob("0.01", "10x", "0", "3", "3"),
     rampJob("0.01", "10", "0", "3", "3"), "Warnung: Iterationsanzahl \"10x\" gelesen als 10\n"},
    {"iterations_empty", rampJob("0.01", "", "0", "3", "3"), rampJob("0.01", "0", "0", "3", "3"),
     "Warnung: Iterationsanzahl \"\" gelesen als 0\n"},
    // Presmoothing alone, which does not iterate: the count is read all the same.
    {"iterations_beyond_the_int_range",
     {"2d", "isotrop", "0.01", "3000000000", "0", "linear", "grey", "presmooth", "binarystdinout",
      "3", "3"},
     {"2d", "isotrop", "0.01", "2147483647", "0", "linear", "grey", "presmooth", "binarystdinout",
      "3", "3"},
     "Warnung: Iterationsanzahl \"3000000000\" gelesen als 2147483647 (ausserhalb des "
     "int-Bereichs)\n"},
    {"step_word", rampJob("abc", "3", "0", "3", "3"), rampJob("0", "3", "0", "3", "3"),
     "Warnung: Schrittweite \"abc\" gelesen als 0\n"},
    {"step_with_unit", rampJob("0.01s", "3", "0", "3", "3"), rampJob("0.01", "3", "0", "3", "3"),
     "Warnung: Schrittweite \"0.01s\" gelesen als 0.01\n"},
    {"sigma_with_comma", rampJob("0.01", "3", "0,5", "3", "3"), rampJob("0.01", "3", "0", "3", "3"),
     "Warnung: Sigma \"0,5\" gelesen als 0\n"},
    {"dimension_with_tail", rampJob("0.01", "3", "0", "3x", "3"),
     rampJob("0.01", "3", "0", "3", "3"), "Warnung: Dimension1 \"3x\" gelesen als 3\n"},
    {"two_in_order", rampJob("0.01s", "3", "0", "3", "3.0"), rampJob("0.01", "3", "0", "3", "3"),
     "Warnung: Schrittweite \"0.01s\" gelesen als 0.01\n"
     "Warnung: Dimension2 \"3.0\" gelesen als 3\n"},
    {"lambda_of_fab",
     {"2d", "isotrop", "0.01", "3", "0", "fab", "2", "1/2", "grey", "binarystdinout", "3", "3"},
     {"2d", "isotrop", "0.01", "3", "0", "fab", "2", "1", "grey", "binarystdinout", "3", "3"},
     "Warnung: Parameter Lambda2 von fab \"1/2\" gelesen als 1\n"},
    {"rho_and_second_lambda",
     {"2d", "anisotrop", "0.001", "2", "0.1", "0.2mm", "linear", "tukey", "3e", "grey",
      "binarystdinout", "3", "3"},
     {"2d", "anisotrop", "0.001", "2", "0.1", "0.2", "linear", "tukey", "3", "grey",
      "binarystdinout", "3", "3"},
     "Warnung: Rho \"0.2mm\" gelesen als 0.2\n"
     "Warnung: Parameter Lambda von tukey \"3e\" gelesen als 3\n"},
    // Signs and leading blanks belong to a number.
    {"signs_and_blanks_are_clean", rampJob("+0.01", " 3", "  -0", "+3", " 3"),
     rampJob("0.01", "3", "0", "3", "3"), ""},
    {"exponent_form_of_a_real_is_clean", rampJob("1e-2", "3", "0E0", "3", "3"),
     rampJob("0.01", "3", "0", "3", "3"), ""},
};

class MisreadNumber : public testing::TestWithParam<MisreadCase> {};

// The clean run is asserted first to succeed silently, so it serves as the reference against which
// the typed run's exit status and standard output are compared.
TEST_P(MisreadNumber, RunsTheJobAsReadAndWarnsOnceForEachNumber) {
    const MisreadCase& c = GetParam();
    TemporaryDirectory directory;
    const std::string sInput = binaryOf(vdRamp);
    const ToolResult typed = runTool(c.vsTyped, directory.path(), sInput);
    const ToolResult clean = runTool(c.vsClean, directory.path(), sInput);
    ASSERT_EQ(clean.iExitStatus, 0) << clean.sStderr;
    ASSERT_EQ(clean.sStderr, "");
    EXPECT_EQ(typed.iExitStatus, clean.iExitStatus);
    EXPECT_EQ(typed.sStderr, c.sWarnings);
    EXPECT_EQ(typed.sStdout, clean.sStdout) << "the job typed runs as the job read";
}

INSTANTIATE_TEST_SUITE_P(Arguments, MisreadNumber, testing::ValuesIn(aMisread),
                         rowName<MisreadCase>);

TEST(MisreadNumber, ImageFileJobHasNoDimensionsToWarnAbout) {
    TemporaryDirectory directory;
    const ToolResult result = runTool(
        {"2d", "isotrop", "0.01", "2x", "0", "linear", "grey", "imagefile", "in.png", "out.png"},
        directory.path());
    // rfind from position 0 can only match at the start, so this checks that standard error begins
    // with the warning.
    EXPECT_EQ(result.sStderr.rfind("Warnung: Iterationsanzahl \"2x\" gelesen als 2\n", 0), 0u)
        << result.sStderr;
    EXPECT_EQ(result.sStderr.find("Dimension"), std::string::npos) << result.sStderr;
}

TEST(MisreadNumber, RejectedCommandLineKeepsItsOneLine) {
    // "hollmer" is read as Sigma (0), so "7.5" stands where the function name belongs.
    TemporaryDirectory directory;
    const ToolResult result = runTool(
        {"2d", "isotrop", "5e-8", "40", "hollmer", "7.5", "grey", "binarystdinout", "2x", "2"},
        directory.path());
    // Exit status 2 marks a rejected command line, apart from 1 for read errors and blown-up
    // results. The expected text is all of standard error, so neither the misread Sigma nor "2x"
    // may add a warning before the rejection.
    EXPECT_EQ(result.iExitStatus, 2);
    EXPECT_EQ(result.sStderr, "nldiff: Argument 6 \"7.5\" (Diffusionsfunktion) abgelehnt.\n");
}

// ---- Results that are plainly wrong: reported, written all the same, exit status 1. ----

struct ThresholdCase {
    const char* sName;
    std::vector<double> vdInput;
    std::vector<double> vdResult;
    // Whether hasBlownUp must report the result as having left the input range.
    bool bBlownUp;
};

// The limit lies one input width beyond each end, inclusive: for input [0, 1] the result may reach
// [-1, 2], but 2.01 or -1.01 counts as blown up. A constant input (width 0) still tolerates a
// relative change of 1e-12, but not 0.3 to 0.3001. Non-finite values count only when the result
// has more of them than the input: one NaN kept is fine, spread to two is not.
const ThresholdCase aThresholds[] = {
    {"inside", {0, 1}, {0.2, 0.9}, false},
    {"overshoot_of_half_the_width", {0, 1}, {-0.5, 1.5}, false},
    {"exactly_one_width_on_both_sides", {0, 1}, {-1, 2}, false},
    {"above_by_more_than_the_width", {0, 1}, {0.5, 2.01}, true},
    {"below_by_more_than_the_width", {0, 1}, {-1.01, 0.5}, true},
    {"far_beyond", {0.14, 1}, {-32.73, 33.08}, true},
    {"constant_with_rounding", {0.3, 0.3}, {0.3 * (1 - 1e-12), 0.3 * (1 + 1e-12)}, false},
    {"constant_moved", {0.3, 0.3}, {0.3, 0.3001}, true},
    {"nan_appears", {0, 1}, {0.5, kNaN}, true},
    {"infinity_appears", {0, 1}, {0.5, -kInf}, true},
    {"nan_kept", {0, kNaN, 1}, {0.5, kNaN, 0.5}, false},
    {"nan_spread", {0, kNaN, 1}, {kNaN, kNaN, 0.5}, true},
    {"all_nan_kept", {kNaN, kNaN}, {kNaN, kNaN}, false},
    {"whole_double_range", {-kMax, kMax}, {kMax, -kMax}, false},
};

class BlowUpThreshold : public testing::TestWithParam<ThresholdCase> {};

TEST_P(BlowUpThreshold, LiesAtOneRangeWidthOutsideTheInputRange) {
    const ThresholdCase& c = GetParam();
    // Both sides pass through measureChannel, so hasBlownUp compares two ChannelRange summaries
    // rather than the raw vectors.
    EXPECT_EQ(hasBlownUp(measureChannel(vectorOf(c.vdInput)), measureChannel(vectorOf(c.vdResult))),
              c.bBlownUp);
}

INSTANTIATE_TEST_SUITE_P(Ranges, BlowUpThreshold, testing::ValuesIn(aThresholds),
                         rowName<ThresholdCase>);

TEST(ChannelRange, CountsTheNonFiniteValuesAndSpansTheOthers) {
    // NaN and both infinities count as non-finite and are left out of dMin and dMax, which span
    // only 2, -3 and 0.5.
    const ChannelRange range = measureChannel(vectorOf({2, kNaN, -3, kInf, 0.5, -kInf}));
    EXPECT_EQ(range.dMin, -3);
    EXPECT_EQ(range.dMax, 2);
    EXPECT_EQ(range.iFiniteCount, 3u);
    EXPECT_EQ(range.iNonFiniteCount, 3u);
}

// An 8 x 8 image with a slanted edge between 0 and 1.
std::vector<double> slantedEdge() {
    // j runs outer and i inner, and a pixel is 1 where i + 2j > 10: row 0 is all 0, row 4 is 1
    // from column 3 on, row 5 from column 1, row 7 all 1, so the edge shifts two columns per row.
    std::vector<double> vd;
    for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 8; ++i) {
            vd.push_back(i + 2 * j > 10 ? 1.0 : 0.0);
        }
    }
    return vd;
}

std::vector<double> constantImage(double dValue) {
    // 16 values, the 4 x 4 images of the jobs below.
    return std::vector<double>(16, dValue);
}

// Takes the vector by value, so the caller's vector stays unchanged and calls can be nested.
std::vector<double> withValueAt(std::vector<double> vd, size_t i, double dValue) {
    vd[i] = dValue;
    return vd;
}

std::vector<std::string> anisotropicEdgeJob(const std::string& sStep) {
    // One iteration with Sigma 0.01 and Rho 0.05 on the 8 x 8 edge; only the step differs between
    // the two rows that use it.
    return {"2d",   "anisotrop",      sStep, "1", "0.01", "0.05", "hollmer", "2", "linear",
            "grey", "binarystdinout", "8",   "8"};
}

struct ResultCase {
    const char* sName;
    std::vector<std::string> vsArguments;
    std::string sInput;
    // 0 when nothing is reported or only a warning, 1 when the result is reported as unstable.
    int iExitStatus;
    std::vector<std::string> vsStderrLines; // in this order; none: standard error stays empty
    double dMinOvershoot;                   // the result leaves the input range by at least
    double dMaxOvershoot;                   // and at most this share of its width
};

std::string threeChannels(const std::vector<double>& vdR, const std::vector<double>& vdG,
                          const std::vector<double>& vdB) {
    // Channels R, G and B as three whole images one after another, the layout RGBindependent reads
    // from standard input.
    return binaryOf(vdR) + binaryOf(vdG) + binaryOf(vdB);
}

// Shared start of the blow-up message; the channel, if any, and the ranges follow it, then
// sAdvice.
const std::string sInstable = "Fehler: Die Filterung ist instabil";
const std::string sAdvice = ". Ein kleinerer Zeitschritt (StepSize) hilft meist; das Ergebnis "
                            "wird trotzdem geschrieben.";

// Each row is a whole job on standard input. Blow-up messages give both ranges and the non-finite
// counts of result and input, and the huge-Sigma row has its own advice in place of sAdvice. A NaN
// in the input is warned about first, then reported once it has spread to all 16 values. Without
// iterations the same kind of input is only warned about and exits 0. The last row runs 2000 large
// steps on a constant image and must stay silent.
const ResultCase aResults[] = {
    // The anisotropic stencil overshoots at the edge; 2.9e-2 stays below one width, 3e-2 not.
    {"anisotropic_overshoot_below_the_threshold",
     anisotropicEdgeJob("2.9e-2"),
     binaryOf(slantedEdge()),
     0,
     {},
     0.8,
     1.0},
    {"anisotropic_blow_up_above_the_threshold",
     anisotropicEdgeJob("3e-2"),
     binaryOf(slantedEdge()),
     1,
     {sInstable +
      ": Eingabe im Bereich [0, 1], Ergebnis im Bereich [-1.03269, 2.03269], nicht "
      "endliche Werte: 0 (Eingabe: 0)" +
      sAdvice},
     1.0,
     1.1},
    {"nan_result_of_a_huge_step",
     {"2d", "isotrop", "1e308", "1", "0", "linear", "grey", "binarystdinout", "4", "4"},
     binaryOf(constantImage(0.5)),
     1,
     {sInstable +
      ": Eingabe im Bereich [0.5, 0.5], Ergebnis ohne endliche Werte, nicht endliche "
      "Werte: 16 (Eingabe: 0)" +
      sAdvice},
     0,
     0},
    {"nan_result_of_a_huge_sigma",
     {"2d", "isotrop", "1e-3", "1", "1e155", "peronamalik", "1", "grey", "binarystdinout", "4",
      "4"},
     binaryOf(withValueAt(constantImage(0.5), 5, 1)),
     1,
     {sInstable +
      ": Eingabe im Bereich [0.5, 1], Ergebnis ohne endliche Werte, nicht endliche "
      "Werte: 16 (Eingabe: 0). Sigma ist zu gross: das Gleichungssystem der Vorglaettung (Zeit "
      "Sigma^2/2) liegt ausserhalb des Zahlenbereichs von double; ein kleineres Sigma hilft; das "
      "Ergebnis wird trotzdem geschrieben."},
     0,
     0},
    {"nan_input_spreads",
     {"2d", "isotrop", "1e-3", "1", "0", "linear", "grey", "binarystdinout", "4", "4"},
     binaryOf(withValueAt(constantImage(0.5), 5, kNaN)),
     1,
     {"Warnung: Die Eingabe enthaelt 1 nicht endliche Werte (NaN oder unendlich); das Filtern "
      "verbreitet sie ueber das Bild.",
      sInstable +
          ": Eingabe im Bereich [0.5, 0.5], Ergebnis ohne endliche Werte, nicht endliche "
          "Werte: 16 (Eingabe: 1)" +
          sAdvice},
     0,
     0},
    {"infinite_input_without_iterations_only_warned",
     {"2d", "isotrop", "1e-3", "0", "0", "linear", "grey", "binarystdinout", "4", "4"},
     binaryOf(withValueAt(withValueAt(constantImage(0.5), 0, kInf), 3, -kInf)),
     0,
     {"Warnung: Die Eingabe enthaelt 2 nicht endliche Werte (NaN oder unendlich); das Filtern "
      "verbreitet sie ueber das Bild."},
     0,
     0},
    {"colour_channel_named",
     {"2d", "isotrop", "1e-3", "1", "0", "linear", "RGBindependent", "binarystdinout", "4", "4"},
     threeChannels(constantImage(0.25), withValueAt(constantImage(0.5), 15, kNaN),
                   constantImage(0.75)),
     1,
     {"Warnung: Die Eingabe (Kanal G) enthaelt 1 nicht endliche Werte (NaN oder unendlich); das "
      "Filtern verbreitet sie ueber das Bild.",
      sInstable +
          " (Kanal G): Eingabe im Bereich [0.5, 0.5], Ergebnis ohne endliche Werte, nicht "
          "endliche Werte: 16 (Eingabe: 1)" +
          sAdvice},
     0,
     0},
    {"constant_input_many_iterations",
     {"2d", "isotrop", "10", "2000", "0.1", "hollmer", "0.5", "grey", "binarystdinout", "4", "4"},
     binaryOf(constantImage(0.3)),
     0,
     {},
     0,
     0},
};

// How far the values leave [dMin, dMax], as a share of its width; 0 for a width of 0.
double overshootOf(const std::vector<double>& vdInput, const std::vector<double>& vdResult) {
    // vdInput must not be empty, since minmax_element would then return end(), which is
    // dereferenced below.
    const auto [itMin, itMax] = std::minmax_element(vdInput.begin(), vdInput.end());
    const double dWidth = *itMax - *itMin;
    double dOut = 0;
    for (double d : vdResult) {
        // dOut keeps the largest distance outside on either side. It starts at 0, so values inside
        // never lower it, and a NaN never wins a comparison, so it is ignored.
        dOut = std::max({dOut, *itMin - d, d - *itMax});
    }
    // A width of 0 gives 0 instead of a division. Example: input [0, 1] and a result reaching
    // 2.03269 give (2.03269 - 1) / 1 = 1.03269, inside the blow-up row's bounds of 1.0 and 1.1.
    return dWidth > 0 ? dOut / dWidth : 0;
}

class ResultCheckOfTheProgram : public testing::TestWithParam<ResultCase> {};

TEST_P(ResultCheckOfTheProgram, ReportsABlowUpAndStillWritesTheResult) {
    const ResultCase& c = GetParam();
    TemporaryDirectory directory;
    const ToolResult result = runTool(c.vsArguments, directory.path(), c.sInput);
    EXPECT_EQ(result.iExitStatus, c.iExitStatus);
    std::string sExpected;
    for (const std::string& sLine : c.vsStderrLines) {
        sExpected += sLine + "\n";
    }
    EXPECT_EQ(result.sStderr, sExpected);
    // Only the byte count is compared before decoding; the result must match the input's size even
    // when the job exits 1.
    ASSERT_EQ(result.sStdout.size(), c.sInput.size()) << "the result is written all the same";
    // Rows with dMaxOvershoot 0, the NaN and constant jobs, skip the overshoot bounds.
    if (c.dMaxOvershoot > 0) {
        const double dOvershoot =
            overshootOf(valuesOfBinary(c.sInput), valuesOfBinary(result.sStdout));
        EXPECT_GE(dOvershoot, c.dMinOvershoot);
        EXPECT_LE(dOvershoot, c.dMaxOvershoot);
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, ResultCheckOfTheProgram, testing::ValuesIn(aResults),
                         rowName<ResultCase>);

// ---- Iteration counts up to the largest int end after exactly that many steps. ----

// Starts the program in sWorkDir with its standard streams on /dev/null, or standard input on
// fdStdin and standard error into sStderrFile; returns its process id.
pid_t startTool(const std::vector<std::string>& vsArguments, const std::filesystem::path& sWorkDir,
                int fdStdin = -1, const std::string& sStderrFile = "") {
    // Built in the parent before fork, so the child only opens files, redirects descriptors,
    // changes directory and calls execv.
    ToolCommandLine commandLine("", vsArguments);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fdNull = open("/dev/null", O_RDWR);
        // dup2 makes 0 share fdStdin's open file description, so status flags such as O_NONBLOCK
        // set by the caller carry over; standard output always goes to /dev/null.
        dup2(fdStdin >= 0 ? fdStdin : fdNull, 0);
        dup2(fdNull, 1);
        if (sStderrFile.empty()) {
            dup2(fdNull, 2);
        } else {
            const int fdErr = open(sStderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fdErr, 2);
        }
        if (chdir(sWorkDir.c_str()) != 0) {
            // _exit leaves the copied test process's atexit handlers and stdio buffers alone; 126
            // and 127 tell a failed chdir from a failed execv in the parent's wait status.
            _exit(126);
        }
        execv(commandLine.program(), commandLine.argv());
        _exit(127);
    }
    // In the parent this is the child's pid, or -1 if fork failed, which the callers catch with
    // ASSERT_GT.
    return pid;
}

class IterationCountAtTheLimit : public testing::TestWithParam<const char*> {};

TEST_P(IterationCountAtTheLimit, RunsOnInsteadOfEndingOrFailing) {
    // Some 2^31 steps on a 2 x 2 image take many minutes: after a second the job still runs.
    TemporaryDirectory directory;
    writeFile(directory / "in.raw", binaryOf({0, 1, 1, 0}));
    const pid_t pid = startTool({"2d", "isotrop", "1e-3", GetParam(), "0.1", "hollmer", "1", "grey",
                                 "binaryfile", "in.raw", "2", "2"},
                                directory.path());
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    int iStatus = 0;
    // WNOHANG returns 0 while the child still runs; only then is it killed and reaped, so no
    // zombie is left either way.
    const pid_t iEnded = waitpid(pid, &iStatus, WNOHANG);
    if (iEnded == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &iStatus, 0);
    }
    // On failure iStatus holds the raw wait status of the early end.
    EXPECT_EQ(iEnded, 0) << "ended with status " << iStatus;
    // A job still running after one second must not have written filter.out yet.
    EXPECT_FALSE(std::filesystem::exists(directory / "filter.out"));
}

// The largest int, and a larger count, which saturates to it.
INSTANTIATE_TEST_SUITE_P(Counts, IterationCountAtTheLimit,
                         testing::Values("2147483647", "99999999999"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // Names the two parameters by index; the second count lies beyond the
                             // int range and is read as the largest int.
                             return std::string(info.index == 0 ? "largest_int" : "saturated");
                         });

// ---- Input refused before it costs, read messages with their reasons, extreme values. ----

struct InputCase {
    const char* sName;
    std::vector<std::string> vsArguments;
    std::vector<std::pair<std::string, std::string>>
        vFiles; // name and content; "name/": a directory
    std::string sStdin;
    int iExitStatus;
    std::string sStderr;
    std::string sOutput; // filter.out, or standard output for the stream forms
};

std::vector<std::string> greyJob(const std::vector<std::string>& vsInput) {
    // Zero iterations and Sigma 0, so in the accepted rows the values go out as they were read.
    std::vector<std::string> vs{"2d", "isotrop", "1e-3", "0", "0", "linear", "grey"};
    vs.insert(vs.end(), vsInput.begin(), vsInput.end());
    return vs;
}

// Rows run under a 200 MB address-space limit and a 5 s budget, so a refusal must come before
// reading or allocating everything. The large image needs 20000 x 20000 values of 8 bytes,
// 3200000000 bytes, while the file holds 16. The colour row names 'g', three values short, not the
// missing 'b'. 1e-400 comes back as 0, 1.79769313486232e+308 comes back as written, and
// 1.79769313486233e+308 is refused.
const InputCase aInputs[] = {
    // The program reads far beyond the cap of any number: 22 s and 3.9 GB before.
    {"endless_token",
     greyJob({"asciifile", "/dev/zero", "2", "2"}),
     {},
     "",
     1,
     "Fehler beim Lesen von '/dev/zero': Wert 1 von 4 ist keine Zahl: "
     "'????????????????????????????????????????...' (mehr als 400 Zeichen)\n",
     ""},
    // 3.2 GB for the image, under an address-space limit of 200 MB: refused before.
    {"short_binary_file_of_a_large_image",
     greyJob({"binaryfile", "in.raw", "20000", "20000"}),
     {{"in.raw", binaryOf({1, 2})}},
     "",
     1,
     "Fehler beim Lesen von 'in.raw': nur 2 von 400000000 Werten vorhanden (die Datei hat 16 "
     "Bytes, das Bild braucht 3200000000)\n",
     ""},
    {"short_colour_file_refused_before_the_others",
     {"2d", "isotrop", "1e-3", "0", "0", "linear", "RGBindependent", "binaryfile", "r", "g", "b",
      "2", "2"},
     {{"r", binaryOf({1, 2, 3, 4})}, {"g", binaryOf({1, 2, 3})}},
     "",
     1,
     "Fehler beim Lesen von 'g': nur 3 von 4 Werten vorhanden (die Datei hat 24 Bytes, das Bild "
     "braucht 32)\n",
     ""},
    {"missing_file",
     greyJob({"asciifile", "in.txt", "2", "2"}),
     {},
     "",
     1,
     "Fehler beim Lesen von 'in.txt': Datei kann nicht geoeffnet werden: No such file or "
     "directory\n",
     ""},
    {"directory_as_file",
     greyJob({"binaryfile", "in", "2", "2"}),
     {{"in/", ""}},
     "",
     1,
     "Fehler beim Lesen von 'in': Lesefehler bei Wert 1 von 4: Is a directory\n",
     ""},
    {"colour_channel_short_on_standard_input",
     {"2d", "isotrop", "1e-3", "0", "0", "linear", "RGBaverageGradient", "asciistdinout", "2", "2"},
     {},
     "1 2 3 4\n5 6 7\n",
     1,
     "Fehler beim Lesen der Standardeingabe (Kanal G): nur 3 von 4 Werten vorhanden (Wert 4 "
     "fehlt)\n",
     ""},
    {"extreme_values_read_back",
     greyJob({"asciifile", "in.txt", "2", "2"}),
     {{"in.txt", "1.79769313486232e+308\n-1.79769313486232e+308\n1e-400\n4.94065645841247e-324\n"}},
     "",
     0,
     "",
     "1.79769313486232e+308\n-1.79769313486232e+308\n0\n4.94065645841247e-324\n"},
    {"beyond_the_written_maximum",
     greyJob({"asciistdinout", "2", "2"}),
     {},
     "1 1.79769313486233e+308 3 4",
     1,
     "Fehler beim Lesen der Standardeingabe: Wert 2 von 4 liegt ausserhalb des Zahlenbereichs von "
     "double: '1.79769313486233e+308'\n",
     ""},
};

class InputOfTheProgram : public testing::TestWithParam<InputCase> {};

// Under an address-space limit: tests/CMakeLists.txt labels these cases address_space.
TEST_P(InputOfTheProgram, IsReadOrRefusedWithItsReason) {
    const InputCase& c = GetParam();
    TemporaryDirectory directory;
    // A trailing '/' marks a directory; sName.back() needs a non-empty name.
    for (const auto& [sName, sContent] : c.vFiles) {
        if (sName.back() == '/') {
            std::filesystem::create_directory(directory / sName);
        } else {
            writeFile(directory / sName, sContent);
        }
    }
    RunOptions options;
    options.sStdin = c.sStdin;
    // 200 shifted left by 20 is 209715200 bytes.
    options.iMemoryLimit = 200L << 20;
    const auto start = std::chrono::steady_clock::now();
    const ToolResult result = runTool(c.vsArguments, directory.path(), options);
    // Timed around the whole run, so the endless /dev/zero token must be cut off within 5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(result.iExitStatus, c.iExitStatus);
    EXPECT_EQ(result.sStderr, c.sStderr);
    // The file forms write filter.out in the working directory and the stream forms write to
    // standard output; the expected output is compared with whichever applies.
    const bool bToFile =
        std::find(c.vsArguments.begin(), c.vsArguments.end(), "asciifile") != c.vsArguments.end() ||
        std::find(c.vsArguments.begin(), c.vsArguments.end(), "binaryfile") != c.vsArguments.end();
    EXPECT_EQ(bToFile ? readFile(directory / "filter.out") : result.sStdout, c.sOutput);
}

INSTANTIATE_TEST_SUITE_P(Inputs, InputOfTheProgram, testing::ValuesIn(aInputs), rowName<InputCase>);

TEST(ReadMessage, GivesTheSystemsReasonForAStreamWithoutDataYet) {
    // A non-blocking pipe whose writer stays open: reading fails with EAGAIN, not at its end.
    int fdPipe[2];
    ASSERT_EQ(pipe(fdPipe), 0);
    // Set on the read end before fork, so the child sees it on standard input through startTool's
    // dup2.
    fcntl(fdPipe[0], F_SETFL, fcntl(fdPipe[0], F_GETFL) | O_NONBLOCK);
    TemporaryDirectory directory;
    const std::string sStderrFile = (directory / "stderr").string();
    const pid_t pid = startTool(
        {"2d", "isotrop", "1e-3", "1", "0", "linear", "RGBindependent", "binarystdinout", "2", "2"},
        directory.path(), fdPipe[0], sStderrFile);
    ASSERT_GT(pid, 0);
    int iStatus = 0;
    // Both pipe ends stay open in the parent until the child is reaped, so its first read finds no
    // data yet rather than end of file.
    waitpid(pid, &iStatus, 0);
    close(fdPipe[0]);
    close(fdPipe[1]);
    // Checked first, so a child ended by a signal fails here instead of yielding a meaningless
    // WEXITSTATUS.
    ASSERT_TRUE(WIFEXITED(iStatus));
    EXPECT_EQ(WEXITSTATUS(iStatus), 1);
    // The system's text for EAGAIN follows the position; the first value of channel R is the very
    // first read.
    EXPECT_EQ(readFile(sStderrFile), "Fehler beim Lesen der Standardeingabe (Kanal R): Lesefehler "
                                     "bei Wert 1 von 4: Resource temporarily unavailable\n");
}

} // namespace
