// The progress line: when it shows and what, its absence off a terminal, and a whole job on a
// pseudo-terminal.
#include "cli/JobRunner.h"
#include "cli/ProgressDisplay.h"
#include "main.h"
#include "support/Fixtures.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string sClear = "\r\033[K";

// ---- The display itself, with a clock of our own. ----

TEST(ProgressDisplay, ShowsNothingInTheFirstSecond) {
    StreamCapture capture(std::cerr);
    {
        ProgressDisplay progress(true);
        progress.update(1, 10, ProgressDisplay::Clock::now() + 900ms);
    }
    EXPECT_EQ(capture.text(), "");
}

TEST(ProgressDisplay, ShowsIterationAndTimeLeftThenClearsTheLine) {
    StreamCapture capture(std::cerr);
    {
        ProgressDisplay progress(true);
        // 2 of 10 iterations after 4 s: 16 s to go.
        progress.update(2, 10, ProgressDisplay::Clock::now() + 4s);
    }
    EXPECT_EQ(capture.text(), "\rIteration 2 von 10, noch etwa 16 s\033[K" + sClear);
}

TEST(ProgressDisplay, RedrawsAtMostFourTimesASecond) {
    StreamCapture capture(std::cerr);
    {
        ProgressDisplay progress(true);
        const auto t = ProgressDisplay::Clock::now() + 2s;
        progress.update(1, 100, t);
        progress.update(2, 100, t + 100ms); // too soon
        progress.update(3, 100, t + 300ms);
    }
    const std::string sText = capture.text();
    EXPECT_NE(sText.find("Iteration 1 von 100"), std::string::npos) << sText;
    EXPECT_EQ(sText.find("Iteration 2 von 100"), std::string::npos) << sText;
    EXPECT_NE(sText.find("Iteration 3 von 100"), std::string::npos) << sText;
}

TEST(ProgressDisplay, ClearsTheLineBeforeAnyOtherMessage) {
    StreamCapture capture(std::cerr);
    {
        ProgressDisplay progress(true);
        const auto t = ProgressDisplay::Clock::now() + 2s;
        progress.update(1, 4, t);
        std::cerr << "Thomas-Algorithmus: Meldung" << std::endl;
        std::cerr << "zweite Zeile" << std::endl; // the line is gone already: nothing to clear
        progress.update(3, 4, t + 1s);
    }
    EXPECT_EQ(capture.text(), "\rIteration 1 von 4, noch etwa 6 s\033[K" + sClear +
                                  "Thomas-Algorithmus: Meldung\nzweite Zeile\n" +
                                  "\rIteration 3 von 4, noch etwa 1 s\033[K" + sClear);
}

TEST(ProgressDisplay, GivesStandardErrorItsBufferBack) {
    StreamCapture capture(std::cerr);
    std::streambuf* const pBefore = std::cerr.rdbuf();
    {
        ProgressDisplay progress(true);
        progress.update(1, 2, ProgressDisplay::Clock::now() + 2s);
    }
    EXPECT_EQ(std::cerr.rdbuf(), pBefore);
}

TEST(ProgressDisplay, ShowsNothingOffATerminal) {
    StreamCapture capture(std::cerr);
    {
        ProgressDisplay progress(false);
        progress.update(5, 10, ProgressDisplay::Clock::now() + 10s);
    }
    EXPECT_EQ(capture.text(), "");
}

// ---- The program on a pseudo-terminal. ----

struct TerminalRun {
    int iExitStatus = -1;
    std::string sTerminal; // what standard error showed
    double dSeconds = 0;
};

// Runs the program with standard error on a pseudo-terminal and standard output into sStdout;
// once the terminal shows sInterruptAt (if not empty), the program gets SIGINT.
TerminalRun runOnTerminal(const std::vector<std::string>& vsArguments,
                          const std::filesystem::path& sWorkDir,
                          const std::filesystem::path& sStdout,
                          const std::string& sInterruptAt = "") {
    ToolCommandLine commandLine("", vsArguments);

    const auto tStart = std::chrono::steady_clock::now();
    int iMaster = -1;
    const pid_t pid = forkpty(&iMaster, nullptr, nullptr, nullptr);
    if (pid < 0) {
        return {};
    }
    if (pid == 0) {
        const int fd = open(sStdout.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 1) < 0 || chdir(sWorkDir.c_str()) != 0) {
            _exit(126);
        }
        close(fd);
        execv(commandLine.program(), commandLine.argv());
        _exit(127);
    }
    TerminalRun run;
    char aBuffer[4096];
    bool bInterrupted = false;
    for (;;) {
        const ssize_t n = read(iMaster, aBuffer, sizeof aBuffer);
        if (n > 0) {
            run.sTerminal.append(aBuffer, static_cast<size_t>(n));
            if (!sInterruptAt.empty() && !bInterrupted &&
                run.sTerminal.find(sInterruptAt) != std::string::npos) {
                kill(pid, SIGINT);
                bInterrupted = true;
            }
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break; // EIO once the child has closed the terminal
        }
    }
    close(iMaster);
    int iStatus = 0;
    waitpid(pid, &iStatus, 0);
    run.iExitStatus = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : 128 + WTERMSIG(iStatus);
    run.dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    return run;
}

