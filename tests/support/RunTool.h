#ifndef NLDIFF_TESTS_RUNTOOL_H
#define NLDIFF_TESTS_RUNTOOL_H

// Runs the built program as a user would: in a working directory of the test's, with the
// standard streams, limits and signals a row asks for, and collects what it left.

#include "Arguments.h"
#include "Files.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// What one run of the built program left behind.
struct ToolResult {
    int iExitStatus = -1; // exit status, or 128 + signal number
    std::string sStdout;
    std::string sStderr;
    bool bSignalSent = false; // RunOptions::iSignal was sent, or RunOptions::act was called
    double dSeconds = 0.0;    // wall time from the start to the end of the program
    long iPeakKilobytes = 0;  // its peak resident memory
};

// How to run the program beyond its arguments.
struct RunOptions {
    std::string sStdin;       // fed to its standard input
    long iFileSizeLimit = 0;  // > 0: RLIMIT_FSIZE in bytes, so that writes beyond it fail
    long iMemoryLimit = 0;    // > 0: RLIMIT_AS in bytes, so that larger allocations fail
    std::string sStdoutFile;  // non-empty: standard output goes to this file, not captured
    std::string sExecutable;  // non-empty: this program runs instead of the built nldiff
    bool bCloseStdin = false; // start the program with its standard input closed
    // > 0: the program is killed by SIGALRM if it runs longer, so that a hang fails the test
    unsigned iTimeLimitSeconds = 0;
    // The working directory as a read-only file system (a bind mount in a mount namespace of
    // the program's own when run as root, else its write permissions taken away). If it
    // cannot be arranged, the program is not run and the status is kNotArranged.
    bool bReadOnlyWorkDir = false;
    // iSignal is sent once, as soon as signalWhen() holds; it is asked while the program runs.
    int iSignal = 0;
    std::function<bool()> signalWhen;
    // Called once, instead of sending a signal, as soon as actWhen(pid of the program) holds;
    // it is asked every millisecond while the program runs.
    std::function<bool(int)> actWhen;
    std::function<void()> act;
    std::vector<std::string> vsEnvironment; // "NAME=value" added to the program's environment
};

// The exit status of a run whose read-only working directory could not be arranged.
constexpr int kNotArranged = 125;

// The program and its arguments as execv takes them; an empty sExecutable means the built nldiff.
class ToolCommandLine : public ArgumentVector {
public:
    ToolCommandLine(const std::string& sExecutable, const std::vector<std::string>& vsArguments);

    const char* program() { return values()[0]; }
    char* const* argv() { return values(); }
};

// Runs the built nldiff (or options.sExecutable) with the given arguments in the working directory
// sWorkDir.
ToolResult runTool(const std::vector<std::string>& vsArguments,
                   const std::filesystem::path& sWorkDir, const RunOptions& options);
ToolResult runTool(const std::vector<std::string>& vsArguments,
                   const std::filesystem::path& sWorkDir, const std::string& sStdin = "");

#endif
