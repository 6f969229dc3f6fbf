/*
 * Checks a filter's result against its input. measureChannel scans each channel for the range of
 * its finite values and counts the rest. hasBlownUp compares the two ranges. The describe
 * functions turn them into error-stream lines in the run's language. presmoothingCause names a
 * Sigma or Rho whose presmoothing system overflows double, and describeBlowUp takes it as the
 * cause of a blow-up.
 */
#include "cli/ResultCheck.h"

#include "filter/fast/common/Threads.h"
#include "text/Language.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

namespace {

// Far above what rounding moves a constant image in any number of iterations, far below a
// blow-up.
constexpr double kRoundingMargin = 1e-6;

// Values of one block of a threaded scan.
constexpr std::size_t kScanBlock = std::size_t(1) << 16;

// The range of the values pValues[0 .. N - 1] joined to range, which holds those before them.
void scan(const double* pValues, std::size_t N, ChannelRange& range) {
    // The first finite value seeds dMin and dMax, so a leading NaN never enters the range;
    // non-finite values are only counted.
    for (std::size_t i = 0; i < N; ++i) {
        const double d = pValues[i];
        if (!std::isfinite(d)) {
            ++range.iNonFiniteCount;
        } else if (range.iFiniteCount++ == 0) {
            range.dMin = d;
            range.dMax = d;
        } else {
            range.dMin = std::min(range.dMin, d);
            range.dMax = std::max(range.dMax, d);
        }
    }
}

// range joined with later, the range of the values after range's: as if scan had gone on.
void join(ChannelRange& range, const ChannelRange& later) {
    // A later block with no finite values adds only its non-finite count and leaves the bounds
    // alone.
    range.iNonFiniteCount += later.iNonFiniteCount;
    if (later.iFiniteCount == 0) {
        return;
    }
    if (range.iFiniteCount == 0) {
        range.dMin = later.dMin;
        range.dMax = later.dMax;
    } else {
        range.dMin = std::min(range.dMin, later.dMin);
        range.dMax = std::max(range.dMax, later.dMax);
    }
    range.iFiniteCount += later.iFiniteCount;
}

std::string channelPart(const std::string& sChannel) {
    return sChannel.empty() ? std::string() : say(" (Kanal ", " (channel ") + sChannel + ")";
}

std::string rangeText(const ChannelRange& range) {
    if (range.iFiniteCount == 0) {
        return say("ohne endliche Werte", "with no finite values");
    }
    std::ostringstream text;
    text << say("im Bereich [", "in the range [") << range.dMin << ", " << range.dMax << "]";
    return text.str();
}

} // namespace

ChannelRange measureChannel(const MathTL::Vector<double>& v, int iThreads) {
    ChannelRange range;
    const std::size_t N = v.size();
    const double* const pValues = v.data();
    // The count rounds up: 200000 values make 4 blocks, the last holding 200000 - 3 * 65536 =
    // 3392.
    const std::size_t iBlocks = (N + kScanBlock - 1) / kScanBlock;
    // With one thread or one block, a plain scan gives the same result without starting a team.
    if (iThreads <= 1 || iBlocks <= 1) {
        scan(pValues, N, range);
        return range;
    }
    // std::min and std::max keep the first of equal values, so joining the blocks in order
    // gives what one scan gives.
    std::vector<ChannelRange> vBlocks(iBlocks);
    // Never more threads than blocks.
    ThreadTeam team(static_cast<int>(std::min<std::size_t>(iBlocks, iThreads)));
    team.forEach(static_cast<int>(iBlocks), [&](int b, int) {
        const std::size_t iStart = static_cast<std::size_t>(b) * kScanBlock;
        // Each task writes only its own entry of vBlocks, so the threads share nothing but the
        // read-only values. The last block is cut to what remains.
        scan(pValues + iStart, std::min(kScanBlock, N - iStart), vBlocks[b]);
    });
    for (const ChannelRange& block : vBlocks) {
        join(range, block);
    }
    return range;
}

