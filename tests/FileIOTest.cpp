/*
 * Exercises FileIO, which moves vectors of doubles between files, standard input and standard
 * output, either as bare little-endian 8-byte values or as text with one value per line. Each test
 * works in its own directory from the fixture. It checks both the bytes written and the values
 * read back. StandardStreams feeds std::cin from a string and captures std::cout and std::cerr for
 * the stream and error-message cases. Failures are forced from outside: a replaced global operator
 * new that throws on a chosen allocation, a file-size limit set in a death-test child, output
 * sinks that refuse bytes, and directories or pipes standing where files are expected. After each
 * failure the directory entries are compared to show that a write either replaces every target or
 * leaves the old contents and no temporary file.
 */
#include "FileIO.h"
#include "support/Files.h"
#include "support/Fixtures.h"
#include "support/Rows.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <limits>
#include <locale>
#include <memory>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// The free store of this test program can be told to fail the n-th allocation from now on, to
// show that an exhausted free store leaves no temporary file behind.
namespace {
// Counts down the allocations still allowed, and -1 means none ever fails. A test sets it just
// before a call and puts -1 back just after, so the test framework's own allocations are not
// affected.
long iAllocationsBeforeFailure = -1;
}

// Neither this nor the deletes are inlined, lest the compiler pair malloc() and free() with
// new-expressions and warn.
[[gnu::noinline]] void* operator new(std::size_t iBytes) {
    // With the counter at 2, the first two allocations pass and count it down to 1 and then 0. The
    // third finds 0, leaves -1 behind and throws, so each setting fails exactly one allocation.
    if (iAllocationsBeforeFailure >= 0 && iAllocationsBeforeFailure-- == 0) {
        throw std::bad_alloc();
    }
    // malloc(0) may return a null pointer, which would be taken for exhaustion; asking for at
    // least one byte keeps a zero-size new non-null.
    void* const p = std::malloc(iBytes > 0 ? iBytes : 1);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

// The replaced new hands out malloc() memory, so both the plain and the sized delete must release
// it with free().
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}

[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

namespace fs = std::filesystem;
using Vec = MathTL::Vector<double>;

// The 8 bytes of a bit pattern, least significant first.
std::string littleEndian(std::uint64_t iBits) {
    std::string s;
    for (int b = 0; b < 8; ++b) {
        // Byte b holds bits 8b to 8b+7, so for 0x3FF0000000000000 bytes 0 to 5 are zero and byte 7
        // is 0x3F.
        s.push_back(static_cast<char>((iBits >> (8 * b)) & 0xFF));
    }
    return s;
}

std::uint64_t bitsOf(double d) {
    // Compares by representation, because == would equate 0.0 with -0.0 and fail on every NaN,
    // while the bit pattern keeps signs and payloads apart.
    return std::bit_cast<std::uint64_t>(d);
}

// Equal values, with the sign of zero and NaN counted; any NaN matches any NaN of its sign.
bool sameValue(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
    }
    return a == b && std::signbit(a) == std::signbit(b);
}

// Feeds std::cin from a string and captures std::cout and std::cerr while it lives.
class StandardStreams {
public:
    // Members are built in declaration order, so the three stringbufs exist before the rdbuf calls
    // hand them to the streams. Each rdbuf call returns the buffer it replaces, and that buffer is
    // kept for the destructor.
    explicit StandardStreams(const std::string& sInput = "")
        : input(sInput, std::ios::in), pIn(std::cin.rdbuf(&input)), pOut(std::cout.rdbuf(&output)),
          pErr(std::cerr.rdbuf(&errors)) {}
    // Puts back the buffers saved at construction, whatever a test set on std::cout in the
    // meantime, so no standard stream is left pointing into this object once it is gone.
    virtual ~StandardStreams() {
        std::cin.rdbuf(pIn);
        std::cout.rdbuf(pOut);
        std::cerr.rdbuf(pErr);
    }
    std::string out() const { return output.str(); }
    std::string err() const { return errors.str(); }
    // Drains whatever the code under test left unread of the fed input, so a second call returns
    // an empty string.
    std::string unread() {
        return std::string(std::istreambuf_iterator<char>(&input),
                           std::istreambuf_iterator<char>());
    }

private:
    std::stringbuf input;
    std::stringbuf output;
    std::stringbuf errors;
    std::streambuf* const pIn;
    std::streambuf* const pOut;
    std::streambuf* const pErr;
};

// Table rows print as their names.
template <class Row>
requires requires(const Row& row) {
    row.name;
}
// GoogleTest looks this up when it prints parameter values, so a failing parameterised test shows
// the row name instead of raw bytes. The requires clause limits it to row types that have a name
// member.
void PrintTo(const Row& row, std::ostream* pOut) {
    *pOut << row.name;
}

class FileIOTest : public ::testing::Test {
protected:
    void SetUp() override {
        // libstdc++ gives the standard streams new buffers when synchronisation is first
        // switched off; only after that does a redirection of their buffers hold.
        std::ios::sync_with_stdio(false);
    }

    // Every file a test touches lies inside the fixture's directory, so entries() can tell exactly
    // what a call left behind.
    std::string path(const std::string& sName) const { return (directory / sName).string(); }

    // Returned as a set, so that comparisons ignore the order in which the file system lists the
    // names.
    std::set<std::string> entries() const {
        const std::vector<std::string> vsNames = namesIn(directory.path());
        return {vsNames.begin(), vsNames.end()};
    }

    TemporaryDirectory directory;
};

// The fixture is the same under a name ending in DeathTest, which GoogleTest runs ahead of other
// tests because death tests start child processes.
class FileIODeathTest : public FileIOTest {};

TEST_F(FileIOTest, BinaryFileOfA640x480ImageIsBareLittleEndianDoubles) {
    const size_t n = size_t{640} * 480;
    // Elements that are not set here must come out as 0.0, as the search for the first non-zero
    // byte below requires.
    Vec v(n, true);
    v[0] = 1.0;
    v[1] = -2.0;
    v[n - 1] = 0.5;
    const std::string sPath = path("filter.out");
    ASSERT_EQ(FileIO::writeVectorFileBinary(sPath, static_cast<int>(n), v), 0);

    const std::string sBytes = readFile(sPath);
    // There are 8 bytes per value and no header, so 307200 values make 2457600 bytes.
    ASSERT_EQ(sBytes.size(), 8 * n);
    EXPECT_EQ(sBytes.substr(0, 8), std::string("\x00\x00\x00\x00\x00\x00\xF0\x3F", 8));
    EXPECT_EQ(sBytes.substr(8, 8), std::string("\x00\x00\x00\x00\x00\x00\x00\xC0", 8));
    EXPECT_EQ(sBytes.substr(8 * (n - 1)), std::string("\x00\x00\x00\x00\x00\x00\xE0\x3F", 8));
    // The zeros between are 0.0 each: nothing else is in the file.
    EXPECT_EQ(sBytes.find_first_not_of('\0', 16), 8 * (n - 1) + 6);
    // Only the target remains, with no temporary file beside it.
    EXPECT_EQ(entries(), (std::set<std::string>{"filter.out"}));
}

struct BitPattern {
    const char* name;
    std::uint64_t iBits;
};

