/*
 * Reads an input image into channel vectors, then turns the front end's options and that image
 * into an AutoJob for chooseParameters, which yields the contrast, time and step count a run uses.
 * loadImage first opens the file itself, so that an unreadable file is reported with the system's
 * reason. It then lets ImageFile::read fill three vectors and trims them to the channel count the
 * file reports. resolveAutomaticValues takes raw pointers into the LoadedImage's vectors, so the
 * image must stay alive and unchanged until chooseParameters returns.
 */
#include "frontend/AutomaticValues.h"

#include "text/Language.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>

namespace frontend {

ImageFacts LoadedImage::facts() const {
    return {content.layout.iWidth, content.layout.iHeight, content.layout.iPages,
            content.layout.iColourChannels};
}

std::optional<LoadedImage> loadImage(const std::string& sFileName, const std::string& sPrefix,
                                     std::ostream& err) {
    // The system's reason for a file that cannot be opened, before the codecs see it.
    std::FILE* const pFile = std::fopen(sFileName.c_str(), "rb");
    if (pFile == nullptr) {
        err << sPrefix << "cannot read '" << sFileName << "': " << std::strerror(errno)
            << std::endl;
        return std::nullopt;
    }
    // The handle is only a probe and is closed at once; the reader opens the file again by name.
    std::fclose(pFile);
    LoadedImage image;
    image.vChannels.resize(3);
    std::vector<MathTL::Vector<double>*> vpChannels;
    for (MathTL::Vector<double>& v : image.vChannels) {
        vpChannels.push_back(&v);
    }
    ImageFileRequest request;
    request.bAsStored = true;
    // The reader's messages go to err: a job that runs reads the file again and says its
    // warnings then, once.
    std::streambuf* const pStandardError = std::cerr.rdbuf(err.rdbuf());
    const int iRead = ImageFile::read(sFileName, request, vpChannels, image.content);
    // std::cerr gets its own buffer back before the result is examined, so later messages go to
    // the real standard error again.
    std::cerr.rdbuf(pStandardError);
    // On failure the reader's own messages are already in err; no line with sPrefix is added here.
    if (iRead != 0) {
        return std::nullopt;
    }
    image.vChannels.resize(static_cast<std::size_t>(image.content.layout.iColourChannels));
    return image;
}

namespace {

// enhance is anisotropic whatever the channel count; otherwise one channel is grey and any other
// count follows the coupling. The last return is reached only by a coupling outside the three
// named values.
AutoFilterKind kindOf(const FrontEndOptions& options, int iColourChannels) {
    if (options.command == Command::enhance) {
        return AutoFilterKind::anisotropic;
    }
    if (iColourChannels == 1) {
        return AutoFilterKind::grey;
    }
    switch (options.coupling) {
    case Coupling::independent:
        return AutoFilterKind::RGBindependent;
    case Coupling::average:
        return AutoFilterKind::RGBaverageGradient;
    case Coupling::norm:
        return AutoFilterKind::RGBnormGradients;
    }
    return AutoFilterKind::grey;
}

} // namespace

ResolvedValues resolveAutomaticValues(const FrontEndOptions& options, const LoadedImage& image) {
    AutoJob job;
    for (const MathTL::Vector<double>& v : image.vChannels) {
        job.vpChannels.push_back(v.data());
    }
    const ImageFileLayout& layout = image.content.layout;
    job.viDimensions = {layout.iWidth, layout.iHeight};
    if (layout.iPages > 1) {
        job.viDimensions.push_back(layout.iPages);
    }
    job.kind = kindOf(options, layout.iColourChannels);
    // Both names are dereferenced unchecked, so they must be keywords that diffusivityNamed knows,
    // including the defaults of sDiffusivity and sAlong.
    job.diffusivity = *diffusivityNamed(options.sDiffusivity);
    job.along = *diffusivityNamed(options.sAlong);
    job.dSigma = options.dSigma;
    job.dRho = options.dRho;
    // Only an explicit contrast is fixed; with auto, oContrast stays empty and chooseParameters
    // searches for it. Time and steps are copied as optionals, so an empty one is chosen as well.
    if (!options.contrast.bAuto) {
        job.oContrast = options.contrast.dValue;
    }
    job.oTime = options.dTime;
    job.oSteps = options.iSteps;
    const AutoChoice choice = chooseParameters(job);
    ResolvedValues values;
    values.dTime = choice.dTime;
    // No time (asked for, or a noiseless image) is one step of length 0: the input as it is.
    values.iSteps = std::max(1, choice.iSteps);
    values.dContrast = choice.dContrast;
    // An automatic contrast along structures reuses the contrast chosen for the main diffusivity.
    values.dContrastAlong =
        options.contrastAlong.bAuto ? choice.dContrast : options.contrastAlong.dValue;
    return values;
}

} // namespace frontend
