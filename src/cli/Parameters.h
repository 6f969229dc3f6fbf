// What one job is: the records each block of the positional command line fills, the enumerations
// they hold, and the job they make together. The parsers fill them; the job runner, the warnings
// and the hints read them.
#ifndef NLDIFF_PARAMETERS_H
#define NLDIFF_PARAMETERS_H

#include "filter/diffusionfunctions/Diffusivities.h" // difffunction, beside the diffusivities' rows

#include <string>

enum dimension { D2 = 0, D3 = 1 };

enum filtercat { isotrop = 0, anisotrop = 1 };

enum datatype { grey = 0, rgbIndependent = 1, rgbAverageGradient = 2, rgbNormGradients = 3 };

enum fileformat {
    binaryFile = 0,
    asciiFile = 1,
    binaryStdinout = 2,
    asciiStdinout = 3,
    imageFile = 4
};

struct parCommon {
    dimension iDimensions;
    filtercat iFilterCategory;
};

struct parFilter {
    double dTimeStep;
    int iIterations;
    double dSigma;
    double dRho;
};

struct parDifffunction {
    difffunction iFunctionType;
    double dLambda1;
    double dLambda2;
};

struct parDifftensor {
    parDifffunction isotropicFunction;
    parDifffunction anisotropicFunction1;
    parDifffunction anisotropicFunction2;
};

struct parInput {
    datatype dataType;
    fileformat fileFormat;
    std::string sFileNameGrey;
    std::string sFileNameR;
    std::string sFileNameG;
    std::string sFileNameB;
    std::string sFileNameOutput; // imageFile: the input is sFileNameGrey, whatever the type
    int iDimension1;
    int iDimension2;
    int iDimension3;
    int iResolution;
};

// The parsed command line of one job.
struct Job {
    parCommon parsCommon{};
    parFilter parsFilter{};
    parDifftensor parsDiffTensor{};
    parInput parsInputFiles{};
    bool bOnlyPresmooth = false;
    // Set by the front end: --quiet hides the progress line, --quality sets a JPEG's,
    // --threads the thread count.
    bool bShowProgress = true;
    int iQuality = 0; // 0: the format's default
    int iThreads = 0; // 0: NLDIFF_THREADS, OMP_NUM_THREADS or the CPUs this process may use
};

#endif
