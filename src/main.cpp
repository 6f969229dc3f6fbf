// The driver of one run: the positional command line's parsers, the usage text and the error report
// around it, and the walk that strings the parsers together before the job runs.
#include "main.h"

#include "cli/ArgumentHint.h"
#include "cli/ArgumentWarnings.h"
#include "cli/FilterFamily.h"
#include "cli/HelpText.h"
#include "cli/JobRunner.h"
#include "cli/Vocabulary.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>

namespace {

// clang-format off
const char* const saUsageLines[] = {
    "Verwendung",
    "----------",
    "",
    "Der Uebersichtlichkeit halber werden die Aufrufparameter in verschiedene",
    "Bloecke unterteilt. Die zu jedem Block gehoerenden Parameter werden unten",
    "aufgelistet.",
    "",
    "Dimension Filterkategorie Filtereigenschaften Diffusionstensor Eingabedaten",
    "",
    "Dimension:",
    "Hier ist eine Angabe erforderlich, die die Dimension der zu filternden Daten",
    "festlegt. Moeglichkeiten: 2d, 3d",
    "",
    "Filterkategorie:",
    "Ein Parameter mit folgenden Moeglichkeiten und Bedeutungen",
    "  isotrop   - Es wird ein isotroper Filter verwendet",
    "  anisotrop - Es wird ein anisotroper Filter verwendet (Experimentell!)",
    "",
    "Filtereigenschaften:",
    "Parameter, die allgemein das Verhalten des Filters festlegen. Folgende Parameter",
    "(in dieser Reihenfolge) sind erforderlich:",
    "  StepSize       - Schrittbreite in der Zeit pro Iteration",
    "  NoOfIterations - Anzahl an Iterationen, die berechnet werden",
    "  Sigma          - Vorglaettungsparameter",
    "  Rho            - Strukturparameter (nur fuer anisotrope Filter)",
    "",
    "Diffusionstensor:",
    "Parameter, welche die Eigenschaften des Diffusionsprozesses steuern. Fuer einen",
    "isotropen Filter ist eine Diffusionsfunktion notwendig, fuer einen anisotropen",
    "sind es zwei: Zuerst die Diffusionsfunktion in Kontrastrichtung, danach die",
    "Diffusionsfunktion in Normalenrichtung. Eine Diffusionsfunktion wird dabei gegeben",
    "durch den Namen der Funktion und Parameter. Die verschiedenen Moeglichkeiten (mit",
    "jeweils der Anzahl notwendiger Parameter) sind:",
    "  linear      (0 Parameter)",
    "  hollmer     (1 Parameter, Originalfunktion aus der Diplomarbeit von Jasper",
    "               Hollmer)",
    "  peronamalik (1 Parameter)",
    "  charbonnier (1 Parameter)",
    "  tukey       (1 Parameter)",
    "  fab         (2 Parameter)",
    "  tv          (1 Parameter)",
    "  bfb         (1 Parameter)",
    "  weickert    (1 Parameter)",
    "",
    "Eingabedaten:",
    "Parameter, welche die Eingabedaten fuer den Filter festlegen. Zunaechst muss",
    "die Art der Eingabeparameter festgelegt werden. Dazu ist eine Angabe noetig",
    "wobei die folgenden Moeglichkeiten bestehen:",
    "  grey               - Es wird ein grauer Filter verwendet",
    "  RGBindependent     - Es wird ein RGB-Filter verwendet, der die drei",
    "                       Farbkomponenten unabhaengig voneinander filtert.",
    "  RGBaverageGradient - Ein RGB-Filter, der den Gradienten des arithmetischen",
    "                       Mittels von R-, G- und B-Anteil benutzt.",
    "  RGBnormGradients   - Ein RGB-Filter, der die (euklidische) Norm der drei",
    "                       Gradienten von R, G und B benutzt",
    "Anschliessend muss die Kommunikationsmethode und das Format festgelegt werden.",
    "  binarystdinout - Kommunikation im Binaerformat ueber die Standard Ein-/Aus-",
    "                   gabe",
    "  asciistdinout  - Kommunikation im ASCII-Format ueber die Standard Ein-/Aus-",
    "                   gabe",
    "  binaryfile     - Kommunikation im Binaerformat ueber Dateien",
    "  asciifile      - Kommunikation im ASCII-Format ueber Dateien",
    "Werden Dateien benutzt, so muessen diese nun angegeben werden. Die Dimensionsangaben",
    "muessen stets ggf. nach den Dateinamen folgen",
    "Wird ein grauer Filter verwendet, so ist nur ein Dateiname",
    "  InputFile",
    "erforderlich, wird hingegen ein RGB Filter verwendet, so sind drei Dateinamen",
    "anzugeben:",
    "  InputFileR - Rotanteil der Eingabedaten",
    "  InputFileG - Gruenanteil der Eingabedaten",
    "  InputFileB - Blauanteil der Eingabedaten",
    "Das Format der Eingabedaten ist immer gleich: Ein passend als Vektor kodiertes Bild.",
    "Im Anschluss an die Dateinamen ist die Dimension des Eingabebildes anzugeben.",
    "Wird in 2D gefiltert, so sind dazu die Angaben",
    "  Dimension1  - Ueblicherweise die Hoehe des Bildes in Pixeln (Kodierungsabhaengig)",
    "  Dimension2  - Ueblicherweise die Breite des Bildes in Pixeln (Kodierungsabhaengig)",
    "erforderlich. Wird dagegen in 3D gefiltert, so werden folgende Angaben benoetigt:",
    "  Dimension1  - Ueblicherweise die Hoehe des Bildes in Pixeln (Kodierungsabhaengig)",
    "  Dimension2  - Ueblicherweise die Breite des Bildes in Pixeln (Kodierungsabhaengig)",
    "  Dimension3  - Ueblicherweise die Tiefe des Bildes in Pixeln (Kodierungsabhaengig)",
    "",
    "Beispielaufrufe",
    "--------------",
    "",
    "2d isotrop 5e-8 40 0.0001 hollmer 7.5 grey binaryfile path/to/input/file 640 480",
    "",
    "In diesem Aufruf wird ein 2D-Graubild \"path/to/input/file\" der Abmessung",
    "640x480 mit einem isotropen Filter mit Schrittweite 5e-8 und 40 Iterationen",
    "mit dem Vorglaettungsparameter 0.0001 gefiltert. Die Diffusion wird dabei von",
    "der Funktion \"hollmer\" aus der Diplomarbeit mit einem Parameter Lambda=7.5",
    "gesteuert.",
    "",
    "2d anisotrop 5e-8 40 0.0001 0.0005 hollmer 7.5 linear grey binaryfile path/to/input/file 232 896",
    "",
    "Beispiel dafuer dass im anisotropen Fall zwei Diffusionsfunktionen benoetigt werden.",
    "In Kontrastrichtung wird hier erneut die Funktion \"hollmer\" mit einem Parameter",
    "Lambda=7.5 verwendet, in Normalenrichtung hingegen ein linearer Filter. Das ist",
    "im Wesentlichen der von Weickert in \"Anisotropic Diffusion in Image Processing\"",
    "vorgeschlagene Diffusionstensor im anisotropen Fall.",
    "",
};
// clang-format on

bool isKeyword(const char* sArgument, const char* sKeyword) {
    // Matches exactly and case-sensitively, so "2D" or "Isotrop" does not count as a keyword.
    return std::strcmp(sArgument, sKeyword) == 0;
}

// Like atof: the longest numeric prefix, 0 if there is none.
double toReal(const char* sArgument) {
    // strtod stops at the first character that cannot continue a number, so "7.5x" gives 7.5 and
    // "abc" gives 0. It also accepts "inf" and "nan"; the finite checks in the block parsers
    // reject those.
    return std::strtod(sArgument, nullptr);
}

// Like atoi (white space, sign, digits, the rest ignored), but saturating at the int range
// instead of overflowing.
int toInteger(const char* sArgument) {
    // Cast to unsigned char so that isspace and isdigit never receive a negative char value.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(sArgument);
    while (std::isspace(*p)) {
        ++p;
    }
    bool bNegative = false;
    if (*p == '+' || *p == '-') {
        bNegative = *p == '-';
        ++p;
    }
    long long iValue = 0;
    // This is 2147483648 for a negative number and 2147483647 otherwise. The negation happens in
    // long long because negating INT_MIN as an int would overflow.
    const long long iLimit = bNegative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    for (; std::isdigit(*p); ++p) {
        iValue = iValue * 10 + (*p - '0');
        // Checked after every digit, so iValue stays below ten times the limit and the long long
        // cannot overflow. For example, "99999999999" returns INT_MAX at its tenth digit, and
        // "-2147483648" reaches the limit exactly and returns INT_MIN.
        if (iValue >= iLimit) {
            return bNegative ? INT_MIN : INT_MAX;
        }
    }
    // Only reached with iValue below the limit, so the cast fits in an int.
    return static_cast<int>(bNegative ? -iValue : iValue);
}

// Reports sMessage unless dValue is finite and not negative.
bool checkNonNegative(double dValue, const std::string& sMessage) {
    // NaN fails both comparisons and infinity fails isfinite. Negative zero passes, because -0.0
    // >= 0.0 holds.
    if (std::isfinite(dValue) && dValue >= 0.0) {
        return true;
    }
    // The message is the caller's full sentence, for example "Allgemeine Filtereigenschaften:
    // Sigma muss eine endliche Zahl groesser oder gleich 0 sein".
    printUsage(sMessage);
    return false;
}

} // namespace

