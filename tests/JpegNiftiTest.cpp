// JPEG photos and NIfTI volumes: what is read (against ImageMagick's decoding and files made
// byte by byte here), what is refused, and what an output keeps.

#include "image/ImageFile.h"
#include "image/ImageFormats.h"

#include "support/Fixtures.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <nifti1.h>
#include <nifti2.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Vec = MathTL::Vector<double>;

// A job that changes the values little: one step of linear diffusion.
std::vector<std::string> job(const char* sDimension, const char* sDataType, const std::string& sIn,
                             const std::string& sOut) {
    // The arguments in the order the tool's positional command line takes them: dimension, the
    // fixed diffusion values, data type, the word imagefile, then input and output. The fixed
    // values are the same in every test, so only the dimension, the data type and the two names
    // vary. The names are relative to the directory each caller hands to runTool.
    return {sDimension, "isotrop", "1e-4", "1", "0", "linear", sDataType, "imagefile", sIn, sOut};
}

bool haveImageMagick() {
    // convert's output is thrown away and only the exit status counts. A non-zero status, also
    // when the shell cannot find convert, makes the callers skip their test rather than fail it.
    return std::system("convert -version >/dev/null 2>&1") == 0;
}

// What ImageFile::read gave: status, messages, channels (colour, then alpha) and content.
struct Read {
    // Stays -1 until ImageFile::read has run. readImage then sets it from read's return value,
    // which the tests expect to be 0 on success.
    int iStatus = -1;
    // Everything written to std::cerr during the read. Warnings are compared word for word, and an
    // empty string means there was no message at all.
    std::string sErrors;
    // One vector of samples per channel, in the order the reader fills them. The orientation test
    // indexes this order as x + width * y, with x running fastest.
    std::vector<std::vector<double>> vvdChannels;
    // Layout and kept header of the file. writeImage takes it back, so an output can carry what
    // the input had.
    ImageFileContent content;
};

Read readImage(const fs::path& file, int iColourChannels, bool bStack) {
    Read read;
    // Each channel gets its own Vec for ImageFile::read to fill, and read takes pointers to these.
    // vColour is not resized after this line, so the pointers stay valid through the read.
    std::vector<Vec> vColour(static_cast<std::size_t>(iColourChannels));
    std::vector<Vec*> vpColour;
    vpColour.reserve(vColour.size());
    for (Vec& v : vColour) {
        vpColour.push_back(&v);
    }
    // The capture holds std::cerr only while this object lives, which spans the read call. The
    // text is taken right after the read, before the channels are converted.
    const StreamCapture errors(std::cerr);
    // With bStack, the pages are read as one volume. The NIfTI tests pass true only when the
    // volume has more than one page.
    read.iStatus =
        ImageFile::read(file.string(), {iColourChannels, bStack}, vpColour, read.content);
    read.sErrors = errors.text();
    for (const Vec& v : vColour) {
        // valuesOf turns each channel into plain doubles, so a whole channel can be compared with
        // EXPECT_EQ against a std::vector.
        read.vvdChannels.push_back(valuesOf(v));
    }
    return read;
}

// Writes the channels with the content's layout and kept header; returns the messages.
std::string writeImage(const fs::path& file, const std::vector<std::vector<double>>& vvdColour,
                       const ImageFileContent& content,
                       const WriterSettings& settings = WriterSettings()) {
    // Each channel is turned into a Vec with vectorOf. The pointers to these Vecs are taken only
    // after the vector is fully built, so none of them is invalidated by growth.
    std::vector<Vec> vColour;
    vColour.reserve(vvdColour.size());
    for (const std::vector<double>& vd : vvdColour) {
        vColour.push_back(vectorOf(vd));
    }
    std::vector<const Vec*> vpColour;
    vpColour.reserve(vColour.size());
    for (const Vec& v : vColour) {
        vpColour.push_back(&v);
    }
    // Everything the write sends to std::cerr is captured from here until the function returns.
    const StreamCapture errors(std::cerr);
    // A failed write becomes a failing expectation that shows the captured messages, but the
    // calling test goes on. The same text is returned, so callers can check the warnings of a
    // write that did succeed.
    EXPECT_EQ(ImageFile::write(file.string(), vpColour, content, settings), 0) << errors.text();
    return errors.text();
}

std::string gzipped(const std::string& sData, int iLevel = Z_DEFAULT_COMPRESSION) {
    z_stream stream{};
    // windowBits 15 + 16 makes deflate write a gzip wrapper (header and CRC-32 trailer) instead of
    // a zlib one, which is what a .nii.gz file needs. Memory level 8 and the default strategy are
    // zlib's usual choices.
    deflateInit2(&stream, iLevel, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives an upper limit for the whole compressed output. That lets a single
    // deflate call with Z_FINISH write everything, after which the string is cut to total_out.
    std::string sOut(deflateBound(&stream, sData.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(sData.data()));
    // Every input this file compresses with this function is a few megabytes at most, well within
    // uInt.
    stream.avail_in = static_cast<uInt>(sData.size());
    stream.next_out = reinterpret_cast<Bytef*>(sOut.data());
    stream.avail_out = static_cast<uInt>(sOut.size());
    deflate(&stream, Z_FINISH);
    sOut.resize(stream.total_out);
    deflateEnd(&stream);
    return sOut;
}

std::string gunzipped(const std::string& sData) {
    z_stream stream{};
    // 15 + 16 makes inflate accept only a gzip wrapper, not a raw zlib stream.
    inflateInit2(&stream, 15 + 16);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(sData.data()));
    stream.avail_in = static_cast<uInt>(sData.size());
    std::string sOut;
    char aBuffer[65536];
    int iStatus = Z_OK;
    // Each round inflates into the 64 KiB buffer and appends what was produced. The loop stops on
    // Z_STREAM_END and also on any error status, and the expectation after it tells the two apart.
    while (iStatus == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(aBuffer);
        stream.avail_out = sizeof aBuffer;
        iStatus = inflate(&stream, Z_NO_FLUSH);
        sOut.append(aBuffer, sizeof aBuffer - stream.avail_out);
    }
    inflateEnd(&stream);
    EXPECT_EQ(iStatus, Z_STREAM_END);
    return sOut;
}

// ---------------------------------------------------------------------------------------------
// JPEG

struct MagickJpegCase {
    const char* sName;
    const char* sMake; // convert arguments that make the file from built-in pictures
    // The raw format ImageMagick exports to, gray or rgb. It fixes the number of bytes per pixel
    // in the export: one for gray, three for rgb.
    const char* sExport;
    // Channels asked of the reader. This must equal the bytes per pixel of sExport, because the
    // comparison indexes the export with it.
    int iColourChannels;
};

class JpegFromImageMagick : public testing::TestWithParam<MagickJpegCase> {};

// The samples read are the ones libjpeg decodes with its default settings, which is what
// ImageMagick exports: in the same places, channel for channel.
TEST_P(JpegFromImageMagick, ReadsTheSamplesImageMagickDecodes) {
    if (!haveImageMagick()) {
        GTEST_SKIP() << "ImageMagick (convert) is not installed";
    }
    const MagickJpegCase& row = GetParam();
    // The directory and both files in it are removed when the test ends.
    const TemporaryDirectory directory;
    const fs::path in = directory / "in.jpg";
    const fs::path raw = directory / "export.raw";
    const std::string sMake = std::string("convert ") + row.sMake + " '" + in.string() + "'";
    ASSERT_EQ(std::system(sMake.c_str()), 0) << sMake;
    const std::string sExport =
        "convert '" + in.string() + "' -depth 8 " + row.sExport + ":'" + raw.string() + "'";
    ASSERT_EQ(std::system(sExport.c_str()), 0) << sExport;
    const std::string sExported = readFile(raw);

    // bStack is false because a JPEG holds a single picture.
    const Read read = readImage(in, row.iColourChannels, false);
    ASSERT_EQ(read.iStatus, 0) << read.sErrors;
    EXPECT_EQ(read.sErrors, "");
    const ImageFileLayout& layout = read.content.layout;
    // Every JPEG case is expected as 8-bit unsigned samples, matching the 8-bit export.
    EXPECT_EQ(layout.sampleType.kind, SampleKind::unsignedInteger);
    EXPECT_EQ(layout.sampleType.iBits, 8);
    const std::size_t n = layout.pixelCount();
    const std::size_t iSamples = static_cast<std::size_t>(row.iColourChannels);
    // Checked before the loop, so the indexing below cannot run past the export. For an rgb export
    // there are exactly three bytes per pixel.
    ASSERT_EQ(sExported.size(), n * iSamples);
    std::size_t iWrong = 0;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t s = 0; s < iSamples; ++s) {
            // The cast to unsigned char turns bytes above 127 into 128 to 255 rather than negative
            // numbers.
            const double dExpected = static_cast<unsigned char>(sExported[i * iSamples + s]);
            // iWrong++ < 5 is evaluated only after a mismatch has been found. Every mismatch is
            // counted, but only the first five are reported, so one broken picture does not flood
            // the log.
            if (read.vvdChannels[s][i] != dExpected && iWrong++ < 5) {
                ADD_FAILURE() << "pixel " << i << " sample " << s << ": read "
                              << read.vvdChannels[s][i] << ", ImageMagick " << dExpected;
            }
        }
    }
    EXPECT_EQ(iWrong, 0u);
}

