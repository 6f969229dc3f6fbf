// Jobs on image files, run through the built program.

#include "image/ImageFile.h"

#include "support/Fixtures.h"
#include "support/PngBytes.h"
#include "support/Rows.h"
#include "support/RunTool.h"
#include "support/TiffBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Vec = MathTL::Vector<double>;

// Each sample type gives a kind, a bit count and a maximum. Integer results are clamped to the
// maximum when raw and image outputs are compared; floating point carries 0 there and is never
// clamped.
constexpr SampleType kUint8{SampleKind::unsignedInteger, 8, 255};
constexpr SampleType kUint16{SampleKind::unsignedInteger, 16, 65535};
constexpr SampleType kFloat64{SampleKind::floatingPoint, 64, 0};
constexpr SampleType kInt32{SampleKind::signedInteger, 32, 2147483647};

// The job words between the dimension and the data type are the same for every run here, so raw
// and image runs differ only in their input and output.
const std::vector<std::string> kJob = {"isotrop", "2e-4", "3", "0.02", "peronamalik", "1e5"};

std::vector<std::string> job(const char* sDimension, const char* sDataType,
                             const std::vector<std::string>& vsInput) {
    std::vector<std::string> vsArguments{sDimension};
    vsArguments.insert(vsArguments.end(), kJob.begin(), kJob.end());
    vsArguments.push_back(sDataType);
    vsArguments.insert(vsArguments.end(), vsInput.begin(), vsInput.end());
    return vsArguments;
}

// A test picture: edges and a ramp, different in every channel and page; integers for integer
// types, with fractions for floating point.
std::vector<std::vector<double>> picture(const ImageFileLayout& layout) {
    const std::size_t n = layout.pixelCount();
    const bool bFloat = layout.sampleType.kind == SampleKind::floatingPoint;
    // 16-bit types are scaled by 250, so the base values 40..68 and 200..228 become 10000..17000
    // and 50000..57000, still under 65535. Without scaling, 228 fits under 255 for 8 bit.
    const double dScale = layout.sampleType.iBits == 16 ? 250.0 : 1.0;
    std::vector<std::vector<double>> vvd;
    // An alpha channel, when the layout has one, is one more channel made the same way.
    for (int c = 0; c < layout.iColourChannels + (layout.bAlpha ? 1 : 0); ++c) {
        std::vector<double> vd(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Columns 0 to 3 form a band at 40 and the rest sit at 200, which gives the filter an
            // edge. x depends on iWidth alone, so every row and page repeat the same edge.
            const std::size_t x = i % static_cast<std::size_t>(layout.iWidth);
            const double dEdge = x < 4 ? 40.0 : 200.0;
            // The noise mixes pixel index and channel, so the channels differ. Pixel 0 of channel
            // 1 gets 11 % 29 = 11, and pixel 1 of channel 0 gets 37 % 29 = 8.
            const double dNoise =
                static_cast<double>((i * 37 + static_cast<std::size_t>(c) * 11) % 29);
            // Floating point adds 0, 0.25, 0.5 or 0.75 according to i % 4, so its values are not
            // whole numbers, while integer types stay whole.
            vd[i] = dScale * (dEdge + dNoise) + (bFloat ? 0.25 * static_cast<double>(i % 4) : 0.0);
        }
        vvd.push_back(vd);
    }
    return vvd;
}

// Writes the channels (colour, then alpha) as an image file of the layout.
void writeImage(const std::filesystem::path& file, const ImageFileLayout& layout,
                const std::vector<std::vector<double>>& vvdChannels) {
    std::vector<Vec> vColour;
    vColour.reserve(static_cast<std::size_t>(layout.iColourChannels));
    for (int c = 0; c < layout.iColourChannels; ++c) {
        vColour.push_back(vectorOf(vvdChannels[static_cast<std::size_t>(c)]));
    }
    // The pointers are taken only once vColour is complete, so no later push_back can move the
    // vectors they point to.
    std::vector<const Vec*> vpColour;
    vpColour.reserve(vColour.size());
    for (const Vec& v : vColour) {
        vpColour.push_back(&v);
    }
    ImageFileContent content;
    content.layout = layout;
    if (layout.bAlpha) {
        // Alpha is taken from the last channel, so callers pass it after the colours.
        content.alpha = vectorOf(vvdChannels.back());
    }
    // A failed ASSERT_ in a void helper returns only from the helper, so the calling test carries
    // on after a failed write.
    ASSERT_EQ(ImageFile::write(file.string(), vpColour, content), 0);
}