// Prints the fixed usage text on standard output, one line per entry.
void printUsage() {
    for (const char* sLine : saUsageLines) {
        std::cout << sLine << '\n';
    }
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): a fixed interface, by value
void printUsage(std::string sErrorType) {
    // The error appears both above and below the long usage text, so it can be seen at either end
    // of the output.
    std::cout << "nldiff: Nichtlineare Diffusionsfilterung von Bildern\n\n";
    std::cout << "Fehler in den Aufrufparametern: " << sErrorType << "\n\n";
    printUsage();
    std::cout << "Fehlermeldung:\n";
    std::cout << "--------------\n";
    std::cout << sErrorType << "\n\n";
    // Flushed so that the report is written before the one line walkArguments then puts on
    // standard error.
    std::cout.flush();
}

// Consumes exactly one argument. The argc check comes first because argv[0] may only be read when
// an argument is left.
int getDimensions(int argc, char** argv, dimension& result) {
    if (argc == 0) {
        printUsage("Dimensionsangabe fehlt");
        return -1;
    }
    const DimensionKeyword* pDimension = findKeyword(aDimensionKeywords, argv[0]);
    if (pDimension == nullptr) {
        printUsage("Ungueltige Dimensionsangabe");
        return -1;
    }
    result = pDimension->iDimension;
    return 1;
}

