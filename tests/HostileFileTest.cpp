// Hostile files and late failures, made here byte by byte: each row a crafted input and a job,
// the status the run must end with, a part of its message, and bounds on its wall time and its
// peak memory, so that a refusal that comes only after seconds and gigabytes fails the row.
// Rows whose name ends in UnderAddressLimit run under RLIMIT_AS and carry the label
// address_space (the address sanitizer's shadow memory does not fit under it).
#include "support/PngBytes.h"
#include "support/RunTool.h"
#include "support/TiffBytes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The sanitizers slow the program down and add their own memory.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kSlowdown = 4.0;
#else
constexpr double kSlowdown = 1.0;
#endif

// The program itself needs a few megabytes; the figure also holds what this test process had
// resident when it forked, which the maximum carries over the exec. No row needs much more.
constexpr long kSmallPeakMegabytes = 64;

std::string bigEndian(std::uint32_t iValue) {
    std::string s;
    for (int b = 3; b >= 0; --b) {
        s += static_cast<char>((iValue >> (8 * b)) & 0xFF);
    }
    return s;
}

std::string pngChunk(const std::string& sKind, const std::string& sData) {
    return bigEndian(static_cast<std::uint32_t>(sData.size())) + sKind + sData +
           bigEndian(crc32(sKind + sData));
}

// A zlib stream of one stored block: the data as they are.
std::string storedZlib(const std::string& sData) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const char c : sData) {
        a = (a + static_cast<unsigned char>(c)) % 65521;
        b = (b + a) % 65521;
    }
    const auto iLength = static_cast<std::uint16_t>(sData.size());
    std::string s("\x78\x01\x01", 3);
    s += static_cast<char>(iLength & 0xFF);
    s += static_cast<char>(iLength >> 8);
    s += static_cast<char>(~iLength & 0xFF);
    s += static_cast<char>((~iLength >> 8) & 0xFF);
    return s + sData + bigEndian((b << 16) | a);
}

// 16 x 12 grey PNG; sBeforeData goes between the header and the image data.
void writeSmallPng(const fs::path& file, const std::string& sBeforeData) {
    std::string sRows;
    for (int y = 0; y < 12; ++y) {
        sRows.push_back('\0');
        sRows.append(16, static_cast<char>(y));
    }
    const std::string sHead = pngHead(16, 12, 8, 0);
    // pngHead ends with the start of a data chunk: keep the signature and the header.
    std::ofstream out(file, std::ios::binary);
    out << sHead.substr(0, 33) << sBeforeData << pngChunk("IDAT", storedZlib(sRows))
        << pngChunk("IEND", "");
}

// A text chunk that claims iBytes and holds them as a hole of the file: the file costs no disk,
// the reader sees iBytes of zeros. Its checksum is wrong, as a reader finds only at its end.
void writePngWithTextChunk(const fs::path& file, std::uint32_t iBytes) {
    writeSmallPng(file, "");
    const std::string sWhole = readFile(file);
    std::string sText = bigEndian(iBytes) + "tEXtComment";
    sText += '\0';
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
    out << sWhole.substr(0, 33) << sText;
    out.seekp(static_cast<std::streamoff>(iBytes - 8), std::ios::cur);
    out << bigEndian(0) << sWhole.substr(33);
}

// A PNG header of iSide x iSide grey pixels, and as many bytes after it as the deflate ratio
// needs to hold them: a few kilobytes per megapixel.
void writeLargePngHeader(const fs::path& file, std::uint32_t iSide) {
    const std::size_t iPadding = static_cast<std::size_t>(iSide) * iSide / 1000 + 4096;
    writeFile(file, pngHead(iSide, iSide, 8, 0) + std::string(iPadding, '\0'));
}

// A 16 x 12 grey TIFF in tiles whose tags claim 65536 x 65536 pixels each.
void writeTiffWithHugeTiles(const fs::path& file) {
    TiffPage page{{{256, 4, {16}},
                   {257, 4, {12}},
                   {258, 3, {8}},
                   {259, 3, {1}},
                   {262, 3, {1}},
                   {277, 3, {1}},
                   {322, 4, {65536}},
                   {323, 4, {65536}},
                   {324, 4, {8}},
                   {325, 4, {192}}},
                  std::string(192, '\x40')};
    writeFile(file, tiffBytes({page}));
}

