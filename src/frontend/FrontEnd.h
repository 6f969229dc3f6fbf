#ifndef NLDIFF_FRONTEND_H
#define NLDIFF_FRONTEND_H

// `nldiff smooth|enhance|blur`: the command line in the user's units. A run turns its options
// into the positional command line that gives the same pixels, with every automatic value
// resolved from the image, and runs that job; --print-command prints it instead.

#include "frontend/FrontEndOptions.h"
#include "main.h"

#include <functional>
#include <string>
#include <vector>

namespace frontend {

// What the conversion needs to know of the image.
struct ImageFacts {
    int iWidth = 0; // along the fastest axis: Dimension1
    int iHeight = 0;
    int iPages = 1;
    int iColourChannels = 1;
};

// The values the options left to the image, resolved.
struct ResolvedValues {
    double dTime = 0.0;
    int iSteps = 1;
    double dContrast = 0.0;      // of the diffusivity (across, for enhance)
    double dContrastAlong = 0.0; // enhance: of the diffusivity along structures
};

// The positional arguments (without the program name) of the job.
std::vector<std::string> positionalArguments(const FrontEndOptions& options,
                                             const ImageFacts& image, const ResolvedValues& values);

// The arguments as one shell line, starting with "nldiff".
std::string commandLine(const std::vector<std::string>& vsArguments);

// An argument vector for the parsers: "nldiff", then the words. argv() stays valid while the
// object lives.
class ArgumentVector {
public:
    explicit ArgumentVector(const std::vector<std::string>& vsWords);
    ArgumentVector(const ArgumentVector&) = delete;
    ArgumentVector& operator=(const ArgumentVector&) = delete;
    int argc() const { return static_cast<int>(vsArgv.size()); }
    char** argv() { return vpArgv.data(); }

private:
    std::vector<std::string> vsArgv;
    std::vector<char*> vpArgv; // into vsArgv, ended by a null pointer
};

// Runs a positional job with the front end's settings: the driver of the positional form.
using PositionalRunner = std::function<int(int argc, char** argv, const JobSettings& settings)>;

// One front-end run; argv[1] is the command. Returns the exit status.
int runFrontEnd(int argc, char** argv, const PositionalRunner& runPositional);

} // namespace frontend

#endif
