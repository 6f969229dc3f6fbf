// Mirrors IsotropicRGBAbstract::filter and IsotropicRGBAbstract::presmooth.

#include "filter/fast/FastIsotropicRGBAbstract.h"

FastIsotropicRGBAbstract::FastIsotropicRGBAbstract(double dTimeStep, int iIterationCount,
                                                   double dSigma,
                                                   DiffusionFunction& pDiffusionFunction)
    : FastIsotropicFilter(dTimeStep, iIterationCount, dSigma, pDiffusionFunction) {}

FastIsotropicRGBAbstract::~FastIsotropicRGBAbstract() {}

int FastIsotropicRGBAbstract::filter(MathTL::Vector<double>& uR, MathTL::Vector<double>& uG,
                                     MathTL::Vector<double>& uB, int iDimCount, int* iaDimensions) {
    // The channels go to the shared iteration in R, G, B order, so a variant's computeField finds
    // the presmoothed channels at indices 0, 1 and 2.
    MathTL::Vector<double>* const apChannels[] = {&uR, &uG, &uB};
    // The count of three is fixed here, so every coupled variant iterates exactly three channels
    // with one field per step.
    return iterate(apChannels, 3, iDimCount, iaDimensions);
}

int FastIsotropicRGBAbstract::presmooth(MathTL::Vector<double>& uR, MathTL::Vector<double>& uG,
                                        MathTL::Vector<double>& uB, int iDimCount,
                                        int* iaDimensions) {
    // One call covers all three channels, each presmoothed on its own.
    MathTL::Vector<double>* const apChannels[] = {&uR, &uG, &uB};
    return presmoothChannels(apChannels, 3, iDimCount, iaDimensions);
}
