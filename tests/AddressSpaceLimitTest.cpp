// Runs under an address-space limit (RLIMIT_AS), which the address sanitizer's shadow memory
// cannot live within: the build labels this file address_space, and the sanitizer run leaves
// that label out.
#include "support/Rows.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

struct MemoryCase {
    const char* sName;
    std::vector<std::string> vsArguments;
    int iInputSide; // > 0: a square binary image "in" of this side is written first
};

// Under an 80 MB address space the image itself (7.2 GB) or the filter's working vectors (at
// least two more of 34 MB beside the 34 MB image) cannot be had.
const MemoryCase aMemoryCases[] = {
    {"image",
     {"2d", "isotrop", "0.1", "1", "0", "linear", "grey", "binarystdinout", "30000", "30000"},
     0},
    {"filter",
     {"2d", "isotrop", "0.1", "1", "0", "linear", "grey", "binaryfile", "in", "2048", "2048"},
     2048},
};

class OutOfMemory : public testing::TestWithParam<MemoryCase> {};

TEST_P(OutOfMemory, IsReportedAndNothingIsWritten) {
    const MemoryCase& c = GetParam();
    TemporaryDirectory directory;
    if (c.iInputSide > 0) {
        writeFile(directory / "in",
                  binaryOf(std::vector<double>(std::size_t(c.iInputSide) * c.iInputSide, 0.5)));
    }
    writeFile(directory / "filter.out", "earlier result");
    RunOptions options;
    options.iMemoryLimit = 80L << 20;
    const ToolResult result = runTool(c.vsArguments, directory.path(), options);
    EXPECT_EQ(result.iExitStatus, 1);
    EXPECT_NE(result.sStderr.find("Arbeitsspeicher"), std::string::npos) << result.sStderr;
    EXPECT_EQ(result.sStdout, "");
    EXPECT_EQ(readFile(directory / "filter.out"), "earlier result");
}

INSTANTIATE_TEST_SUITE_P(Allocations, OutOfMemory, testing::ValuesIn(aMemoryCases),
                         rowName<MemoryCase>);

} // namespace
