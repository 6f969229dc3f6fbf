// Runs one parsed job: reads the image, runs the filter stage, checks the result and commits the
// outputs.
#include "cli/JobRunner.h"

#include "FileIO.h"
#include "algebra/vector.h"
#include "cli/FilterFamily.h"
#include "cli/JobWarnings.h"
#include "cli/ProgressDisplay.h"
#include "cli/ResultCheck.h"
#include "cli/Vocabulary.h"
#include "cli/WorkingSet.h"
#include "filter/fast/common/Threads.h"
#include "image/ImageFile.h"
#include "output/MemoryCheck.h"
#include "output/PendingFile.h"
#include "output/SignalCleanup.h"
#include "text/Language.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include <unistd.h>

namespace {

// The channels of the image: u for grey data, uR, uG, uB for colour data; what an image file
// brings besides them.
struct Image {
    MathTL::Vector<double> u;
    MathTL::Vector<double> uR;
    MathTL::Vector<double> uG;
    MathTL::Vector<double> uB;
    ImageFileContent file;
};

bool isColour(datatype dataType) {
    return rowOf(dataType)->isColour();
}

// sChannel is "" for grey data, "R", "G" or "B" for a colour channel.
int readChannel(const parInput& input, const std::string& sFileName, const std::string& sChannel,
                MathTL::Vector<double>& v) {
    switch (input.fileFormat) {
    case binaryFile:
        return FileIO::readVectorFileBinary(sFileName, input.iResolution, v);
    case asciiFile:
        return FileIO::readVectorFileASCII(sFileName, input.iResolution, v);
    case binaryStdinout:
        return FileIO::readChannelFromStdinBinary(input.iResolution, v, sChannel);
    case asciiStdinout:
        return FileIO::readChannelFromStdinASCII(input.iResolution, v, sChannel);
    case imageFile:
        break;
    }
    return 1;
}

// Checks the output name, then reads the image file and takes its dimensions; false after a
// reported failure.
bool readImageFile(const Job& job, bool bReference, parInput& input, Image& image) {
    ImageFileRequest request;
    request.iColourChannels = rowOf(input.dataType)->iChannelCount;
    request.bStack = job.parsCommon.iDimensions == D3;
    request.dBytesPerPixel = bytesPerPixel(job, bReference);
    std::vector<MathTL::Vector<double>*> vpChannels{&image.u};
    if (isColour(input.dataType)) {
        vpChannels = {&image.uR, &image.uG, &image.uB};
    }
    if (ImageFile::checkOutput(input.sFileNameOutput, request) != 0 ||
        ImageFile::read(input.sFileNameGrey, request, vpChannels, image.file) != 0) {
        return false;
    }
    const ImageFileLayout& layout = image.file.layout;
    input.iDimension1 = layout.iWidth;
    input.iDimension2 = layout.iHeight;
    input.iDimension3 = layout.iPages;
    input.iResolution = static_cast<int>(layout.pixelCount());
    return true;
}

// Sizes the channels and reads them, R, G, B in this order; false after a reported failure.
bool readImage(const Job& job, bool bReference, const parInput& input, Image& image) {
    const size_t iSize = static_cast<size_t>(input.iResolution);
    const bool bColour = isColour(input.dataType);
    // An input file that cannot be read, or a binary one too short for the image, is refused
    // before the image takes its memory.
    if (rowOf(input.fileFormat)->fileNames == FileNames::onePerChannel) {
        const std::vector<std::string> vsFileNames =
            bColour ? std::vector<std::string>{input.sFileNameR, input.sFileNameG, input.sFileNameB}
                    : std::vector<std::string>{input.sFileNameGrey};
        for (const std::string& sFileName : vsFileNames) {
            if (FileIO::checkInputFile(sFileName, input.iResolution,
                                       input.fileFormat == binaryFile) != 0) {
                return false;
            }
            const std::string sLonger =
                longerInputWarning(sFileName, input.iResolution, input.fileFormat == binaryFile);
            if (!sLonger.empty()) {
                std::cerr << sLonger << std::endl;
            }
        }
    }
    // The job's whole need, its filter's working set included, before the first channel.
    std::string sWhy;
    if (!MemoryCheck::admit(static_cast<std::uint64_t>(input.iResolution),
                            bytesPerPixel(job, bReference), 0, sWhy)) {
        std::cerr << say("Fehler: ", "error: ") << sWhy << std::endl;
        return false;
    }
    // A binary file holds the image, as checked above: its channel is made first and filled.
    // The other readers size an empty channel themselves once all of its values have come, so
    // that a short stream or text file fails with what it brought in memory.
    const bool bPresized = input.fileFormat == binaryFile;
    const auto read = [&](const std::string& sFileName, const char* sChannel,
                          MathTL::Vector<double>& v) {
        if (bPresized) {
            v.resize(iSize, false);
        }
        return readChannel(input, sFileName, sChannel, v) == 0;
    };
    if (!bColour) {
        return read(input.sFileNameGrey, "", image.u);
    }
    return read(input.sFileNameR, "R", image.uR) && read(input.sFileNameG, "G", image.uG) &&
           read(input.sFileNameB, "B", image.uB);
}

// Writes the image in the form it came in; false after a reported failure.
bool writeImage(const parInput& input, Image& image, int iQuality) {
    const int iLimit = input.iResolution;
    const bool bColour = isColour(input.dataType);
    std::vector<MathTL::Vector<double>*> vpChannels{&image.u};
    std::vector<std::string> vsFileNames{"filter.out"};
    if (bColour) {
        vpChannels = {&image.uR, &image.uG, &image.uB};
        vsFileNames = {"filterR.out", "filterG.out", "filterB.out"};
    }
    const std::vector<const MathTL::Vector<double>*> vpConstChannels(vpChannels.begin(),
                                                                     vpChannels.end());
    switch (input.fileFormat) {
    case binaryFile:
        return FileIO::writeVectorFilesBinary(vsFileNames, iLimit, vpConstChannels) == 0;
    case asciiFile:
        return FileIO::writeVectorFilesASCII(vsFileNames, iLimit, vpConstChannels) == 0;
    case binaryStdinout:
        for (MathTL::Vector<double>* pChannel : vpChannels) {
            if (FileIO::writeVectorToStdoutBinary(iLimit, *pChannel) != 0) {
                return false;
            }
        }
        return true;
    case asciiStdinout:
        for (MathTL::Vector<double>* pChannel : vpChannels) {
            if (FileIO::writeVectorToStdoutASCII(iLimit, *pChannel) != 0) {
                return false;
            }
        }
        return true;
    case imageFile: {
        WriterSettings settings;
        if (iQuality > 0) {
            settings.set("quality", iQuality);
        }
        return ImageFile::write(input.sFileNameOutput, vpConstChannels, image.file, settings) == 0;
    }
    }
    return false;
}

std::unique_ptr<DiffusionFunction> makeDiffusionFunction(const parDifffunction& function) {
    return diffusivityOf(function.iFunctionType).make(function.dLambda1, function.dLambda2);
}

// How the filter stage ended.
struct FilterOutcome {
    int iFailedSolveCount = 0;
};

// A filter that reports its completed iterations.
template <class Filter>
concept ReportsProgress = requires(Filter& theFilter) {
    theFilter.setProgress(std::function<void(int, int)>());
};

// Lets a filter that reports its iterations drive the progress line and the caller's hook; others
// run without them.
template <class Filter>
void attachProgress(Filter& theFilter, ProgressDisplay& progress, const StepHook& afterStep) {
    if constexpr (ReportsProgress<Filter>) {
        theFilter.setProgress([&progress, &afterStep](int iDone, int iTotal) {
            progress.update(iDone, iTotal);
            if (afterStep) {
                afterStep(iDone, iTotal);
            }
        });
    }
}

// A filter that runs on a number of threads.
template <class Filter>
concept TakesThreadCount = requires(Filter& theFilter) {
    theFilter.setThreadCount(1);
};

// Whether the filters of Family run on threads; the plain ones run on one.
template <class Family> constexpr bool bThreadedFamily = TakesThreadCount<typename Family::Grey>;

// The threads of this run: NLDIFF_THREADS, OMP_NUM_THREADS or the CPUs the process may use.
int threadCountOfRun(std::ostream& messages) {
    std::string sIgnored;
    const int iThreads = threads::defaultThreadCount(&sIgnored);
    if (!sIgnored.empty()) {
        const std::string sCount = std::to_string(iThreads);
        messages << say("Warnung: NLDIFF_THREADS \"" + sIgnored +
                            "\" ist keine Anzahl ueber 0 und wird uebergangen; es laufen " +
                            sCount + " Threads.",
                        "Warning: NLDIFF_THREADS \"" + sIgnored +
                            "\" is not a count above 0 and is passed over; running " + sCount +
                            " threads.")
                 << std::endl;
    }
    return iThreads;
}

template <class Filter> void attachThreads(Filter& theFilter, int iThreads) {
    if constexpr (TakesThreadCount<Filter>) {
        theFilter.setThreadCount(iThreads);
    }
}

// Runs one colour or grey isotropic filter object once, filter or presmooth by the keyword.
template <class Filter, class... Channels>
int runIsotropic(const Job& job, int iThreads, const StepHook& afterStep,
                 DiffusionFunction& diffusionFunction, int iDimCount, int* iaDimensions,
                 Channels&... channels) {
    const parFilter& filter = job.parsFilter;
    ProgressDisplay progress(job.bShowProgress && isatty(STDERR_FILENO) == 1);
    Filter theFilter(filter.dTimeStep, filter.iIterations, filter.dSigma, diffusionFunction);
    attachProgress(theFilter, progress, afterStep);
    attachThreads(theFilter, iThreads);
    if (job.bOnlyPresmooth) {
        theFilter.presmooth(channels..., iDimCount, iaDimensions);
    } else {
        theFilter.filter(channels..., iDimCount, iaDimensions);
    }
    return theFilter.failedSolveCount();
}

// The channels are u alone for grey data, uR, uG, uB for colour.
template <class Family>
FilterOutcome runFilterStage(const Job& job, int iThreads,
                             const std::vector<MathTL::Vector<double>*>& vpChannels,
                             const StepHook& afterStep) {
    FilterOutcome outcome;
    const parInput& input = job.parsInputFiles;
    if (job.parsCommon.iFilterCategory == anisotrop) {
        const std::unique_ptr<DiffusionFunction> pDiffFunctionContrast =
            makeDiffusionFunction(job.parsDiffTensor.anisotropicFunction1);
        const std::unique_ptr<DiffusionFunction> pDiffFunctionNormal =
            makeDiffusionFunction(job.parsDiffTensor.anisotropicFunction2);
        const parFilter& filter = job.parsFilter;
        ProgressDisplay progress(job.bShowProgress && isatty(STDERR_FILENO) == 1);
        typename Family::Anisotropic theFilter(filter.dTimeStep, filter.iIterations, filter.dSigma,
                                               filter.dRho, *pDiffFunctionContrast,
                                               *pDiffFunctionNormal);
        attachProgress(theFilter, progress, afterStep);
        attachThreads(theFilter, iThreads);
        // Presmoothing alone was refused before the image was read (checkBeforeWork).
        theFilter.filter(*vpChannels[0], input.iDimension1, input.iDimension2);
        outcome.iFailedSolveCount = theFilter.failedSolveCount();
        return outcome;
    }

    const std::unique_ptr<DiffusionFunction> pDiffFunction =
        makeDiffusionFunction(job.parsDiffTensor.isotropicFunction);
    int iDimensions[4] = {0, input.iDimension1, input.iDimension2, 0};
    int iDimCount = 2;
    if (job.parsCommon.iDimensions == D3) {
        iDimCount = 3;
        iDimensions[3] = input.iDimension3;
    }
    DiffusionFunction& g = *pDiffFunction;
    if (input.dataType == grey) {
        outcome.iFailedSolveCount = runIsotropic<typename Family::Grey>(
            job, iThreads, afterStep, g, iDimCount, iDimensions, *vpChannels[0]);
        return outcome;
    }
    MathTL::Vector<double>& uR = *vpChannels[0];
    MathTL::Vector<double>& uG = *vpChannels[1];
    MathTL::Vector<double>& uB = *vpChannels[2];
    switch (input.dataType) {
    case grey:
        break;
    case rgbIndependent:
        outcome.iFailedSolveCount = runIsotropic<typename Family::RGBindependent>(
            job, iThreads, afterStep, g, iDimCount, iDimensions, uR, uG, uB);
        break;
    case rgbAverageGradient:
        outcome.iFailedSolveCount = runIsotropic<typename Family::RGBaverageGradient>(
            job, iThreads, afterStep, g, iDimCount, iDimensions, uR, uG, uB);
        break;
    case rgbNormGradients:
        outcome.iFailedSolveCount = runIsotropic<typename Family::RGBnormGradients>(
            job, iThreads, afterStep, g, iDimCount, iDimensions, uR, uG, uB);
        break;
    }
    return outcome;
}

// The image's channels with the names their messages give them.
struct NamedChannel {
    const char* sName; // "" for grey data
    const MathTL::Vector<double>* pChannel;
};

std::vector<NamedChannel> channelsOf(const std::vector<MathTL::Vector<double>*>& vpChannels) {
    if (vpChannels.size() == 1) {
        return {{"", vpChannels[0]}};
    }
    return {{"R", vpChannels[0]}, {"G", vpChannels[1]}, {"B", vpChannels[2]}};
}

// The channels of an image as read: u alone for grey data, uR, uG, uB for colour.
std::vector<MathTL::Vector<double>*> channelsOf(const parInput& input, Image& image) {
    if (!isColour(input.dataType)) {
        return {&image.u};
    }
    return {&image.uR, &image.uG, &image.uB};
}

// Ranges of the channels as read; warns of values that are not finite.
std::vector<ChannelRange> measureInput(const std::vector<NamedChannel>& vChannels, int iThreads,
                                       std::ostream& messages) {
    std::vector<ChannelRange> vRanges;
    for (const NamedChannel& channel : vChannels) {
        vRanges.push_back(measureChannel(*channel.pChannel, iThreads));
        if (vRanges.back().iNonFiniteCount > 0) {
            messages << describeNonFiniteInput(channel.sName, vRanges.back()) << std::endl;
        }
    }
    return vRanges;
}

// Whether the result is usable; otherwise one line per channel that has blown up.
bool checkResult(const Job& job, const std::vector<NamedChannel>& vChannels,
                 const std::vector<ChannelRange>& vInputRanges, int iThreads,
                 std::ostream& messages) {
    bool bUsable = true;
    const std::string sCause = presmoothingCause(job.parsFilter, job.parsCommon.iFilterCategory,
                                                 job.parsInputFiles.iDimension1);
    for (size_t c = 0; c < vChannels.size(); ++c) {
        const ChannelRange result = measureChannel(*vChannels[c].pChannel, iThreads);
        if (hasBlownUp(vInputRanges[c], result)) {
            messages << describeBlowUp(vChannels[c].sName, vInputRanges[c], result, sCause)
                     << std::endl;
            bUsable = false;
        }
    }
    return bUsable;
}

} // namespace