// The channels of an image file (colour, then alpha).
std::vector<std::vector<double>> readImage(const std::filesystem::path& file, int iColour,
                                           bool bStack, ImageFileLayout* pLayout = nullptr) {
    // read fills the iColour vectors through these pointers and puts the layout and alpha into
    // content.
    std::vector<Vec> vColour(static_cast<std::size_t>(iColour));
    std::vector<Vec*> vpColour;
    vpColour.reserve(vColour.size());
    for (Vec& v : vColour) {
        vpColour.push_back(&v);
    }
    ImageFileContent content;
    // Whatever read writes to std::cerr is captured, so it can be shown with a failed check.
    const StreamCapture errors(std::cerr);
    // An EXPECT rather than an ASSERT, so the helper still returns whatever was filled.
    EXPECT_EQ(ImageFile::read(file.string(), {iColour, bStack}, vpColour, content), 0)
        << errors.text();
    std::vector<std::vector<double>> vvd;
    vvd.reserve(vColour.size() + 1);
    for (const Vec& v : vColour) {
        vvd.push_back(valuesOf(v));
    }
    // Alpha is appended only when the file's layout has it, so the size of the result tells
    // callers whether alpha came through.
    if (content.layout.bAlpha) {
        vvd.push_back(valuesOf(content.alpha));
    }
    if (pLayout != nullptr) {
        *pLayout = content.layout;
    }
    return vvd;
}

// iPages is both the third size given to the raw job and the page count of the image. sampleType
// decides whether outputs are compared bit for bit or after rounding.
struct RawCase {
    const char* sName;
    const char* sDimension;
    const char* sDataType;
    const char* sExtension;
    int iPages;
    SampleType sampleType;
};

class SameAsRawJob : public testing::TestWithParam<RawCase> {};

// The same job on the same values gives the same numbers through an image file as through raw
// doubles: bit for bit where the output keeps doubles, rounded to nearest where it keeps
// integers.
TEST_P(SameAsRawJob, GivesTheRawJobsResult) {
    const RawCase& row = GetParam();
    // Any data type other than grey is a colour job with three channels.
    const bool bColour = std::string(row.sDataType) != "grey";
    ImageFileLayout layout;
    layout.iWidth = 9;
    layout.iHeight = 7;
    layout.iPages = row.iPages;
    layout.iColourChannels = bColour ? 3 : 1;
    layout.sampleType = row.sampleType;
    const std::vector<std::vector<double>> vvdInput = picture(layout);
    const TemporaryDirectory directory;
    const std::string sIn = std::string("in") + row.sExtension;
    const std::string sOut = std::string("out") + row.sExtension;
    writeImage(directory / sIn, layout, vvdInput);

    // The raw run reads the same values as doubles, one file per channel, followed by width,
    // height and page count in that order.
    std::vector<std::string> vsRawInput{"binaryfile"};
    const char* const asChannels[] = {"r.raw", "g.raw", "b.raw"};
    for (std::size_t c = 0; c < vvdInput.size(); ++c) {
        const std::string sName = bColour ? asChannels[c] : "grey.raw";
        writeFile(directory / sName, binaryOf(vvdInput[c]));
        vsRawInput.push_back(sName);
    }
    for (const int iSize : {layout.iWidth, layout.iHeight, layout.iPages}) {
        vsRawInput.push_back(std::to_string(iSize));
    }
    // The raw run goes first, and its filter*.out files are the reference for the image run.
    const ToolResult raw =
        runTool(job(row.sDimension, row.sDataType, vsRawInput), directory.path());
    ASSERT_EQ(raw.iExitStatus, 0) << raw.sStdout << raw.sStderr;
    const ToolResult image =
        runTool(job(row.sDimension, row.sDataType, {"imagefile", sIn, sOut}), directory.path());
    ASSERT_EQ(image.iExitStatus, 0) << image.sStdout << image.sStderr;
    EXPECT_EQ(image.sStdout, "");
    // The job's warnings, if any (a contrast meant for 8 bit on 16-bit values), are the same.
    EXPECT_EQ(image.sStderr, raw.sStderr);

    const std::vector<std::vector<double>> vvdOutput =
        readImage(directory / sOut, layout.iColourChannels, row.iPages > 1);
    const char* const asRawOut[] = {"filterR.out", "filterG.out", "filterB.out"};
    ASSERT_EQ(vvdOutput.size(), vvdInput.size());
    for (std::size_t c = 0; c < vvdOutput.size(); ++c) {
        const std::string sRaw = readFile(directory / (bColour ? asRawOut[c] : "filter.out"));
        // Floating-point files keep doubles, so the values read back, turned into binary again,
        // must match the raw output byte for byte.
        if (row.sampleType.kind == SampleKind::floatingPoint) {
            EXPECT_EQ(binaryOf(vvdOutput[c]), sRaw) << "channel " << c;
            continue;
        }
        std::vector<double> vdExpected = valuesOfBinary(sRaw);
        // If the job had left the picture as it was, the rounded comparison could pass without
        // showing anything about the filter.
        ASSERT_NE(vdExpected, vvdInput[c]) << "the job changed nothing";
        for (double& d : vdExpected) {
            // Rounding to nearest and then clamping to 0..iMaximum matches what an integer file
            // can hold. For 8 bit, 255.6 rounds to 256 and is clamped to 255, and -0.4 rounds to
            // -0 and becomes 0.
            d = std::fmin(std::fmax(std::round(d), 0.0), row.sampleType.iMaximum);
        }
        EXPECT_EQ(vvdOutput[c], vdExpected) << "channel " << c;
    }
}

