#include "support/HostileRun.h"
#include "support/Rows.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Runs under an address-space limit, which the address sanitizer's shadow memory does not fit
// under: these tests carry the label address_space.
namespace {

namespace fs = std::filesystem;
using Prepared = std::function<void()>;

constexpr long kMemoryLimit = 1L << 30;

Prepared limitMemory(const fs::path&, RunOptions& options) {
    options.iMemoryLimit = kMemoryLimit;
    return nullptr;
}

const char* const kNoMemory = "Arbeitsspeicher";

class HostileMemoryTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileMemoryTest, EndsWithItsStatusAndDamagesNoEarlierOutput) {
    runHostile(GetParam());
}

// 46341 x 46340 = 2147441940 and 1290^3 = 2146689000 pixels are just below INT_MAX; 46341^2 is
// just above it.
const HostileCase kMemoryCases[] = {
    {"GreyJustBelowIntLimit", greyJob({"binaryfile", "/dev/zero", "46341", "46340"}), 1, kNoMemory,
     limitMemory},
    {"ColourJustBelowIntLimit",
     colourJob({"binaryfile", "/dev/zero", "/dev/zero", "/dev/zero", "46341", "46340"}), 1,
     kNoMemory, limitMemory},
    {"ThreeDJustBelowIntLimit",
     {"3d", "isotrop", "1e-6", "1", "0.0001", "linear", "grey", "binarystdinout", "1290", "1290",
      "1290"},
     1,
     kNoMemory,
     limitMemory},
    {"ProductJustPastIntLimit", greyJob({"binaryfile", "/dev/zero", "46341", "46341"}), 2, "",
     limitMemory},
    {"ProductFarPastIntLimit", greyJob({"binaryfile", "/dev/zero", "2147483647", "2147483647"}), 2,
     "", limitMemory},
    {"ColourProductPastIntLimit", colourJob({"asciistdinout", "65536", "65536"}), 2, "",
     limitMemory},
    // A text of NUL bytes without end is one token that grows until memory runs out.
    {"EndlessNulBytesAsAsciiInput", greyJob({"asciifile", "/dev/zero", "2", "2"}), 1, "",
     limitMemory},
};

INSTANTIATE_TEST_SUITE_P(Rows, HostileMemoryTest, ::testing::ValuesIn(kMemoryCases),
                         rowName<HostileCase>);

} // namespace
