/*
 * Tests how output files are written, replaced and guarded. Most tests write the three colour
 * channels as one set through writeColour, which also captures standard error. They check that a
 * set blocked at any channel leaves every earlier file with its old contents and inode and leaves
 * no extra names behind. They also check that replaced files keep their permission bits, that new
 * files follow the umask, and that symbolic links are refused. Tests that need their own process
 * fork through startChild: one holds an flock on the directory to delay a commit, and others
 * signal a child mid-write to check that SignalCleanup removes the temporary file.
 */
#include "FileIO.h"
#include "output/OutputSet.h"
#include "output/PendingFile.h"
#include "output/SignalCleanup.h"
#include "support/Fixtures.h"
#include "support/Rows.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Vec = MathTL::Vector<double>;

// Red, green and blue in this order; index c in every test means the same channel here, in
// kOldContents and in BlockedSetCase::aOccupants.
const std::vector<std::string> kColourNames{"filterR.out", "filterG.out", "filterB.out"};
const std::vector<std::string> kOldContents{"old red", "old green", "old blue"};

// Writes three channels as the program does; the result and what went to standard error.
struct WriteOutcome {
    // Stays -1 only if the writer is never called; the tests expect 0 for a written set and 1 for
    // a refused or failed one.
    int iResult = -1;
    std::string sErrors;
};

// Passes uR's length as the count for all three vectors, so for u = {1, 2} each file should end up
// holding "1\n2\n".
WriteOutcome writeColour(const fs::path& directory, const Vec& uR, const Vec& uG, const Vec& uB) {
    std::vector<std::string> vsNames;
    vsNames.reserve(kColourNames.size());
    for (const std::string& sName : kColourNames) {
        vsNames.push_back((directory / sName).string());
    }
    WriteOutcome outcome;
    // The capture must start before the call so that the writer's messages land in sErrors; it is
    // read before it goes out of scope.
    const StreamCapture errors(std::cerr);
    outcome.iResult =
        FileIO::writeVectorFilesASCII(vsNames, static_cast<int>(uR.size()), {&uR, &uG, &uB});
    outcome.sErrors = errors.text();
    return outcome;
}

bool contains(const std::string& sText, const std::string& sPart) {
    return sText.find(sPart) != std::string::npos;
}

// How a colour set is blocked: what lies under each name before the write.
enum class Occupant { oldFile, missing, emptyDirectory, fullDirectory, immutableFile };

struct BlockedSetCase {
    const char* name;
    // One occupant per channel, in kColourNames order.
    Occupant aOccupants[3];
    size_t iBlocked; // the channel whose rename fails
    int iError;      // the system's reason that the message ends with
};

class BlockedColourSetTest : public ::testing::TestWithParam<BlockedSetCase> {
protected:
    // Runs chattr -i on all three names because the immutable channel is not recorded; errors for
    // names that are not immutable, or are missing, go to /dev/null.
    void TearDown() override {
        // An immutable file would keep the directory from being removed.
        for (const std::string& sName : kColourNames) {
            if (bImmutable) {
                std::system(
                    ("chattr -i '" + (directory / sName).string() + "' 2>/dev/null").c_str());
            }
        }
    }
    TemporaryDirectory directory;
    // Set before chattr +i is tried, so TearDown still undoes the flag if the test then skips or
    // an assertion returns early.
    bool bImmutable = false;
};

