/*
 * Turns parsed front-end options into the words of the positional command line, then either prints
 * them as one shell line or runs them. runFrontEnd works in a fixed order: parse the options, load
 * the image, refuse an unfit image, check that the output can be written, then call prepareJob for
 * the argument words and warnings. That order means cheap failures are reported before the
 * automatic values cost their time. positionalArguments converts the user's pixel units to the
 * scheme's units through the grid spacing derived from the image width. ArgumentVector gives the
 * words a C-style argv for the runner.
 */
#include "frontend/FrontEnd.h"

#include "frontend/AutomaticValues.h"
#include "frontend/InMemoryRun.h"
#include "frontend/UserUnits.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace frontend {

namespace {

// The shortest text that reads back as the same double, so that the printed command and the
// run share every bit.
std::string exact(double dValue) {
    char caText[32];
    // Any double's shortest round-trip text needs at most 24 characters, for example
    // -1.2345678901234567e-308. So 32 always fits, and result.ptr marks the end of the text.
    const std::to_chars_result result = std::to_chars(caText, caText + sizeof caText, dValue);
    return std::string(caText, result.ptr);
}

const char* colourDataType(Coupling coupling) {
    switch (coupling) {
    case Coupling::independent:
        return "RGBindependent";
    case Coupling::average:
        return "RGBaverageGradient";
    case Coupling::norm:
        return "RGBnormGradients";
    }
    // The empty string is reached only for a Coupling outside the three enumerators.
    return "";
}

// The keyword comes first, followed by as many parameters as the row declares. A row with one
// parameter gives the keyword and dLambda1; a row with two also adds dLambda2.
void addDiffusivity(std::vector<std::string>& vsArguments, const DiffusivityInUserUnits& g) {
    vsArguments.emplace_back(g.pRow->sKeyword);
    if (g.pRow->iParameterCount >= 1) {
        vsArguments.push_back(exact(g.dLambda1));
    }
    if (g.pRow->iParameterCount >= 2) {
        vsArguments.push_back(exact(g.dLambda2));
    }
}

// Characters that a POSIX shell takes literally.
bool isShellSafe(const std::string& sWord) {
    // An empty word must be quoted as '' so that it does not vanish from the printed line.
    if (sWord.empty()) {
        return false;
    }
    for (const char c : sWord) {
        // Letters, digits and the listed punctuation stay bare. Anything else, such as a space, a
        // quote or $, sends the whole word to quoting.
        if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("+-./_:=,@%", c))) {
            return false;
        }
    }
    return true;
}

std::string shellQuoted(const std::string& sWord) {
    if (isShellSafe(sWord)) {
        return sWord;
    }
    std::string sQuoted = "'";
    // Inside single quotes only the quote itself is special. Each ' becomes '\'': close the quote,
    // add an escaped quote, reopen. For example, it's prints as 'it'\''s'.
    for (const char c : sWord) {
        sQuoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return sQuoted + "'";
}

const char* commandWord(Command command) {
    // Every command other than enhance and blur is named smooth.
    return command == Command::enhance ? "enhance" : command == Command::blur ? "blur" : "smooth";
}

} // namespace

std::vector<std::string> positionalArguments(const FrontEndOptions& options,
                                             const ImageFacts& image,
                                             const ResolvedValues& values) {
    // Every conversion below uses the spacing of the first axis, so the width alone fixes how
    // pixels and pixel^2 map to the scheme's units.
    const double h = spaceStep(image.iWidth);
    const bool bColour = image.iColourChannels == 3;
    const bool bStack = image.iPages > 1;
    // The first word picks the 2D or 3D scheme from the page count: more than one page is a stack.
    std::vector<std::string> vsArguments{bStack ? "3d" : "2d"};
    if (options.command == Command::blur) {
        // Presmoothing alone: the step size and count are not used.
        vsArguments.insert(vsArguments.end(),
                           {"isotrop", "0", "1", exact(scale(options.dSigma, h)), "linear",
                            bColour ? "RGBindependent" : "grey", "presmooth"});
    } else if (options.command == Command::enhance) {
        const DiffusivityInUserUnits across(*findDiffusivity(options.sDiffusivity),
                                            values.dContrast, options.dContrast2, h);
        const DiffusivityInUserUnits along(*findDiffusivity(options.sAlong), values.dContrastAlong,
                                           options.dContrastAlong2, h);
        // Flat areas diffuse at the faster of the two rates.
        const double dFlat = std::max(across.flatDiffusivity(), along.flatDiffusivity());
        // The step size is derived from the resolved time and steps, the spacing, and the faster
        // flat-area rate of the two diffusivities.
        vsArguments.insert(vsArguments.end(),
                           {"anisotrop", exact(stepSize(values.dTime, values.iSteps, h, dFlat)),
                            std::to_string(values.iSteps), exact(scale(options.dSigma, h)),
                            exact(scale(options.dRho, h))});
        addDiffusivity(vsArguments, across);
        addDiffusivity(vsArguments, along);
        vsArguments.emplace_back("grey");
    } else {
        const DiffusivityInUserUnits g(*findDiffusivity(options.sDiffusivity), values.dContrast,
                                       options.dContrast2, h);
        vsArguments.insert(vsArguments.end(),
                           {"isotrop",
                            exact(stepSize(values.dTime, values.iSteps, h, g.flatDiffusivity())),
                            std::to_string(values.iSteps), exact(scale(options.dSigma, h))});
        addDiffusivity(vsArguments, g);
        vsArguments.emplace_back(bColour ? colourDataType(options.coupling) : "grey");
    }
    // Input and output go in as typed, so the job reads the same file again.
    vsArguments.insert(vsArguments.end(), {"imagefile", options.sInput, options.sOutput});
    return vsArguments;
}

