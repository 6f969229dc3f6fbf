/*
 * Checks the one-line hint that the program writes to standard error when it rejects its
 * command-line arguments, and the keyword matcher behind its "gemeint ist wohl" suggestion. The
 * parameterized rows run the tool in a temporary directory and compare standard error exactly,
 * while still requiring the longer report on standard output. One test sends standard output to a
 * file to show that the hint stays on standard error. The keyword rows call closestKeyword
 * directly: exact, case-only and few-edit matches yield the keyword, while distant words, numbers,
 * the empty word and ties yield an empty string.
 */
#include "cli/ArgumentHint.h"
#include "support/Arguments.h"
#include "support/Rows.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// ---- The line on standard error, through the program. ----

struct HintCase {
    const char* sName;
    std::vector<std::string> vsArguments;
    // The expected hint without its line end; the test appends "\n" before comparing.
    std::string sLine;
};

// Arguments count from 1, and their numbers shift with the category: anisotrop inserts Rho as
// argument 6, so its two functions become arguments 7 and 8 and the data type becomes 9. A missing
// argument reads "fehlt", a refused one "abgelehnt", with a suggestion only where a keyword is
// close. In pixel_count, 65536 x 32768 = 2^31 pixels is already refused; in the last row the
// product also exceeds 64 bits.
const HintCase aHints[] = {
    {"nothing_given", {}, "nldiff: Argument 1 (Dimension) fehlt."},
    {"dimension_case", words({"2D", "isotrop"}),
     "nldiff: Argument 1 \"2D\" (Dimension) abgelehnt, gemeint ist wohl \"2d\"."},
    {"dimension_ambiguous", words({"4d", "isotrop"}),
     "nldiff: Argument 1 \"4d\" (Dimension) abgelehnt."},
    {"category_long_form", words({"2d", "isotropic"}),
     "nldiff: Argument 2 \"isotropic\" (Filterkategorie) abgelehnt, gemeint ist wohl "
     "\"isotrop\"."},
    {"anisotropic_in_3d", words({"3d", "anisotrop", "1", "1", "0", "0", "linear", "linear"}),
     "nldiff: Argument 2 \"anisotrop\" (Filterkategorie, nur isotrop bei 3d) abgelehnt."},
    {"iterations_missing", words({"2d", "isotrop", "1e-3"}),
     "nldiff: Argument 4 (NoOfIterations) fehlt."},
    {"sigma_negative", words({"2d", "isotrop", "1e-3", "4", "-0.1", "linear"}),
     "nldiff: Argument 5 \"-0.1\" (Sigma) abgelehnt."},
    {"rho_not_a_number", words({"2d", "anisotrop", "1e-3", "4", "0.1", "nan", "linear"}),
     "nldiff: Argument 6 \"nan\" (Rho) abgelehnt."},
    {"function_misspelt", words({"2d", "isotrop", "1e-3", "4", "0.1", "peronamalick", "3"}),
     "nldiff: Argument 6 \"peronamalick\" (Diffusionsfunktion) abgelehnt, gemeint ist wohl "
     "\"peronamalik\"."},
    {"function_transposed", words({"2d", "isotrop", "1e-3", "4", "0.1", "bbf", "3"}),
     "nldiff: Argument 6 \"bbf\" (Diffusionsfunktion) abgelehnt, gemeint ist wohl \"bfb\"."},
    {"sigma_left_out",
     words({"2d", "isotrop", "5e-8", "40", "hollmer", "7.5", "grey", "binaryfile", "f", "640",
            "480"}),
     "nldiff: Argument 6 \"7.5\" (Diffusionsfunktion) abgelehnt."},
    {"fab_second_lambda_missing", words({"2d", "isotrop", "1e-3", "4", "0.1", "fab", "1.5"}),
     "nldiff: Argument 8 (Parameter Lambda2 von fab) fehlt."},
    {"second_function_lambda",
     words({"2d", "anisotrop", "1e-3", "4", "0.1", "0.2", "linear", "tukey", "-1", "grey"}),
     "nldiff: Argument 9 \"-1\" (Parameter Lambda von tukey) abgelehnt."},
    {"second_function_misspelt",
     words({"2d", "anisotrop", "1e-3", "4", "0.1", "0.2", "linear", "Weickert", "2", "grey"}),
     "nldiff: Argument 8 \"Weickert\" (Diffusionsfunktion in Normalenrichtung) abgelehnt, "
     "gemeint ist wohl \"weickert\"."},
    {"data_type_american", words({"2d", "isotrop", "1e-3", "4", "0.1", "linear", "gray"}),
     "nldiff: Argument 7 \"gray\" (Datentyp) abgelehnt, gemeint ist wohl \"grey\"."},
    {"colour_anisotropic",
     words({"2d", "anisotrop", "1e-3", "4", "0.1", "0.2", "linear", "linear", "RGBindependent"}),
     "nldiff: Argument 9 \"RGBindependent\" (Datentyp, der anisotrope Filter nimmt nur grey) "
     "abgelehnt."},
    {"presmooth_misspelt",
     words({"2d", "isotrop", "1e-3", "4", "0.1", "linear", "grey", "presmoth", "binaryfile", "f",
            "4", "4"}),
     "nldiff: Argument 8 \"presmoth\" (Kommunikationsmethode) abgelehnt, gemeint ist wohl "
     "\"presmooth\"."},
    {"presmooth_twice",
     words({"2d", "isotrop", "1e-3", "4", "0.1", "linear", "grey", "presmooth", "presmooth"}),
     "nldiff: Argument 9 \"presmooth\" (Kommunikationsmethode) abgelehnt."},
    {"method_plural",
     words({"2d", "isotrop", "1e-3", "4", "0.1", "linear", "grey", "binaryfiles", "f", "4", "4"}),
     "nldiff: Argument 8 \"binaryfiles\" (Kommunikationsmethode) abgelehnt, gemeint ist wohl "
     "\"binaryfile\"."},
    {"colour_file_missing",
     words({"2d", "isotrop", "1e-3", "4", "0.1", "linear", "RGBnormGradients", "asciifile", "r",
            "g"}),
     "nldiff: Argument 11 (Eingabedatei B) fehlt."},
    {"image_output_missing",
     words({"2d", "isotrop", "1e-3", "4", "0.1", "linear", "grey", "imagefile", "in.png"}),
     "nldiff: Argument 10 (Ausgabedatei) fehlt."},
    {"third_dimension_missing",
     words({"3d", "isotrop", "1e-3", "4", "0.1", "linear", "grey", "asciistdinout", "4", "4"}),
     "nldiff: Argument 11 (Dimension3) fehlt."},
    {"dimension_one",
     words({"2d", "isotrop", "1e-3", "4", "0.1", "linear", "grey", "presmooth", "binaryfile", "f",
            "1", "4"}),
     "nldiff: Argument 11 \"1\" (Dimension1, mindestens 2) abgelehnt."},
    {"pixel_count",
     words({"2d", "isotrop", "1e-3", "4", "0.1", "linear", "grey", "asciistdinout", "65536",
            "32768"}),
     "nldiff: Argument 10 \"32768\" (Dimension2, Pixelanzahl zu gross) abgelehnt."},
    {"pixel_count_beyond_64_bits",
     words({"2d", "isotrop", "0.1", "1", "0", "tv", "1", "RGBindependent", "binarystdinout",
            "2147483647", "21467483647"}),
     "nldiff: Argument 11 \"21467483647\" (Dimension2, Pixelanzahl zu gross) abgelehnt."},
};

