// Image files read under an address-space limit (RLIMIT_AS), which the address sanitizer's
// shadow memory cannot live within: the build labels this file address_space, and the
// sanitizer run leaves that label out.
#include "support/PngBytes.h"
#include "support/Rows.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

struct ClaimCase {
    const char* sName;
    std::string (*makeInput)();
    const char* sInput;
    const char* sMessage;
};

class ShortFileWithALargeHeader : public testing::TestWithParam<ClaimCase> {};

std::string hugePngHead() {
    return pngHead(40000, 40000, 16, 0);
}
std::string hugePgmHead() {
    return "P5\n40000 40000\n65535\n" + std::string(64, '\x01');
}

// A few bytes claiming 1.6e9 pixels are reported as cut off before a channel of that size is
// made: the run stays far below the 12.8 GB such a channel takes.
TEST_P(ShortFileWithALargeHeader, IsRejectedBeforeTheChannelsAreMade) {
    const ClaimCase& row = GetParam();
    const TemporaryDirectory directory;
    writeFile(directory / row.sInput, row.makeInput());
    RunOptions options;
    options.iMemoryLimit = 256L << 20;
    const ToolResult result = runTool(
        {"2d", "isotrop", "1e-4", "1", "0", "linear", "grey", "imagefile", row.sInput, "out.tif"},
        directory.path(), options);
    EXPECT_EQ(result.iExitStatus, 1);
    EXPECT_EQ(result.sStderr,
              std::string("Fehler beim Lesen von '") + row.sInput + "': " + row.sMessage + "\n");
    EXPECT_FALSE(std::filesystem::exists(directory / "out.tif"));
}

INSTANTIATE_TEST_SUITE_P(Headers, ShortFileWithALargeHeader,
                         testing::Values(ClaimCase{"png", hugePngHead, "in.png",
                                                   "PNG-Daten beschaedigt oder unvollstaendig"},
                                         ClaimCase{
                                             "pgm", hugePgmHead, "in.pgm",
                                             "Datei unvollstaendig: Zeile 1 von 40000 fehlt"}),
                         rowName<ClaimCase>);

} // namespace
