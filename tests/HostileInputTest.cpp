/*
 * Runs the built tool against hostile arguments, files, pipes, size limits and signals, one table
 * row per case, and checks that two colour runs at once never leave a mixed set of outputs. Each
 * HostileCase row holds a name, the argument list, the expected exit status, an expected message
 * fragment and a preparation call. The preparation gets the working directory and the RunOptions,
 * and may return a call that ends a helper it started, as feedFifo does. signalMidWrite builds
 * rows that fill a large input and send a signal once leftovers show up in the directory.
 */
#include "support/HostileRun.h"
#include "support/Rows.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Prepared = std::function<void()>;

// Concatenates sLine iCount times, and the reserve makes one allocation for the whole result. For
// the thirds image that is 18 bytes times 1000000, 18000000 bytes. An iCount of 0 gives an empty
// string.
std::string repeated(const std::string& sLine, size_t iCount) {
    std::string s;
    s.reserve(sLine.size() * iCount);
    for (size_t i = 0; i < iCount; ++i) {
        s += sLine;
    }
    return s;
}

// Creates a FIFO and writes sData into it from a thread once the program opens it for reading;
// the returned call ends the thread.
Prepared feedFifo(const fs::path& fifo, const std::string& sData) {
    // mkfifo fails if the path already exists. The failure is recorded without ending the test, no
    // feeder thread is started, and the caller gets nullptr as from a preparation with nothing to
    // end.
    if (mkfifo(fifo.c_str(), 0600) != 0) {
        ADD_FAILURE() << "mkfifo: " << std::strerror(errno);
        return nullptr;
    }
    // A reader that goes away early must not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    // The flag and the thread live in shared_ptrs so that both the feeder lambda and the returned
    // call hold them. The returned std::function must be copyable, and a bare std::thread is not.
    const auto pDone = std::make_shared<std::atomic<bool>>(false);
    // The lambda takes copies of the path and the data, so the thread does not depend on the
    // caller's arguments staying alive.
    const auto pFeeder = std::make_shared<std::thread>([fifo, sData, pDone] {
        int fd = -1;
        // Opening the write end without waiting fails until the program has opened the other.
        while (fd < 0 && !*pDone) {
            // The loop also stops once the returned call sets pDone. A program that never opens
            // the FIFO therefore cannot make the join wait forever.
            fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        // fd is still negative only when pDone stopped the loop before the program opened the
        // FIFO, and then nothing is written.
        if (fd < 0) {
            return;
        }
        // Clearing O_NONBLOCK makes a write wait while the pipe is full instead of failing with
        // EAGAIN. Data larger than the pipe buffer is then delivered as fast as the program reads
        // it.
        fcntl(fd, F_SETFL, 0);
        size_t iWritten = 0;
        // write may take only part of the data, so the loop resumes at iWritten. A zero or
        // negative result, such as EPIPE once the reader has closed its end, abandons the rest.
        while (iWritten < sData.size()) {
            const ssize_t w = write(fd, sData.data() + iWritten, sData.size() - iWritten);
            if (w <= 0) {
                break;
            }
            iWritten += static_cast<size_t>(w);
        }
        // Closing the write end gives the reader end-of-file. With the short data "1 2 3", the
        // reader sees the input end after three of the four values a 2 x 2 image needs.
        close(fd);
    });
    // Setting pDone before the join makes a feeder that is still waiting to open the FIFO leave
    // its loop. A feeder that is already writing finishes or fails its writes first.
    return [pDone, pFeeder] {
        *pDone = true;
        pFeeder->join();
    };
}

// Each signal of the cleanup, sent while the output is being written: an ASCII image of
// 1000 x 1000 thirds takes long enough to write that a signal sent once the temporary file
// exists arrives in the middle.
HostileCase signalMidWrite(const char* name, int iSignal) {
    // The expected status 128 + iSignal follows the shell convention for a process ended by a
    // signal, e.g. 130 for SIGINT (2). The input is 1000000 lines of 18 bytes each.
    return {name, greyJob({"asciifile", "thirds.txt", "1000", "1000"}), 128 + iSignal, "",
            [iSignal](const fs::path& directory, RunOptions& options) -> Prepared {
                writeFile(directory / "thirds.txt",
                          repeated("0.333333333333333\n", size_t{1000} * 1000));
                // The signal is tied to a condition on the directory rather than to a delay, so
                // the test does not depend on how fast the machine writes.
                options.iSignal = iSignal;
                options.signalWhen = [directory] { return holdsLeftovers(directory); };
                return nullptr;
            }};
}

// Preparation for rows that need no files and no options.
Prepared nothing(const fs::path&, RunOptions&) {
    return nullptr;
}

// Four values, which fill the 2 x 2 images that most rows ask for.
const std::string kFourValues = "1\n2\n3\n4\n";
// 102400 copies of one digit, used as an argument far longer than any number, dimension or file
// name the tool expects.
const std::string k100kB(size_t{100} * 1024, '7');

class HostileInputTest : public ::testing::TestWithParam<HostileCase> {};

// Apart from turning kNotArranged into a skip, the body leaves every check to runHostile.
TEST_P(HostileInputTest, EndsWithItsStatusAndDamagesNoEarlierOutput) {
    const ToolResult result = runHostile(GetParam());
    if (result.iExitStatus == kNotArranged) {
        GTEST_SKIP() << "a read-only working directory cannot be arranged here";
    }
}

// Status 2 goes with rejected arguments and an empty message, 1 with failures that carry a
// message, and 0 with runs expected to succeed.
const HostileCase kHostileCases[] = {
    {"NoArguments", {}, 2, "", nothing},
    {"EmptyArguments", std::vector<std::string>(12, ""), 2, "", nothing},
    {"HundredKilobyteNumber",
     {"2d", "isotrop", k100kB, "1", "0.0001", "linear", "grey", "asciifile", "in.txt", "2", "2"},
     2,
     "",
     [](const fs::path& d, RunOptions&) -> Prepared {
         // The input file exists, so a rejection can only come from the 100 kB number and not from
         // a missing file.
         writeFile(d / "in.txt", kFourValues);
         return nullptr;
     }},
    {"HundredKilobyteDimension", greyJob({"asciifile", "in.txt", k100kB, "2"}), 2, "", nothing},
    {"HundredKilobyteFileName", greyJob({"asciifile", k100kB, "2", "2"}), 1, "Fehler", nothing},
    // Numbers are read as far as they go, as atof does: garbage is 0, a valid step of nothing.
    {"GarbageAsStepSize",
     {"2d", "isotrop", "\x01\xff\xfe\x80", "1", "0.0001", "linear", "grey", "asciifile", "in.txt",
      "2", "2"},
     0,
     "",
     [](const fs::path& d, RunOptions&) -> Prepared {
         // A valid 2 x 2 input lets the run with the garbage step size go on to its end with
         // status 0.
         writeFile(d / "in.txt", kFourValues);
         return nullptr;
     }},
    {"GarbageAsDimension", greyJob({"asciifile", "in.txt", "\xff\x01", "2"}), 2, "", nothing},
    {"GarbageAsFilterName",
     // An argument ends at its first NUL byte, so no garbage can hold one.
     {"2d", "isotrop", "1e-6", "1", "0.0001", "\xff\xfe", "grey", "asciifile", "in.txt", "2", "2"},
     2,
     "",
     nothing},
    {"DimensionAtIntMax", greyJob({"binaryfile", "/dev/zero", "2147483647", "2"}), 2, "", nothing},
    {"DimensionPastIntMax", greyJob({"binaryfile", "/dev/zero", "2147483648", "2"}), 2, "",
     nothing},
    {"DimensionAtIntMin", greyJob({"binaryfile", "/dev/zero", "-2147483648", "2"}), 2, "", nothing},
    {"ClosedStandardInputBinary", greyJob({"binarystdinout", "2", "2"}), 1, "Standardeingabe",
     [](const fs::path&, RunOptions& options) -> Prepared {
         // With standard input closed, the binary reader must fail with a message naming standard
         // input.
         options.bCloseStdin = true;
         return nullptr;
     }},
    {"ClosedStandardInputAscii", colourJob({"asciistdinout", "2", "2"}), 1, "Standardeingabe",
     [](const fs::path&, RunOptions& options) -> Prepared {
         // The same closed standard input, this time for the ascii colour reader.
         options.bCloseStdin = true;
         return nullptr;
     }},
    {"DirectoryAsInput", greyJob({"asciifile", ".", "2", "2"}), 1, "'.'", nothing},
    {"DirectoryAsColourInput", colourJob({"binaryfile", "in.raw", ".", "in.raw", "2", "2"}), 1,
     "'.'",
     [](const fs::path& d, RunOptions&) -> Prepared {
         // The first channel is a readable file, so the failure comes from the directory given as
         // the second channel.
         writeFile(d / "in.raw", binaryOf({1, 2, 3, 4}));
         return nullptr;
     }},
    {"ShortFifoAsInput", greyJob({"asciifile", "pipe", "2", "2"}), 1, "'pipe'",
     [](const fs::path& d, RunOptions&) { return feedFifo(d / "pipe", "1 2 3"); }},
    {"FullFifoAsInput", greyJob({"binaryfile", "pipe", "2", "2"}), 0, "",
     [](const fs::path& d, RunOptions&) {
         // Four doubles fill the 2 x 2 binary image exactly, so this FIFO run succeeds where the
         // short ascii one fails.
         return feedFifo(d / "pipe", binaryOf({1, 2, 3, 4}));
     }},
    {"DevZeroAsBinaryInput", greyJob({"binaryfile", "/dev/zero", "4", "4"}), 0, "", nothing},
    {"OutputNameIsADirectory", greyJob({"asciifile", "in.txt", "2", "2"}), 1, "filter.out",
     [](const fs::path& d, RunOptions&) -> Prepared {
         writeFile(d / "in.txt", kFourValues);
         // filter.out is replaced by a directory with a file inside. The run must fail naming
         // filter.out, and the file inside is content a removal of the directory would lose.
         fs::remove(d / "filter.out");
         fs::create_directory(d / "filter.out");
         writeFile(d / "filter.out" / "inside", "kept");
         return nullptr;
     }},
    {"OutputNameIsASymlink", greyJob({"asciifile", "in.txt", "2", "2"}), 1, "symbolischer Verweis",
     [](const fs::path& d, RunOptions&) -> Prepared {
         writeFile(d / "in.txt", kFourValues);
         writeFile(d / "target", "earlier target");
         fs::remove(d / "filter.out");
         // filter.out becomes a relative link to target, whose earlier text is the output the run
         // must not overwrite.
         fs::create_symlink("target", d / "filter.out");
         return nullptr;
     }},
    {"ColourOutputNameIsASymlinkToADirectory",
     colourJob({"asciifile", "in.txt", "in.txt", "in.txt", "2", "2"}), 1, "symbolischer Verweis",
     [](const fs::path& d, RunOptions&) -> Prepared {
         writeFile(d / "in.txt", kFourValues);
         fs::create_directory(d / "elsewhere");
         fs::remove(d / "filterB.out");
         // Only the blue output of the colour set is a link, and it points to a directory.
         fs::create_symlink("elsewhere", d / "filterB.out");
         return nullptr;
     }},
    {"ReadOnlyWorkingDirectory", greyJob({"asciifile", "in.txt", "2", "2"}), 1,
     std::strerror(EROFS),
     [](const fs::path& d, RunOptions& options) -> Prepared {
         writeFile(d / "in.txt", kFourValues);
         // Where a read-only working directory cannot be set up, runHostile reports kNotArranged
         // and the test skips.
         options.bReadOnlyWorkDir = true;
         return nullptr;
     }},
    {"FullDisk", greyJob({"asciifile", "in.txt", "64", "64"}), 1, std::strerror(EFBIG),
     [](const fs::path& d, RunOptions& options) -> Prepared {
         writeFile(d / "in.txt", repeated("0.333333333333333\n", size_t{64} * 64));
         // The output of 64 x 64 thirds at 18 bytes a value, 73728 bytes, passes the 4096-byte
         // file size limit, so a write fails with EFBIG.
         options.iFileSizeLimit = 4096;
         return nullptr;
     }},
    // Red (zeros, 2 bytes a value) fits under the limit, green (thirds, 18 bytes) does not.
    {"FullDiskInTheMiddleOfTheColourSet",
     colourJob({"asciifile", "zeros.txt", "thirds.txt", "zeros.txt", "64", "64"}), 1, "filterG.out",
     [](const fs::path& d, RunOptions& options) -> Prepared {
         writeFile(d / "zeros.txt", repeated("0\n", size_t{64} * 64));
         writeFile(d / "thirds.txt", repeated("0.333333333333333\n", size_t{64} * 64));
         // Zeros take 4096 x 2 = 8192 bytes, which is under 16384. Thirds take 4096 x 18 = 73728
         // bytes, so red is written, green fails, and the message names filterG.out.
         options.iFileSizeLimit = 16384;
         return nullptr;
     }},
    {"FullStandardOutput", greyJob({"binarystdinout", "2", "2"}), 1, std::strerror(ENOSPC),
     [](const fs::path&, RunOptions& options) -> Prepared {
         options.sStdin = binaryOf({1, 2, 3, 4});
         // /dev/full accepts the open, but every write to it fails with ENOSPC.
         options.sStdoutFile = "/dev/full";
         return nullptr;
     }},
    {"FileSizeLimitOnStandardOutput", colourJob({"binarystdinout", "64", "64"}), 1,
     std::strerror(EFBIG),
     [](const fs::path& d, RunOptions& options) -> Prepared {
         // 3 x 64 x 64 = 12288 doubles of 0.5, 98304 bytes, sent to a regular file well past the
         // 4096-byte limit.
         options.sStdin = binaryOf(std::vector<double>(size_t{3} * 64 * 64, 0.5));
         options.sStdoutFile = (d / "standard-output.raw").string();
         options.iFileSizeLimit = 4096;
         return nullptr;
     }},
    {"FailedColourRename", colourJob({"asciifile", "in.txt", "in.txt", "in.txt", "2", "2"}), 1,
     std::strerror(EISDIR),
     [](const fs::path& d, RunOptions&) -> Prepared {
         writeFile(d / "in.txt", kFourValues);
         fs::remove(d / "filterG.out");
         // filterG.out, the middle file of the set, is a directory. Renaming a finished regular
         // file onto a directory fails with EISDIR, the expected message.
         fs::create_directory(d / "filterG.out");
         writeFile(d / "filterG.out" / "inside", "kept");
         return nullptr;
     }},
    signalMidWrite("InterruptWhileWriting", SIGINT),
    signalMidWrite("TerminateWhileWriting", SIGTERM),
    signalMidWrite("HangUpWhileWriting", SIGHUP),
    signalMidWrite("QuitWhileWriting", SIGQUIT),
};

INSTANTIATE_TEST_SUITE_P(Rows, HostileInputTest, ::testing::ValuesIn(kHostileCases),
                         rowName<HostileCase>);

// Runs 150 pairs of colour jobs at once in one directory, one on all ones and one on all twos. It
// counts the pairs after which the three outputs do not all come from the same run.
TEST(ConcurrentColourRuns, EverySetIsWholeAndFromOneRun) {
    TemporaryDirectory directory;
    constexpr size_t kPixels = size_t{32} * 32;
    writeFile(directory / "ones.txt", repeated("1\n", kPixels));
    writeFile(directory / "twos.txt", repeated("2\n", kPixels));
    // Each job uses one file for all three channels, so a whole set from one run has three equal
    // files.
    const auto job = [&directory](const std::string& sInput) {
        return runTool(colourJob({"asciifile", sInput, sInput, sInput, "32", "32"}),
                       directory.path());
    };
    // A constant image stays constant under diffusion.
    const std::string sOnes = repeated("1\n", kPixels);
    const std::string sTwos = repeated("2\n", kPixels);
    // 150 pairs give the two runs many chances to interleave the writing of their sets.
    constexpr int kPairs = 150;
    int iMixed = 0;
    for (int p = 0; p < kPairs; ++p) {
        ToolResult one;
        ToolResult two;
        // One job runs on a thread and the other on this one. The join comes before the asserts,
        // so both results are set when they are read.
        std::thread first([&] { one = job("ones.txt"); });
        two = job("twos.txt");
        first.join();
        ASSERT_EQ(one.iExitStatus, 0) << one.sStderr;
        ASSERT_EQ(two.iExitStatus, 0) << two.sStderr;
        const std::string sRed = readFile(directory / "filterR.out");
        // Red must be wholly one run's output, since a torn or blended file matches neither
        // string.
        ASSERT_TRUE(sRed == sOnes || sRed == sTwos) << "pair " << p;
        // Green and blue are compared with red rather than asserted, so every pair runs and the
        // count of mixed sets is reported at the end.
        if (readFile(directory / "filterG.out") != sRed ||
            readFile(directory / "filterB.out") != sRed) {
            ++iMixed;
        }
    }
    EXPECT_EQ(iMixed, 0) << "mixed sets in " << kPairs << " pairs";
    // Only the two inputs and one set of outputs remain, so neither run left a temporary file
    // behind.
    EXPECT_EQ(namesIn(directory.path()),
              (std::vector<std::string>{"filterB.out", "filterG.out", "filterR.out", "ones.txt",
                                        "twos.txt"}));
}

} // namespace
