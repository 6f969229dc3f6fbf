// Runs the built program in a child process with pipes for its standard streams.
#include "RunTool.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// The parent's environment, copied into the child's before the entries of options.vsEnvironment.
extern char** environ;

namespace {

// Marks fd as -1 after closing it, so that the poll loop's fd >= 0 tests drop it and a second call
// does nothing.
void closeIfOpen(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// Makes sWorkDir a read-only view of itself, seen by this process only.
bool mountReadOnly(const std::filesystem::path& sWorkDir) {
    const char* const sPath = sWorkDir.c_str();
    // The steps run in order and the first failure returns false: a new mount namespace, all
    // mounts made private so that nothing done here reaches the parent's namespace, the directory
    // bound onto itself, then that bind remounted read-only, since a bind mount takes the
    // read-only flag only through a remount.
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount(sPath, sPath, nullptr, MS_BIND, nullptr) == 0 &&
           mount(nullptr, sPath, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

std::vector<std::string> withProgram(const std::string& sExecutable,
                                     const std::vector<std::string>& vsArguments) {
    // An empty sExecutable falls back to the NLDIFF_EXECUTABLE build macro, and argv[0] is the
    // program's path itself.
    std::vector<std::string> vsArgv{sExecutable.empty() ? std::string(NLDIFF_EXECUTABLE)
                                                        : sExecutable};
    vsArgv.insert(vsArgv.end(), vsArguments.begin(), vsArguments.end());
    return vsArgv;
}

} // namespace

ToolCommandLine::ToolCommandLine(const std::string& sExecutable,
                                 const std::vector<std::string>& vsArguments)
    : ArgumentVector(withProgram(sExecutable, vsArguments)) {}

// Only standard input is set here; every other option keeps its default.
ToolResult runTool(const std::vector<std::string>& vsArguments,
                   const std::filesystem::path& sWorkDir, const std::string& sStdin) {
    RunOptions options;
    options.sStdin = sStdin;
    return runTool(vsArguments, sWorkDir, options);
}

ToolResult runTool(const std::vector<std::string>& vsArguments,
                   const std::filesystem::path& sWorkDir, const RunOptions& options) {
    const std::string& sStdin = options.sStdin;
    // Root ignores permission bits, so as root the child mounts the directory read-only instead;
    // otherwise the directory is left with owner read and search only until the program has been
    // waited for.
    const bool bRemovePermissions = options.bReadOnlyWorkDir && geteuid() != 0;
    std::filesystem::perms oldPermissions = std::filesystem::perms::none;
    if (bRemovePermissions) {
        oldPermissions = std::filesystem::status(sWorkDir).permissions();
        std::filesystem::permissions(sWorkDir, std::filesystem::perms::owner_read |
                                                   std::filesystem::perms::owner_exec);
    }
    // Each pair is {read end, write end}: the child reads inPipe[0] and writes outPipe[1] and
    // errPipe[1].
    int inPipe[2], outPipe[2], errPipe[2];
    // Close-on-exec, so that a program started meanwhile by another thread does not hold them.
    if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 ||
        pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    ToolCommandLine commandLine(options.sExecutable, vsArguments);
    // The environment is made before the fork: the child only execs.
    std::vector<std::string> vsEnvironment;
    for (char** p = environ; *p != nullptr; ++p) {
        vsEnvironment.push_back(*p);
    }
    vsEnvironment.insert(vsEnvironment.end(), options.vsEnvironment.begin(),
                         options.vsEnvironment.end());
    // These pointers point into the strings of vsEnvironment, so that vector must stay unchanged
    // until execve.
    std::vector<char*> vpEnvironment;
    vpEnvironment.reserve(vsEnvironment.size() + 1);
    for (std::string& sVariable : vsEnvironment) {
        vpEnvironment.push_back(sVariable.data());
    }
    vpEnvironment.push_back(nullptr);

    const auto tStart = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        // dup2 clears close-on-exec on the copy, so descriptors 0, 1 and 2 survive execve while
        // the pipe originals would not.
        dup2(inPipe[0], 0);
        if (options.sStdoutFile.empty()) {
            dup2(outPipe[1], 1);
        } else {
            const int fd = open(options.sStdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) {
                // Exit 126 when the output file cannot be opened, the same as a failed chdir.
                _exit(126);
            }
            dup2(fd, 1);
            close(fd);
        }
        dup2(errPipe[1], 2);
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
            close(fd);
        }
        if (options.bCloseStdin) {
            close(0);
        }
        if (options.bReadOnlyWorkDir && geteuid() == 0 && !mountReadOnly(sWorkDir)) {
            // Its own status, 125, tells a failed namespace setup apart from 126 and 127.
            _exit(kNotArranged);
        }
        if (chdir(sWorkDir.c_str()) != 0) {
            _exit(126);
        }
        if (options.iFileSizeLimit > 0) {
            const rlim_t iLimit = static_cast<rlim_t>(options.iFileSizeLimit);
            const rlimit limit{iLimit, iLimit};
            // Soft and hard limits are equal, so the program cannot raise its own limit.
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // The program itself has to turn a write past the size limit into a failure.
        signal(SIGXFSZ, SIG_DFL);
        // SIGQUIT would leave a core file in the working directory.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        if (options.iTimeLimitSeconds > 0) {
            // A pending alarm survives execve; SIGALRM's default action ends the program, which is
            // reported as 128 + SIGALRM.
            alarm(options.iTimeLimitSeconds);
        }
        if (options.iMemoryLimit > 0) {
            const rlim_t iLimit = static_cast<rlim_t>(options.iMemoryLimit);
            const rlimit limit{iLimit, iLimit};
            setrlimit(RLIMIT_AS, &limit);
        }
        // Ignored signals stay ignored across fork and exec, and an earlier run has set SIGPIPE to
        // SIG_IGN in this process.
        signal(SIGPIPE, SIG_DFL);
        execve(commandLine.program(), commandLine.argv(), vpEnvironment.data());
        // Reached only if execve failed.
        _exit(127);
    }
    // Without closing its own write ends, the parent's reads would never see end of file when the
    // program exits, and the loop would not end.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    int fdIn = inPipe[1], fdOut = outPipe[0], fdErr = errPipe[0];
    // Non-blocking, so a full pipe makes write return EAGAIN rather than block the loop that
    // drains the program's output.
    fcntl(fdIn, F_SETFL, O_NONBLOCK);
    // Ignore SIGPIPE here: the program may stop reading its input early.
    signal(SIGPIPE, SIG_IGN);

    ToolResult result;
    size_t iWritten = 0;
    // With no input, the write end is closed at once, so the program reads end of file
    // immediately.
    if (sStdin.empty()) {
        closeIfOpen(fdIn);
    }
    char buffer[65536];
    // Ends only when both output pipes are at end of file; an unfinished input write does not keep
    // the loop going.
    while (fdOut >= 0 || fdErr >= 0) {
        pollfd fds[3];
        int n = 0;
        if (fdOut >= 0)
            fds[n++] = {fdOut, POLLIN, 0};
        if (fdErr >= 0)
            fds[n++] = {fdErr, POLLIN, 0};
        if (fdIn >= 0)
            fds[n++] = {fdIn, POLLOUT, 0};
        if (options.iSignal != 0 && !result.bSignalSent && options.signalWhen()) {
            kill(pid, options.iSignal);
            result.bSignalSent = true;
        }
        // act and iSignal share bSignalSent, so when both are set only the first whose condition
        // holds fires.
        if (options.act && !result.bSignalSent && options.actWhen(pid)) {
            options.act();
            result.bSignalSent = true;
        }
        // While a signal or an act waits for its moment, its condition is asked every
        // millisecond.
        const int iTimeout = (options.iSignal != 0 || options.act) && !result.bSignalSent ? 1 : -1;
        if (poll(fds, n, iTimeout) < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("poll failed");
        }
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0)
                continue;
            if (fds[i].fd == fdIn) {
                // Writes what the pipe takes now; EAGAIN keeps fdIn for the next POLLOUT, other
                // errors (EPIPE, with SIGPIPE ignored) give up on input.
                const ssize_t w = write(fdIn, sStdin.data() + iWritten, sStdin.size() - iWritten);
                if (w > 0)
                    iWritten += static_cast<size_t>(w);
                if (w < 0 && errno != EAGAIN)
                    closeIfOpen(fdIn);
                if (iWritten == sStdin.size())
                    closeIfOpen(fdIn);
                continue;
            }
            // revents can also be POLLHUP, in which case read returns 0 once the pipe is drained.
            const ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
            std::string& target = fds[i].fd == fdOut ? result.sStdout : result.sStderr;
            if (r > 0) {
                target.append(buffer, static_cast<size_t>(r));
            } else if (r == 0 || errno != EINTR) {
                closeIfOpen(fds[i].fd == fdOut ? fdOut : fdErr);
            }
        }
    }
    // fdIn can still be open if the program closed its outputs before taking all its input.
    closeIfOpen(fdIn);
    int status = 0;
    rusage usage{};
    // Blocks until the program ends; ru_maxrss is reported in kilobytes on Linux.
    wait4(pid, &status, 0, &usage);
    result.dSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    result.iPeakKilobytes = usage.ru_maxrss;
    // A program killed by SIGTERM (15) gives 143.
    result.iExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (bRemovePermissions) {
        std::filesystem::permissions(sWorkDir, oldPermissions);
    }
    return result;
}