class RejectedArgumentLine : public testing::TestWithParam<HintCase> {};

TEST_P(RejectedArgumentLine, NamesTheArgumentOnStandardError) {
    const HintCase& c = GetParam();
    TemporaryDirectory directory;
    const ToolResult result = runTool(c.vsArguments, directory.path());
    // Exit status 2 marks refused arguments.
    EXPECT_EQ(result.iExitStatus, 2);
    // Exact equality: standard error carries the single hint line and nothing else.
    EXPECT_EQ(result.sStderr, c.sLine + "\n");
    // The hint is added beside the German report, not in its place.
    EXPECT_NE(result.sStdout.find("Fehler in den Aufrufparametern: "), std::string::npos)
        << "the report on standard output stays";
}

INSTANTIATE_TEST_SUITE_P(Blocks, RejectedArgumentLine, testing::ValuesIn(aHints),
                         rowName<HintCase>);

TEST(RejectedArgumentLine, ReachesTheTerminalWhenTheReportGoesDownAPipe) {
    TemporaryDirectory directory;
    RunOptions options;
    // Standard output goes into a file, as it would down a pipe, so only standard error can reach
    // the terminal.
    options.sStdoutFile = (directory / "pipe").string();
    const ToolResult result =
        runTool({"2d", "isotrop", "1", "1", "0", "linear", "gray", "binarystdinout", "2", "2"},
                directory.path(), options);
    EXPECT_EQ(result.iExitStatus, 2);
    EXPECT_EQ(result.sStderr,
              "nldiff: Argument 7 \"gray\" (Datentyp) abgelehnt, gemeint ist wohl \"grey\".\n");
    // The full report still lands in the redirected output.
    EXPECT_NE(readFile(directory / "pipe").find("Ungueltiger Datentyp fuer Eingabedaten"),
              std::string::npos);
}

