/*
 * Chooses between the program's two forms from argv. When argv[1] is smooth, enhance or blur,
 * messages are switched to English and runFrontEnd gets a callback that runs its positional job
 * with Family's filters. When "--help", "-h" or "--help-positional" is the only argument, the
 * overview or the positional usage text is printed. Every other command line goes unchanged to the
 * positional runner. The template is defined here and instantiated below for both filter families.
 */
#include "frontend/Program.h"

#include "cli/FilterFamily.h"
#include "frontend/FrontEnd.h"
#include "main.h"
#include "text/Language.h"

#include <cstring>
#include <iostream>

namespace {

// clang-format off
const char* const saOverview =
    "nldiff: edge-preserving smoothing of images by nonlinear diffusion\n"
    "\n"
    "Usage:\n"
    "  nldiff smooth  [OPTIONS] INPUT OUTPUT         isotropic nonlinear diffusion: grey or\n"
    "                                                colour from the file, 3D for a stack\n"
    "  nldiff enhance [OPTIONS] INPUT OUTPUT         anisotropic diffusion that also smooths\n"
    "                                                along edges and lines (2D grey)\n"
    "  nldiff blur --sigma S [OPTIONS] INPUT OUTPUT  the linear presmoothing alone\n"
    "\n"
    "Units are pixels and the image's own values (grey levels for 8 bit). Unless given,\n"
    "the contrast and the smoothing time are chosen from the image's noise. Options go\n"
    "before or after the files; 'nldiff COMMAND --help' lists them.\n"
    "\n"
    "Example:\n"
    "  nldiff smooth photo.png smooth.png\n"
    "  nldiff smooth --print-command photo.png smooth.png   (the equivalent positional job)\n"
    "\n"
    "The positional form, in the scheme's units and with German messages, stays as it was:\n"
    "  nldiff Dimension Filterkategorie Filtereigenschaften Diffusionstensor Eingabedaten\n"
    "'nldiff --help-positional' prints its usage text. Dimension1 is the axis that runs\n"
    "fastest in the data: the width for data stored row by row (PNG, TIFF, NumPy in C\n"
    "order), the height for column-major data (MATLAB, Fortran, NumPy in F order).\n"
    "\n"
    "Exit status: 0 done, 1 the job could not be done, 2 the command line was rejected.\n"
    "'nldiff --version' prints the version.\n";
// clang-format on

bool isOnly(int argc, char** argv, const char* sArgument) {
    // The flag must be the only argument: "nldiff --help x" goes to the positional form.
    return argc == 2 && std::strcmp(argv[1], sArgument) == 0;
}

} // namespace

template <class Family> int runProgram(int argc, char** argv) {
    if (argc >= 2 && frontend::isFrontEndCommand(argv[1])) {
        // Set before runFrontEnd, so that every message of the run is in English.
        setMessageLanguage(Language::english);
        return frontend::runFrontEnd(
            argc, argv, [](int iCount, char** asArguments, const JobSettings& settings) {
                return runPositionalJobWith<Family>(iCount, asArguments, settings);
            });
    }
    if (isOnly(argc, argv, "--help") || isOnly(argc, argv, "-h")) {
        std::cout << saOverview << std::flush;
        return 0;
    }
    if (isOnly(argc, argv, "--help-positional")) {
        // The arrays are writable because argv is char**. The nullptr matches the argv[argc] entry
        // of a real argv.
        char sProgram[] = "nldiff";
        char sHelp[] = "--help";
        char* asHelp[] = {sProgram, sHelp, nullptr};
        return runNldiffWith<Family>(2, asHelp);
    }
    return runNldiffWith<Family>(argc, argv);
}

// The definition lives in this file, so each family that callers link against needs an explicit
// instantiation.
template int runProgram<PlainFilterFamily>(int argc, char** argv);
template int runProgram<FastFilterFamily>(int argc, char** argv);