TEST_P(BlockedColourSetTest, LeavesEveryEarlierFileAsItWas) {
    const BlockedSetCase& row = GetParam();
    // Inode numbers from before the write; missing names keep 0 and are never compared.
    std::vector<ino_t> viNodes(3, 0);
    std::vector<std::string> vsExpectedNames;
    for (size_t c = 0; c < 3; ++c) {
        const fs::path target = directory / kColourNames[c];
        switch (row.aOccupants[c]) {
        case Occupant::oldFile:
        case Occupant::immutableFile:
            writeFile(target, kOldContents[c]);
            break;
        case Occupant::missing:
            // Skips both the expected name and the stat: a name with nothing under it must still
            // have nothing after the failed write.
            continue;
        case Occupant::emptyDirectory:
            fs::create_directory(target);
            break;
        case Occupant::fullDirectory:
            fs::create_directory(target);
            writeFile(target / "inside", "kept");
            break;
        }
        vsExpectedNames.push_back(kColourNames[c]);
        struct stat status {};
        ASSERT_EQ(stat(target.c_str(), &status), 0);
        viNodes[c] = status.st_ino;
        if (row.aOccupants[c] == Occupant::immutableFile) {
            bImmutable = true;
            // chattr +i needs the privilege for it and a filesystem with the flag; where it fails
            // the case is skipped, not failed.
            if (std::system(("chattr +i '" + target.string() + "' 2>/dev/null").c_str()) != 0) {
                GTEST_SKIP() << "chattr +i does not work here";
            }
        }
    }
    // Sorted to match how namesIn lists names, as the literal B, G, R list in the lock test shows.
    std::sort(vsExpectedNames.begin(), vsExpectedNames.end());

    const Vec u = vectorOf({1, 2, 3});
    const WriteOutcome outcome = writeColour(directory.path(), u, u, u);

    EXPECT_EQ(outcome.iResult, 1);
    // The message names the blocked file followed by "': " and then the system's text for iError,
    // e.g. "filterR.out': " and strerror(EISDIR) for DirectoryAsRed.
    EXPECT_TRUE(contains(outcome.sErrors, kColourNames[row.iBlocked] + "': ")) << outcome.sErrors;
    EXPECT_TRUE(contains(outcome.sErrors, std::strerror(row.iError))) << outcome.sErrors;
    // No temporary file, no backup, and no new file where none was.
    EXPECT_EQ(namesIn(directory.path()), vsExpectedNames);
    for (size_t c = 0; c < 3; ++c) {
        const fs::path target = directory / kColourNames[c];
        if (row.aOccupants[c] == Occupant::oldFile ||
            row.aOccupants[c] == Occupant::immutableFile) {
            EXPECT_EQ(readFile(target), kOldContents[c]) << kColourNames[c];
            // The very file is back, not a copy of it: its other links still share it.
            struct stat status {};
            ASSERT_EQ(stat(target.c_str(), &status), 0);
            // A matching inode shows that the old file itself was restored; rewriting its contents
            // into a new file would change the inode.
            EXPECT_EQ(status.st_ino, viNodes[c]) << kColourNames[c];
        }
        if (row.aOccupants[c] == Occupant::fullDirectory) {
            EXPECT_EQ(readFile(target / "inside"), "kept");
        }
    }
}

// Only shortens the rows below.
constexpr Occupant kOld = Occupant::oldFile;
// In NewRedRemovedAgain red is new and blue fails, so the red file created for this write must be
// removed again, leaving only filterG.out and the blue directory.
INSTANTIATE_TEST_SUITE_P(
    Blocks, BlockedColourSetTest,
    ::testing::Values(
        BlockedSetCase{"DirectoryAsRed", {Occupant::emptyDirectory, kOld, kOld}, 0, EISDIR},
        BlockedSetCase{"FullDirectoryAsGreen", {kOld, Occupant::fullDirectory, kOld}, 1, EISDIR},
        BlockedSetCase{"DirectoryAsBlue", {kOld, kOld, Occupant::emptyDirectory}, 2, EISDIR},
        BlockedSetCase{
            "NewRedRemovedAgain", {Occupant::missing, kOld, Occupant::emptyDirectory}, 2, EISDIR},
        BlockedSetCase{"ImmutableGreen", {kOld, Occupant::immutableFile, kOld}, 1, EPERM}),
    rowName<BlockedSetCase>);

mode_t permissionsOf(const fs::path& file) {
    struct stat status {};
    // lstat reports a symbolic link itself rather than its target; the 0777 mask drops the file
    // type and the setuid, setgid and sticky bits.
    EXPECT_EQ(lstat(file.c_str(), &status), 0);
    return status.st_mode & 0777;
}

class ReplacedModeTest : public ::testing::TestWithParam<mode_t> {};

// Modes such as 0444 and 0000 deny writing even to the owner; the set must still be replaced, and
// each new file must carry the old bits.
TEST_P(ReplacedModeTest, TheNewFileKeepsTheOldPermissionBits) {
    TemporaryDirectory directory;
    for (const std::string& sName : kColourNames) {
        writeFile(directory / sName, "old");
        ASSERT_EQ(chmod((directory / sName).c_str(), GetParam()), 0);
    }
    const Vec u = vectorOf({1, 2});
    ASSERT_EQ(writeColour(directory.path(), u, u, u).iResult, 0);
    for (const std::string& sName : kColourNames) {
        EXPECT_EQ(readFile(directory / sName), "1\n2\n");
        EXPECT_EQ(permissionsOf(directory / sName), GetParam()) << sName;
    }
}

// Names each case by its octal digits, taken three bits at a time: 0640 gives "Mode0640".
INSTANTIATE_TEST_SUITE_P(Modes, ReplacedModeTest, ::testing::Values(0600, 0640, 0444, 0755, 0000),
                         [](const ::testing::TestParamInfo<mode_t>& info) {
                             return "Mode0" + std::to_string((info.param >> 6) & 7) +
                                    std::to_string((info.param >> 3) & 7) +
                                    std::to_string(info.param & 7);
                         });