// Each case's name becomes the test name, so it may hold only letters, digits and underscores. The
// last case names a file on disk instead of a built-in picture. convert then decodes and
// re-encodes that file, and if it is absent the make command fails the test rather than skipping
// it.
INSTANTIATE_TEST_SUITE_P(
    Made, JpegFromImageMagick,
    testing::Values(
        MagickJpegCase{"grey_baseline", "rose: -colorspace gray -quality 85", "gray", 1},
        MagickJpegCase{"colour_baseline_420", "rose: -quality 90", "rgb", 3},
        MagickJpegCase{"colour_444", "rose: -sampling-factor 1x1 -quality 75", "rgb", 3},
        MagickJpegCase{"colour_progressive", "rose: -interlace JPEG", "rgb", 3},
        MagickJpegCase{"grey_progressive", "rose: -colorspace gray -interlace JPEG", "gray", 1},
        MagickJpegCase{"photo_of_a_rocket",
                       "/usr/lib/python3/dist-packages/skimage/data/rocket.jpg", "rgb", 3}),
    [](const testing::TestParamInfo<MagickJpegCase>& info) { return info.param.sName; });

// A small colour JPEG of distinct rows and columns, written by the tool, as its bytes.
std::string smallJpeg(int iWidth, int iHeight, int iColourChannels) {
    // The directory lives only for this call. The bytes are returned so that callers can splice
    // segments in or cut them off before writing their own file.
    const TemporaryDirectory directory;
    ImageFileContent content;
    content.layout.iWidth = iWidth;
    content.layout.iHeight = iHeight;
    content.layout.iColourChannels = iColourChannels;
    std::vector<std::vector<double>> vvd(static_cast<std::size_t>(iColourChannels));
    for (int c = 0; c < iColourChannels; ++c) {
        for (int y = 0; y < iHeight; ++y) {
            for (int x = 0; x < iWidth; ++x) {
                // Example: channel 0 holds 37 at (1, 0) and 101 at (0, 1), and channel 1 at (0, 0)
                // holds 59. Neighbouring pixels and channels therefore differ, and % 256 keeps
                // every value within 8 bits.
                vvd[static_cast<std::size_t>(c)].push_back((x * 37 + y * 101 + c * 59) % 256);
            }
        }
    }
    writeImage(directory / "small.jpg", vvd, content);
    return readFile(directory / "small.jpg");
}

// sJpeg with a segment put right after its start marker.
std::string withSegment(const std::string& sJpeg, unsigned char cMarker,
                        const std::string& sPayload) {
    // A JPEG segment length counts its own two length bytes but not the marker, hence + 2, stored
    // high byte first. For the 32-byte payload of exifPayload it is 34, written as the bytes 0 and
    // 34. The payload must stay below 65534 bytes to fit.
    const std::size_t iLength = sPayload.size() + 2;
    std::string sSegment = {'\xFF', static_cast<char>(cMarker), static_cast<char>(iLength >> 8),
                            static_cast<char>(iLength & 0xFF)};
    // The first two bytes are the start-of-image marker FF D8. The new segment therefore comes
    // first after it, ahead of every segment the writer put in.
    return sJpeg.substr(0, 2) + sSegment + sPayload + sJpeg.substr(2);
}

// An Exif APP1 payload whose first directory holds only the orientation tag.
std::string exifPayload(int iOrientation, bool bIntel) {
    // Intel order (II) stores the low byte first and Motorola order (MM) the high byte first. For
    // example, 42 becomes 2A 00 in Intel order and 00 2A in Motorola order.
    const auto u16 = [bIntel](unsigned v) {
        return bIntel ? std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}
                      : std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
    };
    // A 32-bit value is built from two 16-bit halves, low half first in Intel order and high half
    // first otherwise. This keeps all four bytes in the chosen order.
    const auto u32 = [&u16, bIntel](unsigned v) {
        return bIntel ? u16(v & 0xFFFF) + u16(v >> 16) : u16(v >> 16) + u16(v & 0xFFFF);
    };
    // The identifier is six bytes with its two zero bytes, so the string is built with an explicit
    // length. Offsets inside count from the TIFF header that follows. That header is 8 bytes
    // (order, 42, offset), so a directory at 8 lies right after it. The whole payload comes to 6 +
    // 8 + 2 + 12 + 4 = 32 bytes.
    std::string s("Exif\0\0", 6);
    s += bIntel ? "II" : "MM";
    s += u16(42) + u32(8);              // the first directory at 8
    s += u16(1);                        // one entry
    // An entry is tag, type, count and a 4-byte value field. Type 3 is SHORT, and a single SHORT
    // fits inside the value field itself.
    s += u16(0x0112) + u16(3) + u32(1); // orientation, SHORT, one value
    // The SHORT is written first, then two zero bytes fill the rest of the 4-byte value field.
    s += u16(static_cast<unsigned>(iOrientation)) + u16(0);
    s += u32(0); // no next directory
    return s;
}

// Sides of the shown picture, as the EXIF orientation tag names them.
enum class Side { top, bottom, left, right };

struct OrientationCase {
    const char* sName;
    int iOrientation;
    // Writes the Exif payload in Intel byte order instead of Motorola order.
    bool bIntel;
    Side row0;    // where the stored first row is shown
    Side column0; // where the stored first column is shown
};

class ExifOrientation : public testing::TestWithParam<OrientationCase> {};

// A tagged photo is read as a viewer shows it: the stored pixel (x, y) lands where the tag's
// meaning ("row 0 is the visual right-hand side, column 0 the visual top", ...) puts it.
TEST_P(ExifOrientation, PlacesEveryPixelAsTheTagSays) {
    const OrientationCase& row = GetParam();
    // The width differs from the height, so a turn that swaps the sides shows in the layout's
    // width and height.
    const int W = 24;
    const int H = 16;
    const TemporaryDirectory directory;
    // The same JPEG bytes are written twice, once bare and once with the tag. Both therefore
    // decode to identical samples, and the comparison does not depend on how lossy compression
    // changed the pattern.
    const std::string sJpeg = smallJpeg(W, H, 3);
    writeFile(directory / "stored.jpg", sJpeg);
    writeFile(directory / "tagged.jpg",
              withSegment(sJpeg, 0xE1, exifPayload(row.iOrientation, row.bIntel)));
    // The untagged read is the reference: its samples sit in the stored order that the placement
    // below maps from.
    const Read stored = readImage(directory / "stored.jpg", 3, false);
    const Read shown = readImage(directory / "tagged.jpg", 3, false);
    ASSERT_EQ(stored.iStatus, 0) << stored.sErrors;
    ASSERT_EQ(shown.iStatus, 0) << shown.sErrors;
    EXPECT_EQ(shown.sErrors, "");
    // When row 0 is shown at the top or bottom, rows still run across and width and height stay.
    // For left or right the picture is turned and they swap, so 24 x 16 becomes 16 x 24.
    const bool bRowsAcross = row.row0 == Side::top || row.row0 == Side::bottom;
    const int iShownWidth = bRowsAcross ? W : H;
    EXPECT_EQ(shown.content.layout.iWidth, iShownWidth);
    EXPECT_EQ(shown.content.layout.iHeight, bRowsAcross ? H : W);
    std::size_t iWrong = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            int X = 0;
            int Y = 0;
            // Example for orientation 6 (row 0 right, column 0 top) with H = 16: the stored pixel
            // (0, 0) takes the else branch. It gets X = 15 - 0 = 15 and Y = 0, the top right
            // corner of the 16 x 24 shown picture.
            if (bRowsAcross) {
                X = row.column0 == Side::left ? x : W - 1 - x;
                Y = row.row0 == Side::top ? y : H - 1 - y;
            } else {
                X = row.row0 == Side::left ? y : H - 1 - y;
                Y = row.column0 == Side::top ? x : W - 1 - x;
            }
            const std::size_t iStored =
                static_cast<std::size_t>(x) + static_cast<std::size_t>(W) * y;
            // The shown index uses the shown width, which for a turned picture is H rather than W.
            const std::size_t iShown =
                static_cast<std::size_t>(X) + static_cast<std::size_t>(iShownWidth) * Y;
            for (std::size_t c = 0; c < 3; ++c) {
                if (shown.vvdChannels[c][iShown] != stored.vvdChannels[c][iStored] &&
                    iWrong++ < 5) {
                    ADD_FAILURE() << "stored (" << x << ", " << y << ") channel " << c
                                  << " is not at (" << X << ", " << Y << ")";
                }
            }
        }
    }
    EXPECT_EQ(iWrong, 0u);
}

