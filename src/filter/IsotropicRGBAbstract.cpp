// The plain coupled colour filter; src/filter/fast/FastIsotropicRGBAbstract mirrors it.

#include "filter/IsotropicRGBAbstract.h"

IsotropicRGBAbstract::IsotropicRGBAbstract(double dTimeStep, int iIterationCount, double dSigma,
                                           DiffusionFunction& pDiffusionFunction)
    : IsotropicFilter(dTimeStep, iIterationCount, dSigma, pDiffusionFunction) {}

IsotropicRGBAbstract::~IsotropicRGBAbstract() {}

int IsotropicRGBAbstract::filter(MathTL::Vector<double>& uR, MathTL::Vector<double>& uG,
                                 MathTL::Vector<double>& uB, int iDimCount, int* iaDimensions) {
    // The order here fixes the order of the presmoothed copies, so calculateG receives R, G and B
    // in that order.
    MathTL::Vector<double>* const apChannels[] = {&uR, &uG, &uB};
    return iterate(apChannels, 3, iDimCount, iaDimensions,
                   [this](const MathTL::Vector<double>* vaUSigma, MathTL::Vector<double>& vG) {
                       // calculateG is pure virtual here, so the subclass decides how the three
                       // copies become one field.
                       calculateG(vaUSigma[0], vaUSigma[1], vaUSigma[2], vG);
                   });
}

int IsotropicRGBAbstract::presmooth(MathTL::Vector<double>& uR, MathTL::Vector<double>& uG,
                                    MathTL::Vector<double>& uB, int iDimCount, int* iaDimensions) {
    MathTL::Vector<double>* const apChannels[] = {&uR, &uG, &uB};
    // The g = 1 operators are built once and reused for all three channels, with time dSigma^2/2;
    // for example, dSigma 2 gives a step of 2.
    return presmoothChannels(apChannels, 3, iDimCount, iaDimensions);
}