TEST(NewOutput, TakesThePermissionsOfTheUmask) {
    TemporaryDirectory directory;
    // A new file created with the usual 0666 gets 0666 & ~027 = 0640. The old mask is restored
    // before any assertion can return early.
    const mode_t iOldMask = umask(027);
    const Vec u = vectorOf({1, 2});
    const WriteOutcome outcome = writeColour(directory.path(), u, u, u);
    umask(iOldMask);
    ASSERT_EQ(outcome.iResult, 0);
    EXPECT_EQ(permissionsOf(directory / "filterG.out"), 0640);
}

// What a symbolic link named like an output points to.
enum class LinkTarget { file, directory, nothing };

struct SymlinkCase {
    const char* name;
    LinkTarget target;
    // True: the link is filterG.out inside a full colour set. False: the link is filter.out,
    // written alone.
    bool bColour;
};

class SymlinkOutputTest : public ::testing::TestWithParam<SymlinkCase> {};

TEST_P(SymlinkOutputTest, IsRefusedAndLeftAsItWas) {
    const SymlinkCase& row = GetParam();
    TemporaryDirectory directory;
    const fs::path elsewhere = directory / "elsewhere";
    switch (row.target) {
    case LinkTarget::file:
        writeFile(elsewhere, "old data");
        break;
    case LinkTarget::directory:
        fs::create_directory(elsewhere);
        break;
    case LinkTarget::nothing:
        break;
    }
    const std::string sLinkName = row.bColour ? "filterG.out" : "filter.out";
    // The relative target resolves inside the temporary directory, so nothing outside it is
    // touched.
    fs::create_symlink("elsewhere", directory / sLinkName);
    if (row.bColour) {
        writeFile(directory / "filterR.out", "old red");
        writeFile(directory / "filterB.out", "old blue");
    }
    const std::vector<std::string> vsBefore = namesIn(directory.path());

    const Vec u = vectorOf({1, 2});
    WriteOutcome outcome;
    if (row.bColour) {
        outcome = writeColour(directory.path(), u, u, u);
    } else {
        const StreamCapture errors(std::cerr);
        outcome.iResult = FileIO::writeVectorFileASCII((directory / sLinkName).string(), 2, u);
        outcome.sErrors = errors.text();
    }

    EXPECT_EQ(outcome.iResult, 1);
    // The refusal names the link followed by the program's German message.
    EXPECT_TRUE(contains(outcome.sErrors, sLinkName + "': ist ein symbolischer Verweis"))
        << outcome.sErrors;
    // No name is created or removed, not even a temporary file beside the link.
    EXPECT_EQ(namesIn(directory.path()), vsBefore);
    EXPECT_EQ(fs::read_symlink(directory / sLinkName), "elsewhere");
    if (row.target == LinkTarget::file) {
        EXPECT_EQ(readFile(elsewhere), "old data");
    }
    if (row.target == LinkTarget::directory) {
        // A link to a directory must not lead to any file being written inside it.
        EXPECT_TRUE(fs::is_empty(elsewhere));
    }
    if (row.bColour) {
        EXPECT_EQ(readFile(directory / "filterR.out"), "old red");
        EXPECT_EQ(readFile(directory / "filterB.out"), "old blue");
    }
}

INSTANTIATE_TEST_SUITE_P(Links, SymlinkOutputTest,
                         ::testing::Values(SymlinkCase{"ToFile", LinkTarget::file, false},
                                           SymlinkCase{"ToDirectory", LinkTarget::directory, false},
                                           SymlinkCase{"Dangling", LinkTarget::nothing, false},
                                           SymlinkCase{"GreenToFile", LinkTarget::file, true},
                                           SymlinkCase{"GreenToDirectory", LinkTarget::directory,
                                                       true}),
                         rowName<SymlinkCase>);

// Runs fChild in a child process, which exits with its result or dies of a signal.
template <class Child> pid_t startChild(Child fChild) {
    // Flushes before fork so that buffered text is not printed twice, once by each process.
    std::cout.flush();
    std::cerr.flush();
    const pid_t pid = fork();
    if (pid == 0) {
        // SIGQUIT would leave a core file.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // The child never returns into the test framework; its exit status is fChild's result,
        // which the system keeps within 0 to 255.
        _exit(fChild());
    }
    return pid;
}