// 46341 x 46340 grey pixels (just below 2^31) in one zstd strip of a hundred bytes.
void writeZstdTiffOfTwoGigapixels(const fs::path& file) {
    TiffPage page = tiffPage(46341, 46340, 8, 1, 1, std::string(100, '\x28'), 100);
    for (TiffEntry& entry : page.vEntries) {
        if (entry.iTag == 259) {
            entry.viValues = {50000};
        }
    }
    writeFile(file, tiffBytes({page}));
}

// A 16 x 12 grey TIFF whose only strip is declared 100 bytes long: the library would take the
// 192 bytes the image needs, the directory behind the strip among them.
void writeTiffWithShortStrip(const fs::path& file) {
    writeFile(file, tiffBytes({tiffPage(16, 12, 8, 1, 1, std::string(100, '\x40'), 100)}));
}

std::vector<std::string> greyImageJob(const std::string& sInput, const std::string& sOutput) {
    return {"2d", "isotrop", "1e-6", "1", "0.0001", "linear", "grey", "imagefile", sInput, sOutput};
}

struct HostileFile {
    const char* name;
    std::function<void(const fs::path&)> make; // writes the inputs into the directory
    std::vector<std::string> vsArguments;
    std::vector<std::string> vsEnvironment;
    long iAddressLimit; // > 0: RLIMIT_AS in bytes
    int iStatus;
    std::string sStderrPart;
    double dMaxSeconds;
    long iMaxPeakMegabytes;
};

class HostileFileTest : public ::testing::TestWithParam<HostileFile> {};

TEST_P(HostileFileTest, EndsInItsTimeAndMemory) {
    const HostileFile& row = GetParam();
    TemporaryDirectory directory;
    if (row.make) {
        row.make(directory.path());
    }
    RunOptions options;
    options.vsEnvironment = row.vsEnvironment;
    options.iMemoryLimit = row.iAddressLimit;
    options.iTimeLimitSeconds = 120;
    const ToolResult result = runTool(row.vsArguments, directory.path(), options);
    EXPECT_EQ(result.iExitStatus, row.iStatus) << result.sStderr;
    EXPECT_NE(result.sStderr.find(row.sStderrPart), std::string::npos) << result.sStderr;
    EXPECT_LT(result.dSeconds, row.dMaxSeconds * kSlowdown);
    EXPECT_LT(result.iPeakKilobytes, row.iMaxPeakMegabytes * 1024 * static_cast<long>(kSlowdown));
    EXPECT_FALSE(holdsLeftovers(directory.path()));
}

std::vector<std::string> emptyColourStream(const char* sSide) {
    return {"2d",     "isotrop",        "1e-6",          "1",   "0.0001",
            "linear", "RGBindependent", "asciistdinout", sSide, sSide};
}

const HostileFile kHostileFiles[] = {
    {"TiffTilesClaimingFourGigabytes",
     [](const fs::path& d) { writeTiffWithHugeTiles(d / "in.tif"); },
     greyImageJob("in.tif", "out.tif"),
     {},
     0,
     1,
     "groesser als das Bild",
     1.0,
     kSmallPeakMegabytes},
    {"TiffWithAShortStrip",
     [](const fs::path& d) { writeTiffWithShortStrip(d / "in.tif"); },
     greyImageJob("in.tif", "out.tif"),
     {},
     0,
     1,
     "passt nicht zu ihren eigenen Angaben",
     1.0,
     kSmallPeakMegabytes},
    // Whatever the machine's memory: refused by the check, or by the first strip that does not
    // decode, with the channels still untouched.
    {"ZstdTiffOfTwoGigapixels",
     [](const fs::path& d) { writeZstdTiffOfTwoGigapixels(d / "in.tif"); },
     greyImageJob("in.tif", "out.tif"),
     {},
     0,
     1,
     "'in.tif'",
     1.0,
     kSmallPeakMegabytes},
    {"ZstdTiffOfTwoGigapixelsUnderAddressLimit",
     [](const fs::path& d) { writeZstdTiffOfTwoGigapixels(d / "in.tif"); },
     greyImageJob("in.tif", "out.tif"),
     {},
     4L << 30,
     1,
     "GB verfuegbar",
     1.0,
     kSmallPeakMegabytes},
    {"PngOfHundredMegapixelsAboveTheCeiling",
     [](const fs::path& d) { writeLargePngHeader(d / "in.png", 10000); },
     greyImageJob("in.png", "out.png"),
     {"NLDIFF_MAX_PIXELS=10000000"},
     0,
     1,
     "mehr als NLDIFF_MAX_PIXELS = 10000000 erlaubt",
     1.0,
     kSmallPeakMegabytes},
    {"PngOfHundredMegapixelsUnderAddressLimit",
     [](const fs::path& d) { writeLargePngHeader(d / "in.png", 10000); },
     greyImageJob("in.png", "out.png"),
     {},
     1L << 30,
     1,
     "GB verfuegbar",
     1.0,
     kSmallPeakMegabytes},
    // The text is skipped unread: one warning line for its checksum, and the image is read.
    {"PngWithA64MegabyteTextChunk",
     [](const fs::path& d) { writePngWithTextChunk(d / "in.png", 64u << 20); },
     greyImageJob("in.png", "out.png"),
     {},
     0,
     0,
     "Warnung beim Lesen von 'in.png': libpng: tEXt",
     2.0,
     kSmallPeakMegabytes},
    {"EmptyStreamForAGiantColourImage",
     nullptr,
     emptyColourStream("20000"),
     {},
     0,
     1,
     "Fehler",
     1.0,
     kSmallPeakMegabytes},
    {"EmptyStreamForALargeColourImage",
     nullptr,
     emptyColourStream("3000"),
     {},
     0,
     1,
     "nur 0 von 9000000 Werten vorhanden",
     1.0,
     kSmallPeakMegabytes},
};