// Each pattern must come back with every bit unchanged, including the sign of zero, both ends of
// the denormal range, the infinities and NaN payloads with and without the quiet bit.
const BitPattern kPatterns[] = {
    {"PositiveZero", 0x0000000000000000},
    {"NegativeZero", 0x8000000000000000},
    {"One", 0x3FF0000000000000},
    {"SmallestDenormal", 0x0000000000000001},
    {"LargestDenormal", 0x000FFFFFFFFFFFFF},
    {"NegativeDenormal", 0x800000000000ABCD},
    {"LargestFinite", 0x7FEFFFFFFFFFFFFF},
    {"PlusInfinity", 0x7FF0000000000000},
    {"MinusInfinity", 0xFFF0000000000000},
    {"QuietNaNWithPayload", 0x7FF8000000000123},
    {"SignallingNaN", 0x7FF0000000000001},
    {"NegativeNaNWithPayload", 0xFFFABCDEF0123456},
    {"AllBitsSet", 0xFFFFFFFFFFFFFFFF},
    {"MixedBytes", 0x0123456789ABCDEF},
};

TEST_F(FileIOTest, BinaryRoundTripsKeepEveryBit) {
    const size_t n = std::size(kPatterns);
    Vec v(n, true);
    std::string sExpected;
    for (size_t i = 0; i < n; ++i) {
        // bit_cast puts the exact pattern into the vector, payload included, which no arithmetic
        // expression could be relied on to produce.
        v[i] = std::bit_cast<double>(kPatterns[i].iBits);
        sExpected += littleEndian(kPatterns[i].iBits);
    }
    const int limit = static_cast<int>(n);

    const std::string sPath = path("bits.raw");
    ASSERT_EQ(FileIO::writeVectorFileBinary(sPath, limit, v), 0);
    EXPECT_EQ(readFile(sPath), sExpected);
    Vec fromFile(n, true);
    ASSERT_EQ(FileIO::readVectorFileBinary(sPath, limit, fromFile), 0);

    std::string sStdout;
    {
        StandardStreams streams;
        // The stdout bytes must match the file bytes, and they are then fed back through stdin
        // unchanged.
        ASSERT_EQ(FileIO::writeVectorToStdoutBinary(limit, v), 0);
        sStdout = streams.out();
    }
    EXPECT_EQ(sStdout, sExpected);
    Vec fromStdin(n, true);
    {
        StandardStreams streams(sStdout);
        ASSERT_EQ(FileIO::readVectorFromStdinBinary(limit, fromStdin), 0);
    }

    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(kPatterns[i].name);
        // File and stdin reads must both reproduce the pattern bit for bit.
        EXPECT_EQ(bitsOf(fromFile[i]), kPatterns[i].iBits);
        EXPECT_EQ(bitsOf(fromStdin[i]), kPatterns[i].iBits);
    }
}

// %.15g as printf writes it, with the exponent padded to three digits.
std::string printfText(double d) {
    char caText[64];
    std::snprintf(caText, sizeof caText, "%.15g", d);
    std::string s = caText;
    const size_t iE = s.find('e');
    // For 1e-5, snprintf writes 1e-05. The e sits at index 1 and two digits follow the sign, so
    // one zero is inserted at index 3, giving 1e-005.
    if (iE != std::string::npos && s.size() - (iE + 2) < 3) {
        s.insert(iE + 2, 3 - (s.size() - (iE + 2)), '0');
    }
    return s;
}

// Data move in blocks; a length that is no multiple of any block size, binary or text, shows a
// lost or repeated value at a block boundary.
TEST_F(FileIOTest, LongChannelsKeepEveryValueInPlace) {
    const size_t n = 200003;
    // Gives a distinct pattern for each index: the multiplier is odd, so multiplying modulo 2^64
    // never maps two indices to the same bits.
    const auto bitsAt = [](size_t i) { return (i + 1) * 0x9E3779B97F4A7C15ULL; };
    Vec v(n, true);
    std::string sBinary;
    std::string sText;
    for (size_t i = 0; i < n; ++i) {
        v[i] = std::bit_cast<double>(bitsAt(i));
        sBinary += littleEndian(bitsAt(i));
        // This is the text the ASCII writer must produce for each value: 15 significant digits and
        // a three-digit exponent.
        sText += printfText(v[i]) + "\n";
    }
    const int limit = static_cast<int>(n);
    const std::string sBinaryPath = path("long.raw");
    const std::string sTextPath = path("long.txt");
    ASSERT_EQ(FileIO::writeVectorFileBinary(sBinaryPath, limit, v), 0);
    ASSERT_EQ(FileIO::writeVectorFileASCII(sTextPath, limit, v), 0);
    // EXPECT_TRUE instead of EXPECT_EQ keeps GoogleTest from printing megabytes of both strings on
    // a mismatch.
    EXPECT_TRUE(readFile(sBinaryPath) == sBinary);
    EXPECT_TRUE(readFile(sTextPath) == sText);

    Vec fromFile(n, true);
    ASSERT_EQ(FileIO::readVectorFileBinary(sBinaryPath, limit, fromFile), 0);
    Vec fromStdin(n, true);
    {
        StandardStreams streams(sBinary);
        ASSERT_EQ(FileIO::readVectorFromStdinBinary(limit, fromStdin), 0);
    }
    Vec fromText(n, true);
    ASSERT_EQ(FileIO::readVectorFileASCII(sTextPath, limit, fromText), 0);

    std::istringstream lines(sText);
    size_t iFirstWrong = n;
    // The loop stops at the first mismatch, so a value lost or repeated at a block boundary
    // reports one index instead of thousands of failures.
    for (size_t i = 0; i < n && iFirstWrong == n; ++i) {
        std::string sLine;
        std::getline(lines, sLine);
        // The text keeps only 15 significant digits, so a value read from text is compared with
        // what strtod makes of the same line, not with the original bits.
        if (bitsOf(fromFile[i]) != bitsAt(i) || bitsOf(fromStdin[i]) != bitsAt(i) ||
            !sameValue(fromText[i], std::strtod(sLine.c_str(), nullptr))) {
            iFirstWrong = i;
        }
    }
    EXPECT_EQ(iFirstWrong, n) << "the first wrong value";
}

