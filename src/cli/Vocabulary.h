// The command line's words in one place: for each block the keywords it takes, what each one
// selects and the grammar rules tied to it. The parsers, the hints on standard error, the help and
// the fuzzers read these tables. The diffusivities' rows live beside their classes
// (filter/diffusionfunctions/Diffusivities.h) and come with this header.
#ifndef NLDIFF_VOCABULARY_H
#define NLDIFF_VOCABULARY_H

#include "cli/Parameters.h"
#include "filter/diffusionfunctions/Diffusivities.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

// The blocks of the command line in the order the walk reads them.
enum class ArgumentBlock { dimension, category, properties, tensor, dataType, input };
inline constexpr std::size_t iArgumentBlockCount = 6;

struct DimensionKeyword {
    const char* sKeyword;
    dimension iDimension;
    int iAxisCount; // image dimensions at the end of the input block
};

inline constexpr std::array aDimensionKeywords{
    DimensionKeyword{"2d", D2, 2},
    DimensionKeyword{"3d", D3, 3},
};

struct CategoryKeyword {
    const char* sKeyword;
    filtercat iCategory;
    bool bTakesRho;     // after StepSize, NoOfIterations and Sigma
    int iFunctionCount; // diffusivities in the tensor: contrast direction first, then normal
    bool bTakesVolumes; // accepted after 3d
    bool bTakesColour;  // accepts the colour data types

    constexpr int propertyCount() const { return bTakesRho ? 4 : 3; }
};

inline constexpr std::array aCategoryKeywords{
    CategoryKeyword{"isotrop", isotrop, false, 1, true, true},
    CategoryKeyword{"anisotrop", anisotrop, true, 2, false, false},
};

// grey, or one of the colour couplings, which differ in how the three channels share one
// diffusivity field.
struct DataTypeKeyword {
    const char* sKeyword;
    datatype dataType;
    int iChannelCount; // 1, or 3 in the order R, G, B

    constexpr bool isColour() const { return iChannelCount > 1; }
};

inline constexpr std::array aDataTypeKeywords{
    DataTypeKeyword{"grey", grey, 1},
    DataTypeKeyword{"RGBindependent", rgbIndependent, 3},
    DataTypeKeyword{"RGBaverageGradient", rgbAverageGradient, 3},
    DataTypeKeyword{"RGBnormGradients", rgbNormGradients, 3},
};

// The file names a transfer keyword takes before the image dimensions.
enum class FileNames {
    none,           // the image comes on standard input, the result goes to standard output
    onePerChannel,  // an input file per channel; the result in filter.out (filterR.out, ...)
    inputAndOutput, // an image file and the file for the result
};

struct TransferKeyword {
    const char* sKeyword;
    fileformat fileFormat;
    FileNames fileNames;
    bool bDimensionsGiven; // otherwise the image file brings them
};

inline constexpr std::array aTransferKeywords{
    TransferKeyword{"binaryfile", binaryFile, FileNames::onePerChannel, true},
    TransferKeyword{"asciifile", asciiFile, FileNames::onePerChannel, true},
    TransferKeyword{"binarystdinout", binaryStdinout, FileNames::none, true},
    TransferKeyword{"asciistdinout", asciiStdinout, FileNames::none, true},
    TransferKeyword{"imagefile", imageFile, FileNames::inputAndOutput, false},
};

// Optional, between the data type and the transfer keyword: only the presmoothing runs.
inline constexpr const char* sPresmoothKeyword = "presmooth";

// The row whose keyword is the whole argument, compared case-sensitively; nullptr if none is.
template <class Row, std::size_t n>
const Row* findKeyword(const std::array<Row, n>& aRows, const char* sArgument) {
    for (const Row& row : aRows) {
        if (std::strcmp(row.sKeyword, sArgument) == 0) {
            return &row;
        }
    }
    return nullptr;
}

// The keywords of a table in its order.
template <class Row, std::size_t n>
std::vector<const char*> keywordsOf(const std::array<Row, n>& aRows) {
    std::vector<const char*> vsKeywords;
    vsKeywords.reserve(n);
    for (const Row& row : aRows) {
        vsKeywords.push_back(row.sKeyword);
    }
    return vsKeywords;
}

// The row of an enumerator; nullptr for a value outside its enumeration.
const DimensionKeyword* rowOf(dimension iDimension);
const CategoryKeyword* rowOf(filtercat iCategory);
const DataTypeKeyword* rowOf(datatype dataType);
const TransferKeyword* rowOf(fileformat fileFormat);

// How the messages name parameter k (from 1) of a diffusivity: "Lambda" when it takes one,
// "Lambda1" and "Lambda2" when it takes two.
std::string lambdaName(const Diffusivity& function, int k);

// Every keyword of the command line, block by block, presmooth before the transfer keywords.
std::vector<const char*> allKeywords();

#endif
