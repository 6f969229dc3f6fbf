/*
 * These tests check how the built tool reads and writes images through files and through the
 * standard streams, with jobs whose iteration count is 0 so the output must equal the input. They
 * build input in a TemporaryDirectory, run the tool there with runTool, and compare the output
 * bytes, standard error and the names left in the directory. One table of bad inputs requires exit
 * status 1, an error message naming the failed source, and no new files. The FailedWrite tests
 * check that a failed write or rename leaves any earlier output files unchanged.
 */
#include "support/Rows.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A pass-through job: no iterations, so the image comes back exactly as it went in.
std::vector<std::string> passThrough(const char* sDataType, std::vector<std::string> vsInput) {
    // The fourth word is the iteration count; 0 means no filtering is done, so each output value
    // must equal its input value.
    std::vector<std::string> vsArguments{"2d", "isotrop", "0.1", "0", "0.5", "linear", sDataType};
    vsArguments.insert(vsArguments.end(), vsInput.begin(), vsInput.end());
    return vsArguments;
}

// Includes -0.0, a subnormal, infinity and NaN. The outputs are compared as byte strings, so NaN
// and the sign of zero are checked by their bits, which a comparison of doubles could not do.
const std::vector<double> vdImage = {1.0, -0.0, 0.1, 1e-310, -2.5e20, INFINITY, NAN, 3.0};
const std::vector<double> vdGreen = {8, 7, 6, 5, 4, 3, 2, 1};
const std::vector<double> vdBlue = {0.5, 0.25, 0.125, 1, 2, 4, 8, 16};

TEST(ImageTransfer, BinaryFileComesBackBitForBitInTheWorkingDirectory) {
    TemporaryDirectory directory;
    fs::create_directory(directory / "in");
    writeFile(directory / "in" / "image.raw", binaryOf(vdImage));
    // The input is in a subdirectory, but the relative path resolves against the working directory
    // given to runTool.
    const ToolResult result =
        runTool(passThrough("grey", {"binaryfile", "in/image.raw", "4", "2"}), directory.path());
    EXPECT_EQ(result.iExitStatus, 0) << result.sStderr;
    EXPECT_EQ(result.sStdout, "");
    EXPECT_EQ(readFile(directory / "filter.out"), binaryOf(vdImage));
    // The output must be in the working directory, not next to the input, and no temporary file
    // may remain after the run.
    EXPECT_EQ(namesIn(directory.path()), (std::vector<std::string>{"filter.out", "in"}));
}

TEST(ImageTransfer, BinaryFileOfAFullSizeImageHasNoHeader) {
    TemporaryDirectory directory;
    // 640 x 480 = 307200 values. At 8 bytes each the output must be exactly 2457600 bytes.
    std::vector<double> vdValues(size_t{640} * 480, 0.0);
    vdValues[0] = 1.0;
    writeFile(directory / "image.raw", binaryOf(vdValues));
    const ToolResult result =
        runTool(passThrough("grey", {"binaryfile", "image.raw", "640", "480"}), directory.path());
    EXPECT_EQ(result.iExitStatus, 0) << result.sStderr;
    const std::string sOut = readFile(directory / "filter.out");
    EXPECT_EQ(sOut.size(), 8u * 640 * 480);
    // The first eight bytes must be those of vdValues[0]. Any header would move them away from the
    // start of the file.
    EXPECT_EQ(sOut.substr(0, 8), std::string("\x00\x00\x00\x00\x00\x00\xF0\x3F", 8));
}

TEST(ImageTransfer, AsciiFileIsWrittenAsAscii) {
    TemporaryDirectory directory;
    // Spaces, a tab and CRLF all separate values. The output puts one value per line in the number
    // format expected below.
    writeFile(directory / "image.txt", "0.5 -2\t1e-5\r\n2.5e20\n");
    const ToolResult result =
        runTool(passThrough("grey", {"asciifile", "image.txt", "2", "2"}), directory.path());
    EXPECT_EQ(result.iExitStatus, 0) << result.sStderr;
    EXPECT_EQ(readFile(directory / "filter.out"), "0.5\n-2\n1e-005\n2.5e+020\n");
}

TEST(ImageTransfer, ColourFilesGoToTheirOwnOutputFiles) {
    TemporaryDirectory directory;
    writeFile(directory / "r.raw", binaryOf(vdImage));
    writeFile(directory / "g.raw", binaryOf(vdGreen));
    writeFile(directory / "b.raw", binaryOf(vdBlue));
    // 2 x 4 = 8 values per channel, which matches each eight-value vector.
    const ToolResult result =
        runTool(passThrough("RGBindependent", {"binaryfile", "r.raw", "g.raw", "b.raw", "2", "4"}),
                directory.path());
    EXPECT_EQ(result.iExitStatus, 0) << result.sStderr;
    EXPECT_EQ(readFile(directory / "filterR.out"), binaryOf(vdImage));
    EXPECT_EQ(readFile(directory / "filterG.out"), binaryOf(vdGreen));
    EXPECT_EQ(readFile(directory / "filterB.out"), binaryOf(vdBlue));
}

