// The warnings for numbers of an accepted command line that were read only in part.
#include "cli/ArgumentWarnings.h"

#include "text/Language.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

namespace {

// Whether the real reading (strtod) takes the whole argument: the number may have leading
// blanks and a sign, and nothing may follow it.
bool isWholeReal(const char* sArgument) {
    char* pEnd = nullptr;
    std::strtod(sArgument, &pEnd);
    return pEnd != sArgument && *pEnd == '\0';
}

// Whether the integer reading takes the whole argument: blanks, a sign, then only digits.
bool isWholeInteger(const char* sArgument) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(sArgument);
    while (std::isspace(*p)) {
        ++p;
    }
    if (*p == '+' || *p == '-') {
        ++p;
    }
    if (!std::isdigit(*p)) {
        return false;
    }
    while (std::isdigit(*p)) {
        ++p;
    }
    return *p == '\0';
}

// One warning line for a number argument that is not wholly a number, with the value read from
// it; "" for a clean one.
std::string misreadReal(const std::string& sRole, const char* sArgument, double dRead) {
    if (isWholeReal(sArgument)) {
        return "";
    }
    std::ostringstream line;
    line.precision(15);
    line << "Warnung: " << sRole << " \"" << sArgument << "\" gelesen als " << dRead;
    return line.str();
}

// Whether a whole integer argument lies beyond the int range, which the reading saturates.
bool isBeyondInt(const char* sArgument) {
    errno = 0;
    const long long iValue = std::strtoll(sArgument, nullptr, 10);
    return errno == ERANGE || iValue > INT_MAX || iValue < INT_MIN;
}

std::string misreadInteger(const std::string& sRole, const char* sArgument, int iRead) {
    if (isWholeInteger(sArgument)) {
        if (!isBeyondInt(sArgument)) {
            return "";
        }
        const std::string sRead = std::to_string(iRead);
        return say("Warnung: " + sRole + " \"" + sArgument + "\" gelesen als " + sRead +
                       " (ausserhalb des int-Bereichs)",
                   "warning: " + sRole + " \"" + sArgument + "\" read as " + sRead +
                       " (beyond the int range)");
    }
    return "Warnung: " + sRole + " \"" + sArgument + "\" gelesen als " + std::to_string(iRead);
}

} // namespace

std::vector<std::string> misreadNumbers(int argc, char** argv, const BlockStarts& iaStarts,
                                        int iInputEnd, const Job& job) {
    std::vector<std::string> vsLines;
    const auto add = [&vsLines](std::string sLine) {
        if (!sLine.empty()) {
            vsLines.push_back(std::move(sLine));
        }
    };
    const auto argument = [argc, argv](int i) { return i < argc ? argv[i] : ""; };

    const parFilter& filter = job.parsFilter;
    const int iProperties = startOf(iaStarts, ArgumentBlock::properties);
    add(misreadReal("Schrittweite", argument(iProperties), filter.dTimeStep));
    add(misreadInteger("Iterationsanzahl", argument(iProperties + 1), filter.iIterations));
    add(misreadReal("Sigma", argument(iProperties + 2), filter.dSigma));
    const bool bAnisotropic = job.parsCommon.iFilterCategory == anisotrop;
    if (bAnisotropic) {
        add(misreadReal("Rho", argument(iProperties + 3), filter.dRho));
    }

    const parDifftensor& tensor = job.parsDiffTensor;
    const std::vector<const parDifffunction*> vpFunctions =
        bAnisotropic ? std::vector{&tensor.anisotropicFunction1, &tensor.anisotropicFunction2}
                     : std::vector{&tensor.isotropicFunction};
    int iArgument = startOf(iaStarts, ArgumentBlock::tensor);
    for (const parDifffunction* pFunction : vpFunctions) {
        const Diffusivity& function = diffusivityOf(pFunction->iFunctionType);
        const double adParameters[] = {pFunction->dLambda1, pFunction->dLambda2};
        ++iArgument;
        for (int k = 1; k <= function.iParameterCount; ++k) {
            const std::string sRole =
                "Parameter " + lambdaName(function, k) + " von " + function.sKeyword;
            add(misreadReal(sRole, argument(iArgument), adParameters[k - 1]));
            ++iArgument;
        }
    }

    // An image file brings its dimensions.
    const parInput& input = job.parsInputFiles;
    const TransferKeyword* pTransfer = rowOf(input.fileFormat);
    const DimensionKeyword* pDimension = rowOf(job.parsCommon.iDimensions);
    const int iDimensionCount =
        pTransfer != nullptr && pTransfer->bDimensionsGiven && pDimension != nullptr
            ? pDimension->iAxisCount
            : 0;
    const int aiDimensions[] = {input.iDimension1, input.iDimension2, input.iDimension3};
    for (int k = 0; k < iDimensionCount; ++k) {
        add(misreadInteger("Dimension" + std::to_string(k + 1),
                           argument(iInputEnd - iDimensionCount + k), aiDimensions[k]));
    }
    return vsLines;
}
