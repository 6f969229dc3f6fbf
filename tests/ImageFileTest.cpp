/*
 * Tests ImageFile's reading and writing of image files, and the format table behind them. Helpers
 * build images whose samples cover each sample type's range and read files back with stderr
 * captured. Parameterised suites cover five areas: round trips through every format, rounding and
 * clamping on integer output, hand-made PNM files, whether an output name is accepted, and format
 * detection from a file's first bytes. A further suite compares reads with ImageMagick's export of
 * the same files. Each test works in its own TemporaryDirectory, so no test depends on another's
 * files or order.
 */
#include "image/ImageFile.h"
#include "image/ImageFormats.h"

#include "support/Fixtures.h"
#include "support/Rows.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Vec = MathTL::Vector<double>;

// Each sample type is its kind, its bit count and its largest integer value; the floating-point
// types carry 0 there, and sampleValue reads that field only for unsigned integers.
constexpr SampleType kUint8{SampleKind::unsignedInteger, 8, 255};
constexpr SampleType kUint16{SampleKind::unsignedInteger, 16, 65535};
constexpr SampleType kUint32{SampleKind::unsignedInteger, 32, 4294967295u};
constexpr SampleType kFloat32{SampleKind::floatingPoint, 32, 0};
constexpr SampleType kFloat64{SampleKind::floatingPoint, 64, 0};

// The channels of one image in the tool's layout, and what it brings besides them.
struct TestImage {
    // Owns one vector per colour channel, in channel order; colour() and constColour() hand out
    // non-owning pointers that stay valid only while this TestImage lives.
    std::vector<std::unique_ptr<Vec>> vpColour;
    // Carries the layout and, when layout.bAlpha is set, the alpha samples; ImageFile::read fills
    // it and ImageFile::write takes it.
    ImageFileContent content;

    // Mutable pointers, in the form ImageFile::read takes the channels it fills.
    std::vector<Vec*> colour() const {
        std::vector<Vec*> vp;
        for (const auto& p : vpColour) {
            vp.push_back(p.get());
        }
        return vp;
    }
    // Const pointers, in the form ImageFile::write takes the channels it stores.
    std::vector<const Vec*> constColour() const {
        std::vector<const Vec*> vp;
        for (const auto& p : vpColour) {
            vp.push_back(p.get());
        }
        return vp;
    }
};

// Values that fill the sample type's range: its ends, and between them a pattern that differs
// from pixel to pixel and from channel to channel; for floating point also the values whose
// bits are easy to lose (negative zero, denormals, NaN, infinities, 1/3).
double sampleValue(const SampleType& type, std::size_t i, int c) {
    // Mixes pixel and channel through two large multipliers so neighbouring pixels and channels
    // land on different values after the modulo; e.g. pixel 1 of channel 0 gives k = 7919, which
    // for 8 bits is 7919 % 256 = 239.
    const std::size_t k = i * 7919 + static_cast<std::size_t>(c) * 104729;
    if (type.kind == SampleKind::unsignedInteger) {
        // Pixel 0 holds the range's ends: channel 0 gets 0 and every other channel, alpha
        // included, gets the maximum.
        if (i == 0) {
            return c == 0 ? 0.0 : static_cast<double>(type.iMaximum);
        }
        // The plus one is formed in 64 bits, so the 32-bit maximum 4294967295 gives a modulus of
        // 4294967296 rather than wrapping to 0.
        return static_cast<double>(k % (static_cast<std::uint64_t>(type.iMaximum) + 1));
    }
    // Eight values, indexed cyclically below.
    const double daSpecial[] = {-0.0,
                                std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                1.0 / 3.0,
                                -1e300,
                                std::numeric_limits<double>::max()};
    // Every third (i + c) takes a special value, the rest lie between about -71.4 and 71.3; e.g. i
    // = 0, c = 0 gives daSpecial[0] = -0.0, i = 3, c = 0 gives daSpecial[1], and i = 1, c = 0
    // gives (919 - 500) / 7.
    double d = (i + static_cast<std::size_t>(c)) % 3 == 0
                   ? daSpecial[(i / 3 + static_cast<std::size_t>(c)) % 8]
                   : (static_cast<double>(k % 1000) - 500.0) / 7.0;
    // Rounds through float so a 32-bit row writes values a 32-bit sample can hold, which the
    // bit-exact comparison after reading back needs.
    if (type.iBits == 32) {
        d = static_cast<float>(d);
    }
    return d;
}

