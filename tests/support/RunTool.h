#ifndef NLDIFF_TESTS_RUNTOOL_H
#define NLDIFF_TESTS_RUNTOOL_H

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
class ToolCommandLine {
public:
    ToolCommandLine(const std::string& sExecutable, const std::vector<std::string>& vsArguments);
    ToolCommandLine(const ToolCommandLine&) = delete; // argv() points into the strings
    ToolCommandLine& operator=(const ToolCommandLine&) = delete;

    const char* program() const { return vsArgv.front().c_str(); }
    char* const* argv() { return vpArgv.data(); }

private:
    std::vector<std::string> vsArgv;
    std::vector<char*> vpArgv;
};

// Runs the built nldiff (or options.sExecutable) with the given arguments in the working directory
// sWorkDir.
ToolResult runTool(const std::vector<std::string>& vsArguments,
                   const std::filesystem::path& sWorkDir, const RunOptions& options);
ToolResult runTool(const std::vector<std::string>& vsArguments,
                   const std::filesystem::path& sWorkDir, const std::string& sStdin = "");

// A fresh, empty directory removed again at the end of the test.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return sPath; }
    std::filesystem::path operator/(const std::string& sName) const { return sPath / sName; }

private:
    std::filesystem::path sPath;
};

std::string readFile(const std::filesystem::path& sFile);
// The names of the entries of a directory, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& sDirectory);
void writeFile(const std::filesystem::path& sFile, const std::string& sContents);

// Whether the directory holds a file that a writer of the program leaves only while it works
// or after a failure: a temporary file (.tmp) or the backup of a replaced one (.old).
bool holdsLeftovers(const std::filesystem::path& sDirectory);

// The 8-byte little-endian encoding of the values, as the tool's binary format has it.
std::string binaryOf(const std::vector<double>& vdValues);
std::vector<double> valuesOfBinary(const std::string& sBytes);

// The words of sText split at blanks: a command line written as one string.
std::vector<std::string> words(const std::string& sText);

// Where two outputs of the binary format first differ ("value i: plain x, fast y"), or "" when
// every double they both hold has the same bytes.
std::string firstDifference(const std::string& sPlain, const std::string& sFast);

#endif