struct TextCase {
    const char* name;
    double dValue;
    const char* text;
    double dReadBack; // the value of the text
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const double kMax = std::numeric_limits<double>::max();
const double kTrueMin = std::numeric_limits<double>::denorm_min();

// Texts carry three-digit exponents, as printfText pads them. dReadBack differs from dValue where
// 15 digits lose precision: 1/3 is written as 0.333333333333333 and reads back as that shorter
// value.
const TextCase kTextCases[] = {
    {"Half", 0.5, "0.5", 0.5},
    {"MinusTwo", -2.0, "-2", -2.0},
    {"TenToMinusFive", 1e-5, "1e-005", 1e-5},
    {"TwoPointFiveTimesTenToTwenty", 2.5e20, "2.5e+020", 2.5e20},
    {"OneThird", 1.0 / 3.0, "0.333333333333333", 0.333333333333333},
    {"TwoThirdsRoundsUp", 2.0 / 3.0, "0.666666666666667", 0.666666666666667},
    {"TenToFifteen", 1e15, "1e+015", 1e15},
    {"TenToFourteenStaysFixed", 1e14, "100000000000000", 1e14},
    {"TenToHundred", 1e100, "1e+100", 1e100},
    {"TenToMinusFourStaysFixed", 0.0001, "0.0001", 0.0001},
    {"One", 1.0, "1", 1.0},
    {"SixteenDigitsRounded", 123456789012345678.0, "1.23456789012346e+017", 1.23456789012346e17},
    {"NegativeTinyThreeDigitExponent", -1.5e-300, "-1.5e-300", -1.5e-300},
    {"SmallestDenormal", 4.9406564584124654e-324, "4.94065645841247e-324", 4.94065645841247e-324},
    {"NegativeZero", -0.0, "-0", -0.0},
    {"PlusInfinity", kInf, "inf", kInf},
    {"MinusInfinity", -kInf, "-inf", -kInf},
    {"NaN", kNaN, "nan", kNaN},
    {"NegativeNaN", -kNaN, "-nan", -kNaN},
    // Rounded to 15 digits the largest doubles lie beyond the range; they read back as themselves.
    {"LargestDouble", kMax, "1.79769313486232e+308", kMax},
    {"LowestDouble", -kMax, "-1.79769313486232e+308", -kMax},
};

TEST_F(FileIOTest, AsciiWritesGeneralFormWithFifteenDigitsAndReadsItBack) {
    const size_t n = std::size(kTextCases);
    Vec v(n, true);
    for (size_t i = 0; i < n; ++i) {
        v[i] = kTextCases[i].dValue;
    }
    const int limit = static_cast<int>(n);
    const std::string sPath = path("values.txt");
    ASSERT_EQ(FileIO::writeVectorFileASCII(sPath, limit, v), 0);
    std::string sStdout;
    {
        StandardStreams streams;
        ASSERT_EQ(FileIO::writeVectorToStdoutASCII(limit, v), 0);
        sStdout = streams.out();
    }
    Vec readBack(n, true);
    ASSERT_EQ(FileIO::readVectorFileASCII(sPath, limit, readBack), 0);

    std::istringstream fileLines(readFile(sPath));
    std::istringstream stdoutLines(sStdout);
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(kTextCases[i].name);
        std::string sFileLine;
        std::string sStdoutLine;
        std::getline(fileLines, sFileLine);
        std::getline(stdoutLines, sStdoutLine);
        EXPECT_EQ(sFileLine, kTextCases[i].text);
        EXPECT_EQ(sStdoutLine, kTextCases[i].text);
        // sameValue also checks the sign of -0 and of the NaN rows.
        EXPECT_TRUE(sameValue(readBack[i], kTextCases[i].dReadBack)) << readBack[i];
    }
    // One line per value, each ended, and nothing after them.
    std::string sAll;
    for (const TextCase& row : kTextCases) {
        sAll += std::string(row.text) + "\n";
    }
    // Comparing the whole content catches a missing final newline or trailing bytes, which the
    // line-by-line loop above would not notice.
    EXPECT_EQ(readFile(sPath), sAll);
    EXPECT_EQ(sStdout, sAll);
}

// A decimal comma with thousands grouping, as a German locale has it.
class CommaNumpunct : public std::numpunct<char> {
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // A stream using this facet would print 1234567.5 as 1.234.567,5, so any dot or comma out of
    // place shows the locale leaked into the writer.
    std::string do_grouping() const override { return "\3"; }
};

TEST_F(FileIOTest, AsciiIgnoresTheLocale) {
    // The locale takes ownership of the facet allocated with new and deletes it together with its
    // last copy.
    const std::locale comma(std::locale::classic(), new CommaNumpunct);
    // The global locale reaches streams created after this call, such as a file stream opened
    // inside the writer. The previous global is kept so it can be restored.
    const std::locale previous = std::locale::global(comma);
    Vec v = vectorOf({1234567.5, 0.25});
    const std::string sPath = path("values.txt");
    // Results are stored and checked only after the global locale is restored, so no check runs
    // while the comma locale is in force.
    const int iFileResult = FileIO::writeVectorFileASCII(sPath, 2, v);
    std::string sStdout;
    int iStdoutResult = -1;
    {
        StandardStreams streams;
        // std::cout already existed when the global locale changed, so it has to be imbued on its
        // own.
        std::cout.imbue(comma);
        iStdoutResult = FileIO::writeVectorToStdoutASCII(2, v);
        sStdout = streams.out();
        // The classic locale goes back onto std::cout before the capture ends and the original
        // buffer returns.
        std::cout.imbue(std::locale::classic());
    }
    std::locale::global(previous);
    EXPECT_EQ(iFileResult, 0);
    EXPECT_EQ(iStdoutResult, 0);
    EXPECT_EQ(readFile(sPath), "1234567.5\n0.25\n");
    EXPECT_EQ(sStdout, "1234567.5\n0.25\n");
}

struct LayoutCase {
    const char* name;
    const char* text;
};

class AsciiLayoutTest : public FileIOTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(AsciiLayoutTest, ReadsTheSameFourValues) {
    const std::string sPath = path("input.txt");
    writeFile(sPath, GetParam().text);
    Vec v(4, true);
    // Captures std::cerr only to show that the reader says nothing about whitespace, line ends or
    // trailing text.
    StandardStreams streams;
    EXPECT_EQ(FileIO::readVectorFileASCII(sPath, 4, v), 0);
    // Each spelling of a number must parse to the same double, so that 0.00001 and 1e-005, or
    // 2.5E20 and 250000000000000000000, give equal values.
    EXPECT_EQ(valuesOf(v), (std::vector<double>{1.5, -2.0, 1e-5, 2.5e20}));
    EXPECT_EQ(streams.err(), "");
}

// DataAfterTheLastValueIgnored shows that the reader takes only limit tokens and never looks at
// the rest. BlankLinesAndIndents mixes CR LF line ends, tabs, blank lines and an upper-case E.
INSTANTIATE_TEST_SUITE_P(
    WhiteSpace, AsciiLayoutTest,
    ::testing::Values(LayoutCase{"OnePerLine", "1.5\n-2\n1e-005\n2.5e+020\n"},
                      LayoutCase{"CrLfLineEnds", "1.5\r\n-2\r\n1e-005\r\n2.5e+020\r\n"},
                      LayoutCase{"SpacesAndTabsOnOneLine", "1.5 -2\t1e-005 \t 2.5e+020"},
                      LayoutCase{"BlankLinesAndIndents", "\n\n  1.5\n\t-2\r\n\r\n1e-5   \n 2.5E20"},
                      LayoutCase{"OtherSpellings", "+1.5 -2.000 0.00001 250000000000000000000\n"},
                      LayoutCase{"DataAfterTheLastValueIgnored", "1.5 -2 1e-5 2.5e20 und mehr"}),
    rowName<LayoutCase>);

struct BeyondRangeCase {
    const char* name;
    const char* text;
    double dValue;
};

class AsciiBeyondRangeTest : public FileIOTest,
                             public ::testing::WithParamInterface<BeyondRangeCase> {};

TEST_P(AsciiBeyondRangeTest, ReadsAsTheNearestDouble) {
    const BeyondRangeCase& row = GetParam();
    Vec v = vectorOf({7, 7});
    // A second value after the tested token shows that the reader carries on normally after a
    // number beyond the range.
    StandardStreams streams(std::string(row.text) + " 5");
    ASSERT_EQ(FileIO::readVectorFromStdinASCII(2, v), 0) << streams.err();
    EXPECT_TRUE(sameValue(v[0], row.dValue)) << v[0];
    EXPECT_EQ(v[1], 5.0);
    EXPECT_EQ(streams.err(), "");
}

