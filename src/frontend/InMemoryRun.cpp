/*
 * Runs a front-end command on channels already in memory. filterInMemory checks the image's shape,
 * asks imageRefusal whether the command takes it, and has prepareJob resolve the automatic values
 * into positional argument text and warnings. That text is then parsed back into a Job by
 * walkArguments, exactly as a printed command would be. The image's sizes are written into the
 * job's input record, and the image's own vectors go to filterChannels. The filter therefore
 * overwrites image.vChannels, and checkImage must run first: the later steps rely on its channel
 * and pixel-count checks.
 */
#include "frontend/InMemoryRun.h"

#include "cli/FilterFamily.h"
#include "frontend/AutoParameters.h"
#include "frontend/UserUnits.h"
#include "main.h"
#include "text/Language.h"

#include <climits>
#include <cmath>
#include <iostream>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace frontend {

// Only enhance refuses anything. A grey stack and a colour stack are both worded as "a stack of
// pages", because the page test is made first. Every other case returns "", which filterInMemory
// tests with empty().
std::string imageRefusal(const FrontEndOptions& options, const ImageFacts& facts) {
    if (options.command == Command::enhance && (facts.iColourChannels != 1 || facts.iPages > 1)) {
        return std::string(facts.iPages > 1 ? "a stack of pages" : "a colour image") +
               "; enhance filters 2D grey images (use smooth)";
    }
    return "";
}

PreparedJob prepareJob(const FrontEndOptions& options, const LoadedImage& image) {
    PreparedJob prepared;
    ResolvedValues values;
    // For blur, values stays default-constructed and goes to positionalArguments unresolved.
    if (options.command != Command::blur) {
        values = resolveAutomaticValues(options, image);
        // A noiseless image gives an automatic contrast of 0, which no diffusivity takes.
        const auto needsContrast = [](const std::string& sName, const Contrast& contrast) {
            // Dereferences the row without a null test, so sName must be a keyword of the
            // vocabulary; findDiffusivity gives nullptr for any other name.
            return contrast.bAuto && findDiffusivity(sName)->iParameterCount > 0;
        };
        // Written as !(x > 0.0), so a NaN contrast is refused as well as 0. The second contrast is
        // tested only for enhance.
        if ((needsContrast(options.sDiffusivity, options.contrast) && !(values.dContrast > 0.0)) ||
            (options.command == Command::enhance &&
             needsContrast(options.sAlong, options.contrastAlong) &&
             !(values.dContrastAlong > 0.0))) {
            throw std::invalid_argument(
                "the image shows no noise, so there is no contrast to choose from it; give "
                "--contrast K (and --time T) to smooth it all the same");
        }
        // Warns only when the time was automatic; a user's own --time 0 passes without a word.
        if (!options.dTime && values.dTime == 0.0) {
            prepared.vsWarnings.push_back("the image shows no noise, so the automatic time is 0 "
                                          "and the output is the input; give --time T to smooth");
        }
        const double dMaxStep =
            options.command == Command::enhance ? dMaxAnisotropicStep : dMaxIsotropicStep;
        // Tested only when the user gave the step count. The count suggested by the warning is
        // ceil(T / limit), the fewest steps that stay within the limit: a time 2.5 times the limit
        // gives 3.
        if (options.iSteps && values.dTime / values.iSteps > dMaxStep) {
            std::ostringstream line;
            line << "steps of " << values.dTime / values.iSteps << " pixel^2 are longer than "
                 << dMaxStep << " pixel^2"
                 << (options.command == Command::enhance
                         ? ": the anisotropic scheme may become unstable"
                         : ": the axis-aligned pattern of the splitting may show")
                 << "; " << static_cast<int>(std::ceil(values.dTime / dMaxStep))
                 << " steps or more avoid it";
            prepared.vsWarnings.push_back(line.str());
        }
    }
    prepared.vsArguments = positionalArguments(options, image.facts(), values);
    return prepared;
}

