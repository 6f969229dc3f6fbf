#ifndef NLDIFF_FRONTENDOPTIONS_H
#define NLDIFF_FRONTENDOPTIONS_H

// The options of `nldiff smooth|enhance|blur` in the user's units, as typed and checked: every
// number wholly a number and in its range, every name one of the vocabulary. Nothing here looks
// at the image; automatic values stay unresolved.

#include <iosfwd>
#include <optional>
#include <string>

namespace frontend {

enum class Command { smooth, enhance, blur };

// How the colour channels share their diffusivity.
enum class Coupling { independent, average, norm };

// A contrast in the image's value units per pixel, or "auto".
struct Contrast {
    bool bAuto = true;
    double dValue = 0.0;
};

struct FrontEndOptions {
    Command command = Command::smooth;
    std::string sInput;
    std::string sOutput;
    std::optional<double> dTime; // pixel^2; empty: chosen from the image
    std::optional<int> iSteps;   // empty: chosen from the time
    std::string sDiffusivity = "peronamalik";
    std::string sAlong = "linear";         // enhance: the diffusivity along structures
    Contrast contrast;                     // of sDiffusivity
    Contrast contrastAlong;                // of sAlong
    std::optional<double> dContrast2;      // fab's second contrast; empty: half the first
    std::optional<double> dContrastAlong2; // the same for fab along structures
    double dSigma = 1.0;                   // presmoothing scale, pixels
    double dRho = 2.0;                     // structure scale, pixels (enhance)
    Coupling coupling = Coupling::norm;    // the best on average in docs/defaults-table.md
    bool bQuiet = false;
    bool bPrintCommand = false;
    std::optional<int> iThreads;
    std::optional<int> iQuality; // JPEG output quality
};

// What parsing ended with: options to run, or an exit status after help or an error.
struct ParseResult {
    std::optional<FrontEndOptions> options;
    int iExitStatus = 0;
};

// Whether argv[1] names a command of the front end.
bool isFrontEndCommand(const char* sArgument);

// Parses argv[1 ..] (argv[1] is the command). Help goes to out; errors are one English line on
// err and give exit status 2.
ParseResult parseFrontEndOptions(int argc, char** argv, std::ostream& out, std::ostream& err);

// A number typed by a user: the whole text must be a finite number. "6,5" is not one.
std::optional<double> parseStrictReal(const std::string& sText);
std::optional<int> parseStrictInteger(const std::string& sText);

const char* couplingName(Coupling coupling);

} // namespace frontend

#endif