// The rows cover float TIFF, an 8-bit TIFF stack, 16-bit PNG, 8-bit PPM, gzipped int32 NIfTI and
// float NIfTI, in both 2d and 3d jobs.
INSTANTIATE_TEST_SUITE_P(
    Jobs, SameAsRawJob,
    testing::Values(RawCase{"grey_2d_float_tiff", "2d", "grey", ".tif", 1, kFloat64},
                    RawCase{"colour_2d_float_tiff", "2d", "RGBaverageGradient", ".tif", 1,
                            kFloat64},
                    RawCase{"grey_3d_float_stack", "3d", "grey", ".tif", 3, kFloat64},
                    RawCase{"colour_3d_8_bit_stack", "3d", "RGBnormGradients", ".tiff", 2, kUint8},
                    RawCase{"grey_2d_16_bit_png", "2d", "grey", ".png", 1, kUint16},
                    RawCase{"colour_2d_8_bit_ppm", "2d", "RGBindependent", ".ppm", 1, kUint8},
                    RawCase{"grey_3d_int32_nifti_gz", "3d", "grey", ".nii.gz", 3, kInt32},
                    RawCase{"grey_2d_float_nifti", "2d", "grey", ".nii", 1, kFloat64}),
    rowName<RawCase>);

// The alpha channel comes out as it went in, while the colours are filtered.
TEST(ImageFileJob, PassesAlphaThroughUnfiltered) {
    ImageFileLayout layout;
    layout.iWidth = 9;
    layout.iHeight = 7;
    layout.iColourChannels = 3;
    // bAlpha makes picture add a fourth channel, which writeImage stores as alpha.
    layout.bAlpha = true;
    layout.sampleType = kUint8;
    const std::vector<std::vector<double>> vvdInput = picture(layout);
    const TemporaryDirectory directory;
    writeImage(directory / "in.tif", layout, vvdInput);
    const ToolResult result =
        runTool(job("2d", "RGBindependent", {"imagefile", "in.tif", "out.png"}), directory.path());
    ASSERT_EQ(result.iExitStatus, 0) << result.sStderr;
    // Three colour channels are asked for, and a fourth entry can only be the alpha read back from
    // the file.
    const std::vector<std::vector<double>> vvdOutput = readImage(directory / "out.png", 3, false);
    ASSERT_EQ(vvdOutput.size(), 4u);
    // Alpha is unchanged while red has changed, which shows that the colours were filtered and
    // alpha was not.
    EXPECT_EQ(vvdOutput[3], vvdInput[3]);
    EXPECT_NE(vvdOutput[0], vvdInput[0]);
}