bool filtersReportProgress() {
    using Family = FastFilterFamily;
    return ReportsProgress<Family::Grey> && ReportsProgress<Family::RGBindependent> &&
           ReportsProgress<Family::RGBaverageGradient> &&
           ReportsProgress<Family::RGBnormGradients> && ReportsProgress<Family::Anisotropic>;
}

// The names of the raw outputs a job writes into the working directory; none for the standard
// streams.
std::vector<std::string> rawOutputNames(const parInput& input) {
    if (rowOf(input.fileFormat)->fileNames != FileNames::onePerChannel) {
        return {};
    }
    return isColour(input.dataType)
               ? std::vector<std::string>{"filterR.out", "filterG.out", "filterB.out"}
               : std::vector<std::string>{"filter.out"};
}

// What can be refused before the image is read: a job the filters do not do, an output that
// cannot be written. The memory is checked by readImage() and, from their header, by the
// readers of image files. False after a message.
bool checkBeforeWork(const Job& job) {
    if (job.parsCommon.iFilterCategory == anisotrop && job.bOnlyPresmooth) {
        std::cout << say("(NOCH) NICHT IMPLEMENTIERT", "NOT IMPLEMENTED (YET)") << std::flush;
        std::cerr << say("Fehler: Die anisotrope Filterung kennt keine reine Vorglaettung "
                         "(presmooth); es wird nichts gelesen und nichts geschrieben",
                         "error: the anisotropic filter has no presmoothing-only mode; nothing "
                         "is read or written")
                  << std::endl;
        return false;
    }
    for (const std::string& sName : rawOutputNames(job.parsInputFiles)) {
        PendingFile file(sName);
        if (!file.checkTarget()) {
            file.reportFailure();
            return false;
        }
    }
    return true;
}

