// The handlers of the four ending signals: remove the enrolled files, then end as the signal
// would have.
#include "output/SignalCleanup.h"

#include <climits>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The one piece of process state beside the standard streams: the names of the temporary files
// that exist right now, for the signal handler to remove. A handler may only make
// async-signal-safe calls, so the names live in fixed arrays reserved with the program; nothing
// is allocated or freed for them. Writers hold the signals back while they change a slot, so
// that the handler never sees one half-written. Three colour channels need three slots.
constexpr int kSlots = 8;
char caNames[kSlots][PATH_MAX];
volatile std::sig_atomic_t baInUse[kSlots];
volatile std::sig_atomic_t bProgressLine = 0;

void removeTemporariesAndRaise(int iSignal) {
    if (bProgressLine != 0) {
        const char sClear[] = "\r\033[K";
        const ssize_t iWritten = write(STDERR_FILENO, sClear, sizeof sClear - 1);
        (void)iWritten;
    }
    for (int k = 0; k < kSlots; ++k) {
        if (baInUse[k] != 0) {
            unlink(caNames[k]);
        }
    }
    // The signal is blocked while its handler runs; it ends the process once the handler
    // returns, now with the default action.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(iSignal, &standard, nullptr);
    raise(iSignal);
}

sigset_t cleanedSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int iSignal : kCleanedSignals) {
        sigaddset(&signals, iSignal);
    }
    return signals;
}

} // namespace

namespace SignalCleanup {

void install() {
    struct sigaction cleanup {};
    cleanup.sa_handler = removeTemporariesAndRaise;
    // No second of the four may interrupt the handler.
    cleanup.sa_mask = cleanedSignals();
    for (const int iSignal : kCleanedSignals) {
        struct sigaction current {};
        sigaction(iSignal, nullptr, &current);
        if (current.sa_handler != SIG_IGN) {
            sigaction(iSignal, &cleanup, nullptr);
        }
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

int enrol(const char* sName) {
    const size_t iLength = std::strlen(sName);
    if (iLength >= PATH_MAX) {
        return -1;
    }
    for (int k = 0; k < kSlots; ++k) {
        if (baInUse[k] == 0) {
            std::memcpy(caNames[k], sName, iLength + 1);
            baInUse[k] = 1;
            return k;
        }
    }
    return -1;
}

void setProgressLineShown(bool bShown) {
    bProgressLine = bShown ? 1 : 0;
}

void release(int iSlot) {
    if (iSlot >= 0 && iSlot < kSlots) {
        baInUse[iSlot] = 0;
    }
}

Deferral::Deferral() {
    const sigset_t signals = cleanedSignals();
    sigprocmask(SIG_BLOCK, &signals, &previous);
}

Deferral::~Deferral() {
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

} // namespace SignalCleanup