TEST(ImageTransfer, ColourThroughTheStandardStreamsKeepsTheOrderRGB) {
    TemporaryDirectory directory;
    // Red, green and blue follow one another on standard input, and standard output must return
    // them in the same order.
    const std::string sInput = binaryOf(vdImage) + binaryOf(vdGreen) + binaryOf(vdBlue);
    const ToolResult binary = runTool(passThrough("RGBnormGradients", {"binarystdinout", "4", "2"}),
                                      directory.path(), sInput);
    EXPECT_EQ(binary.iExitStatus, 0) << binary.sStderr;
    EXPECT_EQ(binary.sStdout, sInput);

    const ToolResult ascii = runTool(passThrough("RGBaverageGradient", {"asciistdinout", "2", "2"}),
                                     directory.path(), "1 2 3 4\n5 6 7 8\n9 10 11 12 13\n");
    EXPECT_EQ(ascii.iExitStatus, 0) << ascii.sStderr;
    EXPECT_EQ(ascii.sStdout, "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n");
    // Runs that use only the streams must not create any file in the working directory.
    EXPECT_TRUE(fs::is_empty(directory.path()));
}

struct BadInputCase {
    const char* sName;
    std::vector<std::string> vsArguments;
    std::string sFile; // written to "in" before the run, unless empty
    std::string sStdin;
    std::string sMentions; // what the message on standard error must name
};

// Four values are 32 bytes.
const std::string sFourValues = binaryOf({1, 2, 3, 4});

// short_binary_file gives 4 of the 6 values that 2 x 3 needs. The cut row keeps 29 bytes, which is
// three values and 5 bytes of the fourth. colour_stdin_missing_blue supplies only 8 of 12 values.
// colour_file_missing_green reads red and blue from "in", so only the missing name can be
// reported.
const BadInputCase aBadInputs[] = {
    {"missing_binary_file", passThrough("grey", {"binaryfile", "nowhere.raw", "2", "2"}), "", "",
     "nowhere.raw"},
    {"missing_ascii_file", passThrough("grey", {"asciifile", "nowhere.txt", "2", "2"}), "", "",
     "nowhere.txt"},
    {"short_binary_file", passThrough("grey", {"binaryfile", "in", "2", "3"}), sFourValues, "",
     "in"},
    {"binary_file_cut_inside_a_value", passThrough("grey", {"binaryfile", "in", "2", "2"}),
     sFourValues.substr(0, 29), "", "in"},
    {"short_binary_stdin", passThrough("grey", {"binarystdinout", "2", "3"}), "", sFourValues,
     "Standardeingabe"},
    {"colour_stdin_missing_blue", passThrough("RGBindependent", {"binarystdinout", "2", "2"}), "",
     sFourValues + sFourValues, "Standardeingabe"},
    {"ascii_file_too_few_numbers", passThrough("grey", {"asciifile", "in", "2", "2"}), "1 2 3\n",
     "", "in"},
    {"ascii_file_bad_token", passThrough("grey", {"asciifile", "in", "2", "2"}), "1 2 x 4\n", "",
     "in"},
    {"ascii_stdin_number_with_text", passThrough("grey", {"asciistdinout", "2", "2"}), "",
     "1 2 3abc 4\n", "Standardeingabe"},
    {"colour_file_missing_green",
     passThrough("RGBaverageGradient", {"binaryfile", "in", "nowhere", "in", "2", "2"}),
     sFourValues, "", "nowhere"},
};

class BadInput : public testing::TestWithParam<BadInputCase> {};

TEST_P(BadInput, IsReportedAndNothingIsWritten) {
    const BadInputCase& c = GetParam();
    TemporaryDirectory directory;
    // If sFile is empty, no input file is written, which the stdin and missing-file rows rely on.
    if (!c.sFile.empty()) {
        writeFile(directory / "in", c.sFile);
    }
    const ToolResult result = runTool(c.vsArguments, directory.path(), c.sStdin);
    EXPECT_EQ(result.iExitStatus, 1);
    EXPECT_NE(result.sStderr.find(c.sMentions), std::string::npos) << result.sStderr;
    EXPECT_EQ(result.sStdout, "");
    const std::vector<std::string> vsLeft = namesIn(directory.path());
    // Only the input file written by the test may remain; a partial filter.out or a temporary file
    // would fail the test.
    EXPECT_TRUE(vsLeft.empty() || vsLeft == std::vector<std::string>{"in"});
}

INSTANTIATE_TEST_SUITE_P(Transports, BadInput, testing::ValuesIn(aBadInputs),
                         rowName<BadInputCase>);

