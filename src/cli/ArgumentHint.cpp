#include "cli/ArgumentHint.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char* const asDimensions[] = {"2d", "3d"};
const char* const asCategories[] = {"isotrop", "anisotrop"};
const char* const asDataTypes[] = {"grey", "RGBindependent", "RGBaverageGradient",
                                   "RGBnormGradients"};
const char* const asMethods[] = {"binaryfile", "asciifile", "binarystdinout", "asciistdinout",
                                 "imagefile"};
// The communication methods and, where it is still allowed, the optional keyword before them.
const char* const asMethodsOrPresmooth[] = {"binaryfile",    "asciifile", "binarystdinout",
                                            "asciistdinout", "imagefile", "presmooth"};

template <size_t n> constexpr int countOf(const char* const (&)[n]) {
    return static_cast<int>(n);
}

std::string lowerCase(const std::string& s) {
    std::string sLower = s;
    for (char& c : sLower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return sLower;
}

// Edit distance with adjacent transpositions, so that "bbf" is one step from "bfb".
int editDistance(const std::string& a, const std::string& b) {
    const size_t m = a.size();
    const size_t n = b.size();
    std::vector<std::vector<int>> d(m + 1, std::vector<int>(n + 1, 0));
    for (size_t i = 0; i <= m; ++i) {
        d[i][0] = static_cast<int>(i);
    }
    for (size_t j = 0; j <= n; ++j) {
        d[0][j] = static_cast<int>(j);
    }
    for (size_t i = 1; i <= m; ++i) {
        for (size_t j = 1; j <= n; ++j) {
            const int iCost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + iCost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[m][n];
}

bool isFiniteAtLeast(const char* sArgument, double dLow, bool bInclusive) {
    const double d = std::strtod(sArgument, nullptr);
    return std::isfinite(d) && (bInclusive ? d >= dLow : d > dLow);
}

// The integer prefix as the parsers read it, saturated far beyond the int range.
long long integerPrefix(const char* sArgument) {
    const long long i = std::strtoll(sArgument, nullptr, 10);
    return std::clamp(i, -(1LL << 40), 1LL << 40);
}

class Describer {
public:
    Describer(int argc, char** argv) : argc(argc), argv(argv) {}

    bool has(int i) const { return i < argc; }
    bool is(int i, const char* sKeyword) const {
        return has(i) && std::strcmp(argv[i], sKeyword) == 0;
    }

    std::string missing(const std::string& sWhat) const {
        return "nldiff: Argument " + std::to_string(argc) + " (" + sWhat + ") fehlt.";
    }

    std::string rejected(int i, const std::string& sWhat, const char* const* asKeywords = nullptr,
                         int iCount = 0) const {
        std::string sLine = "nldiff: Argument " + std::to_string(i) + " \"" + argv[i] + "\" (" +
                            sWhat + ") abgelehnt";
        const std::string sMeant = closestKeyword(argv[i], asKeywords, iCount);
        if (!sMeant.empty()) {
            sLine += ", gemeint ist wohl \"" + sMeant + "\"";
        }
        return sLine + ".";
    }

    std::string properties(int i, filtercat category) const {
        const char* const asNames[] = {"StepSize", "NoOfIterations", "Sigma", "Rho"};
        const int iCount = category == anisotrop ? 4 : 3;
        for (int k = 0; k < iCount; ++k) {
            if (!has(i + k)) {
                return missing(asNames[k]);
            }
        }
        for (int k : {0, 2, 3}) {
            if (k < iCount && !isFiniteAtLeast(argv[i + k], 0.0, true)) {
                return rejected(i + k, asNames[k]);
            }
        }
        return rejected(i, "Filtereigenschaften");
    }

    std::string tensor(int i, filtercat category) const {
        const int iFunctionCount = category == anisotrop ? 2 : 1;
        for (int f = 0; f < iFunctionCount; ++f) {
            const std::string sWhat = iFunctionCount == 1
                                          ? "Diffusionsfunktion"
                                          : (f == 0 ? "Diffusionsfunktion in Kontrastrichtung"
                                                    : "Diffusionsfunktion in Normalenrichtung");
            if (!has(i)) {
                return missing(sWhat);
            }
            const Diffusivity* pFunction = nullptr;
            for (const Diffusivity& function : aDiffusivities) {
                if (is(i, function.sKeyword)) {
                    pFunction = &function;
                }
            }
            if (pFunction == nullptr) {
                const char* asNames[aDiffusivities.size()];
                for (size_t k = 0; k < aDiffusivities.size(); ++k) {
                    asNames[k] = aDiffusivities[k].sKeyword;
                }
                return rejected(i, sWhat, asNames, static_cast<int>(aDiffusivities.size()));
            }
            for (int k = 1; k <= pFunction->iParameterCount; ++k) {
                const std::string sParameter =
                    std::string("Parameter ") +
                    (pFunction->iParameterCount == 1 ? "Lambda" : "Lambda" + std::to_string(k)) +
                    " von " + pFunction->sKeyword;
                if (!has(i + k)) {
                    return missing(sParameter);
                }
                if (!isFiniteAtLeast(argv[i + k], 0.0, false)) {
                    return rejected(i + k, sParameter);
                }
            }
            i += 1 + pFunction->iParameterCount;
        }
        return rejected(i, "Diffusionstensor");
    }

    std::string dataType(int i, filtercat category) const {
        if (!has(i)) {
            return missing("Datentyp");
        }
        if (category == anisotrop && !is(i, "grey")) {
            for (const char* sType : asDataTypes) {
                if (is(i, sType)) {
                    return rejected(i, "Datentyp, der anisotrope Filter nimmt nur grey");
                }
            }
        }
        return rejected(i, "Datentyp", asDataTypes, countOf(asDataTypes));
    }

    std::string input(int i, const RejectedBlock& rejectedBlock) const {
        const int iStart = i;
        if (!has(i)) {
            return missing("Kommunikationsmethode");
        }
        const bool bKnown = std::any_of(std::begin(asMethods), std::end(asMethods),
                                        [&](const char* sMethod) { return is(i, sMethod); });
        if (!bKnown) {
            return rejectedBlock.bPresmoothGiven
                       ? rejected(i, "Kommunikationsmethode", asMethods, countOf(asMethods))
                       : rejected(i, "Kommunikationsmethode", asMethodsOrPresmooth,
                                  countOf(asMethodsOrPresmooth));
        }
        const bool bColour = rejectedBlock.dataType != grey;
        if (is(i, "imagefile")) {
            const char* const asNames[] = {"Eingabedatei", "Ausgabedatei"};
            for (int k = 1; k <= 2; ++k) {
                if (!has(i + k)) {
                    return missing(asNames[k - 1]);
                }
            }
            return rejected(iStart, "Kommunikationsmethode");
        }
        if (is(i, "binaryfile") || is(i, "asciifile")) {
            const int iNameCount = bColour ? 3 : 1;
            const char* const asNames[] = {"Eingabedatei", "Eingabedatei R", "Eingabedatei G",
                                           "Eingabedatei B"};
            for (int k = 1; k <= iNameCount; ++k) {
                if (!has(i + k)) {
                    return missing(asNames[bColour ? k : 0]);
                }
            }
            i += iNameCount;
        }
        ++i;
        const int iDimensionCount = rejectedBlock.iDimension == D3 ? 3 : 2;
        long long iPixelCount = 1;
        for (int k = 0; k < iDimensionCount; ++k) {
            const std::string sName = "Dimension" + std::to_string(k + 1);
            if (!has(i + k)) {
                return missing(sName);
            }
            const long long iSize = integerPrefix(argv[i + k]);
            if (iSize < 2) {
                return rejected(i + k, sName + ", mindestens 2");
            }
            // The count so far is at most INT_MAX, and a factor of 2^32 already exceeds any
            // int: the product stays far inside long long.
            iPixelCount *= std::min(iSize, 1LL << 32);
            if (iPixelCount > INT_MAX) {
                return rejected(i + k, sName + ", Pixelanzahl zu gross");
            }
        }
        return rejected(iStart, "Eingabedaten");
    }

private:
    int argc;
    char** argv;
};

} // namespace

std::string closestKeyword(const std::string& sWord, const char* const* asKeywords, int iCount) {
    const std::string sLower = lowerCase(sWord);
    std::string sBest;
    int iBest = INT_MAX;
    bool bTie = false;
    for (int k = 0; k < iCount; ++k) {
        const int iDistance = editDistance(sLower, lowerCase(asKeywords[k]));
        if (iDistance < iBest) {
            iBest = iDistance;
            sBest = asKeywords[k];
            bTie = false;
        } else if (iDistance == iBest) {
            bTie = true;
        }
    }
    // Close means at most two edits, and few against the keyword's length, so that "4d" does
    // not pass for "2d" nor "tb" for "tv".
    if (sBest.empty() || bTie || iBest > 2 || 3 * iBest > static_cast<int>(sBest.size())) {
        return "";
    }
    return sBest;
}

std::string describeRejectedArgument(int argc, char** argv, const RejectedBlock& rejected) {
    const Describer describer(argc, argv);
    const int i = rejected.iStart;
    switch (rejected.block) {
    case ArgumentBlock::dimension:
        return describer.has(i)
                   ? describer.rejected(i, "Dimension", asDimensions, countOf(asDimensions))
                   : describer.missing("Dimension");
    case ArgumentBlock::category:
        if (!describer.has(i)) {
            return describer.missing("Filterkategorie");
        }
        if (describer.is(i, "anisotrop")) {
            return describer.rejected(i, "Filterkategorie, nur isotrop bei 3d");
        }
        return describer.rejected(i, "Filterkategorie", asCategories, countOf(asCategories));
    case ArgumentBlock::properties:
        return describer.properties(i, rejected.iCategory);
    case ArgumentBlock::tensor:
        return describer.tensor(i, rejected.iCategory);
    case ArgumentBlock::dataType:
        return describer.dataType(i, rejected.iCategory);
    case ArgumentBlock::input:
        return describer.input(i, rejected);
    }
    return "nldiff: Die Befehlszeile wurde abgelehnt.";
}
