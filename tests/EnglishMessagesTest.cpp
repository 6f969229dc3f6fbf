// The job pipeline's messages in English, as the front end gives them: each row runs one failure
// through the library with the English language chosen and compares standard error. The German
// texts of the same failures are checked where their units are tested.
#include "FileIO.h"
#include "cli/FilterFamily.h"
#include "cli/JobRunner.h"
#include "cli/ProgressDisplay.h"
#include "filter/AOSFilter.h"
#include "image/ImageFile.h"
#include "text/Language.h"

#include "support/Fixtures.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Vec = MathTL::Vector<double>;

// English while it lives, German again afterwards, however the test ends.
class EnglishMessages {
public:
    EnglishMessages() { setMessageLanguage(Language::english); }
    ~EnglishMessages() { setMessageLanguage(Language::german); }
    EnglishMessages(const EnglishMessages&) = delete;
    EnglishMessages& operator=(const EnglishMessages&) = delete;
};

// Files of this process may grow to iBytes while it lives; a write beyond fails with EFBIG
// instead of ending the process by SIGXFSZ. Only the soft limit moves, so it can move back.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t iBytes) {
        getrlimit(RLIMIT_FSIZE, &previous);
        pPreviousHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limited{iBytes, previous.rlim_max};
        bLimited = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, pPreviousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool limited() const { return bLimited; }

private:
    rlimit previous{};
    void (*pPreviousHandler)(int) = SIG_DFL;
    bool bLimited = false;
};

// Feeds sText to std::cin while it lives.
class StandardInput {
public:
    explicit StandardInput(const std::string& sText)
        : text(sText), pPrevious(std::cin.rdbuf(text.rdbuf())) {}
    ~StandardInput() { std::cin.rdbuf(pPrevious); }
    StandardInput(const StandardInput&) = delete;
    StandardInput& operator=(const StandardInput&) = delete;

private:
    std::istringstream text; // declared first: std::cin is pointed at it on construction
    std::streambuf* pPrevious;
};

class OpenAOSFilter : public AOSFilter {
public:
    using AOSFilter::thomas;
};

std::string at(const fs::path& dir, const char* sName) {
    return (dir / sName).string();
}

// A grey image of 8-bit samples with the given values, row by row.
int writeGrey(const std::string& sFileName, int iWidth, int iHeight,
              const std::vector<double>& vdValues) {
    ImageFileContent content;
    content.layout.iWidth = iWidth;
    content.layout.iHeight = iHeight;
    const Vec u = vectorOf(vdValues);
    return ImageFile::write(sFileName, {&u}, content);
}

int readImage(const std::string& sFileName, int iColourChannels) {
    std::vector<Vec> vChannels(static_cast<size_t>(iColourChannels));
    std::vector<Vec*> vpChannels;
    vpChannels.reserve(vChannels.size());
    for (Vec& v : vChannels) {
        vpChannels.push_back(&v);
    }
    ImageFileContent content;
    return ImageFile::read(sFileName, {iColourChannels, false}, vpChannels, content);
}

int readMissingImage(const fs::path& dir) {
    return readImage(at(dir, "none.png"), 1);
}

int readMissingRawFile(const fs::path& dir) {
    Vec v(4, true);
    return FileIO::readVectorFileBinary(at(dir, "none.raw"), 4, v);
}

// A PNG whose second half is gone, in the middle of its image data.
int readTruncatedPng(const fs::path& dir) {
    std::vector<double> vdValues;
    vdValues.reserve(256);
    for (int i = 0; i < 256; ++i) {
        vdValues.push_back((i * 37) % 256);
    }
    if (writeGrey(at(dir, "whole.png"), 16, 16, vdValues) != 0) {
        return -1;
    }
    const std::string sWhole = readFile(dir / "whole.png");
    writeFile(dir / "cut.png", sWhole.substr(0, sWhole.size() / 2));
    return readImage(at(dir, "cut.png"), 1);
}

int readGreyFileForColour(const fs::path& dir) {
    if (writeGrey(at(dir, "grey.pgm"), 2, 2, {1, 2, 3, 4}) != 0) {
        return -1;
    }
    return readImage(at(dir, "grey.pgm"), 3);
}