std::string commandLine(const std::vector<std::string>& vsArguments) {
    std::string sLine = "nldiff";
    for (const std::string& sArgument : vsArguments) {
        sLine += ' ';
        sLine += shellQuoted(sArgument);
    }
    return sLine;
}

ArgumentVector::ArgumentVector(const std::vector<std::string>& vsWords) : vsArgv{"nldiff"} {
    // Every word is inserted before any pointer is taken; a later insert could move the strings
    // and leave vpArgv dangling. This is also why copying is deleted: a copy's pointers would
    // still point into the original's strings.
    vsArgv.insert(vsArgv.end(), vsWords.begin(), vsWords.end());
    vpArgv.reserve(vsArgv.size() + 1);
    for (std::string& sArgument : vsArgv) {
        vpArgv.push_back(sArgument.data());
    }
    // The trailing null follows the C argv convention, and argc() does not count it.
    vpArgv.push_back(nullptr);
}

int runFrontEnd(int argc, char** argv, const PositionalRunner& runPositional) {
    const ParseResult parsed = parseFrontEndOptions(argc, argv, std::cout, std::cerr);
    // For help or a usage error, the parser has already written its output and its status is
    // returned: 0 for help, 2 for a usage error.
    if (!parsed.options) {
        return parsed.iExitStatus;
    }
    const FrontEndOptions& options = *parsed.options;
    const std::string sPrefix = std::string("nldiff ") + commandWord(options.command) + ": ";

    // The reader's messages are buffered so that a run which goes ahead does not print them twice.
    std::ostringstream readerMessages;
    std::optional<LoadedImage> image = loadImage(options.sInput, sPrefix, readerMessages);
    // A failed read, or a command that is only printed, shows what the reader said; a run's
    // own read says it again.
    if (!image || options.bPrintCommand) {
        std::cerr << readerMessages.str() << std::flush;
    }
    if (!image) {
        return 1;
    }
    const ImageFacts facts = image->facts();
    const std::string sRefusal = imageRefusal(options, facts);
    if (!sRefusal.empty()) {
        std::cerr << sPrefix << "'" << options.sInput << "' is " << sRefusal << std::endl;
        return 1;
    }
    // An output that cannot be written is found before the automatic values cost their time.
    ImageFileRequest output;
    output.iColourChannels = facts.iColourChannels;
    output.bStack = facts.iPages > 1;
    if (ImageFile::checkOutput(options.sOutput, output) != 0) {
        return 1;
    }
    PreparedJob prepared;
    try {
        // An invalid_argument from preparing the job, such as a filter that does not fit the
        // image's channels or axes, becomes one line naming the input and exit status 1.
        prepared = prepareJob(options, *image);
    } catch (const std::invalid_argument& error) {
        std::cerr << sPrefix << "'" << options.sInput << "': " << error.what() << std::endl;
        return 1;
    }
    for (const std::string& sWarning : prepared.vsWarnings) {
        std::cerr << sPrefix << "warning: " << sWarning << std::endl;
    }
    const std::vector<std::string>& vsArguments = prepared.vsArguments;
    if (options.bPrintCommand) {
        std::cout << commandLine(vsArguments) << std::endl;
        return 0;
    }
    ArgumentVector arguments(vsArguments);
    // Unset quality and thread counts are passed as 0; what 0 means is left to the runner.
    const JobSettings settings{!options.bQuiet, options.iQuality.value_or(0),
                               options.iThreads.value_or(0)};
    return runPositional(arguments.argc(), arguments.argv(), settings);
}

} // namespace frontend