// 9 is no defined orientation and is expected to read as stored. Orientation 6 is covered in both
// byte orders, and 8 is given in Intel order.
INSTANTIATE_TEST_SUITE_P(
    Tags, ExifOrientation,
    testing::Values(OrientationCase{"1_as_stored", 1, false, Side::top, Side::left},
                    OrientationCase{"2_mirrored", 2, false, Side::top, Side::right},
                    OrientationCase{"3_half_turn", 3, false, Side::bottom, Side::right},
                    OrientationCase{"4_upside_down", 4, false, Side::bottom, Side::left},
                    OrientationCase{"5_transposed", 5, false, Side::left, Side::top},
                    OrientationCase{"6_phone_upright", 6, false, Side::right, Side::top},
                    OrientationCase{"6_intel_byte_order", 6, true, Side::right, Side::top},
                    OrientationCase{"7_transversed", 7, false, Side::right, Side::bottom},
                    OrientationCase{"8_turned_left", 8, true, Side::left, Side::bottom},
                    OrientationCase{"9_unknown_as_stored", 9, false, Side::top, Side::left}),
    [](const testing::TestParamInfo<OrientationCase>& info) { return info.param.sName; });

// The shown picture goes into any format without the tag: a PNG made from a phone photo is
// upright, and so is a JPEG, which carries no orientation that a viewer would apply twice.
TEST(ExifOrientedPhoto, GoesIntoEveryOutputUprightAndWithoutTheTag) {
    const TemporaryDirectory directory;
    // A grey 24 x 16 picture tagged 6 in Intel order. As a viewer shows it, it stands 16 wide and
    // 24 high.
    writeFile(directory / "phone.jpg",
              withSegment(smallJpeg(24, 16, 1), 0xE1, exifPayload(6, true)));
    for (const char* sOut : {"out.png", "out.jpg"}) {
        // The job reads the tagged file and writes sOut in the same directory. The output's format
        // follows from its name.
        const ToolResult result = runTool(job("2d", "grey", "phone.jpg", sOut), directory.path());
        ASSERT_EQ(result.iExitStatus, 0) << result.sStderr;
        const Read read = readImage(directory / sOut, 1, false);
        ASSERT_EQ(read.iStatus, 0) << read.sErrors;
        // The JPEG output is read back by the same reader that applies tags. If it still carried
        // orientation 6, it would be turned again and come back 24 wide.
        EXPECT_EQ(read.content.layout.iWidth, 16) << sOut;
        EXPECT_EQ(read.content.layout.iHeight, 24) << sOut;
    }
    // The whole output is searched for the identifier, so an Exif segment is caught wherever it
    // would sit.
    EXPECT_EQ(readFile(directory / "out.jpg").find("Exif"), std::string::npos);
}

// A JPEG output keeps the input JPEG's colour profile.
TEST(JpegColourProfile, PassesFromAJpegIntoAJpeg) {
    std::string sProfile;
    // 300 bytes of i * 7 mod 251. No two neighbouring bytes are equal, so finding the payload
    // verbatim in the output means it was copied whole and in order.
    for (int i = 0; i < 300; ++i) {
        sProfile += static_cast<char>(i * 7 % 251);
    }
    // One APP2 piece: "ICC_PROFILE", its number 1 of 1, the profile.
    const std::string sPayload = std::string("ICC_PROFILE\0\x01\x01", 14) + sProfile;
    const TemporaryDirectory directory;
    writeFile(directory / "in.jpg", withSegment(smallJpeg(16, 8, 3), 0xE2, sPayload));
    const Read read = readImage(directory / "in.jpg", 3, false);
    ASSERT_EQ(read.iStatus, 0) << read.sErrors;
    writeImage(directory / "out.jpg", read.vvdChannels, read.content);
    // The whole APP2 payload must reappear unchanged, identifier and numbering included.
    EXPECT_NE(readFile(directory / "out.jpg").find(sPayload), std::string::npos);
    writeImage(directory / "out.png", read.vvdChannels, read.content);
    // again.jpg is written with the content read from the PNG rather than from the JPEG. It must
    // hold no ICC_PROFILE piece, so a profile only ever comes from the content of a read JPEG.
    writeImage(directory / "again.jpg", read.vvdChannels,
               readImage(directory / "out.png", 3, false).content);
    EXPECT_EQ(readFile(directory / "again.jpg").find("ICC_PROFILE"), std::string::npos)
        << "a profile from nowhere";
}

struct QualityCase {
    const char* sName;
    double dQuality; // < 0: the job sets none
    // The text identify's %Q must print for the output.
    int iExpected;
};

class JpegQuality : public testing::TestWithParam<QualityCase> {};

// The writer takes the job's quality, 95 without one, as ImageMagick estimates it from the
// file's quantisation tables.
TEST_P(JpegQuality, IsTheJobsOr95) {
    if (!haveImageMagick()) {
        GTEST_SKIP() << "ImageMagick (identify) is not installed";
    }
    const QualityCase& row = GetParam();
    const TemporaryDirectory directory;
    writeFile(directory / "in.jpg", smallJpeg(32, 24, 3));
    const Read read = readImage(directory / "in.jpg", 3, false);
    WriterSettings settings;
    // A negative quality leaves the setting unset instead of passing a negative value to the
    // writer.
    if (row.dQuality >= 0.0) {
        settings.set("quality", row.dQuality);
    }
    writeImage(directory / "out.jpg", read.vvdChannels, read.content, settings);
    // %Q is the quality ImageMagick estimates from the file's quantisation tables. Without \n in
    // the format, identify prints no newline, so the redirected file can be compared to the number
    // as plain text.
    const std::string sCommand = "identify -format %Q '" + (directory / "out.jpg").string() +
                                 "' > '" + (directory / "q.txt").string() + "'";
    ASSERT_EQ(std::system(sCommand.c_str()), 0);
    EXPECT_EQ(readFile(directory / "q.txt"), std::to_string(row.iExpected));
}

// 250 is expected to be written as 100, the top of the JPEG quality range.
INSTANTIATE_TEST_SUITE_P(Settings, JpegQuality,
                         testing::Values(QualityCase{"default", -1.0, 95},
                                         QualityCase{"forty", 40.0, 40},
                                         QualityCase{"above_100", 250.0, 100}),
                         [](const testing::TestParamInfo<QualityCase>& info) {
                             return info.param.sName;
                         });

// The positional command line writes its JPEG at 95 as well.
TEST(PositionalJpegOutput, IsWrittenAtQuality95) {
    if (!haveImageMagick()) {
        GTEST_SKIP() << "ImageMagick (identify) is not installed";
    }
    const TemporaryDirectory directory;
    writeFile(directory / "in.jpg", smallJpeg(32, 24, 3));
    // RGBindependent reads and writes three colour channels, and the output name alone makes it a
    // JPEG.
    const ToolResult result =
        runTool(job("2d", "RGBindependent", "in.jpg", "out.jpg"), directory.path());
    ASSERT_EQ(result.iExitStatus, 0) << result.sStderr;
    // The run must print nothing, not even a warning.
    EXPECT_EQ(result.sStderr, "");
    const std::string sCommand = "identify -format %Q '" + (directory / "out.jpg").string() +
                                 "' > '" + (directory / "q.txt").string() + "'";
    ASSERT_EQ(std::system(sCommand.c_str()), 0);
    EXPECT_EQ(readFile(directory / "q.txt"), "95");
}

// ---------------------------------------------------------------------------------------------
// Refused files, through the program: exit 1, the message, no output.

struct RefusedCase {
    const char* sName;
    std::string (*make)(const fs::path& directory); // the input's bytes
    // The name the input is written under and given to the tool. Its suffix decides how the tool
    // reads it.
    const char* sInput;
    // The dimension argument of the job, 2d for pictures and 3d for volumes.
    const char* sDimension;
    // An output name that must not appear in the directory after the run.
    const char* sOutput;
    // The text the tool prints after "Fehler beim Lesen von 'name': ", without the final newline.
    const char* sMessage;
};

class RefusedFile : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedFile, IsReportedAndNothingIsWritten) {
    const RefusedCase& row = GetParam();
    const TemporaryDirectory directory;
    const std::string sBytes = row.make(directory.path());
    // The make functions that need ImageMagick return an empty string when convert fails. The test
    // skips then, instead of feeding an empty file to the tool.
    if (sBytes.empty()) {
        GTEST_SKIP() << "the input could not be made (ImageMagick missing?)";
    }
    writeFile(directory / row.sInput, sBytes);
    RunOptions options;
    // The run is stopped after 60 seconds. The five-second check below is much stricter.
    options.iTimeLimitSeconds = 60;
    const auto start = std::chrono::steady_clock::now();
    const ToolResult result =
        runTool(job(row.sDimension, "grey", row.sInput, row.sOutput), directory.path(), options);
    const double dSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The tool must fail with status 1 rather than crash or succeed.
    EXPECT_EQ(result.iExitStatus, 1);
    // The whole of stderr is compared, so there may be no other message before or after the one
    // line.
    EXPECT_EQ(result.sStderr,
              std::string("Fehler beim Lesen von '") + row.sInput + "': " + row.sMessage + "\n");
    // The directory must hold only the input afterwards: no output, and no partial or temporary
    // file left behind.
    EXPECT_EQ(namesIn(directory.path()), std::vector<std::string>{row.sInput});
    // A refusal must come within five seconds of the start, even when the header claims a huge
    // amount of data.
    EXPECT_LT(dSeconds, 5.0);
}