template <class Family>
int filterChannels(const Job& job, const std::vector<MathTL::Vector<double>*>& vpChannels,
                   std::ostream& messages, const StepHook& afterStep) {
    const int iThreads = !bThreadedFamily<Family> ? 1
                         : job.iThreads > 0       ? job.iThreads
                                                  : threadCountOfRun(messages);
    const std::vector<NamedChannel> vChannels = channelsOf(vpChannels);
    const std::vector<ChannelRange> vInputRanges = measureInput(vChannels, iThreads, messages);
    const std::vector<const MathTL::Vector<double>*> vpConstChannels(vpChannels.begin(),
                                                                     vpChannels.end());
    for (const std::string& sLine : imageWarnings(job, vpConstChannels)) {
        messages << sLine << std::endl;
    }
    const FilterOutcome outcome = runFilterStage<Family>(job, iThreads, vpChannels, afterStep);
    const bool bUsable = checkResult(job, vChannels, vInputRanges, iThreads, messages);
    // The solver has said which systems failed, the check which channels blew up.
    return outcome.iFailedSolveCount == 0 && bUsable ? iExitSuccess : iExitFailure;
}

template <class Family> int runJob(Job job) {
    // A signal from here on clears the progress line and removes the run's temporary files.
    SignalCleanup::install();
    for (const std::string& sLine : commandLineWarnings(job)) {
        std::cerr << sLine << std::endl;
    }
    try {
        if (!checkBeforeWork(job)) {
            return iExitFailure;
        }
        Image image;
        const bool bRead = job.parsInputFiles.fileFormat == imageFile
                               ? readImageFile(job, std::is_same_v<Family, PlainFilterFamily>,
                                               job.parsInputFiles, image)
                               : readImage(job, std::is_same_v<Family, PlainFilterFamily>,
                                           job.parsInputFiles, image);
        if (!bRead) {
            return iExitFailure;
        }
        const int iFiltered =
            filterChannels<Family>(job, channelsOf(job.parsInputFiles, image), std::cerr);
        // The image is written whatever the filter stage said, for a look at what went wrong.
        if (!writeImage(job.parsInputFiles, image, job.iQuality)) {
            return iExitFailure;
        }
        return iFiltered;
    } catch (const std::bad_alloc&) {
        std::cerr << say("Fehler: Nicht genuegend Arbeitsspeicher fuer dieses Bild",
                         "error: not enough memory for this image")
                  << std::endl;
        return iExitFailure;
    }
}

template int runJob<PlainFilterFamily>(Job job);
template int runJob<FastFilterFamily>(Job job);
template int filterChannels<PlainFilterFamily>(const Job&,
                                               const std::vector<MathTL::Vector<double>*>&,
                                               std::ostream&, const StepHook&);
template int filterChannels<FastFilterFamily>(const Job&,
                                              const std::vector<MathTL::Vector<double>*>&,
                                              std::ostream&, const StepHook&);
