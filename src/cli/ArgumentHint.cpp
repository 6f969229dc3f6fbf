// The line on standard error that names the argument a rejected command line stopped at, and the
// keyword probably meant; the keywords and the rules they follow come from the vocabulary.
#include "cli/ArgumentHint.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Comparison ignores case; callers still show the keyword in its own spelling.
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
            // A row-by-row table where d[i][j] is the distance between the first i characters of a
            // and the first j of b.
            const int iCost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + iCost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                // With "bbf" against "bfb", the swap of the last two characters gives d[3][3] =
                // d[1][1] + 1 = 1.
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[m][n];
}

bool isFiniteAtLeast(const char* sArgument, double dLow, bool bInclusive) {
    // strtod ignores trailing text and reads a non-number as 0. So "0.5x" passes, and "abc" passes
    // the inclusive test but fails the strict one.
    const double d = std::strtod(sArgument, nullptr);
    return std::isfinite(d) && (bInclusive ? d >= dLow : d > dLow);
}

// The integer prefix as the parsers read it, saturated far beyond the int range.
long long integerPrefix(const char* sArgument) {
    const long long i = std::strtoll(sArgument, nullptr, 10);
    // strtoll yields 0 for a non-number, which the callers' lower bound of 2 rejects.
    return std::clamp(i, -(1LL << 40), 1LL << 40);
}

class Describer {
public:
    Describer(int argc, char** argv) : argc(argc), argv(argv) {}

    // Argument indices count from argv[0], so index argc is the first one absent.
    bool has(int i) const { return i < argc; }

    // The row of the table whose keyword is argument i, or nullptr.
    template <class Row, std::size_t n>
    const Row* find(int i, const std::array<Row, n>& aRows) const {
        return has(i) ? findKeyword(aRows, argv[i]) : nullptr;
    }

    std::string missing(const std::string& sWhat) const {
        // The number given is argc, the position the missing argument would have taken: with argc
        // 5 it is argument 5.
        return "nldiff: Argument " + std::to_string(argc) + " (" + sWhat + ") fehlt.";
    }

    // The rejection of argument i, with the keyword among vsKeywords it probably misspells.
    std::string rejected(int i, const std::string& sWhat,
                         const std::vector<const char*>& vsKeywords = {}) const {
        std::string sLine = "nldiff: Argument " + std::to_string(i) + " \"" + argv[i] + "\" (" +
                            sWhat + ") abgelehnt";
        const std::string sMeant =
            closestKeyword(argv[i], vsKeywords.data(), static_cast<int>(vsKeywords.size()));
        if (!sMeant.empty()) {
            sLine += ", gemeint ist wohl \"" + sMeant + "\"";
        }
        return sLine + ".";
    }

    std::string category(int i) const {
        if (!has(i)) {
            return missing("Filterkategorie");
        }
        // Rejected although known: the dimension before it was 3d.
        const CategoryKeyword* pCategory = find(i, aCategoryKeywords);
        if (pCategory != nullptr && !pCategory->bTakesVolumes) {
            return rejected(i, "Filterkategorie, nur isotrop bei 3d");
        }
        return rejected(i, "Filterkategorie", keywordsOf(aCategoryKeywords));
    }

    std::string properties(int i, const CategoryKeyword& category) const {
        const char* const asNames[] = {"StepSize", "NoOfIterations", "Sigma", "Rho"};
        // Each required property is checked for presence first, so a short command line is
        // reported as missing before any value is judged.
        const int iCount = category.propertyCount();
        for (int k = 0; k < iCount; ++k) {
            if (!has(i + k)) {
                return missing(asNames[k]);
            }
        }
        // Only StepSize, Sigma and Rho are tested as finite and not negative; NoOfIterations is
        // not checked here, and k < iCount skips the properties this category lacks.
        for (int k : {0, 2, 3}) {
            if (k < iCount && !isFiniteAtLeast(argv[i + k], 0.0, true)) {
                return rejected(i + k, asNames[k]);
            }
        }
        // All values passed these tests, so the whole block is named, starting at its first
        // argument.
        return rejected(i, "Filtereigenschaften");
    }