std::string magick(const std::string& sArguments) {
    const TemporaryDirectory directory;
    const fs::path made = directory / "made.jpg";
    // convert's messages are thrown away. A failure shows only as the empty string returned below.
    const std::string sCommand = "convert " + sArguments + " '" + made.string() + "' 2>/dev/null";
    return std::system(sCommand.c_str()) == 0 ? readFile(made) : std::string();
}

std::string cmykJpeg(const fs::path&) {
    return magick("rose: -colorspace CMYK");
}
std::string jpegCutInHalf(const fs::path&) {
    const std::string s = smallJpeg(64, 48, 1);
    // Half of the bytes of a 64 x 48 picture: the expected message shows the cut falls inside the
    // compressed image data.
    return s.substr(0, s.size() / 2);
}
std::string jpegWithoutEndMarker(const fs::path&) {
    // The writer's JPEG ends with the two-byte end-of-image marker FF D9. Dropping two bytes
    // removes just that marker and leaves all image data in place.
    const std::string s = smallJpeg(64, 48, 1);
    return s.substr(0, s.size() - 2);
}
std::string progressiveJpegCut(const fs::path&) {
    // If convert fails, s is empty and the cut stays empty, which makes RefusedFile skip the case.
    const std::string s = magick("rose: -colorspace gray -interlace JPEG");
    return s.substr(0, s.size() * 2 / 3);
}

// ---------------------------------------------------------------------------------------------
// NIfTI

// A NIfTI data type as the tests write it.
struct VolumeType {
    // The NIfTI datatype code written into the header.
    short iCode;
    // Kind and bit count the reader's layout must report for this code.
    SampleKind kind;
    int iBits;
};

// One constant per data type the reader is expected to accept. The refused types are built in the
// RefusedFile inputs instead.
constexpr VolumeType kU8{DT_UINT8, SampleKind::unsignedInteger, 8};
constexpr VolumeType kI8{DT_INT8, SampleKind::signedInteger, 8};
constexpr VolumeType kU16{DT_UINT16, SampleKind::unsignedInteger, 16};
constexpr VolumeType kI16{DT_INT16, SampleKind::signedInteger, 16};
constexpr VolumeType kU32{DT_UINT32, SampleKind::unsignedInteger, 32};
constexpr VolumeType kI32{DT_INT32, SampleKind::signedInteger, 32};
constexpr VolumeType kU64{DT_UINT64, SampleKind::unsignedInteger, 64};
constexpr VolumeType kI64{DT_INT64, SampleKind::signedInteger, 64};
constexpr VolumeType kF32{DT_FLOAT32, SampleKind::floatingPoint, 32};
constexpr VolumeType kF64{DT_FLOAT64, SampleKind::floatingPoint, 64};

// Values that the type holds exactly and a double as well: its ends (for 64 bits the ends
// that a double reaches), zero, and a pattern between them.
std::vector<double> volumeValues(const VolumeType& type, std::size_t n) {
    double dMin = 0.0;
    double dMax = 0.0;
    // -65536.25 and 3.25 need only a few mantissa bits, so float32 holds them exactly as well.
    if (type.kind == SampleKind::floatingPoint) {
        dMin = -65536.25;
        dMax = 3.25;
    } else if (type.kind == SampleKind::signedInteger) {
        // The signed ends for 16 bits are -32768 and 32767. For 64 bits, 2^63 - 1 is not a double
        // and 2^63 lies outside int64, so 2^62 is used as the top.
        dMin = -std::ldexp(1.0, type.iBits - 1);
        dMax = type.iBits == 64 ? std::ldexp(1.0, 62) : std::ldexp(1.0, type.iBits - 1) - 1.0;
    } else {
        // 18446744073709549568 is 2^64 - 2048, the largest double below 2^64. 2^64 - 1 would round
        // up to 2^64, which uint64 cannot hold.
        dMax = type.iBits == 64 ? 18446744073709549568.0 : std::ldexp(1.0, type.iBits) - 1.0;
    }
    std::vector<double> vd(n);
    for (std::size_t i = 0; i < n; ++i) {
        // A value from 0 to 100 that fits every type, 8-bit ones included. For example, i = 3
        // gives 111 % 101 = 10.
        const double dPattern = static_cast<double>((i * 37) % 101);
        // The first three slots always hold the low end, the high end and zero, so every n of at
        // least 3 contains both ends.
        vd[i] = i == 0 ? dMin : i == 1 ? dMax : i == 2 ? 0.0 : dPattern;
        // Every fifth index from 4 on is negated for signed types. For example, i = 4 gives 148 %
        // 101 = 47 and so -47, which still fits int8.
        if (type.kind == SampleKind::signedInteger && i % 5 == 4) {
            vd[i] = -dPattern;
        }
        // i > 2 keeps the low end in slot 0. Eighths are exact in binary, so i = 3 gives 10 / 8 =
        // 1.25, held exactly by float32 and by double.
        if (type.kind == SampleKind::floatingPoint && i % 3 == 0 && i > 2) {
            vd[i] = dPattern / 8.0;
        }
    }
    return vd;
}

template <class T> void append(std::string& s, double d, bool bSwap) {
    // Every value this file passes lies inside T's range and, for integer types, is whole, so the
    // conversion keeps it. memcpy takes the machine's representation, and reversing it gives the
    // other byte order. For one-byte types, reversing changes nothing.
    const T value = static_cast<T>(d);
    char a[sizeof(T)];
    std::memcpy(a, &value, sizeof a);
    if (bSwap) {
        std::reverse(a, a + sizeof a);
    }
    s.append(a, sizeof a);
}

// The values in the type's bytes, in the machine's order or swapped.
std::string volumeBytes(const VolumeType& type, const std::vector<double>& vd, bool bSwap) {
    std::string s;
    for (const double d : vd) {
        // The case is chosen by the NIfTI code. Any code not listed, DT_FLOAT64 among them, is
        // written as 8-byte doubles.
        switch (type.iCode) {
        case DT_UINT8:
            append<std::uint8_t>(s, d, bSwap);
            break;
        case DT_INT8:
            append<std::int8_t>(s, d, bSwap);
            break;
        case DT_UINT16:
            append<std::uint16_t>(s, d, bSwap);
            break;
        case DT_INT16:
            append<std::int16_t>(s, d, bSwap);
            break;
        case DT_UINT32:
            append<std::uint32_t>(s, d, bSwap);
            break;
        case DT_INT32:
            append<std::int32_t>(s, d, bSwap);
            break;
        case DT_UINT64:
            append<std::uint64_t>(s, d, bSwap);
            break;
        case DT_INT64:
            append<std::int64_t>(s, d, bSwap);
            break;
        case DT_FLOAT32:
            append<float>(s, d, bSwap);
            break;
        default:
            append<double>(s, d, bSwap);
            break;
        }
    }
    return s;
}

// A NIfTI-1 header with every field a viewer uses for the geometry set to something of its
// own, in the machine's byte order.
nifti_1_header header1(const VolumeType& type, int nx, int ny, int nz) {
    nifti_1_header h{};
    // 348 marks a NIfTI-1 header. Read in the wrong byte order it gives a different number, which
    // is how the byte order of a file can be told.
    h.sizeof_hdr = 348;
    // 2 for one slice, 3 otherwise. For example, header1(kU8, 3, 2, 1) gives dim = {2, 3, 2, 1, 1,
    // 1, 1, 1}.
    h.dim[0] = static_cast<short>(nz > 1 ? 3 : 2);
    h.dim[1] = static_cast<short>(nx);
    h.dim[2] = static_cast<short>(ny);
    h.dim[3] = static_cast<short>(nz);
    // Axes beyond the third count 1, so they add nothing to the voxel count.
    for (int i = 4; i < 8; ++i) {
        h.dim[i] = 1;
    }
    h.datatype = type.iCode;
    h.bitpix = static_cast<short>(type.iBits);
    // pixdim[0] is the qfac of the qform, and -1 flips the third axis. Then come three voxel sizes
    // of 0.75 and a time step of 2.5.
    const float faPixdim[8] = {-1.0F, 0.75F, 0.75F, 0.75F, 2.5F, 0.0F, 0.0F, 0.0F};
    std::copy(faPixdim, faPixdim + 8, h.pixdim);
    // 352 is the 348-byte header plus the 4-byte extension flag. Callers append that flag as four
    // zero bytes, meaning no extensions.
    h.vox_offset = 352.0F;
    // A slope of 0 means the values are not scaled.
    h.scl_slope = 0.0F;
    h.xyzt_units = NIFTI_UNITS_MM | NIFTI_UNITS_SEC;
    h.cal_min = -5.0F;
    h.cal_max = 90.0F;
    // The strings fit their fields (80, 24 and 16 bytes). Every field here is non-zero and of its
    // own, so a writer that drops or resets any of them changes the bytes the round trip compares.
    std::strcpy(h.descrip, "made by hand for the tests");
    std::strcpy(h.aux_file, "none.txt");
    h.qform_code = NIFTI_XFORM_SCANNER_ANAT;
    h.sform_code = NIFTI_XFORM_MNI_152;
    h.quatern_b = 0.0F;
    // b = 0, c = 1, d = 0 leaves a = 0: a half turn about the second axis.
    h.quatern_c = 1.0F;
    h.quatern_d = 0.0F;
    h.qoffset_x = 90.5F;
    h.qoffset_y = -126.0F;
    h.qoffset_z = -72.25F;
    // The 0.1 in the second row makes the sform differ from any transform built from the
    // quaternion and the voxel sizes alone.
    const float faRows[3][4] = {
        {-0.75F, 0.0F, 0.0F, 90.5F}, {0.0F, 0.75F, 0.1F, -126.0F}, {0.0F, 0.0F, 0.75F, -72.25F}};
    std::copy(faRows[0], faRows[0] + 4, h.srow_x);
    std::copy(faRows[1], faRows[1] + 4, h.srow_y);
    std::copy(faRows[2], faRows[2] + 4, h.srow_z);
    std::strcpy(h.intent_name, "test");
    // Four bytes copy "n+1" with its zero byte, the magic of a single file with header and data
    // together.
    std::memcpy(h.magic, "n+1", 4);
    return h;
}

