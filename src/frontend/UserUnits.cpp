/*
 * Converts the user's pixel units to the scheme's: contrasts to diffusivity parameters, times to
 * step sizes, and scales, all through h = spaceStep.
 */
#include "frontend/UserUnits.h"

namespace frontend {

namespace {

double lambdaOf(const Diffusivity& row, double dContrast, double dSpaceStep) {
    return lambdaOfGradient(row, dContrast / dSpaceStep);
}

} // namespace

double lambdaOfGradient(const Diffusivity& row, double dGradient) {
    // With K = 10 and h = 0.01, the gradient is 1000, which gives lambda 1000 for power 1 and
    // 1000000 otherwise.
    return row.iContrastPower == 1 ? dGradient : dGradient * dGradient;
}

const Diffusivity* findDiffusivity(const std::string& sKeyword) {
    for (const Diffusivity& row : aDiffusivities) {
        if (sKeyword == row.sKeyword) {
            return &row;
        }
    }
    return nullptr;
}

std::vector<std::string> diffusivityNames() {
    std::vector<std::string> vsNames;
    for (const Diffusivity& row : aDiffusivities) {
        vsNames.emplace_back(row.sKeyword);
    }
    return vsNames;
}

double spaceStep(int iWidth) {
    // Needs iWidth >= 2, since 1 would divide by zero. For example, 101 pixels give h = 0.01.
    return 1.0 / (iWidth - 1);
}

DiffusivityInUserUnits::DiffusivityInUserUnits(const Diffusivity& row, double dContrast,
                                               std::optional<double> dContrast2, double dSpaceStep)
    : pRow(&row) {
    if (row.iParameterCount >= 1) {
        dLambda1 = lambdaOf(row, dContrast, dSpaceStep);
    }
    if (row.iParameterCount >= 2) {
        // With no second contrast, K = 20 becomes 10 here.
        dLambda2 = lambdaOf(row, dContrast2.value_or(0.5 * dContrast), dSpaceStep);
    }
}

double DiffusivityInUserUnits::flatDiffusivity() const {
    return pRow->make(dLambda1, dLambda2)->diffusivity(0.0);
}

double stepSize(double dTime, int iSteps, double dSpaceStep, double dFlatDiffusivity) {
    // T = 10, 5 steps, h = 0.01 and a flat diffusivity of 1 give 2 * 0.0001 = 0.0002.
    return dTime / iSteps * (dSpaceStep * dSpaceStep) / dFlatDiffusivity;
}

double scale(double dPixels, double dSpaceStep) {
    return dPixels * dSpaceStep;
}

} // namespace frontend