// Fills every colour channel and the alpha channel with sampleValue; alpha is passed channel index
// 3, so its pattern differs from colour channels 0 to 2.
TestImage makeImage(const ImageFileLayout& layout) {
    TestImage image;
    image.content.layout = layout;
    const std::size_t n = layout.pixelCount();
    for (int c = 0; c < layout.iColourChannels; ++c) {
        image.vpColour.push_back(std::make_unique<Vec>(n, true));
        for (std::size_t i = 0; i < n; ++i) {
            (*image.vpColour.back())[i] = sampleValue(layout.sampleType, i, c);
        }
    }
    if (layout.bAlpha) {
        image.content.alpha.resize(n, true);
        for (std::size_t i = 0; i < n; ++i) {
            image.content.alpha[i] = sampleValue(layout.sampleType, i, 3);
        }
    }
    return image;
}

// Reads sFile for a job of the layout's channels and pages; the status and stderr as well.
struct ReadResult {
    // Stays -1 unless ImageFile::read has run and returned.
    int iStatus = -1;
    std::string sErrors;
    TestImage image;
};

// Pre-creates one empty vector per expected channel because read fills the vectors it is handed;
// bStack asks for several pages instead of one.
ReadResult readImage(const std::filesystem::path& file, int iColourChannels, bool bStack) {
    ReadResult result;
    for (int c = 0; c < iColourChannels; ++c) {
        result.image.vpColour.push_back(std::make_unique<Vec>());
    }
    // Captures std::cerr only while read runs; the text is taken out before the capture goes out
    // of scope.
    const StreamCapture errors(std::cerr);
    result.iStatus = ImageFile::read(file.string(), {iColourChannels, bStack},
                                     result.image.colour(), result.image.content);
    result.sErrors = errors.text();
    return result;
}

// Compares bit patterns, not values, so a NaN matches a NaN and -0.0 differs from 0.0; an ASSERT
// here returns only from this helper, so the first mismatch ends this channel's check while the
// test goes on with the next.
void expectSameBits(const Vec& expected, const Vec& actual, const std::string& sWhat) {
    ASSERT_EQ(expected.size(), actual.size()) << sWhat;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(expected[i]),
                  std::bit_cast<std::uint64_t>(actual[i]))
            << sWhat << " at " << i << ": " << expected[i] << " written, " << actual[i] << " read";
    }
}

// One row per format, channel count, alpha, page count and sample type; sName becomes the test's
// name through rowName.
struct RoundTripCase {
    const char* sName;
    const char* sExtension;
    int iColourChannels;
    bool bAlpha;
    int iPages;
    SampleType sampleType;
};

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Every format keeps the values, the orientation (width 5 against height 3, page order), the
// channels and the sample type of what it is given.
TEST_P(RoundTrip, ReadsBackWhatWasWritten) {
    const RoundTripCase& row = GetParam();
    ImageFileLayout layout;
    layout.iWidth = 5;
    layout.iHeight = 3;
    layout.iPages = row.iPages;
    layout.iColourChannels = row.iColourChannels;
    layout.bAlpha = row.bAlpha;
    layout.sampleType = row.sampleType;
    const TestImage written = makeImage(layout);
    // Holds only this test's file, which the leftover-file check at the end relies on.
    const TemporaryDirectory directory;
    const std::filesystem::path file = directory / (std::string("image") + row.sExtension);
    {
        // Scoped so this capture ends before readImage opens its own, keeping the write's messages
        // apart from the read's.
        const StreamCapture errors(std::cerr);
        // The write must succeed silently: sampleValue stays inside the range, so no clamping
        // warning may appear.
        ASSERT_EQ(ImageFile::write(file.string(), written.constColour(), written.content), 0)
            << errors.text();
        EXPECT_EQ(errors.text(), "");
    }
    // Multi-page rows are read as a stack, single-page rows as one page.
    const ReadResult read = readImage(file, row.iColourChannels, row.iPages > 1);
    ASSERT_EQ(read.iStatus, 0) << read.sErrors;
    const ImageFileLayout& got = read.image.content.layout;
    EXPECT_EQ(got.iWidth, 5);
    EXPECT_EQ(got.iHeight, 3);
    EXPECT_EQ(got.iPages, row.iPages);
    EXPECT_EQ(got.iColourChannels, row.iColourChannels);
    EXPECT_EQ(got.bAlpha, row.bAlpha);
    EXPECT_EQ(got.sampleType.kind, row.sampleType.kind);
    EXPECT_EQ(got.sampleType.iBits, row.sampleType.iBits);
    EXPECT_EQ(got.sampleType.iMaximum, row.sampleType.iMaximum);
    // Every colour channel must come back bit for bit, so any loss of precision, reordering or
    // transposition fails here.
    for (int c = 0; c < row.iColourChannels; ++c) {
        expectSameBits(*written.vpColour[static_cast<std::size_t>(c)],
                       *read.image.vpColour[static_cast<std::size_t>(c)],
                       "channel " + std::to_string(c));
    }
    if (row.bAlpha) {
        expectSameBits(written.content.alpha, read.image.content.alpha, "alpha");
    }
    // Exactly one entry may remain, the written file; any extra file left by the write fails the
    // test.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory.path()),
                            std::filesystem::directory_iterator()),
              1)
        << "a temporary file was left behind";
}