// The same header in NIfTI-2's record.
nifti_2_header header2(const nifti_1_header& h1) {
    nifti_2_header h{};
    // 540 marks a NIfTI-2 header, which the reader is expected to tell apart from NIfTI-1.
    h.sizeof_hdr = 540;
    // The eight-byte NIfTI-2 magic. The explicit length keeps the embedded zero byte and
    // everything after it.
    std::memcpy(h.magic, "n+2\0\r\n\032\n", 8);
    h.datatype = h1.datatype;
    h.bitpix = h1.bitpix;
    // Sizes widen from short to the NIfTI-2 integer and pixdim from float to double. Values such
    // as 0.75 stay exact in the wider type.
    for (int i = 0; i < 8; ++i) {
        h.dim[i] = h1.dim[i];
        h.pixdim[i] = h1.pixdim[i];
    }
    // 540 header bytes plus the 4-byte extension flag.
    h.vox_offset = 544;
    h.scl_slope = h1.scl_slope;
    h.scl_inter = h1.scl_inter;
    h.cal_min = h1.cal_min;
    h.cal_max = h1.cal_max;
    h.xyzt_units = static_cast<unsigned char>(h1.xyzt_units); // bit fields
    // Fields not copied keep the zero that h{} gave them, just as header1 leaves them zero.
    std::memcpy(h.descrip, h1.descrip, sizeof h.descrip);
    std::memcpy(h.aux_file, h1.aux_file, sizeof h.aux_file);
    h.qform_code = h1.qform_code;
    h.sform_code = h1.sform_code;
    h.quatern_b = h1.quatern_b;
    h.quatern_c = h1.quatern_c;
    h.quatern_d = h1.quatern_d;
    h.qoffset_x = h1.qoffset_x;
    h.qoffset_y = h1.qoffset_y;
    h.qoffset_z = h1.qoffset_z;
    for (int i = 0; i < 4; ++i) {
        h.srow_x[i] = h1.srow_x[i];
        h.srow_y[i] = h1.srow_y[i];
        h.srow_z[i] = h1.srow_z[i];
    }
    std::memcpy(h.intent_name, h1.intent_name, sizeof h.intent_name);
    return h;
}

template <class Header> std::string bytesOf(const Header& header) {
    // Copies the object as it lies in memory, in the machine's byte order. The byte counts the
    // tests expect, such as 352 = 348 + 4, rest on sizeof being the sizes put in sizeof_hdr.
    return std::string(reinterpret_cast<const char*>(&header), sizeof header);
}

struct CompressedCase {
    const char* sName;
    // The bytes the gzip stream inflates to, before the filler the test appends.
    std::string sInflated;
    const char* sFormat; // nullptr: no record claims it
};

class CompressedDetection : public testing::TestWithParam<CompressedCase> {};

// A gzip file is a NIfTI volume when what its first bytes inflate to starts with a header.
TEST_P(CompressedDetection, LooksInsideTheStream) {
    const CompressedCase& row = GetParam();
    // The filler makes the inflated stream longer than the header alone, as with a header followed
    // by voxel data.
    const std::string sFile = gzipped(row.sInflated + std::string(5000, '\x07'));
    // Only the first firstBytesForDetection() bytes of the compressed file, or all of it when
    // shorter, reach the detector. The detector must inflate from that prefix.
    const std::span<const unsigned char> first(reinterpret_cast<const unsigned char*>(sFile.data()),
                                               std::min(sFile.size(), firstBytesForDetection()));
    const ImageFormat* const pFormat = formatOfFirstBytes(first);
    if (row.sFormat == nullptr) {
        // The message after << is built only when the expectation fails, that is when pFormat is
        // not null.
        EXPECT_EQ(pFormat, nullptr) << pFormat->sName;
    } else {
        ASSERT_NE(pFormat, nullptr);
        EXPECT_STREQ(pFormat->sName, row.sFormat);
    }
}

// A PNG signature or text inside a gzip stream must not be claimed. A gzip wrapper is recognised
// here only around a NIfTI header.
INSTANTIATE_TEST_SUITE_P(
    Streams, CompressedDetection,
    testing::Values(CompressedCase{"nifti1", bytesOf(header1(kU8, 3, 2, 2)), "NIfTI"},
                    CompressedCase{"nifti2", bytesOf(header2(header1(kU8, 3, 2, 2))), "NIfTI"},
                    CompressedCase{"png", std::string("\x89PNG\r\n\x1a\n", 8), nullptr},
                    CompressedCase{"text", "hello", nullptr}),
    [](const testing::TestParamInfo<CompressedCase>& info) { return info.param.sName; });

// A NIfTI-1 header's bytes in the other byte order: each field reversed by its size.
std::string swappedBytes(const nifti_1_header& h) {
    // Offsets come from offsetof, so the struct's own layout decides where each field starts. Only
    // NIfTI-1 is covered, and every swapped round-trip case uses version 1.
    std::string s = bytesOf(h);
    // Reverses iCount items of iSize bytes each, starting at iAt. For example, dim is eight
    // shorts, each with its two bytes exchanged.
    const auto reverse = [&s](std::size_t iAt, std::size_t iSize, std::size_t iCount) {
        for (std::size_t k = 0; k < iCount; ++k) {
            std::reverse(s.begin() + static_cast<long>(iAt + k * iSize),
                         s.begin() + static_cast<long>(iAt + (k + 1) * iSize));
        }
    };
    // 348 is 0x0000015C. With its four bytes reversed, it reads in the original order as
    // 0x5C010000.
    reverse(offsetof(nifti_1_header, sizeof_hdr), 4, 1);
    reverse(offsetof(nifti_1_header, extents), 4, 1);
    reverse(offsetof(nifti_1_header, session_error), 2, 1);
    reverse(offsetof(nifti_1_header, dim), 2, 8);
    reverse(offsetof(nifti_1_header, intent_p1), 4, 3);
    reverse(offsetof(nifti_1_header, intent_code), 2, 3); // intent_code, datatype, bitpix
    reverse(offsetof(nifti_1_header, slice_start), 2, 1);
    reverse(offsetof(nifti_1_header, pixdim), 4, 8);
    reverse(offsetof(nifti_1_header, vox_offset), 4, 3); // vox_offset, scl_slope, scl_inter
    reverse(offsetof(nifti_1_header, slice_end), 2, 1);
    reverse(offsetof(nifti_1_header, cal_max), 4, 4); // cal_max, cal_min, slice_duration, toffset
    reverse(offsetof(nifti_1_header, glmax), 4, 2);
    reverse(offsetof(nifti_1_header, qform_code), 2, 2);
    // quatern_b to qoffset_z are six floats, and srow_x, srow_y and srow_z add twelve more, all
    // lying one after another. Character fields such as descrip and magic are left alone, since
    // single bytes have no order.
    reverse(offsetof(nifti_1_header, quatern_b), 4, 6 + 12);
    return s;
}

struct RoundTripCase {
    const char* sName;
    VolumeType type;
    // Writes the NIfTI-2 record instead of NIfTI-1.
    bool bVersion2;
    bool bSwapped; // the input in the other byte order
    // The input's name. A .gz ending makes the test gzip the bytes before writing them.
    const char* sInput;
    const char* sOutput;
    // Number of slices: it becomes dim[3], and the reader is asked to stack the pages when it is
    // above 1.
    int iPages;
};

class NiftiRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// A volume is read with its stored values, in order (the first index fastest), and its data
// type; an output of it keeps the whole header but for the byte order, and the same bytes.
TEST_P(NiftiRoundTrip, KeepsValuesTypeAndHeader) {
    const RoundTripCase& row = GetParam();
    const int nx = 5;
    const int ny = 4;
    // 5 x 4 voxels per page, so 60 values for three pages.
    const std::size_t n = static_cast<std::size_t>(nx) * ny * row.iPages;
    const std::vector<double> vdValues = volumeValues(row.type, n);
    const nifti_1_header h1 = header1(row.type, nx, ny, row.iPages);
    // The header in the machine's order. The expected output is built from it even for a swapped
    // input, because the output is expected in the machine's order.
    const std::string sHeader = row.bVersion2 ? bytesOf(header2(h1)) : bytesOf(h1);
    // Four zero bytes follow the header: no extensions. They also fill the gap up to vox_offset,
    // at 352 or 544.
    const std::string sFile = (row.bSwapped ? swappedBytes(h1) : sHeader) + std::string(4, '\0') +
                              volumeBytes(row.type, vdValues, row.bSwapped);
    const TemporaryDirectory directory;
    // Only a lowercase .gz ending counts here, and all input names are lowercase.
    const bool bInGz = std::string(row.sInput).ends_with(".gz");
    writeFile(directory / row.sInput, bInGz ? gzipped(sFile) : sFile);

    const Read read = readImage(directory / row.sInput, 1, row.iPages > 1);
    ASSERT_EQ(read.iStatus, 0) << read.sErrors;
    EXPECT_EQ(read.sErrors, "");
    const ImageFileLayout& layout = read.content.layout;
    EXPECT_EQ(layout.iWidth, nx);
    EXPECT_EQ(layout.iHeight, ny);
    EXPECT_EQ(layout.iPages, row.iPages);
    EXPECT_EQ(layout.sampleType.kind, row.type.kind);
    EXPECT_EQ(layout.sampleType.iBits, row.type.iBits);
    // Exact comparison of doubles works because every value volumeValues produces is held exactly
    // by both the type and a double.
    EXPECT_EQ(read.vvdChannels[0], vdValues);

    EXPECT_EQ(writeImage(directory / row.sOutput, read.vvdChannels, read.content), "");
    std::string sOut = readFile(directory / row.sOutput);
    // Outputs starting with the gzip bytes 1F 8B are inflated first, whatever their name looks
    // like. This also covers the upper-case out.NII.GZ.
    if (sOut.starts_with("\x1F\x8B")) {
        sOut = gunzipped(sOut);
    }
    EXPECT_EQ(sOut, sHeader + std::string(4, '\0') + volumeBytes(row.type, vdValues, false));
}

// The cases mix plain and gzipped inputs and outputs. The 64-bit types use two pages, and
// float32_2d has a single page, so its header says dim[0] = 2.
INSTANTIATE_TEST_SUITE_P(
    Types, NiftiRoundTrip,
    testing::Values(
        RoundTripCase{"uint8", kU8, false, false, "in.nii", "out.nii", 3},
        RoundTripCase{"int8", kI8, false, false, "in.nii", "out.nii", 3},
        RoundTripCase{"uint16", kU16, false, false, "in.nii", "out.nii", 3},
        RoundTripCase{"int16_gz", kI16, false, false, "in.nii.gz", "out.nii.gz", 3},
        RoundTripCase{"uint32", kU32, false, false, "in.nii", "out.nii.gz", 3},
        RoundTripCase{"int32", kI32, false, false, "in.nii.gz", "out.nii", 3},
        RoundTripCase{"uint64", kU64, false, false, "in.nii", "out.nii", 2},
        RoundTripCase{"int64", kI64, false, false, "in.nii", "out.nii", 2},
        RoundTripCase{"float32_2d", kF32, false, false, "in.nii", "out.nii", 1},
        RoundTripCase{"float64", kF64, false, false, "in.nii.gz", "out.NII.GZ", 3},
        RoundTripCase{"nifti2_int16", kI16, true, false, "in.nii", "out.nii", 3},
        RoundTripCase{"nifti2_float64_gz", kF64, true, false, "in.nii.gz", "out.nii.gz", 2},
        RoundTripCase{"big_endian_int16", kI16, false, true, "in.nii", "out.nii", 3},
        RoundTripCase{"big_endian_float64_gz", kF64, false, true, "in.nii.gz", "out.nii", 2}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return info.param.sName; });

// A volume made from another format gets niftilib's plain header: its sizes and data type,
// unit voxels, no orientation.
TEST(NiftiFromOtherFormats, GetsAPlainHeader) {
    const TemporaryDirectory directory;
    ImageFileContent content;
    content.layout.iWidth = 3;
    content.layout.iHeight = 2;
    content.layout.sampleType = {SampleKind::unsignedInteger, 16, 1000};
    // The data first goes through a PGM, so the volume is made from a file that carries no NIfTI
    // header.
    writeImage(directory / "in.pgm", {{0, 1, 2, 3, 4, 1000}}, content);
    const Read read = readImage(directory / "in.pgm", 1, false);
    writeImage(directory / "out.nii", read.vvdChannels, read.content);
    const std::string sOut = readFile(directory / "out.nii");
    // 352 bytes of header and extension flag, plus 6 voxels of 2 bytes: 364.
    ASSERT_EQ(sOut.size(), 352u + 6 * 2);
    nifti_1_header h;
    std::memcpy(&h, sOut.data(), sizeof h);
    EXPECT_EQ(h.sizeof_hdr, 348);
    // The magic is compared as a C string, which ends at its zero byte.
    EXPECT_EQ(std::string(h.magic), "n+1");
    // Two axes, 3 by 2, and a third axis of size 1.
    EXPECT_EQ(std::vector<short>(h.dim, h.dim + 4), (std::vector<short>{2, 3, 2, 1}));
    EXPECT_EQ(h.datatype, DT_UINT16);
    EXPECT_EQ(h.bitpix, 16);
    EXPECT_EQ(std::vector<float>(h.pixdim + 1, h.pixdim + 3), (std::vector<float>{1, 1}));
    EXPECT_EQ(h.vox_offset, 352.0F);
    EXPECT_EQ(h.qform_code, 0);
    EXPECT_EQ(h.sform_code, 0);
    EXPECT_EQ(sOut.substr(352), volumeBytes(kU16, {0, 1, 2, 3, 4, 1000}, false));
}

struct SignedOutputCase {
    const char* sName;
    const char* sOutput;
    // Samples handed to the writer.
    std::vector<double> vdWritten;
    // Samples expected when the output is read back.
    std::vector<double> vdExpected;
    // Kind and bits the read-back layout must report for the output's format.
    SampleKind kind;
    int iBits;
    const char* sWarning; // after the file's name; empty: none
};

class SignedOutput : public testing::TestWithParam<SignedOutputCase> {};

// Signed samples are rounded and clamped to their own range in a NIfTI output; a TIFF takes
// them as floating point that holds every value; formats of unsigned integers only clamp the
// negative ones to 0. A warning counts what was clamped.
TEST_P(SignedOutput, RoundsAndClampsToTheOutputsRange) {
    const SignedOutputCase& row = GetParam();
    const TemporaryDirectory directory;
    ImageFileContent content;
    content.layout.iWidth = 4;
    content.layout.iHeight = 2;
    // The content declares signed 16-bit samples. The writer is expected to derive each format's
    // sample type from this.
    content.layout.sampleType = {SampleKind::signedInteger, 16, 32767};
    const fs::path out = directory / row.sOutput;
    const std::string sWarnings = writeImage(out, {row.vdWritten}, content);
    // An empty sWarning means the write must print nothing at all.
    EXPECT_EQ(sWarnings,
              std::string(row.sWarning).empty()
                  ? std::string()
                  : "Warnung beim Schreiben von '" + out.string() + "': " + row.sWarning + "\n");
    const Read read = readImage(out, 1, false);
    ASSERT_EQ(read.iStatus, 0) << read.sErrors;
    EXPECT_EQ(read.content.layout.sampleType.kind, row.kind);
    EXPECT_EQ(read.content.layout.sampleType.iBits, row.iBits);
    EXPECT_EQ(read.vvdChannels[0], row.vdExpected);
}

const std::vector<double> kSignedWritten = {-40000.0, -32768.4, -2.5,    -0.4,
                                            0.5,      32767.4,  32767.5, 7.0};

INSTANTIATE_TEST_SUITE_P(
    Formats, SignedOutput,
    testing::Values(
        SignedOutputCase{"nifti_int16",
                         "out.nii",
                         kSignedWritten,
                         {-32768, -32768, -3, 0, 1, 32767, 32767, 7},
                         SampleKind::signedInteger,
                         16,
                         "2 Werte auf den Bereich -32768 bis 32767 begrenzt, 0 Werte NaN (als 0 "
                         "geschrieben)"},
        SignedOutputCase{"tiff_float32",
                         "out.tif",
                         {-32768, -5, -2, -1, 0, 1, 2, 32767},
                         {-32768, -5, -2, -1, 0, 1, 2, 32767},
                         SampleKind::floatingPoint,
                         32,
                         ""},
        SignedOutputCase{"png_uint16",
                         "out.png",
                         kSignedWritten,
                         {0, 0, 0, 0, 1, 32767, 32768, 7},
                         SampleKind::unsignedInteger,
                         16,
                         "3 Werte auf den Bereich 0 bis 65535 begrenzt, 0 Werte NaN (als 0 "
                         "geschrieben)"}),
    [](const testing::TestParamInfo<SignedOutputCase>& info) { return info.param.sName; });

