// The memory a job needs per pixel, by the kind of filter it runs: the figures the memory check
// compares with what the process may use before the image is allocated.
#ifndef NLDIFF_WORKINGSET_H
#define NLDIFF_WORKINGSET_H

#include "cli/Parameters.h"

enum class FilterKind {
    grey2d,
    colour2d,
    grey3d,
    colour3d,
    anisotropic,
    presmoothGrey,
    presmoothColour
};

// Peak bytes per pixel of a whole run, the image's channels included, for the fast filters (the
// shipped program) and the plain ones (the reference).
struct WorkingSetRow {
    FilterKind kind;
    double dFastBytes;
    double dPlainBytes;
};

FilterKind filterKindOf(const Job& job);

// The row's figure for the job; bReference picks the plain filters' column.
double bytesPerPixel(const Job& job, bool bReference);

#endif