// The output may be the input: it is replaced once the result is complete.
TEST(ImageFileJob, ReplacesItsInput) {
    ImageFileLayout layout;
    layout.iWidth = 9;
    layout.iHeight = 7;
    const std::vector<std::vector<double>> vvdInput = picture(layout);
    const TemporaryDirectory directory;
    writeImage(directory / "photo.pgm", layout, vvdInput);
    const ToolResult result =
        runTool(job("2d", "grey", {"imagefile", "photo.pgm", "photo.pgm"}), directory.path());
    ASSERT_EQ(result.iExitStatus, 0) << result.sStderr;
    EXPECT_NE(readImage(directory / "photo.pgm", 1, false)[0], vvdInput[0]);
    // Only photo.pgm remains, so the replacement left no temporary file.
    EXPECT_EQ(namesIn(directory.path()), std::vector<std::string>{"photo.pgm"});
}

// A one-page TIFF whose pixel data is n equal bytes, n = iWidth * iHeight, which is 16 for the 4 x
// 4 use below.
std::string greyTiff(std::uint32_t iWidth, std::uint32_t iHeight) {
    const std::uint32_t n = iWidth * iHeight;
    return tiffBytes({tiffPage(iWidth, iHeight, 8, 1, 1, std::string(n, '\x40'), n)});
}

std::string paletteTiff() {
    TiffPage page = tiffPage(4, 4, 8, 3, 1, std::string(16, '\x01'), 16);
    // Adds tag 320 (ColorMap in the TIFF standard) of type 3 (SHORT) with 3 x 256 entries, one
    // table each for red, green and blue.
    page.vEntries.push_back({320, 3, std::vector<std::uint32_t>(std::size_t{3} * 256, 0x8000)});
    return tiffBytes({page});
}

// A valid 16-bit grey PNG of 9 x 7 pixels, made by the tool's own writer.
std::string validPng() {
    const TemporaryDirectory directory;
    ImageFileLayout layout;
    layout.iWidth = 9;
    layout.iHeight = 7;
    layout.sampleType = kUint16;
    writeImage(directory / "valid.png", layout, picture(layout));
    return readFile(directory / "valid.png");
}

std::string truncatedPng() {
    const std::string s = validPng();
    // Keeping the first half cuts the file off inside its data.
    return s.substr(0, s.size() / 2);
}

std::string corruptPng() {
    std::string s = validPng();
    // The byte 10 past the start of the IDAT chunk type lies inside the chunk data. Changing it
    // leaves the signature and header intact, but the chunk's CRC no longer matches.
    const std::size_t iData = s.find("IDAT") + 10;
    s[iData] = static_cast<char>(s[iData] ^ 0x5A);
    return s;
}

std::string colourPng() {
    const TemporaryDirectory directory;
    ImageFileLayout layout;
    layout.iWidth = 4;
    layout.iHeight = 3;
    layout.iColourChannels = 3;
    writeImage(directory / "colour.png", layout, picture(layout));
    return readFile(directory / "colour.png");
}

std::string stackTiff() {
    // Three pages of 3 x 2 pixels, six bytes each, for the rows that need a stack.
    return tiffBytes({tiffPage(3, 2, 8, 1, 1, "abcdef", 6), tiffPage(3, 2, 8, 1, 1, "ghijkl", 6),
                      tiffPage(3, 2, 8, 1, 1, "mnopqr", 6)});
}

struct RejectedCase {
    const char* sName;
    std::string (*makeInput)(); // nullptr: there is no input file
    const char* sInput;
    const char* sDimension;
    const char* sDataType;
    const char* sOutput;
    const char* sMessage; // after the quoted file name
};

class RejectedImageFile : public testing::TestWithParam<RejectedCase> {};

