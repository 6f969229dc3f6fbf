/*
 * Parses the command lines of smooth, enhance and blur with CLI11 into FrontEndOptions. Numbers
 * and keywords are first captured as text in TypedOptions and checked afterwards by checkOptions,
 * so each error names its option and can carry a hint: a decimal point for a decimal comma, or the
 * nearest keyword. Before CLI11 parses, unknownOption scans the words for an option the command
 * lacks, so that the nearest-name hint can be offered. CLI11's exceptions are then mapped to
 * one-line messages. Every usage error goes through UsageError: one line on err, exit status 2.
 */
#include "frontend/FrontEndOptions.h"

#include "cli/ArgumentHint.h"
#include "frontend/UserUnits.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string_view>
#include <vector>

namespace frontend {

namespace {

// The empty string is reached only for a Command outside the three enumerators.
const char* commandName(Command command) {
    switch (command) {
    case Command::smooth:
        return "smooth";
    case Command::enhance:
        return "enhance";
    case Command::blur:
        return "blur";
    }
    return "";
}

// This table is indexed by Coupling's underlying value in both directions: checkOptions casts the
// index to Coupling, and couplingName indexes by the cast enum. So its order must follow the
// enum's.
const char* const asCouplingNames[] = {"independent", "average", "norm"};

// The options as typed; numbers stay text until they are checked, so that a bad one is named
// with its option.
struct TypedOptions {
    // An empty field means the option was not given, and the FrontEndOptions default stays. An
    // option typed with an empty value is treated the same way.
    std::string sTime;
    std::string sSteps;
    std::string sDiffusivity;
    std::string sAlong;
    std::string sContrast;
    std::string sContrastAlong;
    std::string sContrast2;
    std::string sContrastAlong2;
    std::string sSigma;
    std::string sRho;
    std::string sCoupling;
    std::string sThreads;
    std::string sQuality;
};

// One line on err, exit status 2.
class UsageError {
public:
    // Only a reference to err is kept, so the stream must outlive every call.
    UsageError(Command command, std::ostream& err) : command(command), err(err) {}