// A 16-bit type whose maximum, 1000, is not a power of two minus one; the pgm_maxval_1000 row
// checks that PGM keeps it as stored.
constexpr SampleType kUint1000{SampleKind::unsignedInteger, 16, 1000};

// The ".PNG" and ".tiff" rows also check that suffix case and the longer TIFF spelling are
// accepted.
INSTANTIATE_TEST_SUITE_P(
    FormatDepthChannelsPages, RoundTrip,
    testing::Values(RoundTripCase{"png_grey_8", ".png", 1, false, 1, kUint8},
                    RoundTripCase{"png_grey_16", ".png", 1, false, 1, kUint16},
                    RoundTripCase{"png_grey_alpha_8", ".png", 1, true, 1, kUint8},
                    RoundTripCase{"png_rgb_8", ".png", 3, false, 1, kUint8},
                    RoundTripCase{"png_rgba_16", ".PNG", 3, true, 1, kUint16},
                    RoundTripCase{"pgm_8", ".pgm", 1, false, 1, kUint8},
                    RoundTripCase{"pgm_16", ".pgm", 1, false, 1, kUint16},
                    RoundTripCase{"pgm_maxval_1000", ".pgm", 1, false, 1, kUint1000},
                    RoundTripCase{"ppm_8", ".ppm", 3, false, 1, kUint8},
                    RoundTripCase{"pnm_grey_16", ".pnm", 1, false, 1, kUint16},
                    RoundTripCase{"pnm_rgb_16", ".pnm", 3, false, 1, kUint16},
                    RoundTripCase{"tif_grey_8", ".tif", 1, false, 1, kUint8},
                    RoundTripCase{"tif_grey_16", ".tiff", 1, false, 1, kUint16},
                    RoundTripCase{"tif_grey_32", ".tif", 1, false, 1, kUint32},
                    RoundTripCase{"tif_grey_float_32", ".tif", 1, false, 1, kFloat32},
                    RoundTripCase{"tif_grey_float_64", ".tif", 1, false, 1, kFloat64},
                    RoundTripCase{"tif_grey_alpha_float_64", ".tif", 1, true, 1, kFloat64},
                    RoundTripCase{"tif_rgb_8", ".tif", 3, false, 1, kUint8},
                    RoundTripCase{"tif_rgba_32", ".tif", 3, true, 1, kUint32},
                    RoundTripCase{"tif_rgb_float_32", ".tif", 3, false, 1, kFloat32},
                    RoundTripCase{"tif_stack_grey_16", ".tif", 1, false, 3, kUint16},
                    RoundTripCase{"tif_stack_grey_float_64", ".tif", 1, false, 4, kFloat64},
                    RoundTripCase{"tif_stack_rgba_8", ".tif", 3, true, 2, kUint8}),
    rowName<RoundTripCase>);

// input is the type the values are declared with; iMaximum is the range the written file must end
// up with.
struct ClampCase {
    const char* sName;
    const char* sExtension;
    SampleType input;
    std::uint32_t iMaximum; // of the output
};

class IntegerOutput : public testing::TestWithParam<ClampCase> {};