// Half the smallest subnormal is about 2.47e-324, so 2.4e-324 rounds down to zero and 2.5e-324
// rounds up to denorm_min. The last rows are 15-digit texts of max(), which lie above max() when
// read exactly.
INSTANTIATE_TEST_SUITE_P(
    Texts, AsciiBeyondRangeTest,
    ::testing::Values(BeyondRangeCase{"UnderflowToZero", "1e-400", 0.0},
                      BeyondRangeCase{"UnderflowToMinusZero", "-1e-400", -0.0},
                      BeyondRangeCase{"BelowHalfTheSmallestSubnormal", "2.4e-324", 0.0},
                      BeyondRangeCase{"RoundsUpToTheSmallestSubnormal", "2.5e-324", kTrueMin},
                      BeyondRangeCase{"SubnormalWithManyDigits", "1.00000000000000000001e-310",
                                      1e-310},
                      BeyondRangeCase{"WrittenMaximumWithoutPlus", "1.79769313486232e308", kMax},
                      BeyondRangeCase{"WrittenLowestWithPlusSign", "+1.79769313486232e+308", kMax},
                      BeyondRangeCase{"WrittenMaximumInOtherDigits", "179769313486232e294", kMax}),
    rowName<BeyondRangeCase>);

TEST_F(FileIOTest, AsciiReadsNanAndInfinityAsTheWriterWritesThem) {
    const std::string sPath = path("input.txt");
    // The first four are the spellings the writer produces; the rest are long and capitalised
    // forms that must read the same way.
    writeFile(sPath, "nan -nan inf -inf Infinity -INFINITY NaN +inf");
    Vec v(8, true);
    ASSERT_EQ(FileIO::readVectorFileASCII(sPath, 8, v), 0);
    // The NaN sign is checked so that -nan keeps its sign bit.
    EXPECT_TRUE(std::isnan(v[0]) && !std::signbit(v[0]));
    EXPECT_TRUE(std::isnan(v[1]) && std::signbit(v[1]));
    EXPECT_EQ(v[2], kInf);
    EXPECT_EQ(v[3], -kInf);
    EXPECT_EQ(v[4], kInf);
    EXPECT_EQ(v[5], -kInf);
    EXPECT_TRUE(std::isnan(v[6]));
    EXPECT_EQ(v[7], kInf);
}

struct ColourCase {
    const char* name;
    std::string sInput; // the three channels of two values each, then more data
    // Both take the limit and the vector, the same way the stdin and stdout functions of FileIO
    // are called.
    std::function<int(int, Vec&)> read;
    std::function<int(int, Vec&)> write;
    std::string sWritten; // the three channels written back
    // What must remain on stdin after the three reads, showing that no read takes more than its
    // own values.
    std::string sUnread;
};

class ColourThroughStandardStreamsTest : public FileIOTest,
                                         public ::testing::WithParamInterface<ColourCase> {};

TEST_P(ColourThroughStandardStreamsTest, ChannelsFollowOneAnotherInTheOrderRGB) {
    const ColourCase& row = GetParam();
    Vec uR(2, true);
    Vec uG(2, true);
    Vec uB(2, true);
    {
        StandardStreams streams(row.sInput);
        // Three successive reads share one stream, and each must take exactly two values, so R, G
        // and B follow one another with nothing in between.
        EXPECT_EQ(row.read(2, uR), 0);
        EXPECT_EQ(row.read(2, uG), 0);
        EXPECT_EQ(row.read(2, uB), 0);
        EXPECT_EQ(streams.unread(), row.sUnread);
        EXPECT_EQ(streams.err(), "");
    }
    EXPECT_EQ(valuesOf(uR), (std::vector<double>{1.0, -2.0}));
    EXPECT_EQ(valuesOf(uG), (std::vector<double>{0.5, 3.0}));
    EXPECT_EQ(valuesOf(uB), (std::vector<double>{-0.25, 4.0}));

    StandardStreams streams;
    EXPECT_EQ(row.write(2, uR), 0);
    EXPECT_EQ(row.write(2, uG), 0);
    EXPECT_EQ(row.write(2, uB), 0);
    EXPECT_EQ(streams.out(), row.sWritten);
}

// In text the reader stops right after the sixth token, so the newline before rest stays unread.
// In binary exactly the four bytes of rest remain.
INSTANTIATE_TEST_SUITE_P(
    Encodings, ColourThroughStandardStreamsTest,
    ::testing::Values(ColourCase{"Binary", binaryOf({1.0, -2.0, 0.5, 3.0, -0.25, 4.0}) + "rest",
                                 FileIO::readVectorFromStdinBinary,
                                 FileIO::writeVectorToStdoutBinary,
                                 binaryOf({1.0, -2.0, 0.5, 3.0, -0.25, 4.0}), "rest"},
                      ColourCase{"Ascii", "1 -2\n0.5 3\n-0.25 4\nrest",
                                 FileIO::readVectorFromStdinASCII, FileIO::writeVectorToStdoutASCII,
                                 "1\n-2\n0.5\n3\n-0.25\n4\n", "\nrest"}),
    rowName<ColourCase>);

enum class Source { binaryFile, asciiFile, binaryStdin, asciiStdin };

// What the input file name refers to; standard input is fed the content in any case.
enum class Prepared { nothing, file, directory, namedPipe };

struct BadInputCase {
    const char* name;
    Source source;
    Prepared prepared;
    std::string sContent;
    std::vector<std::string> vsMessageParts;
    // Elements 0 to iStored - 1 must hold 1, 2, 3, ... and the rest must still hold 7.
    size_t iStored; // values read before the fault: 1, 2, 3, ...
};

