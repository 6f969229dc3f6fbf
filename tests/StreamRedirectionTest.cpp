// A job run in process, as the tests and the fuzzers run it, reads and writes through whatever
// buffers the caller has given the standard streams, from the first stream operation of the
// process on.
#include "main.h"
#include "support/Arguments.h"
#include "support/Files.h"
#include "support/Rows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct RedirectionCase {
    const char* sName;
    const char* sMethod;
    std::string sImage; // a 2 x 2 image in the method's encoding
    std::string sWritten;
};

const RedirectionCase aRedirectionCases[] = {
    {"binary", "binarystdinout", binaryOf({1.0, 2.0, 3.0, 4.0}), binaryOf({1.0, 2.0, 3.0, 4.0})},
    {"ascii", "asciistdinout", "1 2\n3 4\n", "1\n2\n3\n4\n"},
};

void PrintTo(const RedirectionCase& c, std::ostream* pOut) {
    *pOut << c.sName;
}

// Exits 0 when a pass-through job (no iterations) has taken the image from the redirected
// standard input and written it to the redirected standard output, else 1.
[[noreturn]] void passThroughRedirected(const RedirectionCase& c) {
    std::istringstream input(c.sImage);
    std::ostringstream output;
    std::cin.rdbuf(input.rdbuf());
    std::cout.rdbuf(output.rdbuf());
    ArgumentVector arguments(words(
        {"nldiff", "2d", "isotrop", "0.1", "0", "0.5", "linear", "grey", c.sMethod, "2", "2"}));
    const int iStatus = runNldiff(arguments.count(), arguments.values());
    std::exit(iStatus == 0 && output.str() == c.sWritten ? 0 : 1);
}

class StreamRedirection : public testing::TestWithParam<RedirectionCase> {};

// Runs in a process of its own, started afresh, so that no earlier stream operation of the
// test program has prepared the streams.
TEST_P(StreamRedirection, HoldsForAJobRunInProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(passThroughRedirected(GetParam()), testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(StandardStreams, StreamRedirection, testing::ValuesIn(aRedirectionCases),
                         rowName<RedirectionCase>);

} // namespace