// Scaled values are read as stored, with a warning; the scaling passes into a NIfTI output,
// so that its values mean what the input's meant.
TEST(NiftiScaling, IsNotAppliedAndPassesIntoTheOutput) {
    nifti_1_header h = header1(kI16, 3, 2, 1);
    // These values mean stored * 2 - 100, so the stored 5 stands for -90. The reader is expected
    // to return 5.
    h.scl_slope = 2.0F;
    h.scl_inter = -100.0F;
    const std::vector<double> vdStored = {-3, 0, 5, 100, 200, 7};
    const TemporaryDirectory directory;
    writeFile(directory / "in.nii",
              bytesOf(h) + std::string(4, '\0') + volumeBytes(kI16, vdStored, false));
    const Read read = readImage(directory / "in.nii", 1, false);
    ASSERT_EQ(read.iStatus, 0) << read.sErrors;
    EXPECT_EQ(read.vvdChannels[0], vdStored);
    // The warning names both scaling values, as the tool formats them.
    EXPECT_EQ(read.sErrors, "Warnung beim Lesen von '" + (directory / "in.nii").string() +
                                "': die Werte werden wie gespeichert gefiltert; scl_slope 2 und "
                                "scl_inter -100 gehen unveraendert in eine NIfTI-Ausgabe\n");
    writeImage(directory / "out.nii", read.vvdChannels, read.content);
    nifti_1_header out;
    // The output header is read in the machine's order. The output is written that way, as the
    // round trip expects.
    std::memcpy(&out, readFile(directory / "out.nii").data(), sizeof out);
    EXPECT_EQ(out.scl_slope, 2.0F);
    EXPECT_EQ(out.scl_inter, -100.0F);
}

struct VoxelCase {
    const char* sName;
    int iPages;
    // pixdim[1] to pixdim[3], the sizes along x, y and z.
    float faSizes[3];
    const char* sWarning; // empty: none
};

class VoxelSizes : public testing::TestWithParam<VoxelCase> {};

// Voxels that are no cubes (pixels no squares) are filtered as if they were, with a warning;
// sizes of axes the volume does not have, and unknown sizes, do not count.
TEST_P(VoxelSizes, WarnWhenTheyDiffer) {
    const VoxelCase& row = GetParam();
    nifti_1_header h = header1(kU8, 3, 2, row.iPages);
    // Only the three sizes are replaced. The rest of header1's fields stay, so the qfac of -1 in
    // pixdim[0] is kept.
    std::copy(row.faSizes, row.faSizes + 3, h.pixdim + 1);
    const TemporaryDirectory directory;
    writeFile(directory / "in.nii",
              bytesOf(h) + std::string(4, '\0') +
                  volumeBytes(kU8, std::vector<double>(6 * static_cast<std::size_t>(row.iPages), 9),
                              false));
    const Read read = readImage(directory / "in.nii", 1, row.iPages > 1);
    ASSERT_EQ(read.iStatus, 0) << read.sErrors;
    EXPECT_EQ(read.sErrors, std::string(row.sWarning).empty()
                                ? std::string()
                                : "Warnung beim Lesen von '" + (directory / "in.nii").string() +
                                      "': " + row.sWarning + "\n");
}

// In one_slice_of_thick_slices, the thickness 3 belongs to an axis the volume lacks, so it is
// ignored. In unknown, a size of 0 leads to no warning at all, even though the other two sizes, 1
// and 2, differ.
INSTANTIATE_TEST_SUITE_P(
    Sizes, VoxelSizes,
    testing::Values(VoxelCase{"cubes", 2, {0.5F, 0.5F, 0.5F}, ""},
                    VoxelCase{
                        "thick_slices",
                        2,
                        {0.9375F, 0.9375F, 3.0F},
                        "die Voxel sind 0.9375 x 0.9375 x 3 gross; der Filter behandelt sie als "
                        "Wuerfel"},
                    VoxelCase{"one_slice_of_thick_slices", 1, {1.0F, 1.0F, 3.0F}, ""},
                    VoxelCase{"oblong_pixels",
                              1,
                              {1.0F, 2.0F, 1.0F},
                              "die Pixel sind 1 x 2 gross; der Filter behandelt sie als Quadrate"},
                    VoxelCase{"unknown", 2, {0.0F, 1.0F, 2.0F}, ""}),
    [](const testing::TestParamInfo<VoxelCase>& info) { return info.param.sName; });

std::string niftiWith(nifti_1_header h, std::size_t iDataBytes) {
    // The four zero bytes stand for no extensions, and the data comes as iDataBytes bytes of 1.
    // Each caller picks the count that fits, or on purpose misfits, its header.
    return bytesOf(h) + std::string(4, '\0') + std::string(iDataBytes, '\x01');
}