// Needs the dimension that was already parsed, because a category without bTakesVolumes is refused
// for D3 data.
int getCategory(int argc, char** argv, dimension iDimension, filtercat& result) {
    if (argc == 0) {
        printUsage("Filterkategorie fehlt");
        return -1;
    }
    const CategoryKeyword* pCategory = findKeyword(aCategoryKeywords, argv[0]);
    if (pCategory == nullptr) {
        printUsage("Ungueltige Filterkategorie");
        return -1;
    }
    if (!pCategory->bTakesVolumes && iDimension == D3) {
        printUsage("Im Moment koennen nur isotrope Filter 3D-Daten verarbeiten");
        return -1;
    }
    result = pCategory->iCategory;
    return 1;
}

// rowOf maps the enum back to its keyword row. A value without a row is an internal error and is
// printed without the usage text.
int getCommonFilterParameters(int argc, char** argv, filtercat usedCategory, parFilter& result) {
    const CategoryKeyword* pCategory = rowOf(usedCategory);
    if (pCategory == nullptr) {
        std::cout << "Interner Fehler: Unbekannte Filterkategorie gewaehlt." << std::endl;
        return -1;
    }
    // propertyCount is the number of arguments this block consumes. The code below reads argv[0]
    // to argv[2] unconditionally, and argv[3] only when bTakesRho is set.
    const int iCount = pCategory->propertyCount();
    if (argc < iCount) {
        printUsage("Allgemeine Filtereigenschaften: Zu wenige Parameter");
        return -1;
    }
    result.dTimeStep = toReal(argv[0]);
    // The iteration count saturates at the int range, so "99999999999" gives INT_MAX.
    result.iIterations = toInteger(argv[1]);
    result.dSigma = toReal(argv[2]);
    if (pCategory->bTakesRho) {
        result.dRho = toReal(argv[3]);
    }
    const std::string sRule = " muss eine endliche Zahl groesser oder gleich 0 sein";
    // The checks short-circuit, so only the first failing value is reported. Rho is checked only
    // when it was read.
    if (!checkNonNegative(result.dTimeStep, "Allgemeine Filtereigenschaften: StepSize" + sRule) ||
        !checkNonNegative(result.dSigma, "Allgemeine Filtereigenschaften: Sigma" + sRule) ||
        (pCategory->bTakesRho &&
         !checkNonNegative(result.dRho, "Allgemeine Filtereigenschaften: Rho" + sRule))) {
        return -1;
    }
    return iCount;
}

