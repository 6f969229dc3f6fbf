// Mirrors IsotropicRGBindependent::filter and IsotropicRGBindependent::presmooth.

#include "filter/fast/FastIsotropicRGBindependent.h"

// It derives from the grey filter directly, not from the coupled base, since each channel gets its
// own field.
FastIsotropicRGBindependent::FastIsotropicRGBindependent(double dTimeStep, int iIterationCount,
                                                         double dSigma,
                                                         DiffusionFunction& pDiffusionFunction)
    : FastIsotropicFilter(dTimeStep, iIterationCount, dSigma, pDiffusionFunction) {}

FastIsotropicRGBindependent::~FastIsotropicRGBindependent() {}

int FastIsotropicRGBindependent::filter(MathTL::Vector<double>& uR, MathTL::Vector<double>& uG,
                                        MathTL::Vector<double>& uB, int iDimCount,
                                        int* iaDimensions) {
    // The channel results are not combined: a channel the grey filter refuses stays as it is.
    MathTL::Vector<double>* const apChannels[] = {&uR, &uG, &uB};
    // setProgressChannel(c, 3) makes the grey filter report channel c as its third of the whole,
    // so the reported progress keeps rising across the three runs.
    for (int c = 0; c < 3; ++c) {
        setProgressChannel(c, 3);
        // The grey filter's result is dropped: a channel it refuses keeps its values, and this
        // call still returns 0.
        FastIsotropicFilter::filter(*apChannels[c], iDimCount, iaDimensions);
    }
    // Progress goes back to a single channel, so later grey calls report in full.
    setProgressChannel(0, 1);
    return 0;
}

int FastIsotropicRGBindependent::presmooth(MathTL::Vector<double>& uR, MathTL::Vector<double>& uG,
                                           MathTL::Vector<double>& uB, int iDimCount,
                                           int* iaDimensions) {
    // As in filter, the grey results are ignored, and 0 is returned whatever they are.
    FastIsotropicFilter::presmooth(uR, iDimCount, iaDimensions);
    FastIsotropicFilter::presmooth(uG, iDimCount, iaDimensions);
    FastIsotropicFilter::presmooth(uB, iDimCount, iaDimensions);
    return 0;
}