class BadInputTest : public FileIOTest, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(BadInputTest, FailsWithAMessageNamingTheSourceAndTheValue) {
    const BadInputCase& row = GetParam();
    const std::string sPath = path("input");
    if (row.prepared == Prepared::file) {
        writeFile(sPath, row.sContent);
    } else if (row.prepared == Prepared::directory) {
        fs::create_directory(sPath);
    }
    // The 7s mark elements the reader has not touched. Each row's content stores 1, 2, 3, ..., so
    // element i holds i + 1 once it has been read.
    Vec v = vectorOf({7, 7, 7, 7});
    int iResult = -1;
    std::string sErrors;
    {
        // Standard input receives the content even for file sources, where it simply goes unread.
        StandardStreams streams(row.sContent);
        switch (row.source) {
        case Source::binaryFile:
            iResult = FileIO::readVectorFileBinary(sPath, 4, v);
            break;
        case Source::asciiFile:
            iResult = FileIO::readVectorFileASCII(sPath, 4, v);
            break;
        case Source::binaryStdin:
            iResult = FileIO::readVectorFromStdinBinary(4, v);
            break;
        case Source::asciiStdin:
            iResult = FileIO::readVectorFromStdinASCII(4, v);
            break;
        }
        sErrors = streams.err();
        // Errors go only to std::cerr; nothing may reach std::cout.
        EXPECT_EQ(streams.out(), "");
    }
    EXPECT_EQ(iResult, 1);
    const bool bFromFile = row.source == Source::binaryFile || row.source == Source::asciiFile;
    // A file is named in single quotes, and standard input by the word Standardeingabe.
    EXPECT_NE(sErrors.find(bFromFile ? "'" + sPath + "'" : "Standardeingabe"), std::string::npos)
        << sErrors;
    for (const std::string& sPart : row.vsMessageParts) {
        EXPECT_NE(sErrors.find(sPart), std::string::npos) << sErrors;
    }
    ASSERT_FALSE(sErrors.empty());
    // Every message ends with a newline.
    EXPECT_EQ(sErrors.back(), '\n');
    // BinaryValueCut feeds 19 bytes: two whole values and 3 of the third value's 8. So elements 0
    // and 1 hold 1 and 2, and elements 2 and 3 stay 7.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i], i < row.iStored ? static_cast<double>(i + 1) : 7.0) << "element " << i;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Inputs, BadInputTest, ::testing::Values(
    BadInputCase{"MissingBinaryFile", Source::binaryFile, Prepared::nothing, "",
                 {"geoeffnet werden: No such file or directory"}, 0},
    BadInputCase{"MissingAsciiFile", Source::asciiFile, Prepared::nothing, "",
                 {"geoeffnet werden: No such file or directory"}, 0},
    BadInputCase{"DirectoryAsBinaryFile", Source::binaryFile, Prepared::directory, "",
                 {"Wert 1 von 4", "Is a directory"}, 0},
    BadInputCase{"DirectoryAsAsciiFile", Source::asciiFile, Prepared::directory, "",
                 {"Wert 1 von 4", "Is a directory"}, 0},
    BadInputCase{"EmptyBinaryFile", Source::binaryFile, Prepared::file, "",
                 {"nur 0 von 4", "Wert 1 fehlt"}, 0},
    BadInputCase{"ShortBinaryFile", Source::binaryFile, Prepared::file, binaryOf({1, 2}),
                 {"nur 2 von 4", "Wert 3 fehlt"}, 2},
    BadInputCase{"BinaryValueCut", Source::binaryFile, Prepared::file,
                 binaryOf({1, 2, 3}).substr(0, 19),
                 {"nur 2 von 4", "Wert 3 unvollstaendig", "3 von 8 Bytes"}, 2},
    BadInputCase{"ShortBinaryStdin", Source::binaryStdin, Prepared::nothing, binaryOf({1, 2, 3}),
                 {"nur 3 von 4", "Wert 4 fehlt"}, 3},
    BadInputCase{"FewerAsciiNumbers", Source::asciiFile, Prepared::file, "1\n2\n",
                 {"nur 2 von 4", "Wert 3 fehlt"}, 2},
    BadInputCase{"AsciiWord", Source::asciiFile, Prepared::file, "1 x 3 4",
                 {"Wert 2 von 4", "keine Zahl", "'x'"}, 1},
    BadInputCase{"AsciiNumberWithTail", Source::asciiFile, Prepared::file, "1 2 1.5abc 4",
                 {"Wert 3 von 4", "keine Zahl", "'1.5abc'"}, 2},
    BadInputCase{"AsciiTwoSigns", Source::asciiFile, Prepared::file, "1 2 3 +-4",
                 {"Wert 4 von 4", "keine Zahl"}, 3},
    BadInputCase{"AsciiBeyondDouble", Source::asciiFile, Prepared::file, "1 1e400 3 4",
                 {"Wert 2 von 4", "ausserhalb"}, 1},
    BadInputCase{"AsciiJustBeyondTheWrittenMaximum", Source::asciiFile, Prepared::file,
                 "1 2 1.797693134862321e+308 4", {"Wert 3 von 4", "ausserhalb"}, 2},
    BadInputCase{"AsciiJustBelowTheWrittenLowest", Source::asciiStdin, Prepared::nothing,
                 "1 -1.79769313486233e+308 3 4", {"Wert 2 von 4", "ausserhalb"}, 1},
    BadInputCase{"AsciiTokenLongerThanAnyNumber", Source::asciiFile, Prepared::file,
                 "1 2 " + std::string(100000, '7'),
                 {"Wert 3 von 4", "keine Zahl", "mehr als 400 Zeichen"}, 2},
    BadInputCase{"EmptyAsciiStdin", Source::asciiStdin, Prepared::nothing, "",
                 {"nur 0 von 4", "Wert 1 fehlt"}, 0},
    BadInputCase{"AsciiStdinWithComma", Source::asciiStdin, Prepared::nothing, "1 2 3,5 4",
                 {"Wert 3 von 4", "keine Zahl", "'3,5'"}, 2}),
    rowName<BadInputCase>);
// clang-format on

TEST_F(FileIOTest, AsciiTokenTooLongIsRefusedWithoutReadingItToTheEnd) {
    Vec v = vectorOf({7, 7});
    // The input is 1000002 characters, and the second token alone is a million zeros.
    StandardStreams streams("1 " + std::string(1000000, '0'));
    EXPECT_EQ(FileIO::readVectorFromStdinASCII(2, v), 1);
    // More than 999000 characters left unread means the reader consumed at most 1001, giving up on
    // the long token early.
    EXPECT_GT(streams.unread().size(), 1000000u - 1000u);
    EXPECT_NE(streams.err().find("Wert 2 von 2 ist keine Zahl"), std::string::npos)
        << streams.err();
}

TEST_F(FileIOTest, StandardInputMessagesNameTheColourChannel) {
    for (const bool bBinary : {true, false}) {
        SCOPED_TRACE(bBinary ? "binary" : "ascii");
        Vec v = vectorOf({7, 7});
        StandardStreams streams(bBinary ? binaryOf({1}) : "1");
        // The channel name passed in must appear in parentheses after Standardeingabe, in the
        // binary message and the text message alike.
        EXPECT_EQ(bBinary ? FileIO::readChannelFromStdinBinary(2, v, "G")
                          : FileIO::readChannelFromStdinASCII(2, v, "G"),
                  1);
        EXPECT_NE(
            streams.err().find("Fehler beim Lesen der Standardeingabe (Kanal G): nur 1 von 2"),
            std::string::npos)
            << streams.err();
    }
}

struct FileCheckCase {
    const char* name;
    Prepared prepared;
    std::string sContent;
    bool bBinary;
    int iResult;
    std::string sMessagePart; // "" when nothing is said
};

class InputFileCheckTest : public FileIOTest,
                           public ::testing::WithParamInterface<FileCheckCase> {};

