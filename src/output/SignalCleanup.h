#ifndef NLDIFF_SIGNALCLEANUP_H
#define NLDIFF_SIGNALCLEANUP_H

#include <csignal>

// Removes the run's temporary files when SIGINT, SIGTERM, SIGHUP or SIGQUIT ends it, and then
// lets that signal end the process as it would have without the cleanup, so that the caller
// sees the usual status. The names to remove are enrolled while their files exist.
namespace SignalCleanup {

// Installs the cleanup for the four signals (one that the process was started with ignored
// stays ignored) and ignores SIGXFSZ, so that a file past the size limit is a failed write that
// the writer reports. Calling it again changes nothing.
void install();

// Enrols a file name for removal; the slot, or -1 if the name is too long or every slot is
// taken. Call it with the signals held back (Deferral), together with creating the file.
int enrol(const char* sName);

// Forgets the slot of enrol (nothing for -1). Call it with the signals held back, together with
// removing or renaming the file.
void release(int iSlot);

// Says whether a line of the terminal on standard error is a progress line now; a signal that
// ends the run clears it first, so that the shell's prompt does not start in its middle.
void setProgressLineShown(bool bShown);

// Holds the four signals back while it lives; one that arrives meanwhile is delivered when it
// ends. Steps that must not be cut in two run inside one.
class Deferral {
public:
    Deferral();
    ~Deferral();
    Deferral(const Deferral&) = delete;
    Deferral& operator=(const Deferral&) = delete;

private:
    sigset_t previous;
};

} // namespace SignalCleanup

#endif
