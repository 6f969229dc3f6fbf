#ifndef NLDIFF_AUTOPARAMETERS_H
#define NLDIFF_AUTOPARAMETERS_H

#include "algebra/vector.h"
#include "filter/diffusionfunctions/DiffusionFunction.h"

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The automatic contrast and smoothing time of the front end. The noise level comes from the
// image's fine-scale differences; contrast and time are the pair that minimises Stein's
// unbiased risk estimate (SURE) of the mean squared error, evaluated along real filter runs on
// a crop of the image. Everything is measured relative to the noise level
// and the random probe has a fixed seed, so an image scaled by c gets c times the contrast and
// the same time.
//
// Units are the front end's: contrast K in image values per pixel, time T in pixel^2, sigma
// and rho in pixels. The scheme's numbers follow from the spacing h = 1 / (n_1 - 1) of the grid
// that is filtered: StepSize (T / N) h^2, Sigma sigma h, Rho rho h, and the diffusivity's
// contrast as the gradient K / h.

// Longest steps in pixel^2: beyond the first the axis pattern of the isotropic AOS splitting
// shows in flat areas, beyond the second the anisotropic scheme's overshoot at edges grows
// (docs/step-length.md).
inline constexpr double dMaxIsotropicStep = 0.25;
inline constexpr double dMaxAnisotropicStep = 0.05;

enum class AutoFilterKind {
    grey,
    RGBindependent,
    RGBaverageGradient,
    RGBnormGradients,
    anisotropic
};

// Makes a diffusivity for a contrast given as a gradient in the scheme's units, K / h.
struct DiffusivityMaker {
    std::function<std::unique_ptr<DiffusionFunction>(double dGradient)> make;
    bool bHasContrast = true; // false: make ignores its argument (linear)
};

// The maker of a diffusivity keyword: lambda = (K / h)^2, for hollmer K / h, for fab both
// parameters (K / h)^2; linear has no contrast. nullopt for an unknown name.
std::optional<DiffusivityMaker> diffusivityNamed(const std::string& sName);

// One smoothing job: the image, the filter and what is fixed.
struct AutoJob {
    // 1 channel (grey, anisotropic) or 3 (R, G, B), each n_1 * n_2 [* n_3] values, the first
    // axis running fastest.
    std::vector<const double*> vpChannels;
    std::vector<int> viDimensions; // 2 or 3 axis sizes (anisotropic: 2), each at least 2
    AutoFilterKind kind = AutoFilterKind::grey;
    DiffusivityMaker diffusivity;    // isotropic: the diffusivity; anisotropic: across structures
    DiffusivityMaker along;          // anisotropic: along structures
    double dSigma = 1.0;             // presmoothing scale, pixels
    double dRho = 2.0;               // anisotropic: scale of the structure tensor, pixels
    std::optional<double> oContrast; // K; chosen when empty
    std::optional<double> oTime;     // T; chosen when empty
    // N; ceil(T / longest step) when empty. A chosen time is found along the longest steps
    // all the same.
    std::optional<int> oSteps;
};

struct AutoChoice {
    double dContrast = 0.0; // K; 0 for a diffusivity without contrast
    double dTime = 0.0;     // T in pixel^2; 0 when the image shows no noise
    int iSteps = 0;         // N steps of T / N each; 0 with T
    double dNoise = 0.0;    // estimated standard deviation of the noise, image values
    // SURE per value at the choice: the estimated mean squared error on the crop; NaN when
    // contrast and time were both fixed.
    double dRisk = std::numeric_limits<double>::quiet_NaN();
    // Filter steps spent on the choice, counted in steps of the whole image.
    double dWholeImageSteps = 0.0;
};

// The standard deviation of white Gaussian noise in the image, from the quietest blocks of
// [1 -2 1] x [1 -2 1] over the first two axes (all channels pooled); values at a channel's
// lowest or highest value count as clipped and are left out. 0 for a noise-free image.
double estimateNoise(const std::vector<const double*>& vpChannels,
                     const std::vector<int>& viDimensions);

// Fills in what the job leaves open. The contrast is searched on a crop of the image (a quarter
// of it, between 2^14 and 2^16 values per channel, in pieces spread over the image), the time
// then found along the chosen contrast's run on the whole image (at most 2^22 values per
// channel). SURE is evaluated every 0.25 pixel^2, a whole number of the longest steps, so that
// the time chosen is one the full run reaches in the same steps. Contrasts lie on a grid of
// ratio 2^(1/4) between sigma_n / 16 and 4 sigma_n, searched downhill from the usual best;
// times go up to 16 pixel^2. Values at a channel's lowest or highest value and their neighbours
// count as clipped and not in the risk. Holds about three copies of the image (or of 2^22 values
// per channel) besides the filter's own. Throws std::invalid_argument for channels, axes or
// diffusivities that do not fit the filter kind.
AutoChoice chooseParameters(const AutoJob& job);

// Called after step k of a run with the channels as they are then; false ends the run.
using StepObserver = std::function<bool(int k, const std::vector<MathTL::Vector<double>>&)>;

// The job's filter on the whole image: iSteps steps of dTime / iSteps pixel^2 with contrast
// dContrast. Returns the filtered channels. With an observer the steps run one filter call each,
// which gives the same values as one call for all of them. Throws as chooseParameters.
std::vector<MathTL::Vector<double>> smoothImage(const AutoJob& job, double dContrast, double dTime,
                                                int iSteps, const StepObserver& afterStep = {});

// SURE per value for the whole image after 0, 1, ..., iSteps steps of dStep pixel^2 with
// contrast dContrast and noise level dNoise: the estimated mean squared error of the result.
// Throws as chooseParameters.
std::vector<double> riskTrajectory(const AutoJob& job, double dContrast, double dStep, int iSteps,
                                   double dNoise);

#endif