TEST_P(InputFileCheckTest, RefusesWhatCannotHoldTheImage) {
    const FileCheckCase& row = GetParam();
    const std::string sPath = path("input");
    if (row.prepared == Prepared::file) {
        writeFile(sPath, row.sContent);
    } else if (row.prepared == Prepared::directory) {
        fs::create_directory(sPath);
    } else if (row.prepared == Prepared::namedPipe) {
        // Mode 0600 makes a FIFO with no writer attached.
        ASSERT_EQ(mkfifo(sPath.c_str(), 0600), 0);
    }
    StandardStreams streams;
    // Only the size is judged: 1 with a message, or 0 silently. BinaryOneByteShort has 24 + 7 = 31
    // bytes against 4 × 8 = 32 needed, which holds 3 whole values, hence "nur 3 von 4".
    EXPECT_EQ(FileIO::checkInputFile(sPath, 4, row.bBinary), row.iResult);
    if (row.sMessagePart.empty()) {
        EXPECT_EQ(streams.err(), "");
    } else {
        EXPECT_NE(streams.err().find("'" + sPath + "': " + row.sMessagePart), std::string::npos)
            << streams.err();
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Files, InputFileCheckTest, ::testing::Values(
    FileCheckCase{"Missing", Prepared::nothing, "", true, 1,
                  "Datei kann nicht geoeffnet werden: No such file or directory"},
    FileCheckCase{"MissingText", Prepared::nothing, "", false, 1,
                  "Datei kann nicht geoeffnet werden: No such file or directory"},
    FileCheckCase{"BinaryOneByteShort", Prepared::file, binaryOf({1, 2, 3}) + "1234567", true, 1,
                  "nur 3 von 4 Werten vorhanden (die Datei hat 31 Bytes, das Bild braucht 32)"},
    FileCheckCase{"BinaryEmpty", Prepared::file, "", true, 1, "nur 0 von 4"},
    FileCheckCase{"BinaryExact", Prepared::file, binaryOf({1, 2, 3, 4}), true, 0, ""},
    FileCheckCase{"BinaryLonger", Prepared::file, binaryOf({1, 2, 3, 4, 5}), true, 0, ""},
    // Text values have no fixed length: the reader finds out.
    FileCheckCase{"TextShort", Prepared::file, "1", false, 0, ""},
    // Not a regular file: the reader finds out and says why.
    FileCheckCase{"Directory", Prepared::directory, "", true, 0, ""},
    // Opening it would wait for a writer, and a second opening would lose what it wrote.
    FileCheckCase{"NamedPipe", Prepared::namedPipe, "", true, 0, ""}),
    rowName<FileCheckCase>);
// clang-format on

TEST_F(FileIOTest, ReadingBelowTheSizeLeavesTheTailUntouched) {
    const std::string sBinary = path("input.raw");
    writeFile(sBinary, binaryOf({1, 2, 3}));
    const std::string sText = path("input.txt");
    writeFile(sText, "1 2 3");
    for (const bool bBinary : {true, false}) {
        SCOPED_TRACE(bBinary ? "binary" : "ascii");
        Vec v = vectorOf({7, 7, 7});
        // A limit of 2 reads the first two of three values and leaves element 2 untouched.
        EXPECT_EQ(bBinary ? FileIO::readVectorFileBinary(sBinary, 2, v)
                          : FileIO::readVectorFileASCII(sText, 2, v),
                  0);
        EXPECT_EQ(valuesOf(v), (std::vector<double>{1, 2, 7}));
        // A limit of zero or below reads nothing, returns 0 and keeps the vector's values.
        EXPECT_EQ(bBinary ? FileIO::readVectorFileBinary(sBinary, 0, v)
                          : FileIO::readVectorFileASCII(sText, -1, v),
                  0);
        EXPECT_EQ(valuesOf(v), (std::vector<double>{1, 2, 7}));
    }
}

// An empty vector is the reader's to size: once every value has come, across the blocks the
// values are collected in, and not at all when the input breaks off.
TEST_F(FileIOTest, AnEmptyVectorIsSizedOnlyOnceAllValuesHaveCome) {
    // Two blocks of 65536 values and a part of a third.
    const int limit = 2 * 65536 + 3;
    // The limit is 131075 values.
    std::vector<double> vdValues(static_cast<size_t>(limit));
    for (size_t i = 0; i < vdValues.size(); ++i) {
        // These are multiples of 0.5, which the six decimals of to_string write exactly, so the
        // text and binary inputs carry the same values.
        vdValues[i] = 0.5 * static_cast<double>(i) - 7.0;
    }
    std::string sText;
    for (const double d : vdValues) {
        sText += std::to_string(d) + "\n";
    }
    for (const bool bBinary : {true, false}) {
        SCOPED_TRACE(bBinary ? "binary" : "ascii");
        const std::string sWhole = bBinary ? binaryOf(vdValues) : sText;
        {
            const StandardStreams streams(sWhole);
            // A default-constructed vector, which the reader must size to limit.
            Vec v;
            EXPECT_EQ(bBinary ? FileIO::readVectorFromStdinBinary(limit, v)
                              : FileIO::readVectorFromStdinASCII(limit, v),
                      0);
            EXPECT_EQ(valuesOf(v), vdValues);
        }
        {
            // Half the input: in binary that is 524300 bytes, 65537 whole values and half of the
            // next, so the input breaks off inside the second block.
            const StandardStreams streams(sWhole.substr(0, sWhole.size() / 2));
            Vec v;
            EXPECT_EQ(bBinary ? FileIO::readVectorFromStdinBinary(limit, v)
                              : FileIO::readVectorFromStdinASCII(limit, v),
                      1);
            // A failed read leaves the vector at size 0, not holding the blocks that did arrive.
            EXPECT_EQ(v.size(), 0u);
        }
    }
}

struct ReplaceCase {
    const char* name;
    bool bBinary;
    int limit;
    std::string sExpected;
};

class ReplaceTest : public FileIOTest, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplaceTest, WritingReplacesTheWholeFileAndLeavesNothingElse) {
    const ReplaceCase& row = GetParam();
    const std::string sPath = path("filter.out");
    // The old content is 1000 bytes, longer than any new content, so a write that did not truncate
    // would leave x's at the end.
    writeFile(sPath, std::string(1000, 'x'));
    Vec v = vectorOf({1, -2, 3});
    EXPECT_EQ(row.bBinary ? FileIO::writeVectorFileBinary(sPath, row.limit, v)
                          : FileIO::writeVectorFileASCII(sPath, row.limit, v),
              0);
    // A zero or negative limit leaves an empty file, which still replaces the old content.
    EXPECT_EQ(readFile(sPath), row.sExpected);
    EXPECT_EQ(entries(), (std::set<std::string>{"filter.out"}));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ReplaceTest,
    ::testing::Values(ReplaceCase{"BinaryWhole", true, 3, binaryOf({1, -2, 3})},
                      ReplaceCase{"BinaryFirstTwo", true, 2, binaryOf({1, -2})},
                      ReplaceCase{"BinaryZero", true, 0, ""},
                      ReplaceCase{"AsciiWhole", false, 3, "1\n-2\n3\n"},
                      ReplaceCase{"AsciiFirstTwo", false, 2, "1\n-2\n"},
                      ReplaceCase{"AsciiNegative", false, -3, ""}),
    rowName<ReplaceCase>);