int checkUnknownSuffix(const fs::path& dir) {
    return ImageFile::checkOutput(at(dir, "out.xyz"), {1, false});
}

int checkMissingOutputDirectory(const fs::path& dir) {
    return ImageFile::checkOutput(at(dir, "missing/out.png"), {1, false});
}

int writeIntoMissingDirectory(const fs::path& dir) {
    const Vec v = vectorOf({1, 2});
    return FileIO::writeVectorFilesBinary({at(dir, "missing/filter.out")}, 2, {&v});
}

// 20 bytes: two values and half of a third, of the four the image needs.
int checkShortRawFile(const fs::path& dir) {
    writeFile(dir / "short.raw", std::string(20, '\0'));
    return FileIO::checkInputFile(at(dir, "short.raw"), 4, true);
}

int readShortRawFile(const fs::path& dir) {
    writeFile(dir / "short.raw", std::string(20, '\0'));
    Vec v(4, true);
    return FileIO::readVectorFileBinary(at(dir, "short.raw"), 4, v);
}

int readShortChannelFromStdin(const fs::path&) {
    const StandardInput input("1 2\n");
    Vec v(3, true);
    return FileIO::readChannelFromStdinASCII(3, v, "G");
}

int readWordFromStdin(const fs::path&) {
    const StandardInput input("1 two 3\n");
    Vec v(3, true);
    return FileIO::readVectorFromStdinASCII(3, v);
}

int writeClampedSamples(const fs::path& dir) {
    return writeGrey(at(dir, "out.pgm"), 2, 2, {-5, 300, 1000, 7});
}

// 8000 bytes against a limit of 1000.
int writeBeyondFileSizeLimit(const fs::path& dir) {
    Vec v(1000, true);
    const FileSizeLimit limit(1000);
    if (!limit.limited()) {
        return -1;
    }
    return FileIO::writeVectorFilesBinary({at(dir, "big.out")}, 1000, {&v});
}

// A whole job whose time step of 1e308 turns every value into NaN: the result check reports the
// blow-up, and the writer the NaN it writes as 0.
int runBlowingUpJob(const fs::path& dir) {
    if (writeGrey(at(dir, "in.pgm"), 4, 4, std::vector<double>(16, 128)) != 0) {
        return -1;
    }
    Job job;
    job.parsCommon = {D2, isotrop};
    job.parsFilter = {1e308, 1, 0, 0};
    job.parsDiffTensor.isotropicFunction = {linear, 0, 0};
    job.parsInputFiles.dataType = grey;
    job.parsInputFiles.fileFormat = imageFile;
    job.parsInputFiles.sFileNameGrey = at(dir, "in.pgm");
    job.parsInputFiles.sFileNameOutput = at(dir, "out.pgm");
    return runJob<PlainFilterFamily>(job);
}

int solveWithZeroPivot(const fs::path&) {
    OpenAOSFilter solver;
    Vec x(3, true);
    return solver.thomas(vectorOf({1, 1}), vectorOf({0, 2, 3}), vectorOf({1, 1}),
                         vectorOf({1, 2, 3}), x);
}

// 2 of 10 iterations after 4 s: 16 s to go; the line is cleared when the display goes.
int showProgress(const fs::path&) {
    ProgressDisplay progress(true);
    progress.update(2, 10, ProgressDisplay::Clock::now() + 4s);
    return 0;
}

struct EnglishCase {
    const char* sName;
    std::function<int(const fs::path&)> run; // the failure, with its files in the directory
    int iStatus;
    std::string sStderr; // "{dir}" stands for the directory
};

