#ifndef NLDIFF_AUTOMATICVALUES_H
#define NLDIFF_AUTOMATICVALUES_H

// The values that the front end's options leave to the image: the contrast, the time and the
// number of steps.

#include "algebra/vector.h"
#include "frontend/AutoParameters.h"
#include "frontend/FrontEnd.h"
#include "image/ImageFile.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace frontend {

// An image file as the front end reads it: grey or colour, one page or a stack, from the file.
struct LoadedImage {
    std::vector<MathTL::Vector<double>> vChannels;
    ImageFileContent content;

    ImageFacts facts() const;
};

// Reads the input; its messages go to err, and after a failure one English line starting with
// sPrefix when the file cannot be opened at all.
std::optional<LoadedImage> loadImage(const std::string& sFileName, const std::string& sPrefix,
                                     std::ostream& err);

// Contrast, time and steps: as given, or chosen from the image where the options say auto.
ResolvedValues resolveAutomaticValues(const FrontEndOptions& options, const LoadedImage& image);

} // namespace frontend

#endif
