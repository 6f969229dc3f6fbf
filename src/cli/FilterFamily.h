#ifndef NLDIFF_FILTERFAMILY_H
#define NLDIFF_FILTERFAMILY_H

#include "filter/AnisotropicFilter.h"
#include "filter/IsotropicFilter.h"
#include "filter/IsotropicRGBaverageGrad.h"
#include "filter/IsotropicRGBindependent.h"
#include "filter/IsotropicRGBnormedGradients.h"
#include "filter/fast/FastAnisotropicFilter.h"
#include "filter/fast/FastIsotropicFilter.h"
#include "filter/fast/FastIsotropicRGBaverageGrad.h"
#include "filter/fast/FastIsotropicRGBindependent.h"
#include "filter/fast/FastIsotropicRGBnormedGradients.h"

// The filter classes one build of the driver runs. Both families take the same constructor
// arguments and calls and give the same bits; the plain one is the reference the fast one is
// tested against.
struct PlainFilterFamily {
    using Grey = IsotropicFilter;
    using RGBindependent = IsotropicRGBindependent;
    using RGBaverageGradient = IsotropicRGBaverageGrad;
    using RGBnormGradients = IsotropicRGBnormedGradients;
    using Anisotropic = AnisotropicFilter;
};

// What the shipped program runs.
struct FastFilterFamily {
    using Grey = FastIsotropicFilter;
    using RGBindependent = FastIsotropicRGBindependent;
    using RGBaverageGradient = FastIsotropicRGBaverageGrad;
    using RGBnormGradients = FastIsotropicRGBnormedGradients;
    using Anisotropic = FastAnisotropicFilter;
};

#endif
