#ifndef NLDIFF_USERUNITS_H
#define NLDIFF_USERUNITS_H

// From the user's units to the scheme's. The scheme's grid spacing is h = 1/(n1 - 1) for an
// image of n1 pixels along its fastest axis, on every axis, so a time of T pixel^2 is T*h^2, a
// scale of S pixels is S*h, and an edge of K value units per pixel has the gradient K/h. Each
// diffusivity's row in the vocabulary says how its parameter follows from K.

#include "filter/diffusionfunctions/Diffusivities.h"

#include <optional>
#include <string>
#include <vector>

namespace frontend {

// The row of a diffusivity keyword; nullptr for an unknown one.
const Diffusivity* findDiffusivity(const std::string& sKeyword);
std::vector<std::string> diffusivityNames();

// The parameter of a diffusivity for an edge of gradient dGradient in the scheme's units (K/h).
double lambdaOfGradient(const Diffusivity& row, double dGradient);

// h for an image of iWidth pixels along its fastest axis.
double spaceStep(int iWidth);

// A diffusivity in the user's units: its parameters from contrasts in value units per pixel.
struct DiffusivityInUserUnits {
    const Diffusivity* pRow = nullptr;
    double dLambda1 = 0.0;
    double dLambda2 = 0.0;

    // fab's second contrast defaults to half the first, which diffuses forward only; above the
    // first it diffuses backward and sharpens.
    DiffusivityInUserUnits(const Diffusivity& row, double dContrast,
                           std::optional<double> dContrast2, double dSpaceStep);

    // The diffusivity at zero gradient, which sets how fast flat areas diffuse: 1 for most,
    // 1/lambda for tv and 1/lambda^2 for bfb.
    double flatDiffusivity() const;
};

// StepSize of one of iSteps steps that take dTime pixel^2 in all where the image is flat: the
// time is divided by the flat areas' diffusivity, so that it means the same for every function.
double stepSize(double dTime, int iSteps, double dSpaceStep, double dFlatDiffusivity);
// Sigma or Rho of a scale of dPixels pixels.
double scale(double dPixels, double dSpaceStep);

} // namespace frontend

#endif