int getDiffTensor(int argc, char** argv, filtercat usedCategory, parDifftensor& result) {
    if (usedCategory == isotrop) {
        // An isotropic tensor is one diffusivity, consuming its name plus its parameters.
        return getDiffFunction(argc, argv, result.isotropicFunction);
    }
    if (usedCategory == anisotrop) {
        // An anisotropic tensor is two diffusivities in a row. The second reads from the window
        // shifted by iFirst, so "hollmer 7.5 linear" gives 2 plus 1, which is 3 consumed.
        const int iFirst = getDiffFunction(argc, argv, result.anisotropicFunction1);
        if (iFirst < 0) {
            return -1;
        }
        const int iSecond =
            getDiffFunction(argc - iFirst, argv + iFirst, result.anisotropicFunction2);
        if (iSecond < 0) {
            return -1;
        }
        return iFirst + iSecond;
    }
    std::cout << "Interner Fehler: Unbekannte Filterkategorie gewaehlt." << std::endl;
    return -1;
}

// Reads a diffusivity name followed by iParameterCount numbers. Parameter k goes to dLambda k, so
// the table's counts must stay within these two slots.
int getDiffFunction(int argc, char** argv, parDifffunction& result) {
    if (argc == 0) {
        printUsage("Diffusionsfunktion: Zu wenige Parameter");
        return -1;
    }
    const Diffusivity* pFunction = findKeyword(aDiffusivities, argv[0]);
    if (pFunction == nullptr) {
        printUsage("Diffusionsfunktion: Unbekannter Funktionsname");
        return -1;
    }
    const int iParameterCount = pFunction->iParameterCount;
    const std::string sPrefix = std::string("Diffusionsfunktion ") + pFunction->sKeyword + ": ";
    // One argument for the name plus one per parameter. For example, "fab 1" fails because fab
    // takes two.
    if (argc < 1 + iParameterCount) {
        printUsage(sPrefix + "Zu wenige Parameter");
        return -1;
    }
    // Every parameter is converted before any is checked, so the report names the first invalid
    // one in argument order.
    result.iFunctionType = pFunction->iFunctionType;
    double* const apParameters[] = {&result.dLambda1, &result.dLambda2};
    for (int k = 1; k <= iParameterCount; ++k) {
        *apParameters[k - 1] = toReal(argv[k]);
    }
    // Every diffusivity divides by its parameters: only finite positive values make sense.
    for (int k = 1; k <= iParameterCount; ++k) {
        const double dParameter = *apParameters[k - 1];
        // Written as a negated conjunction so that NaN, whose comparisons are all false, is
        // rejected as well. For example, "tukey 0" fails here.
        if (!(std::isfinite(dParameter) && dParameter > 0.0)) {
            printUsage(sPrefix + "Parameter " + lambdaName(*pFunction, k) +
                       " muss eine endliche Zahl groesser als 0 sein");
            return -1;
        }
    }
    // For example, "hollmer 7.5" returns 2.
    return 1 + iParameterCount;
}

