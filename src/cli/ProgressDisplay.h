#ifndef NLDIFF_PROGRESSDISPLAY_H
#define NLDIFF_PROGRESSDISPLAY_H

#include <chrono>
#include <iosfwd>
#include <memory>
#include <streambuf>

// "Iteration k von n" and the time left, on one line of a terminal, for runs longer than about
// a second. While the line is shown, std::cerr passes through a buffer that clears it before
// any other message, so that messages stay whole lines. Shows nothing unless bOnTerminal.
class ProgressDisplay {
public:
    using Clock = std::chrono::steady_clock;

    explicit ProgressDisplay(bool bOnTerminal);
    ProgressDisplay();  // on a terminal when standard error is one
    ~ProgressDisplay(); // clears the line and restores std::cerr
    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;

    // After iDone of iTotal iterations.
    void update(int iDone, int iTotal);
    void update(int iDone, int iTotal, Clock::time_point now);

private:
    class ClearingBuffer;

    void clearLine();

    bool bOnTerminal;
    Clock::time_point tStart;
    Clock::time_point tLastDrawn;
    bool bLineShown = false;
    std::streambuf* pTerminal = nullptr; // std::cerr's own buffer while ours is in place
    std::unique_ptr<ClearingBuffer> pClearing;
};

#endif