TEST(ImageTransfer, AsciiReadsWhatItWrites) {
    TemporaryDirectory directory;
    // Special values and negative zero go through one run, then that output is read again. Both
    // outputs must match, so the written text of these values is accepted as input.
    writeFile(directory / "image.txt", "nan\ninf\n-inf\n-0\n");
    const ToolResult result =
        runTool(passThrough("grey", {"asciifile", "image.txt", "2", "2"}), directory.path());
    EXPECT_EQ(result.iExitStatus, 0) << result.sStderr;
    const std::string sFirst = readFile(directory / "filter.out");
    // Renaming first means the second run writes a new filter.out instead of reading the file it
    // writes.
    fs::rename(directory / "filter.out", directory / "again.txt");
    const ToolResult again =
        runTool(passThrough("grey", {"asciifile", "again.txt", "2", "2"}), directory.path());
    EXPECT_EQ(again.iExitStatus, 0) << again.sStderr;
    EXPECT_EQ(readFile(directory / "filter.out"), sFirst);
}

TEST(FailedWrite, FileSizeLimitKeepsTheEarlierOutput) {
    TemporaryDirectory directory;
    writeFile(directory / "image.raw", binaryOf(std::vector<double>(size_t{64} * 64, 0.5)));
    writeFile(directory / "filter.out", "earlier result");
    RunOptions options;
    // The output needs 8 x 64 x 64 = 32768 bytes, so the limit falls one byte short and the write
    // fails.
    options.iFileSizeLimit = 8 * 64 * 64 - 1;
    const ToolResult result = runTool(passThrough("grey", {"binaryfile", "image.raw", "64", "64"}),
                                      directory.path(), options);
    EXPECT_EQ(result.iExitStatus, 1);
    EXPECT_NE(result.sStderr.find("filter.out"), std::string::npos) << result.sStderr;
    EXPECT_EQ(readFile(directory / "filter.out"), "earlier result");
    // The earlier content must survive, and no temporary file may be left next to it.
    EXPECT_EQ(namesIn(directory.path()), (std::vector<std::string>{"filter.out", "image.raw"}));
}

TEST(FailedWrite, ColourRenameFailureKeepsAllEarlierOutputs) {
    TemporaryDirectory directory;
    writeFile(directory / "c.raw", sFourValues);
    writeFile(directory / "filterR.out", "old red");
    // A directory with the green output's name makes placing that output fail.
    fs::create_directory(directory / "filterG.out");
    writeFile(directory / "filterB.out", "old blue");
    const ToolResult result =
        runTool(passThrough("RGBindependent", {"binaryfile", "c.raw", "c.raw", "c.raw", "2", "2"}),
                directory.path());
    EXPECT_EQ(result.iExitStatus, 1);
    EXPECT_NE(result.sStderr.find("filterG.out"), std::string::npos) << result.sStderr;
    // Red and blue must keep their old content, so no output is replaced when any one of the three
    // fails.
    EXPECT_EQ(readFile(directory / "filterR.out"), "old red");
    EXPECT_EQ(readFile(directory / "filterB.out"), "old blue");
    EXPECT_TRUE(fs::is_directory(directory / "filterG.out"));
    EXPECT_EQ(namesIn(directory.path()),
              (std::vector<std::string>{"c.raw", "filterB.out", "filterG.out", "filterR.out"}));
}

TEST(FailedWrite, GreyRenameFailureIsReported) {
    TemporaryDirectory directory;
    writeFile(directory / "image.txt", "1 2 3 4");
    // A directory in place of filter.out makes the final step fail even though the input was read
    // without error.
    fs::create_directory(directory / "filter.out");
    const ToolResult result =
        runTool(passThrough("grey", {"asciifile", "image.txt", "2", "2"}), directory.path());
    EXPECT_EQ(result.iExitStatus, 1);
    EXPECT_NE(result.sStderr.find("filter.out"), std::string::npos) << result.sStderr;
    EXPECT_EQ(namesIn(directory.path()), (std::vector<std::string>{"filter.out", "image.txt"}));
}

TEST(FailedWrite, FullStandardOutputIsReported) {
    TemporaryDirectory directory;
    // /dev/full accepts the open but fails every write with ENOSPC.
    RunOptions options;
    // 64 x 64 values, so the output has 32768 bytes to write.
    options.sStdin = binaryOf(std::vector<double>(size_t{64} * 64, 1));
    options.sStdoutFile = "/dev/full";
    const ToolResult result =
        runTool(passThrough("grey", {"binarystdinout", "64", "64"}), directory.path(), options);
    EXPECT_EQ(result.iExitStatus, 1);
    // The message must name standard output as the target that failed.
    EXPECT_NE(result.sStderr.find("Standardausgabe"), std::string::npos) << result.sStderr;
}

} // namespace