// Consumes one argument. Colour data is refused when the category's row lacks bTakesColour. If the
// category has no row, the check is skipped.
int getDataType(int argc, char** argv, filtercat usedCategory, parInput& result) {
    if (argc == 0) {
        printUsage("Datentyp der Eingabedaten fehlt");
        return -1;
    }
    const DataTypeKeyword* pDataType = findKeyword(aDataTypeKeywords, argv[0]);
    if (pDataType == nullptr) {
        printUsage("Ungueltiger Datentyp fuer Eingabedaten");
        return -1;
    }
    const CategoryKeyword* pCategory = rowOf(usedCategory);
    if (pDataType->isColour() && pCategory != nullptr && !pCategory->bTakesColour) {
        printUsage("Im Moment koennen nur isotrope Filter Farbdaten verarbeiten");
        return -1;
    }
    result.dataType = pDataType->dataType;
    return 1;
}

// Reads the transfer keyword, then the file names it calls for, then (except for the
// input-and-output form) one size per axis. Returns the total number of arguments consumed.
int getInputParams(int argc, char** argv, dimension iDimension, datatype dataType,
                   parInput& result) {
    if (argc == 0) {
        printUsage("Pfad zur Bilddatei fehlt.");
        return -1;
    }
    const TransferKeyword* pTransfer = findKeyword(aTransferKeywords, argv[0]);
    if (pTransfer == nullptr) {
        printUsage("Eingabedaten: Unbekanntes Dateiformat");
        return -1;
    }
    result.fileFormat = pTransfer->fileFormat;
    int iCount = 1;

    // An image file brings its dimensions; they are known once it is read.
    if (pTransfer->fileNames == FileNames::inputAndOutput) {
        // The two checks run in order, so a missing input path is reported before a missing output
        // path.
        if (argc - iCount < 1) {
            printUsage("Pfad zur Bilddatei fehlt.");
            return -1;
        }
        if (argc - iCount < 2) {
            printUsage("Pfad zur Ausgabedatei fehlt.");
            return -1;
        }
        // The input path goes into sFileNameGrey whatever the data type is. This form consumes 3
        // arguments and reads no sizes.
        result.sFileNameGrey = argv[iCount];
        result.sFileNameOutput = argv[iCount + 1];
        return iCount + 2;
    }

    // A transfer with neither file-name form reads no paths and goes straight to the sizes.
    if (pTransfer->fileNames == FileNames::onePerChannel) {
        const DataTypeKeyword* pDataType = rowOf(dataType);
        if (pDataType == nullptr) {
            std::cout << "Interner Fehler: Unbekannter Datentyp gewaehlt." << std::endl;
            return -1;
        }
        // Grey data takes one path. Colour data takes three, in the order R, G, B.
        if (!pDataType->isColour()) {
            if (argc - iCount < 1) {
                printUsage("Pfad zur Bilddatei fehlt.");
                return -1;
            }
            result.sFileNameGrey = argv[iCount];
            iCount += 1;
        } else {
            if (argc - iCount < 3) {
                printUsage("Pfade zu den Bilddateien fehlen.");
                return -1;
            }
            result.sFileNameR = argv[iCount];
            result.sFileNameG = argv[iCount + 1];
            result.sFileNameB = argv[iCount + 2];
            iCount += 3;
        }
    }

    const DimensionKeyword* pDimension = rowOf(iDimension);
    if (pDimension == nullptr) {
        std::cout << "Interner Fehler: Unbekannter Dimension fuer Eingabeparameter." << std::endl;
        return -1;
    }
    // iAxisCount indexes apDimensions below, so it must not exceed three.
    const int iDimensionCount = pDimension->iAxisCount;
    if (argc - iCount < iDimensionCount) {
        printUsage("Bilddimensionen fehlen");
        return -1;
    }
    int* const apDimensions[] = {&result.iDimension1, &result.iDimension2, &result.iDimension3};
    long long iPixelCount = 1;
    bool bTooSmall = false;
    // Every size is stored, even after one has failed, but only the first failure decides the
    // result.
    for (int k = 0; k < iDimensionCount; ++k) {
        const int iSize = toInteger(argv[iCount + k]);
        *apDimensions[k] = iSize;
        bTooSmall = bTooSmall || iSize < 2;
        // The product only grows while every size is at least 2, and stops once it passes INT_MAX.
        // Each factor is then at most INT_MAX, so the long long stays below 2^62. For example, 640
        // × 480 gives 307200, while 100000 100000 2 stops after 10^10.
        if (!bTooSmall && iPixelCount <= INT_MAX) {
            iPixelCount *= iSize;
        }
    }
    // The filters need two pixels along every axis, and the pixel count indexes the image.
    if (bTooSmall) {
        printUsage("Bilddimensionen ungueltig: Jede Dimension muss mindestens 2 sein");
        return -1;
    }
    if (iPixelCount > INT_MAX) {
        printUsage("Bilddimensionen ungueltig: Die Pixelanzahl ist groesser als " +
                   std::to_string(INT_MAX));
        return -1;
    }
    result.iResolution = static_cast<int>(iPixelCount);
    // For example, "binaryfile f 640 480" in 2D returns 1 + 1 + 2, which is 4.
    return iCount + iDimensionCount;
}