namespace {

// Sends a stream into another one while it lives.
class StreamCapture {
public:
    // Installs into's buffer on stream and keeps stream's own buffer in pOwn. The destructor puts
    // pOwn back, so both streams write to one buffer only while the capture lives.
    StreamCapture(std::ostream& stream, std::ostream& into)
        : stream(stream), pOwn(stream.rdbuf(into.rdbuf())) {}
    ~StreamCapture() { stream.rdbuf(pOwn); }
    // Not copyable, so the saved buffer is restored exactly once.
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

private:
    std::ostream& stream;
    std::streambuf* pOwn;
};

// What a file reader would refuse, and what the filters assume of their channels.
void checkImage(const LoadedImage& image) {
    // The checks run in order: channel count, then axes, then pixel count, then the vectors. Each
    // later check relies on the earlier ones: for example, the vector sizes are compared with a
    // product that is already known to fit in an int.
    const ImageFacts facts = image.facts();
    if (facts.iColourChannels != 1 && facts.iColourChannels != 3) {
        throw std::invalid_argument("the image has " + std::to_string(facts.iColourChannels) +
                                    " channels; grey images have 1, colour images 3");
    }
    // A single page is printed without "1 x ", so a 1-pixel-wide image reads "every axis ... not
    // 480 x 1".
    if (facts.iWidth < 2 || facts.iHeight < 2 || facts.iPages < 1) {
        const std::string sPages = facts.iPages == 1 ? "" : std::to_string(facts.iPages) + " x ";
        throw std::invalid_argument("every axis of the image needs at least 2 pixels, not " +
                                    sPages + std::to_string(facts.iHeight) + " x " +
                                    std::to_string(facts.iWidth));
    }
    // The product is taken in long long so that it cannot wrap. For example, 50000 x 50000 x 1
    // gives 2500000000, which is above INT_MAX and is refused.
    const long long iPixels = static_cast<long long>(facts.iWidth) * facts.iHeight * facts.iPages;
    if (iPixels > INT_MAX) {
        throw std::invalid_argument("the image has " + std::to_string(iPixels) +
                                    " pixels, more than " + std::to_string(INT_MAX));
    }
    if (image.vChannels.size() != static_cast<std::size_t>(facts.iColourChannels)) {
        throw std::invalid_argument("the image's channels do not match its colour channel count");
    }
    for (const MathTL::Vector<double>& v : image.vChannels) {
        if (v.size() != static_cast<std::size_t>(iPixels)) {
            throw std::invalid_argument("a channel does not hold the image's pixel count");
        }
    }
}

} // namespace

int filterInMemory(const FrontEndOptions& options, LoadedImage& image, std::ostream& messages,
                   const StepHook& afterStep) {
    checkImage(image);
    const ImageFacts facts = image.facts();
    const std::string sRefusal = imageRefusal(options, facts);
    if (!sRefusal.empty()) {
        throw std::invalid_argument("the image is " + sRefusal);
    }
    // May throw std::invalid_argument when an automatic contrast finds no noise; nothing has been
    // filtered at that point.
    const PreparedJob prepared = prepareJob(options, image);
    for (const std::string& sWarning : prepared.vsWarnings) {
        messages << "warning: " << sWarning << std::endl;
    }
    // The job's numbers come from its text, as in the run of the printed command.
    ArgumentVector arguments(prepared.vsArguments);
    Job job;
    bool bAccepted = false;
    {
        // The parsers report on the standard streams, which are the caller's here.
        std::ostringstream report;
        // Both captures end at the closing brace, err before out, so cout and cerr are back in
        // place before the throw below. Whatever the parsers wrote stays in report and reaches no
        // stream.
        const StreamCapture captureOut(std::cout, report);
        const StreamCapture captureErr(std::cerr, report);
        bAccepted = walkArguments(arguments.argc(), arguments.argv(), job);
    }
    if (!bAccepted) {
        throw std::invalid_argument("the options make no valid job for this image (" +
                                    commandLine(prepared.vsArguments) + ")");
    }
    // With no --threads, 0 is passed on.
    job.bShowProgress = false;
    job.iThreads = options.iThreads.value_or(0);
    // What the reader of an image file fills in.
    parInput& input = job.parsInputFiles;
    input.iDimension1 = facts.iWidth;
    input.iDimension2 = facts.iHeight;
    input.iDimension3 = facts.iPages;
    // This product fits in an int, because checkImage refused more than INT_MAX pixels.
    input.iResolution = facts.iWidth * facts.iHeight * facts.iPages;
    // These are pointers into image.vChannels, so the filter works in place. The vector must not
    // change size while they are in use.
    std::vector<MathTL::Vector<double>*> vpChannels;
    for (MathTL::Vector<double>& v : image.vChannels) {
        vpChannels.push_back(&v);
    }
    // The channels hold the result whether this returns 0 or 1.
    return filterChannels<FastFilterFamily>(job, vpChannels, messages, afterStep);
}

} // namespace frontend