// A file the tool cannot read, or that does not fit the job, ends the run before filtering:
// a German message naming the file, exit status 1, and the output as it was.
TEST_P(RejectedImageFile, IsReportedAndLeavesTheOutputAlone) {
    const RejectedCase& row = GetParam();
    const TemporaryDirectory directory;
    // vsBefore lists what the directory must hold after the run: the output and, when one was
    // written, the input. It is sorted for the comparison with namesIn.
    std::vector<std::string> vsBefore{row.sOutput};
    if (row.makeInput != nullptr) {
        writeFile(directory / row.sInput, row.makeInput());
        vsBefore.push_back(row.sInput);
        std::sort(vsBefore.begin(), vsBefore.end());
    }
    // The output exists beforehand, so the test can tell that a rejected run left its content
    // alone.
    writeFile(directory / row.sOutput, "an earlier result");
    const ToolResult result =
        runTool(job(row.sDimension, row.sDataType, {"imagefile", row.sInput, row.sOutput}),
                directory.path());
    EXPECT_EQ(result.iExitStatus, 1);
    EXPECT_EQ(result.sStdout, "");
    EXPECT_NE(result.sStderr.find(row.sMessage), std::string::npos) << result.sStderr;
    // Exactly one newline means the tool's own message is the only line on stderr.
    EXPECT_EQ(std::count(result.sStderr.begin(), result.sStderr.end(), '\n'), 1)
        << "one line, no library message: " << result.sStderr;
    EXPECT_EQ(readFile(directory / row.sOutput), "an earlier result");
    EXPECT_EQ(namesIn(directory.path()), vsBefore);
}

std::string pbm() {
    return "P1\n2 2\n0 1\n1 0\n";
}
std::string pgmAboveMaxval() {
    // The header gives maxval 10, and the second value, 11, passes it.
    return "P2\n2 2\n10\n0 11 3 4\n";
}
std::string truncatedPgm() {
    // The header promises 4 rows of 4 bytes, 16 in all, but only 10 follow. Rows 1 and 2 take
    // bytes 0 to 7, so row 3 is the first incomplete one, as the expected message says.
    return std::string("P5\n4 4\n255\n") + std::string(10, '\x20');
}
std::string pgmOneWide() {
    // Width 1 and height 3, below the minimum of 2 in each dimension that the message names.
    return "P2\n1 3\n255\n0 0 0\n";
}
std::string notAnImage() {
    return "Dies ist kein Bild.\n";
}
std::string empty() {
    return "";
}
std::string onePng() {
    return pngHead(8, 2, 1, 0);
}
std::string oneBitTiff() {
    return tiffBytes({tiffPage(8, 2, 1, 1, 1, std::string(2, '\x0f'), 2)});
}
std::string complexTiff() {
    return tiffBytes({tiffPage(2, 2, 64, 1, 6, std::string(32, '\0'), 32)});
}
std::string hugeTiff() {
    // 65536 x 65536 = 4294967296 pixels, above the 2147483647 in the message, while the file holds
    // only 16 bytes of data.
    return tiffBytes({tiffPage(65536, 65536, 8, 1, 1, std::string(16, '\0'), 16)});
}
std::string truncatedTiff() {
    // 64 x 64 = 4096 pixels are stated, but only 100 bytes of data are present.
    return tiffBytes({tiffPage(64, 64, 8, 1, 1, std::string(100, '\x40'), 4096)});
}
std::string unequalPagesTiff() {
    // The second page is 2 x 3 against the first page's 3 x 2: the same pixel count in a different
    // shape.
    return tiffBytes({tiffPage(3, 2, 8, 1, 1, "abcdef", 6), tiffPage(2, 3, 8, 1, 1, "ghijkl", 6)});
}
std::string greyTiff4() {
    return greyTiff(4, 4);
}