INSTANTIATE_TEST_SUITE_P(Rows, HostileFileTest, ::testing::ValuesIn(kHostileFiles),
                         [](const ::testing::TestParamInfo<HostileFile>& info) {
                             return std::string(info.param.name);
                         });

// ---- Failures found before the work: an anisotropic job that would run for minutes. ----

const std::string kLongRunInput = "P5\n64 64\n255\n" + std::string(std::size_t{64} * 64, '\x50');

std::vector<std::string> longAnisotropicJob(const std::vector<std::string>& vsInput) {
    std::vector<std::string> vsArguments{"2d",   "anisotrop",   "1e-7", "1000000", "0.01",
                                         "0.02", "peronamalik", "1",    "linear",  "grey"};
    vsArguments.insert(vsArguments.end(), vsInput.begin(), vsInput.end());
    return vsArguments;
}

struct EarlyFailure {
    const char* name;
    std::vector<std::string> vsInput; // the input block
    std::string sStderrPart;
    // Changes the working directory (the input in.pgm and in.raw are there).
    std::function<void(const fs::path&, RunOptions&)> prepare;
};

class FoundBeforeTheWork : public ::testing::TestWithParam<EarlyFailure> {};

TEST_P(FoundBeforeTheWork, WithinASecondAndNothingWritten) {
    const EarlyFailure& row = GetParam();
    TemporaryDirectory directory;
    writeFile(directory / "in.pgm", kLongRunInput);
    writeFile(directory / "in.raw", binaryOf(std::vector<double>(std::size_t{64} * 64, 80.0)));
    RunOptions options;
    options.iTimeLimitSeconds = 60;
    row.prepare(directory.path(), options);
    const std::vector<std::string> vsBefore = namesIn(directory.path());
    const ToolResult result = runTool(longAnisotropicJob(row.vsInput), directory.path(), options);
    if (options.bReadOnlyWorkDir && result.iExitStatus == kNotArranged) {
        GTEST_SKIP() << "a read-only working directory cannot be arranged here";
    }
    EXPECT_EQ(result.iExitStatus, 1) << result.sStderr;
    EXPECT_NE(result.sStderr.find(row.sStderrPart), std::string::npos) << result.sStderr;
    EXPECT_LT(result.dSeconds, 1.0 * kSlowdown);
    EXPECT_EQ(namesIn(directory.path()), vsBefore);
}

void nothingToPrepare(const fs::path&, RunOptions&) {}

void makeFifo(const fs::path& path) {
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
}