// Rounded to nearest with halves away from zero, clamped to the output's range, NaN as 0; the
// warning counts the clamped values and the NaNs.
TEST_P(IntegerOutput, RoundsClampsAndCounts) {
    const ClampCase& row = GetParam();
    const double M = row.iMaximum;
    const double dNaN = std::numeric_limits<double>::quiet_NaN();
    const double dInf = std::numeric_limits<double>::infinity();
    // Traced against vdExpected: -3 and -infinity clamp to 0; -0.4 rounds to 0 without clamping;
    // 0.5 and 1.49 both give 1; M - 0.5 and M + 0.4 round to M; M + 0.5 rounds to M + 1 and clamps
    // to M; infinity clamps to M; NaN is written as 0. That makes 4 clamped values and 1 NaN, as
    // the warning below states.
    const std::vector<double> vdWritten = {-3.0,    -0.4, 0.5,  1.49,  M - 0.5, M + 0.4,
                                           M + 0.5, dNaN, dInf, -dInf, 7.0,     M};
    const std::vector<double> vdExpected = {0.0, 0.0, 1.0, 1.0, M, M, M, 0.0, M, 0.0, 7.0, M};
    ImageFileLayout layout;
    // Width 4 and height 3 give the 12 pixels that the twelve values fill.
    layout.iWidth = 4;
    layout.iHeight = 3;
    layout.sampleType = row.input;
    TestImage image;
    image.content.layout = layout;
    image.vpColour.push_back(std::make_unique<Vec>(vectorOf(vdWritten)));
    const TemporaryDirectory directory;
    const std::filesystem::path file = directory / (std::string("out") + row.sExtension);
    std::string sErrors;
    {
        const StreamCapture errors(std::cerr);
        ASSERT_EQ(ImageFile::write(file.string(), image.constColour(), image.content), 0);
        sErrors = errors.text();
    }
    // The range in the warning is the output's maximum, not the input's; e.g.
    // tif_16_from_maxval_1000 is warned about 0 to 65535.
    EXPECT_EQ(sErrors, "Warnung beim Schreiben von '" + file.string() +
                           "': 4 Werte auf den Bereich 0 bis " + std::to_string(row.iMaximum) +
                           " begrenzt, 1 Werte NaN (als 0 geschrieben)\n");
    const ReadResult read = readImage(file, 1, false);
    ASSERT_EQ(read.iStatus, 0) << read.sErrors;
    // The file keeps the output's maximum: PGM keeps 1000, while TIFF widens it to 65535 and PNG
    // narrows 32 bits to 65535.
    EXPECT_EQ(read.image.content.layout.sampleType.iMaximum, row.iMaximum);
    EXPECT_EQ(valuesOf(*read.image.vpColour[0]), vdExpected);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, IntegerOutput,
    testing::Values(ClampCase{"png_8_from_8", ".png", kUint8, 255},
                    ClampCase{"png_16_from_float", ".png", kFloat64, 65535},
                    ClampCase{"pgm_keeps_maxval_1000", ".pgm", kUint1000, 1000},
                    ClampCase{"tif_16_from_maxval_1000", ".tif", kUint1000, 65535},
                    ClampCase{"tif_32_from_32", ".tif", kUint32, 4294967295u},
                    ClampCase{"png_16_from_32", ".png", kUint32, 65535},
                    ClampCase{"pgm_16_from_float", ".pgm", kFloat32, 65535}),
    rowName<ClampCase>);

// sBytes is the whole file; vvdChannels holds each channel's 3 by 2 values, top row first.
struct PnmCase {
    const char* sName;
    std::string sBytes;
    int iColourChannels;
    std::vector<std::vector<double>> vvdChannels; // row by row
    std::uint32_t iMaximum;
};

class PnmReading : public testing::TestWithParam<PnmCase> {};

// Hand-made files in each of the four kinds: header comments, two-byte samples most
// significant first, interleaved colour, rows top to bottom.
TEST_P(PnmReading, TakesTheStoredValuesInOrder) {
    const PnmCase& row = GetParam();
    const TemporaryDirectory directory;
    // All four kinds are stored under the same ".pnm" name.
    writeFile(directory / "in.pnm", row.sBytes);
    const ReadResult read = readImage(directory / "in.pnm", row.iColourChannels, false);
    ASSERT_EQ(read.iStatus, 0) << read.sErrors;
    EXPECT_EQ(read.image.content.layout.iWidth, 3);
    EXPECT_EQ(read.image.content.layout.iHeight, 2);
    EXPECT_EQ(read.image.content.layout.sampleType.iMaximum, row.iMaximum);
    for (int c = 0; c < row.iColourChannels; ++c) {
        EXPECT_EQ(valuesOf(*read.image.vpColour[static_cast<std::size_t>(c)]),
                  row.vvdChannels[static_cast<std::size_t>(c)])
            << "channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PnmReading,
    testing::Values(
        PnmCase{"plain_grey_with_comments",
                "P2\n# made by hand\n3 # width\n2\n300\n0 1 2\n\n300 4\t5\n",
                1,
                {{0, 1, 2, 300, 4, 5}},
                300},
        PnmCase{"binary_grey_16",
                std::string("P5 3 2 65535\n") + std::string("\x00\x01\x01\x00\xff\xff", 6) +
                    std::string("\x12\x34\x00\x00\x80\x00", 6),
                1,
                {{1, 256, 65535, 0x1234, 0, 0x8000}},
                65535},
        PnmCase{"plain_colour",
                "P3\n3 2\n255\n1 2 3  4 5 6  7 8 9\n10 11 12  13 14 15  16 17 18\n",
                3,
                {{1, 4, 7, 10, 13, 16}, {2, 5, 8, 11, 14, 17}, {3, 6, 9, 12, 15, 18}},
                255},
        PnmCase{"binary_colour_8",
                std::string("P6\n3 2\n255\n") + std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09"
                                                            "\x0a\x0b\x0c\x0d\x0e\x0f\xff\x00\x20",
                                                            18),
                3,
                {{1, 4, 7, 10, 13, 255}, {2, 5, 8, 11, 14, 0}, {3, 6, 9, 12, 15, 32}},
                255}),
    rowName<PnmCase>);