// ---- The keyword meant. ----

struct KeywordCase {
    const char* sName;
    const char* sWord;
    // The keyword closestKeyword should return, or empty when nothing is clearly close.
    const char* sMeant;
};

// The candidate list holds bfb, so that "bbf" tests a swap of two neighbouring letters.
const char* const asKeywords[] = {"tv", "bfb", "tukey", "linear", "peronamalik", "charbonnier"};

// "tb" is only one substitution from "tv" yet gets nothing, so short words tolerate fewer edits
// than "peronamalk1", which is two edits from "peronamalik" and still matches.
const KeywordCase aKeywords[] = {
    {"exact", "tukey", "tukey"},
    {"case_only", "LINEAR", "linear"},
    {"one_letter_missing", "charbonier", "charbonnier"},
    {"one_letter_wrong", "tukoy", "tukey"},
    {"two_edits_in_long_word", "peronamalk1", "peronamalik"},
    {"transposition", "bbf", "bfb"},
    {"short_word_one_edit_too_many", "tb", ""},
    {"three_edits", "perona", ""},
    {"number", "7.5", ""},
    {"empty", "", ""},
};

class ClosestKeyword : public testing::TestWithParam<KeywordCase> {};

TEST_P(ClosestKeyword, SuggestsOnlyAClearlyCloseKeyword) {
    const KeywordCase& c = GetParam();
    // The candidates are passed as a plain array with an explicit count.
    EXPECT_EQ(closestKeyword(c.sWord, asKeywords, static_cast<int>(std::size(asKeywords))),
              c.sMeant);
}

INSTANTIATE_TEST_SUITE_P(Words, ClosestKeyword, testing::ValuesIn(aKeywords), rowName<KeywordCase>);

// A word equally close to two keywords gets no suggestion rather than an arbitrary pick.
TEST(ClosestKeyword, SuggestsNothingBetweenTwoEquallyCloseKeywords) {
    const char* const asDimensions[] = {"2d", "3d"};
    // "d" is one insertion from both "2d" and "3d".
    EXPECT_EQ(closestKeyword("d", asDimensions, 2), "");
    const char* const asPair[] = {"abcd", "abce"};
    // "abcf" is one substitution from each keyword of the pair.
    EXPECT_EQ(closestKeyword("abcf", asPair, 2), "");
    // An exact match wins even though the other keyword is only one edit away.
    EXPECT_EQ(closestKeyword("abcd", asPair, 2), "abcd");
}

} // namespace