const EarlyFailure kEarlyFailures[] = {
    {"ReadOnlyDirectory",
     {"imagefile", "in.pgm", "out.pgm"},
     "'out.pgm'",
     [](const fs::path&, RunOptions& options) { options.bReadOnlyWorkDir = true; }},
    {"MissingDirectory",
     {"imagefile", "in.pgm", "nowhere/out.pgm"},
     "gibt es nicht",
     nothingToPrepare},
    {"SymbolicLinkAsImageOutput",
     {"imagefile", "in.pgm", "out.pgm"},
     "symbolischer Verweis",
     [](const fs::path& d, RunOptions&) { fs::create_symlink("elsewhere.pgm", d / "out.pgm"); }},
    {"SymbolicLinkAsRawOutput",
     {"binaryfile", "in.raw", "64", "64"},
     "symbolischer Verweis",
     [](const fs::path& d, RunOptions&) { fs::create_symlink("elsewhere", d / "filter.out"); }},
    {"FifoAsImageOutput",
     {"imagefile", "in.pgm", "out.pgm"},
     "keine gewoehnliche Datei",
     [](const fs::path& d, RunOptions&) { makeFifo(d / "out.pgm"); }},
    {"FifoAsRawOutput",
     {"binaryfile", "in.raw", "64", "64"},
     "keine gewoehnliche Datei",
     [](const fs::path& d, RunOptions&) { makeFifo(d / "filter.out"); }},
    {"DirectoryAsRawOutput",
     {"binaryfile", "in.raw", "64", "64"},
     std::strerror(EISDIR),
     [](const fs::path& d, RunOptions&) { fs::create_directory(d / "filter.out"); }},
    // 250 characters are a legal name; with ".xxxxxxxx.tmp" they are not.
    {"NameTooLongForItsTemporaryFile",
     {"imagefile", "in.pgm", std::string(246, 'n') + ".pgm"},
     std::strerror(ENAMETOOLONG),
     nothingToPrepare},
};

INSTANTIATE_TEST_SUITE_P(Rows, FoundBeforeTheWork, ::testing::ValuesIn(kEarlyFailures),
                         [](const ::testing::TestParamInfo<EarlyFailure>& info) {
                             return std::string(info.param.name);
                         });

// ---- A failed image write gives the system's reason, whatever the format. ----

class FullDisk : public ::testing::TestWithParam<const char*> {};

TEST_P(FullDisk, NamesTheSystemsReason) {
    TemporaryDirectory directory;
    // Noise, which no format compresses below the limit.
    std::string sInput = "P5\n128 128\n255\n";
    std::uint32_t x = 7;
    for (int i = 0; i < 128 * 128; ++i) {
        x = x * 1103515245u + 12345u;
        sInput += static_cast<char>(x >> 24);
    }
    writeFile(directory / "in.pgm", sInput);
    RunOptions options;
    options.iFileSizeLimit = 4096;
    const std::string sOutput = std::string("out") + GetParam();
    const ToolResult result = runTool(greyImageJob("in.pgm", sOutput), directory.path(), options);
    EXPECT_EQ(result.iExitStatus, 1);
    EXPECT_NE(result.sStderr.find("'" + sOutput + "'"), std::string::npos) << result.sStderr;
    EXPECT_NE(result.sStderr.find(std::strerror(EFBIG)), std::string::npos) << result.sStderr;
    EXPECT_FALSE(fs::exists(directory / sOutput));
    EXPECT_FALSE(holdsLeftovers(directory.path()));
}

INSTANTIATE_TEST_SUITE_P(Formats, FullDisk, ::testing::Values(".png", ".tif", ".pgm"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param + 1);
                         });

// ---- A file that changes while it is read: a message and status 1, never a signal. ----

// The bytes the program has read so far (/proc/PID/io); 0 if that cannot be seen.
long bytesRead(int iPid) {
    std::ifstream io("/proc/" + std::to_string(iPid) + "/io");
    std::string sKey;
    long iValue = 0;
    while (io >> sKey >> iValue) {
        if (sKey == "rchar:") {
            return iValue;
        }
    }
    return 0;
}

struct ChangingFile {
    const char* name;
    const char* sSuffix;
    bool bShrinks; // else it grows
};

class ChangedWhileRead : public ::testing::TestWithParam<ChangingFile> {
protected:
    // One large input per format, made once: a 4000 x 3000 16-bit PGM, and the PNG and the TIFF
    // the program writes from it.
    static void SetUpTestSuite() {
        pDirectory = new TemporaryDirectory();
        std::string sInput = "P5\n4000 3000\n65535\n";
        sInput.reserve(sInput.size() + std::size_t{2} * 4000 * 3000);
        std::uint32_t x = 12345;
        for (int i = 0; i < 2 * 4000 * 3000; ++i) {
            x = x * 1103515245u + 12345u;
            sInput += static_cast<char>(x >> 24);
        }
        writeFile(*pDirectory / "in.pgm", sInput);
        for (const char* sOutput : {"in.png", "in.tif"}) {
            const ToolResult result = runTool(
                {"2d", "isotrop", "0", "0", "0", "linear", "grey", "imagefile", "in.pgm", sOutput},
                pDirectory->path());
            ASSERT_EQ(result.iExitStatus, 0) << result.sStderr;
        }
    }
    static void TearDownTestSuite() {
        delete pDirectory;
        pDirectory = nullptr;
    }
    static TemporaryDirectory* pDirectory;
};