// argc and argv become a window that slides past each block. iArgumentCount and asArguments keep
// the whole line so that offsets can be measured from argv[0].
bool walkArguments(int argc, char** argv, Job& job) {
    const int iArgumentCount = argc;
    char** const asArguments = argv;
    parCommon& common = job.parsCommon;
    // The first next call overwrites this value before any parser runs, because consume(1) always
    // succeeds.
    RejectedBlock rejected{ArgumentBlock::dimension, 1, D2, isotrop, grey, false};
    // Each block's start offset in the full argv. A block that is never reached keeps 0.
    BlockStarts iaStarts{};
    // Moves the window past a block; false once its parser has reported an error.
    const auto consume = [&argc, &argv](int iUsed) {
        if (iUsed < 0) {
            return false;
        }
        argc -= iUsed;
        argv += iUsed;
        return true;
    };
    // The block about to be read starts at the window.
    const auto next = [&](ArgumentBlock block) {
        // Records where the block starts and snapshots what has been parsed so far.
        // describeRejectedArgument uses this to word its line. next always returns true so that it
        // can sit inside the chain.
        iaStarts[static_cast<size_t>(block)] = static_cast<int>(argv - asArguments);
        rejected = {block,
                    static_cast<int>(argv - asArguments),
                    common.iDimensions,
                    common.iFilterCategory,
                    job.parsInputFiles.dataType,
                    job.bOnlyPresmooth};
        return true;
    };
    // The order is required because each parser takes earlier results. For example, "2d isotrop
    // 5e-8 40 0.0001 hollmer 7.5 grey binaryfile f 640 480" puts the blocks at 1, 2, 3, 6 and 8
    // when isotrop takes three properties, and the input block at 9.
    const bool bBlocksRead =
        consume(1) && next(ArgumentBlock::dimension) &&
        consume(getDimensions(argc, argv, common.iDimensions)) && next(ArgumentBlock::category) &&
        consume(getCategory(argc, argv, common.iDimensions, common.iFilterCategory)) &&
        next(ArgumentBlock::properties) &&
        consume(getCommonFilterParameters(argc, argv, common.iFilterCategory, job.parsFilter)) &&
        next(ArgumentBlock::tensor) &&
        consume(getDiffTensor(argc, argv, common.iFilterCategory, job.parsDiffTensor)) &&
        next(ArgumentBlock::dataType) &&
        consume(getDataType(argc, argv, common.iFilterCategory, job.parsInputFiles));
    if (bBlocksRead) {
        // An optional presmoothing keyword may sit between the data type and the input block. It
        // is consumed before next, so the input block starts after it.
        if (argc > 0 && isKeyword(argv[0], sPresmoothKeyword)) {
            job.bOnlyPresmooth = true;
            consume(1);
        }
        next(ArgumentBlock::input);
        // Arguments after the input block are ignored.
        const int iInputUsed = getInputParams(argc, argv, common.iDimensions,
                                              job.parsInputFiles.dataType, job.parsInputFiles);
        if (iInputUsed >= 0) {
            // This is one past the last argument read. In the example above it is 9 + 4, which is
            // 13, so misreadNumbers knows which arguments held numbers.
            const int iInputEnd = startOf(iaStarts, ArgumentBlock::input) + iInputUsed;
            for (const std::string& sLine :
                 misreadNumbers(iArgumentCount, asArguments, iaStarts, iInputEnd, job)) {
                // These lines are warnings only; the job still runs.
                std::cerr << sLine << std::endl;
            }
            return true;
        }
    }
    // Reached on any parser's failure, including that of the input block. rejected then holds the
    // block that the last next call recorded.
    std::cerr << describeRejectedArgument(iArgumentCount, asArguments, rejected) << std::endl;
    return false;
}