TEST(ConcurrentCommit, WaitsForTheLockOnTheDirectory) {
    TemporaryDirectory directory;
    for (size_t c = 0; c < 3; ++c) {
        writeFile(directory / kColourNames[c], kOldContents[c]);
    }
    const int iDirectory = open(directory.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(iDirectory, 0);
    // The parent holds this exclusive lock until it unlocks further down; during that time the
    // child's commit is expected to block.
    ASSERT_EQ(flock(iDirectory, LOCK_EX), 0);

    const pid_t pid = startChild([&directory] {
        const Vec u = vectorOf({7, 8});
        return writeColour(directory.path(), u, u, u).iResult;
    });
    ASSERT_GT(pid, 0);
    // A writer that ignored the lock would be done with two values long before this.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int iStatus = 0;
    // With WNOHANG, waitpid returns 0 while the child is still running, meaning it is still
    // waiting for the lock.
    EXPECT_EQ(waitpid(pid, &iStatus, WNOHANG), 0) << "the commit did not wait for the lock";
    for (size_t c = 0; c < 3; ++c) {
        EXPECT_EQ(readFile(directory / kColourNames[c]), kOldContents[c]);
    }

    // Releasing the lock lets the waiting commit go ahead; the child must then finish with status
    // 0 and all three new values.
    flock(iDirectory, LOCK_UN);
    close(iDirectory);
    ASSERT_EQ(waitpid(pid, &iStatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(iStatus));
    EXPECT_EQ(WEXITSTATUS(iStatus), 0);
    for (const std::string& sName : kColourNames) {
        EXPECT_EQ(readFile(directory / sName), "7\n8\n");
    }
    // The lock leaves no file behind.
    EXPECT_EQ(namesIn(directory.path()),
              (std::vector<std::string>{"filterB.out", "filterG.out", "filterR.out"}));
}

struct SignalCase {
    const char* name;
    int iSignal;
};

class SignalDuringWriteTest : public ::testing::TestWithParam<SignalCase> {};

// The child stops at a known point, the temporary file half written, and is signalled there.
TEST_P(SignalDuringWriteTest, RemovesTheTemporaryFileAndEndsByTheSignal) {
    const SignalCase& row = GetParam();
    TemporaryDirectory directory;
    const fs::path target = directory / "filter.out";
    writeFile(target, "old");
    // The child returns 2 if it cannot set up the half-written file and 3 if the signal did not
    // end it; either shows up as an exit status instead of a signal.
    const pid_t pid = startChild([&target, &row] {
        SignalCleanup::install();
        PendingFile file(target.string());
        if (!file.create() || !file.write("1\n2\n", 4)) {
            return 2;
        }
        raise(row.iSignal);
        return 3;
    });
    ASSERT_GT(pid, 0);
    int iStatus = 0;
    ASSERT_EQ(waitpid(pid, &iStatus, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(iStatus)) << "exit status " << WEXITSTATUS(iStatus);
    EXPECT_EQ(WTERMSIG(iStatus), row.iSignal);
    // Only the original name may remain, with its old contents: the temporary file is gone and the
    // target was never replaced.
    EXPECT_EQ(namesIn(directory.path()), std::vector<std::string>{"filter.out"});
    EXPECT_EQ(readFile(target), "old");
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringWriteTest,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT},
                                           SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"HangUp", SIGHUP},
                                           SignalCase{"Quit", SIGQUIT}),
                         rowName<SignalCase>);

TEST(SignalCleanup, LeavesASignalIgnoredAtTheStartIgnored) {
    const pid_t pid = startChild([] {
        // A signal ignored before install must stay ignored, so raise has no effect and the child
        // exits with 0.
        signal(SIGHUP, SIG_IGN);
        SignalCleanup::install();
        raise(SIGHUP);
        return 0;
    });
    ASSERT_GT(pid, 0);
    int iStatus = 0;
    ASSERT_EQ(waitpid(pid, &iStatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(iStatus));
    EXPECT_EQ(WEXITSTATUS(iStatus), 0);
}

TEST(SignalCleanup, HoldsSignalsBackDuringADeferral) {
    TemporaryDirectory directory;
    const fs::path target = directory / "filter.out";
    const pid_t pid = startChild([&target] {
        SignalCleanup::install();
        PendingFile file(target.string());
        if (!file.create() || !file.close()) {
            return 2;
        }
        {
            // The SIGTERM raised in this scope stays pending until the Deferral is destroyed at
            // the closing brace, and only then ends the child.
            const SignalCleanup::Deferral deferral;
            raise(SIGTERM);
            // Still alive: the rename completes and the file leaves the handler's list.
            if (!file.replaceTarget()) {
                return 3;
            }
        }
        // Reached only if the held signal was never delivered, which the parent treats as a
        // failure.
        return 4;
    });
    ASSERT_GT(pid, 0);
    int iStatus = 0;
    ASSERT_EQ(waitpid(pid, &iStatus, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(iStatus));
    EXPECT_EQ(WTERMSIG(iStatus), SIGTERM);
    // The handler did not remove the file that had just got its final name.
    EXPECT_EQ(namesIn(directory.path()), std::vector<std::string>{"filter.out"});
}

} // namespace