// PGM/PPM have no alpha channel: it is left out, with a warning, and the colour is written.
TEST(ImageFileAlpha, IsDroppedWithAWarningWherePgmCannotHoldIt) {
    // Only the size and alpha are set; the written file is expected to hold one byte per pixel and
    // nothing of the alpha.
    ImageFileLayout layout;
    layout.iWidth = 2;
    layout.iHeight = 2;
    layout.bAlpha = true;
    const TestImage image = makeImage(layout);
    const TemporaryDirectory directory;
    const std::filesystem::path file = directory / "out.pgm";
    const StreamCapture errors(std::cerr);
    ASSERT_EQ(ImageFile::write(file.string(), image.constColour(), image.content), 0);
    EXPECT_EQ(errors.text(), "Warnung beim Schreiben von '" + file.string() +
                                 "': PGM/PPM speichern keinen Alphakanal, er wird weggelassen\n");
    // The header takes 11 bytes; the twelfth is pixel 0's value 0, which needs the explicit length
    // because it is a NUL.
    std::string sExpected("P5\n2 2\n255\n\x00", 12);
    // Pixels 1 to 3 follow as sampleValue gives them for 8 bits: 239, 222 and 205.
    for (std::size_t i = 1; i < 4; ++i) {
        sExpected += static_cast<char>(static_cast<unsigned char>(sampleValue(kUint8, i, 0)));
    }
    EXPECT_EQ(readFile(file), sExpected);
}

struct OutputNameCase {
    const char* sName;
    const char* sOutput;
    int iColourChannels;
    bool bStack;
    // Empty means the name is accepted; otherwise the text after the quoted name in the error
    // line.
    const char* sMessage; // after the quoted name; empty: the name is accepted
};

class OutputName : public testing::TestWithParam<OutputNameCase> {};

// The output's name chooses its format, and a format that cannot hold the job is refused with
// a message that names the suffixes that can.
TEST_P(OutputName, IsAcceptedOrRefusedWithTheAlternatives) {
    const OutputNameCase& row = GetParam();
    const TemporaryDirectory directory;
    const std::string sOutput = (directory / row.sOutput).string();
    const StreamCapture errors(std::cerr);
    // Given only the name and the job, it returns 0 for an accepted name and 1 for a refused one,
    // with its message on stderr.
    const int iStatus = ImageFile::checkOutput(sOutput, {row.iColourChannels, row.bStack});
    if (std::string(row.sMessage).empty()) {
        EXPECT_EQ(iStatus, 0);
        EXPECT_EQ(errors.text(), "");
    } else {
        EXPECT_EQ(iStatus, 1);
        EXPECT_EQ(errors.text(),
                  "Fehler beim Schreiben von '" + sOutput + "': " + row.sMessage + "\n");
    }
}

// The full list of suffixes, shown whenever a name ends in none of them.
constexpr const char* kUnknownSuffix =
    "unbekannte Endung; moeglich sind .png, .pgm, .ppm, .pnm, .tif, .tiff, .jpg, .jpeg, .nii und "
    ".nii.gz";

// Suffix case is ignored ("OUT.TIFF", "out.Pgm"), a bare ".png" and a suffix not at the end are
// refused, and each refusal lists only the formats that can hold that job; e.g. the colour stack
// lists no NIfTI suffix.
INSTANTIATE_TEST_SUITE_P(
    Names, OutputName,
    testing::Values(
        OutputNameCase{"png_grey", "out.png", 1, false, ""},
        OutputNameCase{"upper_case_tiff_colour_stack", "OUT.TIFF", 3, true, ""},
        OutputNameCase{"pnm_colour", "out.pnm", 3, false, ""},
        OutputNameCase{"pgm_grey", "out.Pgm", 1, false, ""},
        OutputNameCase{"unknown_suffix", "out.gif", 1, false, kUnknownSuffix},
        OutputNameCase{"suffix_without_a_stem", ".png", 1, false, kUnknownSuffix},
        OutputNameCase{"suffix_not_at_the_end", "out.tif.bak", 1, false, kUnknownSuffix},
        OutputNameCase{"colour_into_pgm", "out.pgm", 3, false,
                       "PGM speichert nur Graubilder, der Auftrag ist farbig (.ppm, .pnm, .png, "
                       ".tif oder .jpg)"},
        OutputNameCase{"grey_into_ppm", "out.PPM", 1, false,
                       "PPM speichert Farbbilder, der Auftrag ist grau (.pgm, .pnm, .png, .tif, "
                       ".jpg oder .nii)"},
        OutputNameCase{"stack_into_pnm", "out.pnm", 1, true,
                       "dieses Format speichert nur eine Seite, der 3d-Auftrag braucht einen "
                       "Stapel (.tif, .tiff, .nii oder .nii.gz)"},
        OutputNameCase{"colour_stack_into_png", "out.png", 3, true,
                       "dieses Format speichert nur eine Seite, der 3d-Auftrag braucht einen "
                       "Stapel (.tif oder .tiff)"}),
    [](const testing::TestParamInfo<OutputNameCase>& info) { return info.param.sName; });