std::string series4d(const fs::path&) {
    nifti_1_header h = header1(kU8, 3, 2, 2);
    // The data is sized for all 3 x 2 x 2 x 5 = 60 voxels, so the fourth axis is the only reason
    // for the refusal.
    h.dim[0] = 4;
    h.dim[4] = 5;
    return niftiWith(h, std::size_t{3} * 2 * 2 * 5);
}
std::string complexVolume(const fs::path&) {
    nifti_1_header h = header1(kU8, 3, 2, 2);
    // The data gives each voxel 8 bytes, as COMPLEX64 needs, so only the type itself is refused.
    h.datatype = DT_COMPLEX64;
    h.bitpix = 64;
    return niftiWith(h, std::size_t{3} * 2 * 2 * 8);
}
std::string rgbVolume(const fs::path&) {
    nifti_1_header h = header1(kU8, 3, 2, 2);
    h.datatype = DT_RGB24;
    h.bitpix = 24;
    return niftiWith(h, std::size_t{3} * 2 * 2 * 3);
}
std::string negativeSize(const fs::path&) {
    nifti_1_header h = header1(kU8, 3, 2, 2);
    // With dim[2] = -2, the data size is taken from the intended 12 voxels.
    h.dim[2] = -2;
    return niftiWith(h, 12);
}
std::string offsetInsideTheHeader(const fs::path&) {
    nifti_1_header h = header1(kU8, 3, 2, 2);
    // 100 lies inside the 348-byte header, so the data would start before the header ends.
    h.vox_offset = 100.0F;
    return niftiWith(h, 12);
}
std::string tooManyVoxels(const fs::path&) {
    nifti_2_header h = header2(header1(kU8, 3, 2, 2));
    // 3000000000 fits the 64-bit NIfTI-2 size but not a 32-bit int. It is expected to be named on
    // its own, before any voxel count is formed.
    h.dim[1] = 3000000000;
    h.dim[2] = 2;
    h.dim[3] = 2;
    return bytesOf(h) + std::string(4, '\0') + std::string(64, '\x01');
}
std::string largeClaim(const fs::path&) {
    // 30000 still fits a NIfTI-1 short size. The header claims 1.8e9 doubles, while only 64 bytes
    // of data follow.
    return niftiWith(header1(kF64, 30000, 30000, 2), 64);
}
std::string largeClaimGz(const fs::path&) {
    return gzipped(niftiWith(header1(kF64, 30000, 30000, 2), 64));
}
std::string cutData(const fs::path&) {
    // One byte short of 30 x 20 x 10 voxels of 2 bytes each, that is 11999 bytes instead of 12000.
    return niftiWith(header1(kI16, 30, 20, 10), 30 * 20 * 10 * 2 - 1);
}
std::string cutDataGz(const fs::path&) {
    return gzipped(niftiWith(header1(kI16, 30, 20, 10), 30 * 20 * 10 * 2 - 1));
}
std::string cutGzStream(const fs::path&) {
    const std::string s =
        gzipped(niftiWith(header1(kI16, 30, 20, 10), std::size_t{30} * 20 * 10 * 2));
    return s.substr(0, s.size() - 20);
}
std::string cutHeader(const fs::path&) {
    // 300 of the 540 bytes of a NIfTI-2 header.
    return bytesOf(header2(header1(kU8, 3, 2, 2))).substr(0, 300);
}
std::string tooManyVoxelsTogether(const fs::path&) {
    nifti_2_header h = header2(header1(kU8, 3, 2, 2));
    // Each size alone fits an int, but 50000 x 50000 x 2 = 5e9 voxels is more than 2147483647.
    h.dim[1] = 50000;
    h.dim[2] = 50000;
    return bytesOf(h) + std::string(4, '\0') + std::string(64, '\x01');
}
std::string moreDataThanTheHeader(const fs::path&) {
    // One byte more than the 12 voxels the header describes.
    return niftiWith(header1(kU8, 3, 2, 2), 3 * 2 * 2 + 1);
}
// A quarter of a megabyte that inflates to a quarter of a gigabyte behind a header of 12
// voxels.
std::string gzipBomb(const fs::path&) {
    // A complete, valid 12-voxel file that leads the stream.
    const std::string sHead = niftiWith(header1(kU8, 3, 2, 2), std::size_t{3} * 2 * 2);
    z_stream stream{};
    // Level 1 is deflate's fastest setting, which keeps building 256 MiB of input quick in the
    // test.
    deflateInit2(&stream, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string sOut;
    // 16 MiB of zeros. Passed sixteen times after the head, they add 256 MiB of inflated data
    // behind the valid file.
    const std::string sZeros(std::size_t{1} << 24, '\0');
    char aBuffer[1 << 16];
    for (int k = 0; k <= 16; ++k) {
        const std::string& sIn = k == 0 ? sHead : sZeros;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(sIn.data()));
        stream.avail_in = static_cast<uInt>(sIn.size());
        // Z_FINISH only with the last block, so the stream is closed after all sixteen blocks.
        const int iFlush = k == 16 ? Z_FINISH : Z_NO_FLUSH;
        // deflate is called until it leaves output space unused. That shows it has taken all of
        // the block's input before the next block is set.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(aBuffer);
            stream.avail_out = sizeof aBuffer;
            deflate(&stream, iFlush);
            sOut.append(aBuffer, sizeof aBuffer - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return sOut;
}

// The one message for every input that ends before its header or data is complete, whether plain
// or gzipped.
constexpr const char* kCutNifti = "NIfTI-Datei unvollstaendig";

// The more-data case and the gzip bomb expect the same message. The bomb's extra data shows only
// after inflation.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedFile,
    testing::Values(
        RefusedCase{"cmyk_jpeg", cmykJpeg, "in.jpg", "2d", "out.png",
                    "CMYK- und YCCK-JPEG werden nicht unterstuetzt, nur Grau- und Farbbilder "
                    "(YCbCr, RGB)"},
        RefusedCase{"jpeg_cut_in_half", jpegCutInHalf, "in.jpg", "2d", "out.png",
                    "JPEG-Datei unvollstaendig: die Bilddaten brechen ab (libjpeg: Premature "
                    "end of JPEG file)"},
        RefusedCase{"jpeg_without_end_marker", jpegWithoutEndMarker, "in.jpg", "2d", "out.jpg",
                    "JPEG-Datei unvollstaendig: die Bilddaten brechen ab (libjpeg: Premature "
                    "end of JPEG file)"},
        RefusedCase{"progressive_jpeg_cut", progressiveJpegCut, "in.jpg", "2d", "out.png",
                    "JPEG-Datei unvollstaendig: die Bilddaten brechen ab (libjpeg: Premature "
                    "end of JPEG file)"},
        RefusedCase{"nifti_4d_series", series4d, "in.nii", "3d", "out.nii",
                    "4D-Daten (dim[4] = 5) werden nicht unterstuetzt, nur 2D- und 3D-Volumen"},
        RefusedCase{"nifti_complex", complexVolume, "in.nii", "3d", "out.nii",
                    "Datentyp COMPLEX64 wird nicht unterstuetzt, nur Grauwerte (ganze Zahlen "
                    "mit und ohne Vorzeichen mit 8 bis 64 Bit, Gleitkomma mit 32 und 64 Bit)"},
        RefusedCase{"nifti_rgb", rgbVolume, "in.nii", "3d", "out.nii",
                    "Datentyp RGB24 wird nicht unterstuetzt, nur Grauwerte (ganze Zahlen mit und "
                    "ohne Vorzeichen mit 8 bis 64 Bit, Gleitkomma mit 32 und 64 Bit)"},
        RefusedCase{"nifti_negative_size", negativeSize, "in.nii", "3d", "out.nii",
                    "ungueltige Groesse dim[2] = -2"},
        RefusedCase{"nifti_offset_inside_the_header", offsetInsideTheHeader, "in.nii", "3d",
                    "out.nii", "ungueltiger Datenbeginn (vox_offset)"},
        RefusedCase{"nifti_too_many_voxels", tooManyVoxels, "in.nii", "3d", "out.nii",
                    "Groesse dim[1] = 3000000000 ist zu gross"},
        RefusedCase{"nifti_too_many_voxels_together", tooManyVoxelsTogether, "in.nii", "3d",
                    "out.nii",
                    "das Bild hat 50000 x 50000 x 2 Pixel, die Pixelanzahl ist groesser als "
                    "2147483647"},
        RefusedCase{"nifti_cut_data", cutData, "in.nii", "3d", "out.nii", kCutNifti},
        RefusedCase{"nifti_gz_cut_data", cutDataGz, "in.nii.gz", "3d", "out.nii", kCutNifti},
        RefusedCase{"nifti_gz_cut_stream", cutGzStream, "in.nii.gz", "3d", "out.nii", kCutNifti},
        RefusedCase{"nifti_cut_header", cutHeader, "in.nii", "3d", "out.nii", kCutNifti},
        RefusedCase{"nifti_more_data", moreDataThanTheHeader, "in.nii", "3d", "out.nii",
                    "die Datei enthaelt mehr Daten, als ihr Kopf beschreibt"},
        RefusedCase{"nifti_gz_bomb", gzipBomb, "in.nii.gz", "3d", "out.nii",
                    "die Datei enthaelt mehr Daten, als ihr Kopf beschreibt"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.sName; });

struct ClaimCase {
    const char* sName;
    // Returns the input's bytes. The directory argument is not used by the shown functions.
    std::string (*make)(const fs::path& directory);
    const char* sInput;
    const char* sMessage;
};

class LargeClaim : public testing::TestWithParam<ClaimCase> {};

// Small files whose headers claim more than a gigabyte of samples are refused within a few
// hundred megabytes of address space: before the samples' memory is taken, by the memory check
// from the header alone, which names the need and what the limit leaves.
TEST_P(LargeClaim, IsRefusedBeforeTheMemoryIsTaken) {
    const ClaimCase& row = GetParam();
    const TemporaryDirectory directory;
    writeFile(directory / row.sInput, row.make(directory.path()));
    RunOptions options;
    // 256 MiB of address space for the tool. Taking a gigabyte of samples would fail inside that
    // limit.
    options.iMemoryLimit = 256L << 20;
    // Names containing .nii are run as 3D volumes with a NIfTI output. The others are run as 2D
    // pictures with a PNG output.
    const bool bVolume = std::string(row.sInput).find(".nii") != std::string::npos;
    const ToolResult result =
        runTool(job(bVolume ? "3d" : "2d", "grey", row.sInput, bVolume ? "out.nii" : "out.png"),
                directory.path(), options);
    EXPECT_EQ(result.iExitStatus, 1);
    // Only the start and the end of the message are checked. The amount still available between
    // them depends on the machine.
    const std::string sStart =
        std::string("Fehler beim Lesen von '") + row.sInput +
        "': " + "Nicht genuegend Arbeitsspeicher fuer dieses Bild: braucht " + row.sMessage + ", ";
    EXPECT_TRUE(result.sStderr.starts_with(sStart) && result.sStderr.ends_with(" GB verfuegbar\n"))
        << result.sStderr;
}

// A JPEG header of 40000 x 40000 pixels, cut off after its first scan's header.
std::string largeJpeg(const fs::path&) {
    std::string s = smallJpeg(16, 16, 1);
    // The start-of-frame marker FF C0 is followed by a 2-byte length and a 1-byte precision.
    // Height and width therefore lie at + 5 and + 7, each with its high byte first: 40000 is
    // 0x9C40.
    const std::size_t iFrame = s.find("\xFF\xC0");
    s[iFrame + 5] = static_cast<char>(40000 >> 8);
    s[iFrame + 6] = static_cast<char>(40000 & 0xFF);
    s[iFrame + 7] = static_cast<char>(40000 >> 8);
    s[iFrame + 8] = static_cast<char>(40000 & 0xFF);
    // Keeps the start-of-scan marker FF DA and 38 bytes after it, so the header is whole but
    // almost no image data follows.
    return s.substr(0, s.find("\xFF\xDA") + 40);
}

// A gigabyte claimed, two megabytes of data that deflate cannot shrink: the file could hold
// the volume by its length, but ends after the two megabytes.
std::string largeCutGz(const fs::path&) {
    // 2 MiB of data that deflate cannot shrink, so the gzip file stays about as long as its
    // content.
    std::string sData(std::size_t{2} << 20, '\0');
    std::uint32_t iState = 12345;
    for (char& c : sData) {
        // A linear congruential step. Only the top byte of each state is used, because the low
        // bits of such a generator repeat with short periods.
        iState = iState * 1664525u + 1013904223u;
        c = static_cast<char>(iState >> 24);
    }
    // 1000 x 1000 x 1000 one-byte voxels: the header claims a gigabyte.
    nifti_1_header h = header1(kU8, 1000, 1000, 1000);
    return gzipped(bytesOf(h) + std::string(4, '\0') + sData);
}

// Worked with GB as 1e9 bytes. The JPEG has 40000² = 1.6e9 pixels: 1.6e9 x 36 + 1.6e9 x 1 =
// 59.2e9. The NIfTI has 1.8e9 voxels: 1.8e9 x 30 + 1.8e9 x 8 = 68.4e9. The cut gzip has 1e9
// voxels: 1e9 x 30 + 1e9 x 1 = 31e9.
INSTANTIATE_TEST_SUITE_P(
    Headers, LargeClaim,
    // The need: the pixels times the job's bytes per pixel (2D grey 36, 3D grey 30), and the
    // samples the codec holds as the file stores them.
    testing::Values(ClaimCase{"jpeg", largeJpeg, "in.jpg", "59.20 GB"},
                    ClaimCase{"nifti", largeClaim, "in.nii", "68.40 GB"},
                    ClaimCase{"nifti_gz", largeClaimGz, "in.nii.gz", "68.40 GB"},
                    ClaimCase{"nifti_gz_cut_after_two_megabytes", largeCutGz, "in.nii.gz",
                              "31.00 GB"}),
    [](const testing::TestParamInfo<ClaimCase>& info) { return info.param.sName; });

} // namespace