const EnglishCase aCases[] = {
    {"missing_image_file", readMissingImage, 1,
     "error: cannot read '{dir}/none.png': cannot open the file: No such file or directory\n"},
    {"missing_raw_file", readMissingRawFile, 1,
     "error: cannot read '{dir}/none.raw': cannot open the file: No such file or directory\n"},
    {"truncated_png", readTruncatedPng, 1,
     "error: cannot read '{dir}/cut.png': PNG data damaged or incomplete (libpng: Read Error)\n"},
    {"grey_file_for_a_colour_job", readGreyFileForColour, 1,
     "error: cannot read '{dir}/grey.pgm': the file holds a grey image (1 channel), an RGB data "
     "type needs a colour image (3 channels)\n"},
    {"unknown_output_suffix", checkUnknownSuffix, 1,
     "error: cannot write '{dir}/out.xyz': unknown suffix; known suffixes are .png, .pgm, .ppm, "
     ".pnm, .tif, .tiff, .jpg, .jpeg, .nii and .nii.gz\n"},
    {"missing_output_directory", checkMissingOutputDirectory, 1,
     "error: cannot write '{dir}/missing/out.png': the directory '{dir}/missing' does not exist\n"},
    {"raw_output_into_missing_directory", writeIntoMissingDirectory, 1,
     "error: cannot write '{dir}/missing/filter.out': cannot create the file: No such file or "
     "directory\n"},
    {"short_raw_file_checked", checkShortRawFile, 1,
     "error: cannot read '{dir}/short.raw': only 2 of 4 values present (the file has 20 bytes, "
     "the image needs 32)\n"},
    {"short_raw_file_read", readShortRawFile, 1,
     "error: cannot read '{dir}/short.raw': only 2 of 4 values present (value 3 incomplete, 4 of "
     "8 bytes)\n"},
    {"short_channel_on_standard_input", readShortChannelFromStdin, 1,
     "error: cannot read standard input (channel G): only 2 of 3 values present (value 3 "
     "missing)\n"},
    {"word_on_standard_input", readWordFromStdin, 1,
     "error: cannot read standard input: value 2 of 3 is not a number: 'two'\n"},
    {"clamped_integer_output", writeClampedSamples, 0,
     "warning: writing '{dir}/out.pgm': 3 values clamped to the range 0 to 255, 0 values NaN "
     "(written as 0)\n"},
    {"write_beyond_the_file_size_limit", writeBeyondFileSizeLimit, 1,
     "error: cannot write '{dir}/big.out': the data could not be written completely: File too "
     "large\n"},
    {"blown_up_result", runBlowingUpJob, 1,
     "error: the filtering is unstable: input in the range [128, 128], result with no finite "
     "values, non-finite values: 16 (input: 0). A smaller time step usually helps; the result is "
     "written all the same.\n"
     "warning: writing '{dir}/out.pgm': 0 values clamped to the range 0 to 255, 16 values NaN "
     "(written as 0)\n"},
    {"zero_pivot_in_the_solver", solveWithZeroPivot, 1,
     "error: Thomas algorithm: division by zero in the LR decomposition at i = 0, stopped\n"},
    {"progress_line", showProgress, 0, "\riteration 2 of 10, about 16 s left\033[K\r\033[K"},
};

// A failing row is named by its name, not by its bytes.
void PrintTo(const EnglishCase& c, std::ostream* pOut) {
    *pOut << c.sName;
}

std::string withPlaceholder(std::string sText, const std::string& sDirectory) {
    for (size_t i = sText.find(sDirectory); i != std::string::npos; i = sText.find(sDirectory, i)) {
        sText.replace(i, sDirectory.size(), "{dir}");
    }
    return sText;
}

class EnglishMessage : public testing::TestWithParam<EnglishCase> {};

TEST_P(EnglishMessage, SaysWhatFailedInEnglishOnly) {
    const EnglishCase& c = GetParam();
    const TemporaryDirectory dir;
    std::string sStderr;
    int iStatus = -1;
    {
        const EnglishMessages english;
        const StreamCapture capture(std::cerr);
        iStatus = c.run(dir.path());
        sStderr = withPlaceholder(capture.text(), dir.path().string());
    }
    EXPECT_EQ(iStatus, c.iStatus);
    EXPECT_EQ(sStderr, c.sStderr);
    for (const char* sGerman : {"Fehler", "Warnung", "nicht", "Datei", "kann", "von", "Wert"}) {
        EXPECT_EQ(sStderr.find(sGerman), std::string::npos) << sGerman;
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, EnglishMessage, testing::ValuesIn(aCases),
                         [](const testing::TestParamInfo<EnglishCase>& info) {
                             return std::string(info.param.sName);
                         });

} // namespace