bool hasBlownUp(const ChannelRange& input, const ChannelRange& result) {
    // Any new NaN or infinity counts as a blow-up, whatever the finite range does.
    if (result.iNonFiniteCount > input.iNonFiniteCount) {
        return true;
    }
    // Without finite values on both sides there is no range to compare.
    if (input.iFiniteCount == 0 || result.iFiniteCount == 0) {
        return false;
    }
    // Each bound on its own, so that a width beyond the double range (inf) admits everything.
    const double dWidth = input.dMax - input.dMin;
    // Input [0, 1] has width 1 and margin 1e-6, so the result must stay within [-1 - 1e-6, 2 +
    // 1e-6]. A constant input of 5 has width 0, so only its 5e-6 margin applies.
    const double dMargin = kRoundingMargin * std::max(std::fabs(input.dMin), std::fabs(input.dMax));
    return result.dMin < input.dMin - dWidth - dMargin ||
           result.dMax > input.dMax + dWidth + dMargin;
}

std::string describeNonFiniteInput(const std::string& sChannel, const ChannelRange& input) {
    const std::string sCount = std::to_string(input.iNonFiniteCount);
    return say("Warnung: Die Eingabe" + channelPart(sChannel) + " enthaelt " + sCount +
                   " nicht endliche Werte (NaN oder unendlich); das Filtern verbreitet sie ueber "
                   "das Bild.",
               "warning: the input" + channelPart(sChannel) + " holds " + sCount +
                   " non-finite values (NaN or infinite); filtering spreads them over the image.");
}

std::string describeBlowUp(const std::string& sChannel, const ChannelRange& input,
                           const ChannelRange& result, const std::string& sCause) {
    const std::string sInput = rangeText(input);
    const std::string sResult = rangeText(result);
    const std::string sNonFinite = std::to_string(result.iNonFiniteCount);
    const std::string sInputNonFinite = std::to_string(input.iNonFiniteCount);
    // An empty sCause falls back to the general time-step advice.
    const std::string sAdvice = sCause.empty()
                                    ? say("Ein kleinerer Zeitschritt (StepSize) hilft meist",
                                          "A smaller time step usually helps")
                                    : sCause;
    return say("Fehler: Die Filterung ist instabil" + channelPart(sChannel) + ": Eingabe " +
                   sInput + ", Ergebnis " + sResult + ", nicht endliche Werte: " + sNonFinite +
                   " (Eingabe: " + sInputNonFinite + "). " + sAdvice +
                   "; das Ergebnis wird trotzdem geschrieben.",
               "error: the filtering is unstable" + channelPart(sChannel) + ": input " + sInput +
                   ", result " + sResult + ", non-finite values: " + sNonFinite + " (input: " +
                   sInputNonFinite + "). " + sAdvice + "; the result is written all the same.");
}

std::string presmoothingCause(const parFilter& filter, filtercat category, int iDimension1) {
    // The largest entry of a linear AOS system of time t: 2 t / h^2 per axis, two axes.
    const double dInverseH = iDimension1 > 1 ? static_cast<double>(iDimension1 - 1) : 1.0;
    const auto overflows = [dInverseH](double dScale) {
        const double dTime = dScale * dScale / 2.0;
        // With iDimension1 = 1001, 1/h^2 is 1e6. A Sigma of 1e150 gives 4 * 5e299 * 1e6 = 2e306,
        // which is still finite; a Sigma of 1e152 gives 2e310, which overflows.
        return !std::isfinite(4.0 * dTime * dInverseH * dInverseH);
    };
    if (overflows(filter.dSigma)) {
        return say("Sigma ist zu gross: das Gleichungssystem der Vorglaettung (Zeit Sigma^2/2) "
                   "liegt ausserhalb des Zahlenbereichs von double; ein kleineres Sigma hilft",
                   "Sigma is too large: the presmoothing system (time Sigma^2/2) is beyond the "
                   "range of double; a smaller Sigma helps");
    }
    // Rho smooths the structure tensor, which only the anisotropic filter builds.
    if (category == anisotrop && overflows(filter.dRho)) {
        return say("Rho ist zu gross: das Gleichungssystem der Glaettung des Strukturtensors (Zeit "
                   "Rho^2/2) liegt ausserhalb des Zahlenbereichs von double; ein kleineres Rho "
                   "hilft",
                   "Rho is too large: the structure tensor's smoothing system (time Rho^2/2) is "
                   "beyond the range of double; a smaller Rho helps");
    }
    // An empty cause makes describeBlowUp suggest a smaller time step instead.
    return "";
}
