#ifndef NLDIFF_RESULTCHECK_H
#define NLDIFF_RESULTCHECK_H

#include "algebra/vector.h"
#include "cli/Parameters.h"

#include <cstddef>
#include <string>

// The finite values' range and the count of the others (NaN, infinities) of one channel.
struct ChannelRange {
    double dMin = 0.0; // dMin and dMax only when iFiniteCount > 0
    double dMax = 0.0;
    std::size_t iFiniteCount = 0;
    std::size_t iNonFiniteCount = 0;
};

// The range of v, scanned in blocks on up to iThreads threads; the blocks' ranges are joined in
// their order, so that of equal bounds (0.0 and -0.0) the first in v is kept whatever the count.
ChannelRange measureChannel(const MathTL::Vector<double>& v, int iThreads = 1);

// Whether a filter result holds more non-finite values than its input, or leaves the input's
// range [min, max] on either side by more than the range's width: a blow-up, not the small
// overshoot of a stencil with negative weights. A margin of rounding, relative to the values'
// magnitude, keeps a constant input (width 0) from tripping it.
bool hasBlownUp(const ChannelRange& input, const ChannelRange& result);

// Lines for standard error in the run's language, without line break. sChannel is "" for grey data,
// "R", "G" or "B" for a colour channel.
std::string describeNonFiniteInput(const std::string& sChannel, const ChannelRange& input);
// sCause names what broke the filter down if that is known (presmoothingCause), else the line
// suggests a smaller time step.
std::string describeBlowUp(const std::string& sChannel, const ChannelRange& input,
                           const ChannelRange& result, const std::string& sCause = "");

// The cause of a breakdown that the parameters alone show: a Sigma (or, for the anisotropic
// filter, a Rho) so large that the presmoothing system of time Sigma^2/2 on the grid of spacing
// 1/(iDimension1 - 1) is beyond the range of double. "" if neither is.
std::string presmoothingCause(const parFilter& filter, filtercat category, int iDimension1);

#endif