// A 1000 x 1000 grey image: a bright square on a ramp, with a little pseudo-random noise.
void writeLargeImage(const std::filesystem::path& sFile) {
    const int n = 1000;
    std::vector<double> vdValues(static_cast<size_t>(n) * n);
    unsigned iState = 12345;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            iState = iState * 1103515245u + 12345u;
            const double dNoise = static_cast<double>((iState >> 16) & 0xff) / 255.0 - 0.5;
            const bool bSquare = x > 300 && x < 700 && y > 300 && y < 700;
            vdValues[static_cast<size_t>(y) * n + x] = (bSquare ? 200.0 : x * 0.1) + 10 * dNoise;
        }
    }
    writeFile(sFile, binaryOf(vdValues));
}

std::vector<std::string> longJob(int iIterations) {
    return {"2d",         "isotrop",     "1e-6",  std::to_string(iIterations),
            "1e-3",       "peronamalik", "2.5e7", "grey",
            "binaryfile", "in.raw",      "1000",  "1000"};
}

TEST(ProgressOnTerminal, ShowsIterationsAndClearsTheLineAtTheEnd) {
    if (!filtersReportProgress()) {
        GTEST_SKIP() << "the filters of this build do not report their iterations yet";
    }
    TemporaryDirectory directory;
    writeLargeImage(directory / "in.raw");
    // More iterations until the run lasts clearly longer than the second before the first line.
    TerminalRun run;
    int iIterations = 4;
    for (; iIterations <= 4096; iIterations *= 4) {
        run = runOnTerminal(longJob(iIterations), directory.path(), directory / "stdout");
        if (run.dSeconds > 2.0 || run.iExitStatus != 0) {
            break;
        }
    }
    ASSERT_EQ(run.iExitStatus, 0) << run.sTerminal;
    ASSERT_GT(run.dSeconds, 2.0);
    const std::string sTotal = " von " + std::to_string(iIterations) + ", noch etwa ";
    EXPECT_NE(run.sTerminal.find("\rIteration "), std::string::npos) << run.sTerminal;
    EXPECT_NE(run.sTerminal.find(sTotal), std::string::npos) << run.sTerminal;
    ASSERT_GE(run.sTerminal.size(), sClear.size());
    EXPECT_EQ(run.sTerminal.substr(run.sTerminal.size() - sClear.size()), sClear)
        << "the line is cleared at the end";
    EXPECT_EQ(run.sTerminal.find('\n'), std::string::npos) << "no line of its own";
    EXPECT_EQ(readFile(directory / "stdout"), "");
    EXPECT_EQ(readFile(directory / "filter.out").size(), 8u * 1000 * 1000);

    // The same job with standard error on a pipe: nothing at all.
    const ToolResult piped = runTool(longJob(iIterations), directory.path());
    EXPECT_EQ(piped.iExitStatus, 0);
    EXPECT_EQ(piped.sStderr, "");
    EXPECT_EQ(piped.sStdout, "");
}

// Ctrl-C in the middle of the filtering: the line goes with the run, so that the shell's prompt
// starts on a clean line.
TEST(ProgressOnTerminal, AnInterruptedRunClearsTheLine) {
    if (!filtersReportProgress()) {
        GTEST_SKIP() << "the filters of this build do not report their iterations yet";
    }
    TemporaryDirectory directory;
    writeLargeImage(directory / "in.raw");
    // Far more iterations than the test waits for: the signal ends it after the first line.
    const TerminalRun run =
        runOnTerminal(longJob(100000), directory.path(), directory / "stdout", ", noch etwa ");
    EXPECT_EQ(run.iExitStatus, 128 + SIGINT) << run.sTerminal;
    EXPECT_NE(run.sTerminal.find("\rIteration "), std::string::npos) << run.sTerminal;
    ASSERT_GE(run.sTerminal.size(), sClear.size());
    EXPECT_EQ(run.sTerminal.substr(run.sTerminal.size() - sClear.size()), sClear)
        << "the line is cleared when the signal ends the run";
    EXPECT_FALSE(std::filesystem::exists(directory / "filter.out"));
}

} // namespace
