#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A 3 x 3 ramp with one bright pixel: every step of the filter changes it.
const std::vector<double> vdRamp{0.0, 0.1, 0.2, 0.3, 1.0, 0.5, 0.6, 0.7, 0.8};

// A linear isotropic job on the ramp from standard input; the five numbers as typed.
std::vector<std::string> rampJob(const std::string& sStep, const std::string& sIterations,
                                 const std::string& sSigma, const std::string& sDimension1,
                                 const std::string& sDimension2) {
    return {"2d",   "isotrop",        sStep,       sIterations, sSigma, "linear",
            "grey", "binarystdinout", sDimension1, sDimension2};
}

// ---- Numbers typed wrongly: the job runs as read, and says how it read them. ----

struct MisreadCase {
    const char* sName;
    std::vector<std::string> vsTyped;
    std::vector<std::string> vsClean; // the same job with the values as read
    std::string sWarnings;            // standard error of the typed job
};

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
                         [](const testing::TestParamInfo<MisreadCase>& info) {
                             return std::string(info.param.sName);
                         });

TEST(MisreadNumber, RejectedCommandLineKeepsItsOneLine) {
    // "hollmer" is read as Sigma (0), so "7.5" stands where the function name belongs.
    TemporaryDirectory directory;
    const ToolResult result = runTool(
        {"2d", "isotrop", "5e-8", "40", "hollmer", "7.5", "grey", "binarystdinout", "2x", "2"},
        directory.path());
    EXPECT_EQ(result.iExitStatus, 2);
    EXPECT_EQ(result.sStderr, "nldiff: Argument 6 \"7.5\" (Diffusionsfunktion) abgelehnt.\n");
}

} // namespace