TEST_F(FileIOTest, ColourChannelsGoToTheirOwnFiles) {
    const Vec uR = vectorOf({1, 2});
    const Vec uG = vectorOf({3, 4});
    const Vec uB = vectorOf({5, 6});
    const std::vector<std::string> vsNames{path("filterR.out"), path("filterG.out"),
                                           path("filterB.out")};
    // Each channel goes to the file at the same index of vsNames.
    ASSERT_EQ(FileIO::writeVectorFilesBinary(vsNames, 2, {&uR, &uG, &uB}), 0);
    EXPECT_EQ(readFile(vsNames[0]), binaryOf({1, 2}));
    EXPECT_EQ(readFile(vsNames[1]), binaryOf({3, 4}));
    EXPECT_EQ(readFile(vsNames[2]), binaryOf({5, 6}));
    // Writing to the same names again replaces the binary content with text.
    ASSERT_EQ(FileIO::writeVectorFilesASCII(vsNames, 2, {&uR, &uG, &uB}), 0);
    EXPECT_EQ(readFile(vsNames[0]), "1\n2\n");
    EXPECT_EQ(readFile(vsNames[1]), "3\n4\n");
    EXPECT_EQ(readFile(vsNames[2]), "5\n6\n");
    EXPECT_EQ(entries(), (std::set<std::string>{"filterR.out", "filterG.out", "filterB.out"}));
}

const char* const kColourNames[] = {"filterR.out", "filterG.out", "filterB.out"};
const char* const kOldContents[] = {"old red", "old green", "old blue"};

struct BlockedCase {
    const char* name;
    bool bBinary;
    size_t iBlocked; // the channel whose file name is taken by a directory
};

class BlockedTargetTest : public FileIOTest, public ::testing::WithParamInterface<BlockedCase> {};