// Returns a usage-error exit status without running anything if the walk fails. Otherwise the
// parsed job is moved into runJob.
template <class Family> int runNldiffWith(int argc, char** argv) {
    // Help and version only as the sole argument, so that every job line reads as before.
    if (argc == 2 && (isKeyword(argv[1], "--help") || isKeyword(argv[1], "-h"))) {
        printUsage();
        printHelpTopics();
        return iExitSuccess;
    }
    if (argc == 2 && isKeyword(argv[1], "--version")) {
        printVersion();
        return iExitSuccess;
    }
    Job job;
    if (!walkArguments(argc, argv, job)) {
        return iExitUsageError;
    }
    return runJob<Family>(std::move(job));
}

// The front end's settings are copied into the job only after a successful walk, and they replace
// whatever the job held in those three fields.
template <class Family>
int runPositionalJobWith(int argc, char** argv, const JobSettings& settings) {
    Job job;
    if (!walkArguments(argc, argv, job)) {
        return iExitUsageError;
    }
    job.bShowProgress = settings.bShowProgress;
    job.iQuality = settings.iQuality;
    job.iThreads = settings.iThreads;
    return runJob<Family>(std::move(job));
}

// The template definitions live in this file, so these explicit instantiations are the only forms
// other files can link against.
template int runNldiffWith<PlainFilterFamily>(int argc, char** argv);
template int runNldiffWith<FastFilterFamily>(int argc, char** argv);
template int runPositionalJobWith<PlainFilterFamily>(int, char**, const JobSettings&);
template int runPositionalJobWith<FastFilterFamily>(int, char**, const JobSettings&);

int runNldiff(int argc, char** argv) {
    // The fast filter family is the one runNldiff uses.
    return runNldiffWith<FastFilterFamily>(argc, argv);
}