// The rows run from files that cannot be opened or parsed, through images the tool does not
// support and files that do not fit the job, to outputs whose name or format cannot take the
// result.
INSTANTIATE_TEST_SUITE_P(
    Files, RejectedImageFile,
    testing::Values(
        RejectedCase{"missing", nullptr, "none.png", "2d", "grey", "out.png",
                     "'none.png': Datei kann nicht geoeffnet werden: No such file or directory"},
        RejectedCase{"pipe", nullptr, "/dev/stdin", "2d", "grey", "out.png",
                     "'/dev/stdin': die Eingabe ist keine gewoehnliche Datei (etwa eine Pipe)"},
        RejectedCase{"empty", empty, "in.png", "2d", "grey", "out.png",
                     "'in.png': kein PNG-, PGM/PPM-, TIFF-, JPEG- oder NIfTI-Bild"},
        RejectedCase{"not_an_image", notAnImage, "in.png", "2d", "grey", "out.png",
                     "'in.png': kein PNG-, PGM/PPM-, TIFF-, JPEG- oder NIfTI-Bild"},
        RejectedCase{"truncated_png", truncatedPng, "in.png", "2d", "grey", "out.png",
                     "'in.png': PNG-Daten beschaedigt oder unvollstaendig"},
        RejectedCase{"corrupt_png", corruptPng, "in.png", "2d", "grey", "out.png",
                     "'in.png': PNG-Daten beschaedigt oder unvollstaendig"},
        RejectedCase{"one_bit_png", onePng, "in.png", "2d", "grey", "out.png",
                     "'in.png': 1-Bit-Bilder werden nicht unterstuetzt"},
        RejectedCase{"one_bit_pbm", pbm, "in.pbm", "2d", "grey", "out.png",
                     "'in.pbm': 1-Bit-Bilder (PBM) werden nicht unterstuetzt"},
        RejectedCase{"pgm_above_maxval", pgmAboveMaxval, "in.pgm", "2d", "grey", "out.pgm",
                     "'in.pgm': Wert 11 ist groesser als Maxval 10"},
        RejectedCase{"truncated_pgm", truncatedPgm, "in.pgm", "2d", "grey", "out.pgm",
                     "'in.pgm': Datei unvollstaendig: Zeile 3 von 4 fehlt"},
        RejectedCase{"one_pixel_wide", pgmOneWide, "in.pgm", "2d", "grey", "out.pgm",
                     "'in.pgm': das Bild hat 1 x 3 Pixel, jede Abmessung muss mindestens 2 sein"},
        RejectedCase{"one_bit_tiff", oneBitTiff, "in.tif", "2d", "grey", "out.tif",
                     "'in.tif': 1-Bit-Bilder werden nicht unterstuetzt"},
        RejectedCase{"palette_tiff", paletteTiff, "in.tif", "2d", "grey", "out.tif",
                     "'in.tif': Palettenbilder werden nicht unterstuetzt"},
        RejectedCase{"complex_tiff", complexTiff, "in.tif", "2d", "grey", "out.tif",
                     "'in.tif': komplexe Werte werden nicht unterstuetzt"},
        RejectedCase{"too_many_pixels", hugeTiff, "in.tif", "2d", "grey", "out.tif",
                     "'in.tif': das Bild hat 65536 x 65536 Pixel, die Pixelanzahl ist groesser "
                     "als 2147483647"},
        RejectedCase{"truncated_tiff", truncatedTiff, "in.tif", "2d", "grey", "out.tif",
                     "'in.tif': TIFF-Datei passt nicht zu ihren eigenen Angaben (libtiff: "
                     "TIFFReadDirectory: Bogus \"StripByteCounts\""},
        RejectedCase{"unequal_pages", unequalPagesTiff, "in.tif", "3d", "grey", "out.tif",
                     "'in.tif': Seite 2 hat eine andere Groesse oder Art als Seite 1"},
        RejectedCase{"grey_job_on_colour", colourPng, "in.png", "2d", "grey", "out.png",
                     "'in.png': die Datei enthaelt ein Farbbild (3 Kanaele), grey braucht ein "
                     "Graubild (1 Kanal)"},
        RejectedCase{"colour_job_on_grey", greyTiff4, "in.tif", "2d", "RGBindependent", "out.tif",
                     "'in.tif': die Datei enthaelt ein Graubild (1 Kanal), ein RGB-Datentyp "
                     "braucht ein Farbbild (3 Kanaele)"},
        RejectedCase{"2d_job_on_stack", stackTiff, "in.tif", "2d", "grey", "out.tif",
                     "'in.tif': die Datei enthaelt einen Stapel aus 3 Seiten, ein 2d-Auftrag "
                     "braucht eine einzelne Seite"},
        RejectedCase{"3d_job_on_one_page", greyTiff4, "in.tif", "3d", "grey", "out.tif",
                     "'in.tif': die Datei enthaelt eine einzelne Seite, ein 3d-Auftrag braucht "
                     "einen Stapel"},
        RejectedCase{"unknown_extension", colourPng, "in.png", "2d", "RGBindependent", "out.gif",
                     "Fehler beim Schreiben von 'out.gif': unbekannte Endung"},
        RejectedCase{"colour_into_pgm", colourPng, "in.png", "2d", "RGBindependent", "out.pgm",
                     "'out.pgm': PGM speichert nur Graubilder"},
        RejectedCase{"stack_into_png", stackTiff, "in.tif", "3d", "grey", "out.png",
                     "'out.png': dieses Format speichert nur eine Seite, der 3d-Auftrag braucht "
                     "einen Stapel"}),
    rowName<RejectedCase>);