TEST_P(BlockedTargetTest, NoFileIsReplacedAndNoTemporaryFileStays) {
    const BlockedCase& row = GetParam();
    std::vector<std::string> vsNames;
    for (size_t c = 0; c < 3; ++c) {
        vsNames.push_back(path(kColourNames[c]));
        if (c == row.iBlocked) {
            // A directory standing at a channel's name makes that channel's replacement fail.
            fs::create_directory(vsNames[c]);
        } else {
            writeFile(vsNames[c], kOldContents[c]);
        }
    }
    const Vec u = vectorOf({1, 2, 3});
    int iResult = -1;
    std::string sErrors;
    {
        StandardStreams streams;
        // All three channels use the same vector, so only which name is blocked decides the
        // outcome.
        iResult = row.bBinary ? FileIO::writeVectorFilesBinary(vsNames, 3, {&u, &u, &u})
                              : FileIO::writeVectorFilesASCII(vsNames, 3, {&u, &u, &u});
        sErrors = streams.err();
    }
    EXPECT_EQ(iResult, 1);
    EXPECT_NE(sErrors.find("'" + vsNames[row.iBlocked] + "'"), std::string::npos) << sErrors;
    // The three names still exist, and no temporary file is left beside them.
    EXPECT_EQ(entries(), (std::set<std::string>{"filterR.out", "filterG.out", "filterB.out"}));
    for (size_t c = 0; c < 3; ++c) {
        if (c == row.iBlocked) {
            // The blocked directory stays empty. Every other channel keeps its old content,
            // including channels ordered before the blocked one, as in BinaryBlue.
            EXPECT_TRUE(fs::is_empty(vsNames[c]));
        } else {
            EXPECT_EQ(readFile(vsNames[c]), kOldContents[c]) << kColourNames[c];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, BlockedTargetTest,
                         ::testing::Values(BlockedCase{"BinaryGreen", true, 1},
                                           BlockedCase{"BinaryBlue", true, 2},
                                           BlockedCase{"AsciiRed", false, 0},
                                           BlockedCase{"AsciiGreen", false, 1}),
                         rowName<BlockedCase>);

TEST_F(FileIOTest, WriteIntoAMissingDirectoryFailsAndCreatesNothing) {
    const std::string sPath = path("missing/filter.out");
    for (const bool bBinary : {true, false}) {
        SCOPED_TRACE(bBinary ? "binary" : "ascii");
        StandardStreams streams;
        Vec v = vectorOf({1, 2});
        EXPECT_EQ(bBinary ? FileIO::writeVectorFileBinary(sPath, 2, v)
                          : FileIO::writeVectorFileASCII(sPath, 2, v),
                  1);
        EXPECT_NE(streams.err().find("'" + sPath + "'"), std::string::npos) << streams.err();
    }
    // The directory stays empty: neither the target, a temporary file nor the missing subdirectory
    // is created.
    EXPECT_TRUE(fs::is_empty(directory.path()));
}

TEST_F(FileIOTest, MoreChannelsThanFileNamesIsRefused) {
    const Vec u = vectorOf({1, 2});
    StandardStreams streams;
    EXPECT_EQ(
        FileIO::writeVectorFilesASCII({path("filterR.out"), path("filterG.out")}, 2, {&u, &u, &u}),
        1);
    EXPECT_NE(streams.err().find("Fehler"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(directory.path()));
}

// Runs in a child process, so that only the child has its files limited to iBytes.
int writeWithFileSizeLimit(bool bBinary, rlim_t iBytes, const std::vector<std::string>& vsNames,
                           const std::vector<const Vec*>& vpChannels, int limit) {
    // Going past RLIMIT_FSIZE raises SIGXFSZ, which would kill the child. With the signal ignored,
    // the write fails with EFBIG and the writer's error path runs instead.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit fileSize{iBytes, iBytes};
    if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0) {
        // Returning 2 keeps a failed setup apart from the writer's 1, which the test expects.
        return 2;
    }
    return bBinary ? FileIO::writeVectorFilesBinary(vsNames, limit, vpChannels)
                   : FileIO::writeVectorFilesASCII(vsNames, limit, vpChannels);
}

TEST_F(FileIODeathTest, FullDiskLeavesEarlierFilesAndNoTemporaryFile) {
    // In ASCII the zeros of red take 2000 bytes and fit, the thirds of green take 18000 and do
    // not; in binary red takes 8000 bytes already.
    const int limit = 1000;
    Vec uR(limit, true);
    Vec uG(limit, true);
    // Each third is written as 0.333333333333333 plus a newline: 18 bytes, or 18000 for the
    // channel.
    uG = 1.0 / 3.0;
    std::vector<std::string> vsNames;
    for (size_t c = 0; c < 3; ++c) {
        vsNames.push_back(path(kColourNames[c]));
        writeFile(vsNames[c], kOldContents[c]);
    }
    // Blue reuses red, whose text would fit under the limit.
    const std::vector<const Vec*> vpChannels{&uR, &uG, &uR};
    // EXPECT_EXIT runs this in a child, so the limit and the ignored signal stay there. The regex
    // must match the failing file's name in the child's stderr.
    EXPECT_EXIT(std::exit(writeWithFileSizeLimit(false, 4096, vsNames, vpChannels, limit)),
                ::testing::ExitedWithCode(1), "filterG\\.out");
    EXPECT_EXIT(std::exit(writeWithFileSizeLimit(true, 4096, vsNames, vpChannels, limit)),
                ::testing::ExitedWithCode(1), "filterR\\.out");
    EXPECT_EQ(entries(), (std::set<std::string>{"filterR.out", "filterG.out", "filterB.out"}));
    // Red fit in the text run, yet it must still hold its old content, and no temporary file may
    // outlive the child.
    for (size_t c = 0; c < 3; ++c) {
        EXPECT_EQ(readFile(vsNames[c]), kOldContents[c]) << kColourNames[c];
    }
}

// Accepts the first iCapacity bytes, then fails like a full device.
class FullingBuffer : public std::streambuf {
public:
    explicit FullingBuffer(size_t iCapacity) : iRoom(iCapacity) {}
    ~FullingBuffer() override = default;

protected:
    int_type overflow(int_type c) override {
        // Single characters are accepted while room remains. At 0, eof is returned, which the
        // ostream takes as a failed write and answers by setting badbit.
        if (traits_type::eq_int_type(c, traits_type::eof()) || iRoom == 0) {
            return traits_type::eof();
        }
        --iRoom;
        return c;
    }
    std::streamsize xsputn(const char*, std::streamsize n) override {
        // Bulk writes take what fits: with 100 bytes of room and 150 offered, 100 are taken and
        // returned, and the short count makes the ostream set badbit.
        const std::streamsize iTaken = std::min(n, static_cast<std::streamsize>(iRoom));
        iRoom -= static_cast<size_t>(iTaken);
        return iTaken;
    }

private:
    size_t iRoom;
};

TEST_F(FileIOTest, FailedWriteToStandardOutputIsReported) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    // Three values fit into any buffer, so that only the flush can show the failure; ten
    // thousand fill the sink while the data are written.
    const struct {
        const char* name;
        std::function<std::unique_ptr<std::streambuf>()> make;
        int limit;
    } kSinks[] = {{"DeviceFull",
                   [] {
                       auto pDevice = std::make_unique<std::filebuf>();
                       // /dev/full can be opened for writing, but every write to it fails with
                       // ENOSPC.
                       pDevice->open("/dev/full", std::ios::out | std::ios::binary);
                       return std::unique_ptr<std::streambuf>(std::move(pDevice));
                   },
                   3},
                  {"FullMidway", [] { return std::make_unique<FullingBuffer>(100); }, 10000}};
    // Each element is 0.5, written as 0.5 plus a newline, or 8 bytes in binary; 10000 of them pass
    // the 100 bytes of FullingBuffer either way.
    Vec v(10000, true);
    v = 0.5;
    for (const auto& sink : kSinks) {
        for (const bool bBinary : {true, false}) {
            SCOPED_TRACE(std::string(sink.name) + (bBinary ? " binary" : " ascii"));
            // The sink is declared before streams, so it is destroyed after them; std::cout is
            // already restored by then and never points at a deleted buffer.
            const std::unique_ptr<std::streambuf> pSink = sink.make();
            StandardStreams streams;
            // This replaces the capture buffer on std::cout. The StandardStreams destructor still
            // restores the original stdout buffer.
            std::cout.rdbuf(pSink.get());
            EXPECT_EQ(bBinary ? FileIO::writeVectorToStdoutBinary(sink.limit, v)
                              : FileIO::writeVectorToStdoutASCII(sink.limit, v),
                      1);
            // Errors are still captured, and the message must name standard output as
            // Standardausgabe.
            EXPECT_NE(streams.err().find("Standardausgabe"), std::string::npos) << streams.err();
        }
    }
}

TEST_F(FileIOTest, ExhaustedFreeStoreLeavesNoTemporaryFile) {
    const int limit = 5000;
    Vec uR(limit, true);
    Vec uG(limit, true);
    uG = 0.5;
    Vec uB(limit, true);
    uB = -1.0;
    std::vector<std::string> vsNames;
    for (size_t c = 0; c < 3; ++c) {
        vsNames.push_back(path(kColourNames[c]));
        writeFile(vsNames[c], kOldContents[c]);
    }
    const std::vector<const Vec*> vpChannels{&uR, &uG, &uB};
    const std::set<std::string> vsExpectedEntries{"filterR.out", "filterG.out", "filterB.out"};

    // Fail the first allocation, then the second, and so on, until the write gets through.
    long iFailing = 0;
    int iResult = -1;
    // 1000 bounds the loop. Each pass fails the iFailing-th allocation counted from the start of
    // the write.
    for (; iFailing < 1000; ++iFailing) {
        bool bThrown = false;
        iAllocationsBeforeFailure = iFailing;
        try {
            iResult = FileIO::writeVectorFilesASCII(vsNames, limit, vpChannels);
        } catch (const std::bad_alloc&) {
            bThrown = true;
        }
        // The counter is reset before any check, so GoogleTest's own allocations cannot throw.
        iAllocationsBeforeFailure = -1;
        // After every attempt the directory must hold exactly the three targets, with no temporary
        // file.
        ASSERT_EQ(entries(), vsExpectedEntries) << "allocation " << iFailing;
        // A run without bad_alloc got past every allocation of the write, so its result and
        // contents are checked below.
        if (!bThrown) {
            break;
        }
        for (size_t c = 0; c < 3; ++c) {
            // A write interrupted by bad_alloc must leave all three files with their old content.
            ASSERT_EQ(readFile(vsNames[c]), kOldContents[c]) << "allocation " << iFailing;
        }
    }
    EXPECT_GT(iFailing, 0); // some allocation was made, and failed
    EXPECT_EQ(iResult, 0);
    std::string sZeros;
    std::string sHalves;
    std::string sMinusOnes;
    for (int i = 0; i < limit; ++i) {
        sZeros += "0\n";
        sHalves += "0.5\n";
        sMinusOnes += "-1\n";
    }
    // 5000 values per channel, written one per line as 0, 0.5 and -1.
    EXPECT_EQ(readFile(vsNames[0]), sZeros);
    EXPECT_EQ(readFile(vsNames[1]), sHalves);
    EXPECT_EQ(readFile(vsNames[2]), sMinusOnes);
}

TEST_F(FileIODeathTest, LimitPastTheSizeStopsAtTheIndexCheckBeforeAnyOutput) {
    const std::string sBinary = path("input.raw");
    writeFile(sBinary, binaryOf({1, 2, 3, 4}));
    const std::string sText = path("input.txt");
    writeFile(sText, "1 2 3 4");
    const std::string sOut = path("filter.out");
    const struct {
        const char* name;
        std::function<void()> call;
    } kCalls[] = {
        {"ReadBinaryFile",
         [&] {
             // A vector of 3 with a limit of 4, so index 3 lies past the end.
             Vec v(3, true);
             FileIO::readVectorFileBinary(sBinary, 4, v);
         }},
        {"ReadAsciiFile",
         [&] {
             Vec v(3, true);
             FileIO::readVectorFileASCII(sText, 4, v);
         }},
        {"WriteBinaryFile",
         [&] {
             Vec v(3, true);
             FileIO::writeVectorFileBinary(sOut, 4, v);
         }},
        {"WriteAsciiFile",
         [&] {
             const Vec v(3, true);
             FileIO::writeVectorFileASCII(sOut, 4, v);
         }},
        {"WriteColourWithShortBlue",
         [&] {
             const Vec u(4, true);
             const Vec uShort(3, true);
             // Red and green hold 4 values each and only blue is short, yet no file may appear
             // before the program dies.
             FileIO::writeVectorFilesBinary({sOut + "R", sOut + "G", sOut + "B"}, 4,
                                            {&u, &u, &uShort});
         }},
    };
    for (const auto& call : kCalls) {
        SCOPED_TRACE(call.name);
        // Each call must end the child process with a message containing i < size_.
        EXPECT_DEATH(call.call(), "i < size_");
    }
    // The parent's directory holds only the two inputs: no output or temporary file from any of
    // the calls.
    EXPECT_EQ(entries(), (std::set<std::string>{"input.raw", "input.txt"}));
}

} // namespace
