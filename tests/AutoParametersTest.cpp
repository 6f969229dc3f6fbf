/*
 * Tests the automatic choice of contrast and diffusion time on synthetic pictures with seeded
 * Gaussian noise, where the clean picture and the noise level are known. The helpers chain as
 * picture, then noisy, then pointers and jobFor, and the resulting AutoJob feeds estimateNoise,
 * riskTrajectory, smoothImage and chooseParameters, whose results are compared with the true
 * noise, the true mean squared error or a brute-force sweep. Each parameterised suite reads a
 * constant case table, and caseName uses each case's sName as the gtest name. An AutoJob holds raw
 * pointers into a Channels object, so that Channels must stay alive and unresized while the job is
 * used.
 */
#include "frontend/AutoParameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

// The automatic contrast and time: the noise estimate, SURE against the true error, the search,
// and that scaling the image scales the contrast and keeps the time.

namespace {

using Channels = std::vector<MathTL::Vector<double>>;

// Product of the axis lengths, giving the number of values per channel: {96, 96, 6} gives 55296,
// and an empty list gives 1.
std::size_t valueCount(const std::vector<int>& viDims) {
    std::size_t n = 1;
    for (const int i : viDims) {
        n *= static_cast<std::size_t>(i);
    }
    return n;
}

// Discs of different heights on a ramp (in 3D balls), values within 60 .. 190; channel c
// shifts the heights so that colour channels differ.
std::vector<double> discs(const std::vector<int>& viDims, int c) {
    struct Disc {
        double x, y, z, r, dHeight;
    };
    const Disc aDiscs[] = {{0.3, 0.3, 0.5, 0.2, 50.0 + 10.0 * c},
                           {0.7, 0.6, 0.4, 0.25, -40.0},
                           {0.45, 0.8, 0.6, 0.12, 35.0 - 15.0 * c}};
    std::vector<double> v;
    // A 2D picture is one slice, so dz is forced to 0 below and each disc test reduces to a circle
    // in x and y.
    const int n3 = viDims.size() > 2 ? viDims[2] : 1;
    for (int k = 0; k < n3; ++k) {
        for (int j = 0; j < viDims[1]; ++j) {
            for (int i = 0; i < viDims[0]; ++i) {
                // Pixel centres scaled into (0, 1): with 256 columns, i = 0 gives 0.5/256 and i =
                // 255 gives 255.5/256, so disc positions do not depend on the resolution.
                const double x = (i + 0.5) / viDims[0];
                const double y = (j + 0.5) / viDims[1];
                const double z = (k + 0.5) / n3;
                // Base ramp from 110 at the left edge to 130 at the right; each disc containing
                // the point adds its height, and overlapping discs add up.
                double dValue = 110.0 + 20.0 * x;
                for (const Disc& d : aDiscs) {
                    const double dz = n3 > 1 ? z - d.z : 0.0;
                    if ((x - d.x) * (x - d.x) + (y - d.y) * (y - d.y) + dz * dz < d.r * d.r) {
                        dValue += d.dHeight;
                    }
                }
                v.push_back(dValue);
            }
        }
    }
    return v;
}

// The discs with fine waves on them: the best time is short, and so are the searched
// trajectories.
std::vector<double> wavyDiscs(const std::vector<int>& viDims, int c) {
    std::vector<double> v = discs(viDims, c);
    for (std::size_t i = 0; i < v.size(); ++i) {
        // The flat index is split with axis 0 fastest: for a width of 256, i = 300 gives x = 44
        // and y = 1. In a stack the modulo restarts y in every slice, so each slice gets the same
        // waves.
        const double x = static_cast<double>(i % viDims[0]);
        const double y = static_cast<double>(i / viDims[0] % viDims[1]);
        v[i] += 15.0 * std::sin(0.5 * x) * std::sin(0.4 * y);
    }
    return v;
}

std::vector<double> flat(const std::vector<int>& viDims, int) {
    return std::vector<double>(valueCount(viDims), 128.0);
}

// Left half grey, right half at 250, where noise is clipped at 255 as in an 8-bit file.
std::vector<double> whiteRight(const std::vector<int>& viDims, int) {
    std::vector<double> v;
    for (std::size_t i = 0; i < valueCount(viDims); ++i) {
        // A column is grey when twice its index is below the width: for width 256, column 127
        // gives 254 < 256 (120) and column 128 gives 256 (250).
        v.push_back(2 * static_cast<int>(i % viDims[0]) < viDims[0] ? 120.0 : 250.0);
    }
    return v;
}

// y = clean + sigma g, g standard normal by Box-Muller from a fixed sequence; clipped to
// 0 .. 255 and rounded when b8Bit.
Channels noisy(const Channels& vClean, double dNoise, std::uint64_t iSeed, bool b8Bit) {
    // A fixed seed makes every test's noise repeatable, so the exact comparisons and thresholds
    // below do not vary between runs.
    std::mt19937_64 random(iSeed);
    const auto uniform = [&random] {
        // The top 53 bits plus one half, scaled by 2^-53, lie strictly inside (0, 1), so the
        // logarithm below never sees 0 and the result is never infinite.
        return (static_cast<double>(random() >> 11) + 0.5) * 0x1p-53;
    };
    Channels vNoisy = vClean;
    for (MathTL::Vector<double>& v : vNoisy) {
        for (std::size_t i = 0; i < v.size(); ++i) {
            // Each value uses two fresh uniforms and only the cosine half of the Box-Muller pair.
            // Draws run channel by channel in index order, so the same seed and sizes give the
            // same noise.
            const double g = std::sqrt(-2.0 * std::log(uniform())) *
                             std::cos(2.0 * std::numbers::pi * uniform());
            v[i] += dNoise * g;
            if (b8Bit) {
                // Rounding before clamping matches storing the value as an 8-bit integer. Near 250
                // with sigma 12, many draws are cut at 255, which skews the noise there.
                v[i] = std::clamp(std::round(v[i]), 0.0, 255.0);
            }
        }
    }
    return vNoisy;
}

using Maker = std::vector<double> (*)(const std::vector<int>&, int);

// Builds one channel per index c by calling make, so colour channels differ through the
// c-dependent disc heights, and copies each into a MathTL vector.
Channels picture(Maker make, const std::vector<int>& viDims, int iChannels) {
    Channels v;
    for (int c = 0; c < iChannels; ++c) {
        const std::vector<double> vd = make(viDims, c);
        MathTL::Vector<double> u(vd.size(), false);
        std::copy(vd.begin(), vd.end(), u.data());
        v.push_back(u);
    }
    return v;
}

// Borrows each channel's buffer without copying; the pointers go stale if v is destroyed or a
// channel is reallocated.
std::vector<const double*> pointers(const Channels& v) {
    std::vector<const double*> vp;
    for (const MathTL::Vector<double>& u : v) {
        vp.push_back(u.data());
    }
    return vp;
}

// Grey and anisotropic jobs take one channel; every other kind here is given three.
int channelsOf(AutoFilterKind kind) {
    return kind == AutoFilterKind::grey || kind == AutoFilterKind::anisotropic ? 1 : 3;
}

AutoJob jobFor(AutoFilterKind kind, const std::vector<int>& viDims, const Channels& vImage,
               const std::string& sDiffusivity = "peronamalik") {
    AutoJob job;
    // The job stores only pointers, so vImage must outlive it; every caller keeps the image in a
    // local that lives through the whole test.
    job.vpChannels = pointers(vImage);
    job.viDimensions = viDims;
    job.kind = kind;
    // Dereferences the optional directly, so sDiffusivity must be a name that diffusivityNamed
    // accepts.
    job.diffusivity = *diffusivityNamed(sDiffusivity);
    // Every job gets a linear diffusivity along edges; RejectedJob shows an anisotropic job
    // without one is refused.
    job.along = *diffusivityNamed("linear");
    return job;
}

// Pools all squared differences over all channels before dividing, so it equals the mean of the
// per-channel errors only because all channels are the same size. vResult must have at least as
// many values per channel as vClean.
double meanSquaredError(const Channels& vResult, const Channels& vClean) {
    double dSum = 0.0;
    double dCount = 0.0;
    for (std::size_t c = 0; c < vClean.size(); ++c) {
        for (std::size_t i = 0; i < vClean[c].size(); ++i) {
            const double d = vResult[c][i] - vClean[c][i];
            dSum += d * d;
        }
        dCount += static_cast<double>(vClean[c].size());
    }
    return dSum / dCount;
}

// gtest requires test names made of letters, digits and underscores, which is why every sName in
// the tables uses underscores.
template <class Case> std::string caseName(const testing::TestParamInfo<Case>& info) {
    return info.param.sName;
}

// --- The noise estimate --------------------------------------------------------------------

struct NoiseCase {
    const char* sName;
    Maker make;
    std::vector<int> viDims;
    int iChannels;
    // Sigma of the added noise, which is also the value the estimate is divided by and compared
    // with 1.
    double dNoise;
    bool b8Bit;
};

const NoiseCase aNoiseCases[] = {
    {"flat", flat, {256, 256}, 1, 8.0, false},
    {"discs_on_a_ramp", discs, {256, 256}, 1, 8.0, false},
    {"discs_8_bit", discs, {256, 256}, 1, 3.0, true},
    {"colour_pooled", discs, {160, 160}, 3, 6.0, false},
    {"stack", discs, {96, 96, 6}, 1, 10.0, false},
    // Half the picture near 255: clipped noise there would pull a plain estimate down.
    {"clipped_white_half", whiteRight, {256, 256}, 1, 12.0, true},
    // Too narrow for blocks: the median of the one-axis second differences.
    {"two_rows", discs, {2000, 2}, 1, 5.0, false},
};

class NoiseEstimate : public testing::TestWithParam<NoiseCase> {};

TEST_P(NoiseEstimate, IsWithinSixPercent) {
    const NoiseCase& c = GetParam();
    const Channels vNoisy = noisy(picture(c.make, c.viDims, c.iChannels), c.dNoise, 17u, c.b8Bit);
    // The estimate must fall between 0.94 and 1.06 times the true sigma; for flat at sigma 8 that
    // is 7.52 to 8.48.
    EXPECT_NEAR(estimateNoise(pointers(vNoisy), c.viDims) / c.dNoise, 1.0, 0.06);
}

INSTANTIATE_TEST_SUITE_P(Pictures, NoiseEstimate, testing::ValuesIn(aNoiseCases),
                         caseName<NoiseCase>);

TEST(NoiseEstimateOfClean, IsZeroForARampAndATwoRowImage) {
    // Second differences vanish on a ramp, in a block as in the narrow fallback.
    for (const std::vector<int>& viDims : {std::vector<int>{40, 30}, std::vector<int>{50, 2}}) {
        std::vector<double> v;
        for (int j = 0; j < viDims[1]; ++j) {
            for (int i = 0; i < viDims[0]; ++i) {
                v.push_back(3.0 * i - 2.0 * j + 7.0);
            }
        }
        // The ramp has integer values, so its second differences are exactly 0 and the estimate
        // can be compared with 0.0 exactly. The 50 x 2 size takes the narrow-image path.
        EXPECT_EQ(estimateNoise({v.data()}, viDims), 0.0) << viDims[1] << " rows";
    }
}

// --- SURE against the true error -------------------------------------------------------------

struct RiskCase {
    const char* sName;
    AutoFilterKind kind;
    std::vector<int> viDims;
    const char* sDiffusivity;
    double dContrast; // times the noise
    double dStep;     // pixel^2
    int iSteps;
};

// The contrast is scaled by the noise when used: with noise 10, grey_peronamalik runs K = 5 for 16
// steps of 0.25, up to time 4. grey_linear uses contrast 0.
const RiskCase aRiskCases[] = {
    {"grey_peronamalik", AutoFilterKind::grey, {64, 64}, "peronamalik", 0.5, 0.25, 16},
    {"grey_linear", AutoFilterKind::grey, {64, 64}, "linear", 0.0, 0.5, 8},
    {"grey_tukey", AutoFilterKind::grey, {64, 64}, "tukey", 1.5, 0.25, 12},
    {"RGBindependent", AutoFilterKind::RGBindependent, {48, 40}, "peronamalik", 0.5, 0.25, 12},
    {"RGBaverageGradient",
     AutoFilterKind::RGBaverageGradient,
     {48, 40},
     "peronamalik",
     0.3,
     0.25,
     12},
    {"RGBnormGradients", AutoFilterKind::RGBnormGradients, {48, 40}, "peronamalik", 1.0, 0.25, 12},
    {"stack", AutoFilterKind::grey, {24, 24, 8}, "peronamalik", 0.5, 0.25, 12},
    {"anisotropic", AutoFilterKind::anisotropic, {48, 48}, "peronamalik", 0.3, 0.05, 60},
};

class RiskAlongATrajectory : public testing::TestWithParam<RiskCase> {};

TEST_P(RiskAlongATrajectory, TracksTheTrueErrorAndFindsItsMinimum) {
    const RiskCase& c = GetParam();
    const double dNoise = 10.0;
    const Channels vClean = picture(discs, c.viDims, channelsOf(c.kind));
    const Channels vNoisy = noisy(vClean, dNoise, 5u, false);
    const AutoJob job = jobFor(c.kind, c.viDims, vNoisy, c.sDiffusivity);
    // K is in grey values, so the same case table works for any noise level.
    const double K = c.dContrast * dNoise;
    // One risk value per step count from 0 to iSteps, hence iSteps + 1 entries; entry 0 belongs to
    // the unsmoothed image.
    const std::vector<double> vdRisk = riskTrajectory(job, K, c.dStep, c.iSteps, dNoise);
    ASSERT_EQ(vdRisk.size(), static_cast<std::size_t>(c.iSteps + 1));
    // The true error before any step is that of the noisy image, about the noise variance 100, and
    // it lines up with the risk at 0 steps.
    std::vector<double> vdError{meanSquaredError(vNoisy, vClean)};
    // The callback runs after each step with the current channels; returning true lets the run
    // continue to the end. This gives the true error at the same steps as the risk.
    smoothImage(job, K, c.iSteps * c.dStep, c.iSteps, [&](int, const Channels& v) {
        vdError.push_back(meanSquaredError(v, vClean));
        return true;
    });
    ASSERT_EQ(vdError.size(), vdRisk.size());
    for (std::size_t k = 0; k < vdRisk.size(); ++k) {
        // The allowed gap is 5 percent of the noise variance, 0.05 * 100 = 5 in squared grey
        // values, at every step.
        EXPECT_NEAR(vdRisk[k], vdError[k], 0.05 * dNoise * dNoise) << "after " << k << " steps";
    }
    // The error starts at the noise and falls, so that the minimum is worth finding.
    EXPECT_LT(*std::min_element(vdError.begin(), vdError.end()), 0.6 * vdError[0]);
    const std::size_t kRisk =
        static_cast<std::size_t>(std::min_element(vdRisk.begin(), vdRisk.end()) - vdRisk.begin());
    // The step where the risk is least must have a true error within 3 percent of the true
    // minimum, which is what a search driven by the risk relies on.
    EXPECT_LE(vdError[kRisk], 1.03 * *std::min_element(vdError.begin(), vdError.end()));
}

INSTANTIATE_TEST_SUITE_P(Filters, RiskAlongATrajectory, testing::ValuesIn(aRiskCases),
                         caseName<RiskCase>);

// --- A run step by step is the run ---------------------------------------------------------

struct StepCase {
    const char* sName;
    AutoFilterKind kind;
    std::vector<int> viDims;
    int iSteps;
};

const StepCase aStepCases[] = {
    {"grey", AutoFilterKind::grey, {20, 16}, 5},
    {"RGBnormGradients", AutoFilterKind::RGBnormGradients, {20, 16}, 4},
    {"stack", AutoFilterKind::grey, {12, 10, 4}, 3},
    {"anisotropic", AutoFilterKind::anisotropic, {20, 16}, 6},
};

class StepByStep : public testing::TestWithParam<StepCase> {};

// The search evaluates the risk after every step of one trajectory; that is the full run's
// result only if one call per step gives the bits of one call for all steps.
TEST_P(StepByStep, GivesTheBitsOfOneRun) {
    const StepCase& c = GetParam();
    const Channels vNoisy = noisy(picture(discs, c.viDims, channelsOf(c.kind)), 9.0, 3u, true);
    const AutoJob job = jobFor(c.kind, c.viDims, vNoisy);
    // The anisotropic run gets a shorter total time than the isotropic runs.
    const double dTime = c.kind == AutoFilterKind::anisotropic ? 0.3 : 1.25;
    const Channels vWhole = smoothImage(job, 4.0, dTime, c.iSteps);
    int iCalls = 0;
    const Channels vStepped =
        smoothImage(job, 4.0, dTime, c.iSteps, [&](int, const Channels&) { return ++iCalls > 0; });
    EXPECT_EQ(iCalls, c.iSteps);
    for (std::size_t ch = 0; ch < vWhole.size(); ++ch) {
        for (std::size_t i = 0; i < vWhole[ch].size(); ++i) {
            // Exact equality rather than a tolerance: stepping through the callback must not
            // change a single bit of the result.
            ASSERT_EQ(vStepped[ch][i], vWhole[ch][i]) << "channel " << ch << ", value " << i;
        }
        // The first value must differ from the noisy input, so the comparison is not between two
        // unsmoothed copies.
        EXPECT_NE(vWhole[ch][0], vNoisy[ch][0]);
    }
}

INSTANTIATE_TEST_SUITE_P(Filters, StepByStep, testing::ValuesIn(aStepCases), caseName<StepCase>);

// --- Equivariance ------------------------------------------------------------------------------

struct ScaleCase {
    const char* sName;
    AutoFilterKind kind;
    std::vector<int> viDims;
};

const ScaleCase aScaleCases[] = {
    {"grey", AutoFilterKind::grey, {48, 40}},
    {"RGBaverageGradient", AutoFilterKind::RGBaverageGradient, {40, 32}},
    {"RGBnormGradients", AutoFilterKind::RGBnormGradients, {40, 32}},
    {"stack", AutoFilterKind::grey, {24, 20, 6}},
    {"anisotropic", AutoFilterKind::anisotropic, {32, 32}},
};

class ScaledImage : public testing::TestWithParam<ScaleCase> {};

// The same picture as 8 bit, as 16 bit (x 257) and as floating point (/ 255).
TEST_P(ScaledImage, ScalesTheContrastAndKeepsTheTime) {
    const ScaleCase& c = GetParam();
    // Rounded 8-bit noise with sigma 12 on the wavy discs gives integer values, so multiplying by
    // 257 is exact in double.
    const Channels v8 = noisy(picture(wavyDiscs, c.viDims, channelsOf(c.kind)), 12.0, 11u, true);
    const AutoChoice base = chooseParameters(jobFor(c.kind, c.viDims, v8));
    ASSERT_GT(base.dTime, 0.0);
    ASSERT_GT(base.dContrast, 0.0);
    for (const double dScale : {257.0, 1.0 / 255.0}) {
        Channels vScaled = v8;
        for (MathTL::Vector<double>& v : vScaled) {
            for (std::size_t i = 0; i < v.size(); ++i) {
                // 257 maps 0..255 onto 0..65535, and dividing by 255 maps it onto 0..1.
                v[i] = dScale == 257.0 ? v[i] * 257.0 : v[i] / 255.0;
            }
        }
        const AutoChoice scaled = chooseParameters(jobFor(c.kind, c.viDims, vScaled));
        EXPECT_NEAR(scaled.dNoise / (dScale * base.dNoise), 1.0, 1e-12) << dScale;
        EXPECT_NEAR(scaled.dContrast / (dScale * base.dContrast), 1.0, 1e-12) << dScale;
        // The risk is a squared error, so it scales with the square: 257^2 = 66049. The tolerance
        // is looser than for the noise and contrast.
        EXPECT_NEAR(scaled.dRisk / (dScale * dScale * base.dRisk), 1.0, 1e-6) << dScale;
        // Time and step count must be bit-identical across scales; the choice of time may not
        // depend on the grey value units.
        EXPECT_EQ(scaled.dTime, base.dTime) << dScale;
        EXPECT_EQ(scaled.iSteps, base.iSteps) << dScale;
    }
}

INSTANTIATE_TEST_SUITE_P(Filters, ScaledImage, testing::ValuesIn(aScaleCases), caseName<ScaleCase>);

// --- The choice ---------------------------------------------------------------------------------

struct SweepCase {
    const char* sName;
    AutoFilterKind kind;
    std::vector<int> viDims;
    double dMostRuns; // the search's cost in runs of the chosen length over the whole image
};

// The best times are short here (4 or 5 steps), which makes the search's cost in runs high.
const SweepCase aSweepCases[] = {
    // Searched whole: every contrast tried costs two runs and more.
    {"grey_small", AutoFilterKind::grey, {64, 64}, 24.0},
    // Searched on a crop of 44 and 80 % of the values, the time found again on the whole.
    {"grey", AutoFilterKind::grey, {192, 192}, 13.0},
    {"RGBnormGradients", AutoFilterKind::RGBnormGradients, {160, 128}, 13.0},
};

class AutomaticChoice : public testing::TestWithParam<SweepCase> {};

// The choice loses little against the best pair of a sweep over contrast and time measured
// against the clean picture, at a bounded cost.
TEST_P(AutomaticChoice, IsNearTheBestOfASweep) {
    const SweepCase& c = GetParam();
    const Channels vClean = picture(wavyDiscs, c.viDims, channelsOf(c.kind));
    const Channels vNoisy = noisy(vClean, 10.0, 23u, true);
    const AutoJob job = jobFor(c.kind, c.viDims, vNoisy);
    const AutoChoice choice = chooseParameters(job);
    EXPECT_NEAR(choice.dNoise, 10.0, 1.0);
    // The chosen time is a whole number of maximal isotropic steps.
    EXPECT_NEAR(choice.iSteps * dMaxIsotropicStep, choice.dTime, 1e-12);
    // dWholeImageSteps divided by the chosen step count gives the search cost in runs of the
    // chosen length, which the table bounds per case.
    EXPECT_LE(choice.dWholeImageSteps / choice.iSteps, c.dMostRuns);
    const double dAuto =
        meanSquaredError(smoothImage(job, choice.dContrast, choice.dTime, choice.iSteps), vClean);
    double dBest = meanSquaredError(vNoisy, vClean);
    // Sweeps contrasts at the noise times 2^(i/4) for i = -8, -6, ..., 2, factors 0.25 to about
    // 1.41. Each run goes 32 steps to time 8 and is measured after every step, so the best of 192
    // pairs and the unsmoothed image is kept.
    for (int i = -8; i <= 2; i += 2) {
        smoothImage(job, choice.dNoise * std::exp2(i / 4.0), 8.0, 32, [&](int, const Channels& v) {
            dBest = std::min(dBest, meanSquaredError(v, vClean));
            return true;
        });
    }
    // 0.3 dB
    EXPECT_LT(dAuto, 1.072 * dBest) << "K " << choice.dContrast << ", T " << choice.dTime;
}

INSTANTIATE_TEST_SUITE_P(Filters, AutomaticChoice, testing::ValuesIn(aSweepCases),
                         caseName<SweepCase>);

struct FixedCase {
    const char* sName;
    AutoFilterKind kind;
    const char* sDiffusivity;
    std::optional<double> oContrast;
    std::optional<double> oTime;
    std::optional<int> oSteps;
    double dContrast; // expected; < 0: chosen, positive
    double dTime;     // expected; < 0: chosen, a whole number of longest steps
    int iSteps;       // expected; < 0: the time over the longest step
    bool bSearched;   // whether filter steps were spent
};

// A negative expected value means the value is chosen and only its properties are checked. The
// expected step counts for fixed times (2.6 to 11, 1.5 to 6, 1.0 to 4) each fit the time divided
// by the fewest steps no longer than 0.25. Linear has no contrast, so its contrast is reported as
// 0.
const FixedCase aFixedCases[] = {
    {"contrast_and_time", AutoFilterKind::grey, "peronamalik", 6.0, 2.6, {}, 6.0, 2.6, 11, false},
    {"all_three", AutoFilterKind::grey, "peronamalik", 6.0, 2.6, 2, 6.0, 2.6, 2, false},
    {"linear_time", AutoFilterKind::grey, "linear", {}, 1.0, {}, 0.0, 1.0, 4, false},
    {"anisotropic_time",
     AutoFilterKind::anisotropic,
     "peronamalik",
     3.0,
     1.0,
     {},
     3.0,
     1.0,
     20,
     false},
    {"contrast_only", AutoFilterKind::grey, "peronamalik", 6.0, {}, {}, 6.0, -1.0, -1, true},
    {"time_only", AutoFilterKind::RGBindependent, "peronamalik", {}, 1.5, {}, -1.0, 1.5, 6, true},
    {"linear_auto", AutoFilterKind::grey, "linear", {}, {}, {}, 0.0, -1.0, -1, true},
    {"steps_only", AutoFilterKind::grey, "peronamalik", {}, {}, 3, -1.0, -1.0, 3, true},
};

class FixedParameters : public testing::TestWithParam<FixedCase> {};

TEST_P(FixedParameters, AreKeptAndTheRestChosen) {
    const FixedCase& c = GetParam();
    const std::vector<int> viDims = {32, 24};
    const Channels vNoisy = noisy(picture(discs, viDims, channelsOf(c.kind)), 10.0, 2u, true);
    AutoJob job = jobFor(c.kind, viDims, vNoisy, c.sDiffusivity);
    // Unset optionals leave that parameter to be chosen; set ones must come back unchanged.
    job.oContrast = c.oContrast;
    job.oTime = c.oTime;
    job.oSteps = c.oSteps;
    const AutoChoice choice = chooseParameters(job);
    if (c.dContrast < 0.0) {
        EXPECT_GT(choice.dContrast, 0.0);
    } else {
        EXPECT_EQ(choice.dContrast, c.dContrast);
    }
    if (c.dTime < 0.0) {
        EXPECT_GT(choice.dTime, 0.0);
        const double dSteps = choice.dTime / dMaxIsotropicStep;
        // A chosen time must be a whole multiple of the longest step; comparing the quotient with
        // its rounding checks that exactly.
        EXPECT_EQ(dSteps, std::round(dSteps));
    } else {
        EXPECT_EQ(choice.dTime, c.dTime);
    }
    if (c.iSteps < 0) {
        EXPECT_EQ(choice.iSteps, static_cast<int>(std::lround(choice.dTime / dMaxIsotropicStep)));
    } else {
        EXPECT_EQ(choice.iSteps, c.iSteps);
    }
    EXPECT_NEAR(choice.dNoise / 10.0, 1.0, 0.25);
    // dWholeImageSteps is positive exactly when a search ran, and dRisk is NaN exactly when none
    // did, so the two fields must agree with bSearched.
    EXPECT_EQ(choice.dWholeImageSteps > 0.0, c.bSearched);
    EXPECT_EQ(std::isnan(choice.dRisk), !c.bSearched);
}

INSTANTIATE_TEST_SUITE_P(Jobs, FixedParameters, testing::ValuesIn(aFixedCases),
                         caseName<FixedCase>);

// A constant image has no second differences, so the estimated noise is 0 and the test requires no
// time and no steps.
TEST(NoNoise, LeavesAConstantImageUnsmoothed) {
    const std::vector<double> v(std::size_t{30} * 20, 77.0);
    AutoJob job;
    job.vpChannels = {v.data()};
    job.viDimensions = {30, 20};
    job.diffusivity = *diffusivityNamed("peronamalik");
    const AutoChoice choice = chooseParameters(job);
    EXPECT_EQ(choice.dNoise, 0.0);
    EXPECT_EQ(choice.dTime, 0.0);
    EXPECT_EQ(choice.iSteps, 0);
}

struct BadJob {
    const char* sName;
    AutoFilterKind kind;
    int iChannels;
    std::vector<int> viDims;
    bool bAlong;
};

// Each job violates one rule: channel count against kind, a stack for anisotropic, a missing along
// diffusivity, an axis of length 1, or only one axis.
const BadJob aBadJobs[] = {
    {"grey_with_three_channels", AutoFilterKind::grey, 3, {8, 8}, true},
    {"colour_with_one_channel", AutoFilterKind::RGBnormGradients, 1, {8, 8}, true},
    {"anisotropic_stack", AutoFilterKind::anisotropic, 1, {8, 8, 3}, true},
    {"anisotropic_without_along", AutoFilterKind::anisotropic, 1, {8, 8}, false},
    {"axis_of_one", AutoFilterKind::grey, 1, {8, 1}, true},
    {"one_axis", AutoFilterKind::grey, 1, {64}, true},
};

class RejectedJob : public testing::TestWithParam<BadJob> {};

TEST_P(RejectedJob, ThrowsNamingTheFunction) {
    const BadJob& c = GetParam();
    const std::vector<double> v(valueCount(c.viDims), 1.0);
    AutoJob job;
    // Every channel points at the same buffer, which is enough since the job must be refused
    // before any smoothing.
    job.vpChannels.assign(static_cast<std::size_t>(c.iChannels), v.data());
    job.viDimensions = c.viDims;
    job.kind = c.kind;
    job.diffusivity = *diffusivityNamed("peronamalik");
    if (c.bAlong) {
        job.along = *diffusivityNamed("linear");
    }
    try {
        chooseParameters(job);
        FAIL() << "accepted";
    } catch (const std::invalid_argument& e) {
        // rfind with position 0 finds the prefix only at the start, so the result is 0 exactly
        // when the message begins with the function name.
        EXPECT_EQ(std::string(e.what()).rfind("chooseParameters: ", 0), 0u) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, RejectedJob, testing::ValuesIn(aBadJobs), caseName<BadJob>);

// --- Diffusivities from a contrast ------------------------------------------------------------

struct ContrastCase {
    const char* sName;
    double dAtContrast; // g(s) at s = (K / h)^2, the squared gradient of contrast K
    bool bHasContrast;
};

// K / h = 4 below: s = 16.
const ContrastCase aContrasts[] = {
    {"peronamalik", 0.5, true},
    {"charbonnier", 1.0 / std::sqrt(2.0), true},
    {"tukey", 0.0, true},
    {"hollmer", 1.0 - std::exp(-3.315), true},
    // fab's second contrast is half the first: lambda2 = (2)^2 = 4.
    {"fab", 2.0 * std::exp(-1.0) - std::exp(-16.0), true},
    {"tv", 1.0 / 16.0, true},
    {"bfb", 1.0 / 256.0, true},
    {"weickert", 1.0 - std::exp(-3.31488), true},
    {"linear", 1.0, false},
};

class DiffusivityFromContrast : public testing::TestWithParam<ContrastCase> {};

TEST_P(DiffusivityFromContrast, TurnsAtTheContrast) {
    const ContrastCase& c = GetParam();
    const std::optional<DiffusivityMaker> maker = diffusivityNamed(c.sName);
    ASSERT_TRUE(maker.has_value());
    EXPECT_EQ(maker->bHasContrast, c.bHasContrast);
    // make(4.0) builds the diffusivity for contrast 4, and 16 is the squared gradient at that
    // contrast. For Perona-Malik, 1/(1 + s/K^2) = 1/(1 + 16/16) = 0.5.
    EXPECT_NEAR(maker->make(4.0)->diffusivity(16.0), c.dAtContrast, 1e-15);
}

INSTANTIATE_TEST_SUITE_P(Names, DiffusivityFromContrast, testing::ValuesIn(aContrasts),
                         caseName<ContrastCase>);

TEST(DiffusivityNamed, RejectsAnUnknownName) {
    // Matching is by exact name: a name one letter away from a known one gives no value.
    EXPECT_FALSE(diffusivityNamed("peronamalick").has_value());
}

} // namespace