    std::string tensor(int i, const CategoryKeyword& category) const {
        const int iFunctionCount = category.iFunctionCount;
        // Each function is a keyword followed by its parameters, each of which must be finite and
        // strictly positive. For two one-parameter functions starting at 10, the keywords are read
        // at 10 and 12 and the parameters at 11 and 13.
        for (int f = 0; f < iFunctionCount; ++f) {
            const std::string sWhat = iFunctionCount == 1
                                          ? "Diffusionsfunktion"
                                          : (f == 0 ? "Diffusionsfunktion in Kontrastrichtung"
                                                    : "Diffusionsfunktion in Normalenrichtung");
            if (!has(i)) {
                return missing(sWhat);
            }
            const Diffusivity* pFunction = find(i, aDiffusivities);
            if (pFunction == nullptr) {
                return rejected(i, sWhat, keywordsOf(aDiffusivities));
            }
            for (int k = 1; k <= pFunction->iParameterCount; ++k) {
                const std::string sParameter =
                    "Parameter " + lambdaName(*pFunction, k) + " von " + pFunction->sKeyword;
                if (!has(i + k)) {
                    return missing(sParameter);
                }
                if (!isFiniteAtLeast(argv[i + k], 0.0, false)) {
                    return rejected(i + k, sParameter);
                }
            }
            i += 1 + pFunction->iParameterCount;
        }
        // Here i points just past the last function, at 14 in that example.
        return rejected(i, "Diffusionstensor");
    }

    std::string dataType(int i, const CategoryKeyword& category) const {
        if (!has(i)) {
            return missing("Datentyp");
        }
        // Rejected although known: a colour type after a filter that takes grey data only.
        const DataTypeKeyword* pDataType = find(i, aDataTypeKeywords);
        if (pDataType != nullptr && pDataType->isColour() && !category.bTakesColour) {
            return rejected(i, "Datentyp, der anisotrope Filter nimmt nur grey");
        }
        return rejected(i, "Datentyp", keywordsOf(aDataTypeKeywords));
    }

    std::string input(int i, const RejectedBlock& rejectedBlock) const {
        // Kept because the generic rejections name the transfer keyword, not the argument the
        // checks reached.
        const int iStart = i;
        if (!has(i)) {
            return missing("Kommunikationsmethode");
        }
        const TransferKeyword* pTransfer = find(i, aTransferKeywords);
        if (pTransfer == nullptr) {
            std::vector<const char*> vsKeywords = keywordsOf(aTransferKeywords);
            // The presmoothing keyword is offered as a possible intended word only while
            // presmoothing has not yet been given.
            if (!rejectedBlock.bPresmoothGiven) {
                vsKeywords.push_back(sPresmoothKeyword);
            }
            return rejected(i, "Kommunikationsmethode", vsKeywords);
        }
        // For this method only the presence of the two names is checked, and i is not moved past
        // them.
        if (pTransfer->fileNames == FileNames::inputAndOutput) {
            const char* const asNames[] = {"Eingabedatei", "Ausgabedatei"};
            for (int k = 1; k <= 2; ++k) {
                if (!has(i + k)) {
                    return missing(asNames[k - 1]);
                }
            }
        }
        if (pTransfer->fileNames == FileNames::onePerChannel) {
            const DataTypeKeyword* pDataType = rowOf(rejectedBlock.dataType);
            const bool bColour = pDataType != nullptr && pDataType->isColour();
            // Colour takes one file per channel and grey takes one file. asNames[k] picks R, G or
            // B, and index 0 the plain name.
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
        if (!pTransfer->bDimensionsGiven) {
            return rejected(iStart, "Kommunikationsmethode");
        }
        // Steps past the transfer keyword to the first dimension.
        ++i;
        const DimensionKeyword* pDimension = rowOf(rejectedBlock.iDimension);
        // When the dimension is unknown, two axes are assumed.
        const int iDimensionCount = pDimension != nullptr ? pDimension->iAxisCount : 2;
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
            // Sizes 65536 and 65536 give 65536 and then 2^32, so the second size is the one named.
            if (iPixelCount > INT_MAX) {
                return rejected(i + k, sName + ", Pixelanzahl zu gross");
            }
        }
        // All checks passed, so the rejection falls back on the transfer keyword that opens the
        // block.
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
    // A tie is cleared only when a strictly closer keyword appears. So two keywords tied at the
    // best distance give no hint, since the word could mean either.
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
    // The category is known from the properties block on.
    const CategoryKeyword* pCategory = rowOf(rejected.iCategory);
    // Before the category is known, the first row stands in; only the blocks after the category
    // read it.
    const CategoryKeyword& category = pCategory != nullptr ? *pCategory : aCategoryKeywords[0];
    switch (rejected.block) {
    case ArgumentBlock::dimension:
        return describer.has(i) ? describer.rejected(i, "Dimension", keywordsOf(aDimensionKeywords))
                                : describer.missing("Dimension");
    case ArgumentBlock::category:
        return describer.category(i);
    case ArgumentBlock::properties:
        return describer.properties(i, category);
    case ArgumentBlock::tensor:
        return describer.tensor(i, category);
    case ArgumentBlock::dataType:
        return describer.dataType(i, category);
    case ArgumentBlock::input:
        return describer.input(i, rejected);
    }
    // Reached only when the block holds a value that none of the cases lists.
    return "nldiff: Die Befehlszeile wurde abgelehnt.";
}