    // Returning 2 lets callers write return fail(...) as their exit status in one expression.
    int operator()(const std::string& sText) const {
        err << "nldiff " << commandName(command) << ": " << sText << std::endl;
        return 2;
    }

private:
    Command command;
    std::ostream& err;
};

std::string quoted(const std::string& sText) {
    return "'" + sText + "'";
}

// "--time: '6,5' is not a number (did you mean 6.5?)"
std::string notANumber(const std::string& sOption, const std::string& sText, bool bInteger) {
    // The text is quoted in the message, and whole-number options say so: for example --steps: 'x'
    // is not a whole number.
    std::string sLine =
        sOption + ": " + quoted(sText) + " is not " + (bInteger ? "a whole number" : "a number");
    // Each comma becomes a point. The hint is given only if the text had a comma and the result
    // parses as a real number: '6,5' gives 6.5, while '1,2,3' becomes '1.2.3', fails, and gets no
    // hint.
    std::string sComma = sText;
    for (char& c : sComma) {
        if (c == ',') {
            c = '.';
        }
    }
    if (sComma != sText && parseStrictReal(sComma)) {
        sLine += " (did you mean " + sComma + "?)";
    }
    return sLine;
}

// The option names a command accepts, for the nearest-name hint.
std::vector<std::string> optionNames(const CLI::App& app) {
    std::vector<std::string> vsNames;
    // Long names get the "--" prefix and short names the "-" prefix, matching how the words appear
    // on the command line. unknownOption compares them exactly as written.
    for (const CLI::Option* pOption : app.get_options()) {
        for (const std::string& sName : pOption->get_lnames()) {
            vsNames.push_back("--" + sName);
        }
        for (const std::string& sName : pOption->get_snames()) {
            vsNames.push_back("-" + sName);
        }
    }
    return vsNames;
}

std::string nearestName(const std::string& sWord, const std::vector<std::string>& vsNames) {
    // The pointer array borrows the strings of vsNames, which stays alive for the whole call to
    // closestKeyword.
    std::vector<const char*> vpNames;
    vpNames.reserve(vsNames.size());
    for (const std::string& sName : vsNames) {
        vpNames.push_back(sName.c_str());
    }
    return closestKeyword(sWord, vpNames.data(), static_cast<int>(vpNames.size()));
}

// The first argument that looks like an option and is none of the command's, or "".
std::string unknownOption(int argc, char** argv, const std::vector<std::string>& vsNames) {
    // The scan starts at 1 because the caller passes the view that begins with the command word.
    for (int i = 1; i < argc; ++i) {
        const std::string_view sArgument(argv[i]);
        // After "--" every word is a file name, even one that starts with '-'.
        if (sArgument == "--") {
            break;
        }
        // Skipped here: words shorter than two characters (a lone "-"), words not starting with
        // '-', and negative numbers such as -0.5, which are option values rather than options.
        if (sArgument.size() < 2 || sArgument[0] != '-' || parseStrictReal(argv[i])) {
            continue;
        }
        // Only the part before '=' is compared, so --time=3 is checked as --time.
        std::string sName(sArgument.substr(0, sArgument.find('='))); // not const: the return moves
        bool bKnown = false;
        for (const std::string& sKnown : vsNames) {
            // The first word that matches no name is returned; later unknown words are not
            // examined.
            bKnown = bKnown || sKnown == sName;
        }
        if (!bKnown) {
            return sName;
        }
    }
    return "";
}

std::string withSuggestion(const std::string& sLine, const std::string& sNearest) {
    return sNearest.empty() ? sLine : sLine + " (did you mean " + sNearest + "?)";
}

// Checks the typed options and fills options; an exit status after a reported error.
std::optional<int> checkOptions(const TypedOptions& typed, const UsageError& fail,
                                FrontEndOptions& options) {
    // Each checker reports through fail and returns its exit status, or returns nullopt on
    // success; callers stop at the first status.
    const auto real = [&](const char* sOption, const std::string& sText,
                          double& dValue) -> std::optional<int> {
        const std::optional<double> dParsed = parseStrictReal(sText);
        if (!dParsed) {
            return fail(notANumber(sOption, sText, false));
        }
        dValue = *dParsed;
        return std::nullopt;
    };
    const auto integer = [&](const char* sOption, const std::string& sText,
                             int& iValue) -> std::optional<int> {
        const std::optional<int> iParsed = parseStrictInteger(sText);
        if (!iParsed) {
            return fail(notANumber(sOption, sText, true));
        }
        iValue = *iParsed;
        return std::nullopt;
    };
    const auto diffusivity = [&](const char* sOption, const std::string& sText,
                                 std::string& sName) -> std::optional<int> {
        if (findDiffusivity(sText) == nullptr) {
            const std::vector<std::string> vsNames = diffusivityNames();
            return fail(
                withSuggestion(sOption + std::string(": unknown diffusivity ") + quoted(sText),
                               nearestName(sText, vsNames)));
        }
        sName = sText;
        return std::nullopt;
    };
    const auto contrast = [&](const char* sOption, const std::string& sText,
                              Contrast& value) -> std::optional<int> {
        // The literal word auto gives a default-constructed Contrast. Any other text must be a
        // number above 0, and it is stored with its first flag false.
        if (sText == "auto") {
            value = Contrast{};
            return std::nullopt;
        }
        const std::optional<double> dParsed = parseStrictReal(sText);
        if (!dParsed) {
            return fail(notANumber(sOption, sText, false) + "; give a number or auto");
        }
        const double dValue = *dParsed;
        // Written as !(> 0), so 0 and negative values, for example -3, are refused.
        if (!(dValue > 0.0)) {
            return fail(sOption + std::string(" must be greater than 0, not ") + sText);
        }
        value = Contrast{false, dValue};
        return std::nullopt;
    };
    const auto positiveReal = [&](const char* sOption, const std::string& sText,
                                  std::optional<double>& dValue) -> std::optional<int> {
        double d = 0.0;
        // The parse error, if any, is passed on unchanged, so only the range is checked below.
        if (std::optional<int> iStatus = real(sOption, sText, d)) {
            return iStatus;
        }
        if (!(d > 0.0)) {
            return fail(sOption + std::string(" must be greater than 0, not ") + sText);
        }
        dValue = d;
        return std::nullopt;
    };
    const auto nonNegative = [&](const char* sOption, const std::string& sText,
                                 double& dValue) -> std::optional<int> {
        // dValue is written before the range check, so a refused value is left in the target.
        // parseFrontEndOptions then discards the whole options object on any status.
        if (std::optional<int> iStatus = real(sOption, sText, dValue)) {
            return iStatus;
        }
        if (!(dValue >= 0.0)) {
            return fail(sOption + std::string(" must be at least 0, not ") + sText);
        }
        return std::nullopt;
    };

    std::optional<int> iStatus;
    // Options are checked in this order, so when several are wrong only the first in this order is
    // reported.
    if (!typed.sTime.empty()) {
        double dTime = 0.0;
        // The doubled parentheses assign the status and test it in one step.
        if ((iStatus = nonNegative("--time", typed.sTime, dTime))) {
            return iStatus;
        }
        options.dTime = dTime;
    }
    if (!typed.sSteps.empty()) {
        int iSteps = 0;
        if ((iStatus = integer("--steps", typed.sSteps, iSteps))) {
            return iStatus;
        }
        // Zero and negative step counts are refused here, after the text has parsed as an integer.
        if (iSteps < 1) {
            return fail("--steps must be at least 1, not " + typed.sSteps);
        }
        options.iSteps = iSteps;
    }
    if (!typed.sDiffusivity.empty() &&
        (iStatus = diffusivity("--diffusivity", typed.sDiffusivity, options.sDiffusivity))) {
        return iStatus;
    }
    if (!typed.sAlong.empty() && (iStatus = diffusivity("--along", typed.sAlong, options.sAlong))) {
        return iStatus;
    }
    if (!typed.sContrast.empty() &&
        (iStatus = contrast("--contrast", typed.sContrast, options.contrast))) {
        return iStatus;
    }
    if (!typed.sContrastAlong.empty() &&
        (iStatus = contrast("--contrast-along", typed.sContrastAlong, options.contrastAlong))) {
        return iStatus;
    }
    if (!typed.sContrast2.empty() &&
        (iStatus = positiveReal("--contrast2", typed.sContrast2, options.dContrast2))) {
        return iStatus;
    }
    if (!typed.sContrastAlong2.empty() &&
        (iStatus =
             positiveReal("--contrast-along2", typed.sContrastAlong2, options.dContrastAlong2))) {
        return iStatus;
    }
    if (!typed.sSigma.empty() && (iStatus = nonNegative("--sigma", typed.sSigma, options.dSigma))) {
        return iStatus;
    }
    if (!typed.sRho.empty() && (iStatus = nonNegative("--rho", typed.sRho, options.dRho))) {
        return iStatus;
    }
    if (!typed.sCoupling.empty()) {
        bool bFound = false;
        // All three names are compared, and the matching index is cast to Coupling through the
        // table's order.
        for (int c = 0; c < 3; ++c) {
            if (typed.sCoupling == asCouplingNames[c]) {
                options.coupling = static_cast<Coupling>(c);
                bFound = true;
            }
        }
        if (!bFound) {
            return fail(withSuggestion("--coupling: unknown coupling " + quoted(typed.sCoupling) +
                                           " (independent, average or norm)",
                                       closestKeyword(typed.sCoupling, asCouplingNames, 3)));
        }
    }
    if (!typed.sThreads.empty()) {
        int iThreads = 0;
        if ((iStatus = integer("--threads", typed.sThreads, iThreads))) {
            return iStatus;
        }
        // The thread count has the same lower bound as steps: at least 1.
        if (iThreads < 1) {
            return fail("--threads must be at least 1, not " + typed.sThreads);
        }
        options.iThreads = iThreads;
    }
    if (!typed.sQuality.empty()) {
        int iQuality = 0;
        if ((iStatus = integer("--quality", typed.sQuality, iQuality))) {
            return iStatus;
        }
        // Both bounds are inclusive: 1 and 100 are accepted, 0 and 101 are not.
        if (iQuality < 1 || iQuality > 100) {
            return fail("--quality must be between 1 and 100, not " + typed.sQuality);
        }
        options.iQuality = iQuality;
    }
    return std::nullopt;
}

const char* commandDescription(Command command) {
    switch (command) {
    case Command::smooth:
        return "Smooth an image by isotropic nonlinear diffusion: noise goes, edges stay.\n"
               "Grey or colour comes from the file; a multi-page TIFF is filtered in 3D.\n"
               "Units are pixels and the image's own values (grey levels for 8 bit).";
    case Command::enhance:
        return "Smooth a 2D grey image by anisotropic diffusion steered by the structure\n"
               "tensor: it also smooths along edges and lines, and closes gaps in them.";
    case Command::blur:
        return "Blur an image by the linear presmoothing alone: one implicit linear\n"
               "diffusion step of time S^2/2, close to a Gaussian of S pixels.";
    }
    return "";
}

} // namespace

bool isFrontEndCommand(const char* sArgument) {
    return std::strcmp(sArgument, "smooth") == 0 || std::strcmp(sArgument, "enhance") == 0 ||
           std::strcmp(sArgument, "blur") == 0;
}

const char* couplingName(Coupling coupling) {
    // The enum is used as an index without a bounds check, so only the three enumerators are valid
    // here.
    return asCouplingNames[static_cast<int>(coupling)];
}

std::optional<double> parseStrictReal(const std::string& sText) {
    // Leading white space is refused because strtod would skip it silently. Trailing text, as in
    // "3 ", is caught by the end check. Infinities, NaN and overflow such as 1e999 fail the
    // isfinite test.
    if (sText.empty() || std::isspace(static_cast<unsigned char>(sText[0]))) {
        return std::nullopt;
    }
    char* pEnd = nullptr;
    const double dValue = std::strtod(sText.c_str(), &pEnd);
    if (pEnd != sText.c_str() + sText.size() || !std::isfinite(dValue)) {
        return std::nullopt;
    }
    return dValue;
}

std::optional<int> parseStrictInteger(const std::string& sText) {
    if (sText.empty() || std::isspace(static_cast<unsigned char>(sText[0]))) {
        return std::nullopt;
    }
    char* pEnd = nullptr;
    // errno is cleared first so that an ERANGE seen afterwards comes from this call. The explicit
    // int bounds matter where long is wider than int: 3000000000 fits a 64-bit long but is refused
    // here.
    errno = 0;
    const long iValue = std::strtol(sText.c_str(), &pEnd, 10);
    if (pEnd != sText.c_str() + sText.size() || errno == ERANGE || iValue < INT_MIN ||
        iValue > INT_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(iValue);
}

ParseResult parseFrontEndOptions(int argc, char** argv, std::ostream& out, std::ostream& err) {
    FrontEndOptions options;
    // argv[1] is read unchecked, so argc must be at least 2. Any word other than enhance or blur
    // selects smooth.
    const std::string_view sCommand(argv[1]);
    options.command = sCommand == "enhance" ? Command::enhance
                      : sCommand == "blur"  ? Command::blur
                                            : Command::smooth;
    const Command command = options.command;
    const UsageError fail(command, err);

    CLI::App app(commandDescription(command), std::string("nldiff ") + commandName(command));
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.get_formatter()->column_width(30);
    // Windows-style options are turned off, so a path such as /tmp/out.png is never taken for an
    // option.
    app.allow_windows_style_options(false);
    TypedOptions typed;
    app.add_option("INPUT", options.sInput,
                   "Input image (PNG, PGM/PPM, TIFF, JPEG, NIfTI .nii/.nii.gz)")
        ->required();
    app.add_option(
           "OUTPUT", options.sOutput,
           "Output image; the format follows the suffix (.png, .pgm, .ppm, .tif, .jpg, .nii, "
           ".nii.gz)")
        ->required();
    // blur registers --sigma alone, and as required. The filter options are not added at all, so
    // giving one is reported by unknownOption.
    if (command == Command::blur) {
        app.add_option("--sigma", typed.sSigma, "Scale of the blur in pixels (required)")
            ->required();
    } else {
        app.add_option("--time", typed.sTime,
                       "Total diffusion time in pixel^2 (time T smooths like a Gaussian of "
                       "sqrt(2T) pixels where the image is flat); default: chosen from the image");
        app.add_option("--steps", typed.sSteps,
                       "Number of steps; default: the fewest steps that keep each step short "
                       "enough (see the README)");
        app.add_option("--diffusivity", typed.sDiffusivity,
                       command == Command::enhance
                           ? "Diffusivity across structures (default peronamalik)"
                           : "Diffusivity: linear, hollmer, peronamalik, charbonnier, tukey, fab, "
                             "tv, bfb, weickert (default peronamalik)");
        app.add_option("--contrast", typed.sContrast,
                       "Contrast K in the image's value units per pixel (grey levels per pixel "
                       "for 8 bit): edges steeper than about K are kept; or auto (default)");
        app.add_option("--contrast2", typed.sContrast2,
                       "fab only: its second contrast, in the same units (default half "
                       "--contrast; above --contrast fab sharpens by backward diffusion)");
        app.add_option("--sigma", typed.sSigma,
                       "Presmoothing scale in pixels before the gradients are taken (default 1)");
    }
    if (command == Command::enhance) {
        app.add_option("--along", typed.sAlong, "Diffusivity along structures (default linear)");
        app.add_option("--contrast-along", typed.sContrastAlong,
                       "Contrast of the diffusivity along structures, or auto (default)");
        app.add_option("--contrast-along2", typed.sContrastAlong2,
                       "fab along structures only: its second contrast");
        app.add_option("--rho", typed.sRho,
                       "Structure scale in pixels: the window of the structure tensor "
                       "(default 2)");
    }
    if (command == Command::smooth) {
        app.add_option("--coupling", typed.sCoupling,
                       "Colour only: independent, average or norm (default norm)");
    }
    app.add_option("--quality", typed.sQuality, "JPEG output quality 1..100 (default 95)");
    app.add_option("--threads", typed.sThreads,
                   "Number of threads (default: the CPUs this process may use)");
    app.add_flag("--quiet,-q", options.bQuiet, "No progress line and no notes");
    app.add_flag("--print-command", options.bPrintCommand,
                 "Print the positional command line that gives exactly the same pixels, "
                 "with every automatic value resolved, and exit without filtering");
    app.footer("The positional form of the command line (German texts, the scheme's units)\n"
               "stays as it was: 'nldiff --help-positional' prints its usage text.");

    // Dropping the program name makes the command word the view's first element, which CLI11 skips
    // as the program name. Help words are let through so that CLI11 prints the help.
    const std::string sUnknown = unknownOption(argc - 1, argv + 1, optionNames(app));
    if (!sUnknown.empty() && sUnknown != "-h" && sUnknown != "--help") {
        return {std::nullopt, fail(withSuggestion("unknown option " + sUnknown,
                                                  nearestName(sUnknown, optionNames(app))))};
    }
    try {
        app.parse(argc - 1, argv + 1);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return {std::nullopt, 0};
    } catch (const CLI::RequiredError& error) {
        // A missing --sigma for blur is told apart from missing files by the word sigma in CLI11's
        // message. Every other RequiredError is reported as missing INPUT or OUTPUT.
        if (command == Command::blur && typed.sSigma.empty() &&
            std::string_view(error.what()).find("sigma") != std::string_view::npos) {
            return {std::nullopt, fail("--sigma is required")};
        }
        return {std::nullopt, fail("needs an INPUT and an OUTPUT file")};
    } catch (const CLI::ArgumentMismatch& error) {
        // This happens, for example, when --time is the last word and has no value after it.
        return {std::nullopt, fail(std::string("an option is missing its value: ") + error.what())};
    } catch (const CLI::ExtrasError&) {
        return {std::nullopt, fail("needs exactly one INPUT and one OUTPUT file")};
    } catch (const CLI::ParseError& error) {
        return {std::nullopt, fail(error.what())};
    }
    // checkOptions runs only after CLI11 accepted the line's shape, so a bad number is reported
    // only when the files and option names are right.
    if (std::optional<int> iStatus = checkOptions(typed, fail, options)) {
        return {std::nullopt, *iStatus};
    }
    return {options, 0};
}

} // namespace frontend
