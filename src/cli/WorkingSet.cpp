// The working sets per pixel, from bench/filters.sh: the peak resident memory of a run divided
// by its pixel count (README, "Benchmark"), rounded up by a few bytes for the process itself.
#include "cli/WorkingSet.h"

#include "cli/Vocabulary.h"

#include <array>

namespace {

// Colour in 3D and colour presmoothing were not measured apart: they take the 2D colour
// figures, which hold three channels and the shared diffusivity field.
constexpr std::array kWorkingSets{
    WorkingSetRow{FilterKind::grey2d, 36, 120},
    WorkingSetRow{FilterKind::colour2d, 68, 152},
    WorkingSetRow{FilterKind::grey3d, 30, 140},
    WorkingSetRow{FilterKind::colour3d, 68, 152},
    WorkingSetRow{FilterKind::anisotropic, 62, 285},
    WorkingSetRow{FilterKind::presmoothGrey, 28, 104},
    WorkingSetRow{FilterKind::presmoothColour, 68, 152},
};

} // namespace

FilterKind filterKindOf(const Job& job) {
    const bool bColour = rowOf(job.parsInputFiles.dataType)->isColour();
    if (job.parsCommon.iFilterCategory == anisotrop) {
        return FilterKind::anisotropic;
    }
    if (job.bOnlyPresmooth) {
        return bColour ? FilterKind::presmoothColour : FilterKind::presmoothGrey;
    }
    if (job.parsCommon.iDimensions == D3) {
        return bColour ? FilterKind::colour3d : FilterKind::grey3d;
    }
    return bColour ? FilterKind::colour2d : FilterKind::grey2d;
}

double bytesPerPixel(const Job& job, bool bReference) {
    const FilterKind kind = filterKindOf(job);
    for (const WorkingSetRow& row : kWorkingSets) {
        if (row.kind == kind) {
            return bReference ? row.dPlainBytes : row.dFastBytes;
        }
    }
    return kWorkingSets.front().dPlainBytes;
}
