/*
 * Draws a one-line progress readout on standard error, but only when it is a terminal. update()
 * decides whether to draw: it skips runs younger than tFirstShown and redraws no more often than
 * tRedraw. On the first drawing it swaps std::cerr's buffer for a ClearingBuffer, which wipes the
 * line before any other text passes through to the terminal. clearLine() undoes the line and the
 * SignalCleanup flag. The destructor gives std::cerr its own buffer back and then clears the line.
 */
#include "cli/ProgressDisplay.h"

#include "output/SignalCleanup.h"
#include "text/Language.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

// Carriage return, then the erase-to-end-of-line escape: four bytes in all, which clearLine writes
// by count.
const char* const sClear = "\r\033[K";
// Below this no line appears at all; above it the line is redrawn at most this often.
constexpr std::chrono::milliseconds tFirstShown(1000);
constexpr std::chrono::milliseconds tRedraw(250);

// Rounds to whole seconds first; 90 gives "1 min 30 s" and 3725 gives "1 h 02 min" (3725 / 60 =
// 62, and 62 % 60 = 2).
std::string formatDuration(double dSeconds) {
    const long iSeconds = std::lround(dSeconds);
    char sText[64];
    if (iSeconds < 60) {
        std::snprintf(sText, sizeof sText, "%ld s", iSeconds);
    } else if (iSeconds < 3600) {
        std::snprintf(sText, sizeof sText, "%ld min %02ld s", iSeconds / 60, iSeconds % 60);
    } else {
        std::snprintf(sText, sizeof sText, "%ld h %02ld min", iSeconds / 3600, iSeconds / 60 % 60);
    }
    return sText;
}

} // namespace

// Passes everything on to the terminal's buffer, clearing the progress line first.
class ProgressDisplay::ClearingBuffer : public std::streambuf {
public:
    ClearingBuffer(std::streambuf* pTarget, ProgressDisplay& display)
        : pTarget(pTarget), display(display) {}

protected:
    // End-of-file passes through without touching the line; any real character wipes the line
    // before it is forwarded.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        display.clearLine();
        return pTarget->sputc(traits_type::to_char_type(c));
    }
    // An empty write leaves the line standing.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (n > 0) {
            display.clearLine();
        }
        return pTarget->sputn(s, n);
    }
    int sync() override { return pTarget->pubsync(); }

private:
    std::streambuf* pTarget;
    ProgressDisplay& display;
};

ProgressDisplay::ProgressDisplay(bool bOnTerminal)
    : bOnTerminal(bOnTerminal), tStart(Clock::now()), tLastDrawn(tStart) {}

ProgressDisplay::ProgressDisplay() : ProgressDisplay(isatty(STDERR_FILENO) == 1) {}

ProgressDisplay::~ProgressDisplay() {
    // The stream must point back at the terminal's buffer before pClearing is destroyed along with
    // this object.
    if (pClearing) {
        std::cerr.rdbuf(pTerminal);
    }
    clearLine();
}

void ProgressDisplay::update(int iDone, int iTotal) {
    update(iDone, iTotal, Clock::now());
}

void ProgressDisplay::update(int iDone, int iTotal, Clock::time_point now) {
    // A non-positive count gives no rate to extrapolate from, so nothing is drawn.
    if (!bOnTerminal || iDone <= 0 || iTotal <= 0 || now - tStart < tFirstShown ||
        (bLineShown && now - tLastDrawn < tRedraw)) {
        return;
    }
    // Installed once, on the first drawing, so a run that never draws leaves std::cerr untouched.
    if (!pClearing) {
        pTerminal = std::cerr.rdbuf();
        pClearing = std::make_unique<ClearingBuffer>(pTerminal, *this);
        std::cerr.rdbuf(pClearing.get());
    }
    const double dElapsed = std::chrono::duration<double>(now - tStart).count();
    // Assumes steady progress: 20 of 100 iterations in 10 s leaves 10 / 20 * 80 = 40 s.
    const double dLeft = dElapsed / iDone * (iTotal - iDone);
    const std::string sDone = std::to_string(iDone);
    const std::string sTotal = std::to_string(iTotal);
    const std::string sLeft = formatDuration(dLeft);
    // Appended piece by piece: g++ 12 warns falsely about a string put in front of another.
    std::string sLine = "\r";
    sLine += say("Iteration " + sDone + " von " + sTotal + ", noch etwa " + sLeft,
                 "iteration " + sDone + " of " + sTotal + ", about " + sLeft + " left");
    sLine += "\033[K";
    // Before the line is drawn, so that a signal in between still clears it.
    SignalCleanup::setProgressLineShown(true);
    // Written to the terminal's buffer directly, not through std::cerr, so that the ClearingBuffer
    // does not wipe the line it is drawing.
    pTerminal->sputn(sLine.data(), static_cast<std::streamsize>(sLine.size()));
    pTerminal->pubsync();
    bLineShown = true;
    tLastDrawn = now;
}

void ProgressDisplay::clearLine() {
    // With no line shown this returns at once, so later messages pass through the ClearingBuffer
    // at no cost.
    if (!bLineShown) {
        return;
    }
    bLineShown = false;
    SignalCleanup::setProgressLineShown(false);
    std::streambuf* const pOut = pTerminal != nullptr ? pTerminal : std::cerr.rdbuf();
    pOut->sputn(sClear, 4);
    pOut->pubsync();
}