struct UnwritableCase {
    const char* sName;
    const char* sOutput;
    const char* sMessage;
};

class UnwritableOutput : public testing::TestWithParam<UnwritableCase> {};

// An output that cannot be written is reported before the input is read and filtered.
TEST_P(UnwritableOutput, IsReportedBeforeTheRun) {
    const UnwritableCase& row = GetParam();
    const TemporaryDirectory directory;
    // taken.png as a directory serves the directory_in_the_way row. missing.png is never created,
    // so a message about the output shows that the output was checked before the input was opened.
    std::filesystem::create_directory(directory / "taken.png");
    const ToolResult result =
        runTool(job("2d", "grey", {"imagefile", "missing.png", row.sOutput}), directory.path());
    EXPECT_EQ(result.iExitStatus, 1);
    EXPECT_EQ(result.sStderr, std::string("Fehler beim Schreiben von '") + row.sOutput +
                                  "': " + row.sMessage + "\n");
    // Nothing but taken.png remains: no output file and no temporary file.
    EXPECT_EQ(namesIn(directory.path()), std::vector<std::string>{"taken.png"});
}

INSTANTIATE_TEST_SUITE_P(Outputs, UnwritableOutput,
                         testing::Values(UnwritableCase{"missing_directory", "nowhere/out.png",
                                                        "das Verzeichnis 'nowhere' gibt es nicht"},
                                         UnwritableCase{
                                             "directory_in_the_way", "taken.png",
                                             "ein Verzeichnis dieses Namens ist im Weg"}),
                         rowName<UnwritableCase>);

class FailedWrite : public testing::TestWithParam<const char*> {};

// A write that fails half-way (here at a file size limit) is reported; the earlier output
// stays as it was and no temporary file is left.
TEST_P(FailedWrite, LeavesTheEarlierOutput) {
    const std::string sOut = std::string("out") + GetParam();
    ImageFileLayout layout;
    layout.iWidth = 40;
    layout.iHeight = 30;
    layout.iColourChannels = 3;
    const TemporaryDirectory directory;
    writeImage(directory / "in.tif", layout, picture(layout));
    // The earlier output must still hold this text after the failed write.
    writeFile(directory / sOut, "an earlier result");
    RunOptions options;
    options.iFileSizeLimit = 300;
    const ToolResult result = runTool(job("2d", "RGBindependent", {"imagefile", "in.tif", sOut}),
                                      directory.path(), options);
    EXPECT_EQ(result.iExitStatus, 1);
    // rfind with position 0 tests that stderr begins with the prefix, because the reason that
    // follows it differs by format.
    EXPECT_EQ(result.sStderr.rfind("Fehler beim Schreiben von '" + sOut + "': ", 0), 0u)
        << result.sStderr;
    EXPECT_EQ(readFile(directory / sOut), "an earlier result");
    // Only the input and the untouched earlier output remain.
    EXPECT_EQ(namesIn(directory.path()), (std::vector<std::string>{"in.tif", sOut}));
}

INSTANTIATE_TEST_SUITE_P(Formats, FailedWrite, testing::Values(".png", ".ppm", ".tif"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // Dropping the leading dot gives the names png, ppm and tif, since
                             // gtest test names may hold only letters, digits and underscores.
                             return std::string(info.param + 1);
                         });

} // namespace