TemporaryDirectory* ChangedWhileRead::pDirectory = nullptr;

TEST_P(ChangedWhileRead, EndsWithAMessage) {
    const ChangingFile& row = GetParam();
    TemporaryDirectory directory;
    const std::string sInput = std::string("in") + row.sSuffix;
    fs::copy_file(*pDirectory / sInput, directory / sInput);
    const fs::path input = directory / sInput;
    const auto iSize = static_cast<long>(fs::file_size(input));
    RunOptions options;
    options.iTimeLimitSeconds = 60;
    // Once the program is a megabyte into the file, well before its end.
    options.actWhen = [](int iPid) { return bytesRead(iPid) > (1L << 20); };
    options.act = [&row, &input, iSize] {
        if (row.bShrinks) {
            ASSERT_EQ(truncate(input.c_str(), iSize / 2), 0);
        } else {
            std::ofstream(input, std::ios::binary | std::ios::app) << std::string(1 << 20, 'x');
        }
    };
    const ToolResult result =
        runTool({"2d", "isotrop", "0", "0", "0", "linear", "grey", "imagefile", sInput, "out.pgm"},
                directory.path(), options);
    ASSERT_TRUE(result.bSignalSent) << "the file was read before it could be changed";
    EXPECT_EQ(result.iExitStatus, 1) << result.sStderr;
    EXPECT_NE(result.sStderr.find("die Datei wurde waehrend des Lesens veraendert"),
              std::string::npos)
        << result.sStderr;
    EXPECT_FALSE(fs::exists(directory / "out.pgm"));
}

const ChangingFile kChangingFiles[] = {
    {"PgmShrinks", ".pgm", true}, {"PgmGrows", ".pgm", false},   {"PngShrinks", ".png", true},
    {"PngGrows", ".png", false},  {"TiffShrinks", ".tif", true}, {"TiffGrows", ".tif", false},
};

INSTANTIATE_TEST_SUITE_P(Formats, ChangedWhileRead, ::testing::ValuesIn(kChangingFiles),
                         [](const ::testing::TestParamInfo<ChangingFile>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

namespace {

// ---- A killed run's temporary files go with a later run's commit, a live writer's stay. ----

TEST(StrandedTemporaries, AreRemovedOnlyWhenTheirWriterIsGone) {
    TemporaryDirectory directory;
    writeFile(directory / "in.raw", binaryOf({1, 2, 3, 4}));
    const auto tLongAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const char* sName : {"filter.out.0123abcd.tmp", "filter.out.89abcdef.tmp",
                              "other.out.0123abcd.tmp", "filter.out.fedcba98.tmp"}) {
        writeFile(directory / sName, "left behind");
    }
    for (const char* sName :
         {"filter.out.0123abcd.tmp", "filter.out.89abcdef.tmp", "other.out.0123abcd.tmp"}) {
        fs::last_write_time(directory / sName, tLongAgo);
    }
    // A writer that is alive holds a lock on its temporary file.
    const int iLive = open((directory / "filter.out.89abcdef.tmp").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(iLive, 0);
    ASSERT_EQ(flock(iLive, LOCK_EX), 0);
    const ToolResult result = runTool(
        {"2d", "isotrop", "1e-6", "1", "0", "linear", "grey", "binaryfile", "in.raw", "2", "2"},
        directory.path());
    close(iLive);
    EXPECT_EQ(result.iExitStatus, 0) << result.sStderr;
    // Gone: the old unlocked one. Kept: the locked one, another target's, and one written
    // moments ago, whose writer may not have locked it yet.
    EXPECT_EQ(
        namesIn(directory.path()),
        (std::vector<std::string>{"filter.out", "filter.out.89abcdef.tmp",
                                  "filter.out.fedcba98.tmp", "in.raw", "other.out.0123abcd.tmp"}));
}

} // namespace