// Every record is complete, its suffixes are lower case with a leading dot and belong to no
// other record, and an output name with any of them, in any case, leads back to that record.
TEST(ImageFormatTable, EverySuffixLeadsToItsOwnRecord) {
    // Collects suffixes across all records, so a suffix claimed twice fails insert.
    std::set<std::string> vsSeen;
    for (const ImageFormat* pFormat : imageFormats()) {
        SCOPED_TRACE(pFormat->sName);
        EXPECT_TRUE(pFormat->isMine != nullptr && pFormat->read != nullptr &&
                    pFormat->write != nullptr);
        // Every record must ask for at least one leading byte to decide on.
        EXPECT_GT(pFormat->iFirstBytes, 0u);
        ASSERT_FALSE(pFormat->suffixes.empty());
        for (const FileSuffix& suffix : pFormat->suffixes) {
            std::string sSuffix = suffix.sSuffix;
            EXPECT_EQ(sSuffix.front(), '.') << sSuffix;
            EXPECT_TRUE(std::none_of(sSuffix.begin(), sSuffix.end(), [](unsigned char c) {
                return std::isupper(c);
            })) << sSuffix;
            EXPECT_TRUE(vsSeen.insert(sSuffix).second) << sSuffix << " is in two records";
            // Upper-casing shows that formatOfName ignores case.
            std::transform(sSuffix.begin(), sSuffix.end(), sSuffix.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            // The directory "dir.tif" must not count: only the end of the name decides. Comparing
            // pSuffix by address requires a pointer to this very entry in the record's list.
            const NamedFormat named = formatOfName("dir.tif/image" + sSuffix);
            EXPECT_EQ(named.pFormat, pFormat) << sSuffix;
            EXPECT_EQ(named.pSuffix, &suffix) << sSuffix;
        }
    }
}

struct DetectionCase {
    const char* sName;
    std::string sFirstBytes;
    // Compared with the record's sName.
    const char* sFormat; // the record's name; nullptr: no record claims the bytes
};

class Detection : public testing::TestWithParam<DetectionCase> {};

// The start of a single-file NIfTI-1 header: its size, 348, in either byte order, and its magic
// at byte 344.
std::string nifti1Start(bool bBigEndian, const char* sMagic) {
    // Zero bytes up to the header's size; the size's four bytes go first in the chosen byte order,
    // and std::string(sMagic, 4) keeps the magic's trailing NUL.
    std::string s(348, '\0');
    s.replace(0, 4, bBigEndian ? std::string("\0\0\x01\x5c", 4) : std::string("\x5c\x01\0\0", 4));
    s.replace(344, 4, std::string(sMagic, 4));
    return s;
}

// The first bytes of a file choose the format's record: one record at most claims them, and it
// is the right one.
TEST_P(Detection, PicksTheOneRecordThatClaimsTheFirstBytes) {
    const DetectionCase& row = GetParam();
    const std::span<const unsigned char> first(
        reinterpret_cast<const unsigned char*>(row.sFirstBytes.data()), row.sFirstBytes.size());
    // A case longer than detection looks at would test bytes that are never consulted.
    ASSERT_LE(first.size(), firstBytesForDetection());
    int iClaims = 0;
    for (const ImageFormat* pFormat : imageFormats()) {
        // Each record sees no more than its own iFirstBytes, and fewer when the case is shorter;
        // every true claim adds one.
        iClaims += pFormat->isMine(first.first(std::min(first.size(), pFormat->iFirstBytes)));
    }
    // formatOfFirstBytes must agree with the claim count: no record for no claim, the named one
    // for exactly one claim.
    const ImageFormat* const pFound = formatOfFirstBytes(first);
    if (row.sFormat == nullptr) {
        EXPECT_EQ(iClaims, 0);
        EXPECT_EQ(pFound, nullptr) << (pFound != nullptr ? pFound->sName : "");
    } else {
        EXPECT_EQ(iClaims, 1);
        ASSERT_NE(pFound, nullptr);
        EXPECT_STREQ(pFound->sName, row.sFormat);
    }
}

INSTANTIATE_TEST_SUITE_P(
    FirstBytes, Detection,
    testing::Values(
        DetectionCase{"png", std::string("\x89PNG\r\n\x1a\n", 8), "PNG"},
        DetectionCase{"png_cut_short", std::string("\x89PNG\r\n\x1a", 7), nullptr},
        DetectionCase{"png_damaged_line_end", std::string("\x89PNG\n\n\x1a\n", 8), nullptr},
        DetectionCase{"pgm_binary", "P5\n3 2", "PGM/PPM"},
        DetectionCase{"ppm_plain", "P3 3 2", "PGM/PPM"},
        // Claimed, to be refused with a message of their own.
        DetectionCase{"pbm", "P1\n", "PGM/PPM"}, DetectionCase{"pam", "P7\n", "PGM/PPM"},
        DetectionCase{"p_eight", "P8\n", nullptr}, DetectionCase{"lower_case_p", "p5\n", nullptr},
        DetectionCase{"tiff_intel", std::string("II*\0", 4), "TIFF"},
        DetectionCase{"tiff_motorola", std::string("MM\0*", 4), "TIFF"},
        DetectionCase{"bigtiff_intel", std::string("II+\0", 4), "TIFF"},
        DetectionCase{"bigtiff_motorola", std::string("MM\0+", 4), "TIFF"},
        DetectionCase{"tiff_mixed_byte_order", std::string("IM*\0", 4), nullptr},
        DetectionCase{"tiff_number_in_the_wrong_byte", std::string("II\0*", 4), nullptr},
        DetectionCase{"jpeg", std::string("\xFF\xD8\xFF", 3), "JPEG"},
        DetectionCase{"jpeg_cut_short", std::string("\xFF\xD8", 2), nullptr},
        DetectionCase{"nifti1", nifti1Start(false, "n+1\0"), "NIfTI"},
        DetectionCase{"nifti1_big_endian", nifti1Start(true, "n+1\0"), "NIfTI"},
        // The header of a pair of files (.hdr and .img), which the tool does not read.
        DetectionCase{"nifti1_pair", nifti1Start(false, "ni1\0"), nullptr},
        DetectionCase{"nifti2", std::string("\x1c\x02\0\0n+2\0\r\n\x1a\n", 12), "NIfTI"},
        DetectionCase{"nifti2_damaged_magic", std::string("\x1c\x02\0\0n+2\0\n\n\x1a\n", 12),
                      nullptr},
        DetectionCase{"gif", "GIF89a", nullptr}, DetectionCase{"one_byte", "P", nullptr},
        DetectionCase{"empty", "", nullptr}),
    [](const testing::TestParamInfo<DetectionCase>& info) { return info.param.sName; });

// Files as ImageMagick writes them, read against ImageMagick's own export of the same file as
// raw doubles: the values and their places (orientation, channel order, page order) agree.
struct MagickCase {
    const char* sName;
    const char* sMake;   // the convert arguments that make "in.EXT" from built-in pictures
    const char* sFile;   // the name it makes
    const char* sPrefix; // the output format ImageMagick is told, if not by the name
    const char* sExport; // gray or rgb or rgba
    double dScale;       // ImageMagick's exported value times this is the stored value
    double dTolerance;   // ImageMagick's export of 16 bits and floats is not exact
    int iColourChannels;
    int iPages;
    SampleType sampleType;
};

class ImageMagickFiles : public testing::TestWithParam<MagickCase> {};

// Runs "convert -version" through the shell; any non-zero status counts as not installed, and the
// suite then skips.
bool haveImageMagick() {
    return std::system("convert -version >/dev/null 2>&1") == 0;
}

TEST_P(ImageMagickFiles, ReadAsImageMagickReadsThem) {
    if (!haveImageMagick()) {
        GTEST_SKIP() << "ImageMagick (convert) is not installed";
    }
    const MagickCase& row = GetParam();
    const TemporaryDirectory directory;
    const std::string sIn = (directory / row.sFile).string();
    const std::string sRaw = (directory / "export.raw").string();
    // Float TIFFs come with a complaint about the predictor tag and a non-zero status: the file
    // is checked instead.
    const std::string sMake =
        std::string("convert ") + row.sMake + " '" + row.sPrefix + sIn + "' 2>/dev/null";
    std::system(sMake.c_str());
    ASSERT_TRUE(std::filesystem::exists(sIn)) << sMake;
    // Exports every sample as a little-endian 64-bit float with scale 1, in the channel order that
    // sExport names.
    const std::string sExport = "convert '" + sIn +
                                "' -depth 64 -define quantum:format=floating-point -define "
                                "quantum:scale=1 -endian LSB " +
                                row.sExport + ":'" + sRaw + "' 2>/dev/null";
    ASSERT_EQ(std::system(sExport.c_str()), 0) << sExport;
    const std::vector<double> vdExported = valuesOfBinary(readFile(sRaw));

    // Multi-page rows are read as a stack, as in the round trip.
    const ReadResult read = readImage(sIn, row.iColourChannels, row.iPages > 1);
    ASSERT_EQ(read.iStatus, 0) << read.sErrors;
    const ImageFileLayout& layout = read.image.content.layout;
    // Each row's picture is expected at 70 by 46.
    EXPECT_EQ(layout.iWidth, 70);
    EXPECT_EQ(layout.iHeight, 46);
    EXPECT_EQ(layout.iPages, row.iPages);
    EXPECT_EQ(layout.sampleType.kind, row.sampleType.kind);
    EXPECT_EQ(layout.sampleType.iBits, row.sampleType.iBits);
    // Colour channels plus one when alpha was read; the export interleaves them, so pixel 2's
    // alpha in an rgba row sits at 2 * 4 + 3 = 11.
    const std::size_t iSamples =
        static_cast<std::size_t>(row.iColourChannels) + (layout.bAlpha ? 1 : 0);
    ASSERT_EQ(vdExported.size(), layout.pixelCount() * iSamples);
    std::size_t iWrong = 0;
    for (std::size_t i = 0; i < layout.pixelCount(); ++i) {
        for (std::size_t s = 0; s < iSamples; ++s) {
            const double dExpected = vdExported[i * iSamples + s] * row.dScale;
            const double dRead = s < static_cast<std::size_t>(row.iColourChannels)
                                     ? (*read.image.vpColour[s])[i]
                                     : read.image.content.alpha[i];
            // Written as not less-or-equal so a NaN on either side counts as wrong; iWrong counts
            // every mismatch, but only the first five are reported.
            if (!(std::fabs(dRead - dExpected) <= row.dTolerance) && iWrong++ < 5) {
                ADD_FAILURE() << "pixel " << i << " sample " << s << ": read " << dRead
                              << ", ImageMagick " << dExpected;
            }
        }
    }
    EXPECT_EQ(iWrong, 0u);
}

// ImageMagick's quantum is 16 bits: 8-bit values are exported as 257 times themselves.
constexpr double k8 = 1.0 / 257.0;

// 8-bit rows scale by k8, so an exported 65535 becomes 255; 16-bit rows keep the exported value
// and allow 0.01 for its inexactness.
INSTANTIATE_TEST_SUITE_P(
    Made, ImageMagickFiles,
    testing::Values(MagickCase{"rose_png", "rose:", "rose.png", "", "rgb", k8, 1e-3, 3, 1, kUint8},
                    MagickCase{"rose_ppm", "rose:", "rose.ppm", "", "rgb", k8, 1e-3, 3, 1, kUint8},
                    MagickCase{"rose_plain_pgm", "rose: -colorspace gray -compress none",
                               "rose.pgm", "", "gray", k8, 1e-3, 1, 1, kUint8},
                    MagickCase{"rose_alpha_interlaced_png",
                               "rose: -alpha set -channel A -fx 'i/w' +channel -interlace PNG",
                               "rose.png", "", "rgba", k8, 1e-3, 3, 1, kUint8},
                    MagickCase{"grey_16_png", "rose: -colorspace gray -depth 16", "grey.png", "",
                               "gray", 1.0, 0.01, 1, 1, kUint16},
                    MagickCase{
                        "float_tiff",
                        "rose: -colorspace gray -depth 32 -define quantum:format=floating-point",
                        "float.tif", "", "gray", 1.0 / 65535.0, 1e-6, 1, 1, kFloat32},
                    MagickCase{"three_page_stack",
                               "rose: \\( rose: -flip \\) \\( rose: -negate \\) -colorspace gray",
                               "stack.tif", "", "gray", k8, 1e-3, 1, 3, kUint8},
                    MagickCase{"tiled_rgb_tiff", "rose: -define tiff:tile-geometry=32x32",
                               "tiles.tif", "", "rgb", k8, 1e-3, 3, 1, kUint8},
                    MagickCase{"planar_deflate_tiff", "rose: -interlace plane -compress zip",
                               "planes.tif", "", "rgb", k8, 1e-3, 3, 1, kUint8},
                    MagickCase{"bigtiff_16", "rose: -depth 16 -define tiff:endian=msb", "big.tif",
                               "TIFF64:", "rgb", 1.0, 0.01, 3, 1, kUint16},
                    MagickCase{"grey_palette_png", "rose: -colorspace gray -colors 40",
                               "palette.png", "", "gray", k8, 1e-3, 1, 1, kUint8}),
    rowName<MagickCase>);

} // namespace
