// A whole job on a small image: every filter, diffusivity, data type and communication method of
// the command line's vocabulary, each axis at most 16 pixels, at most 8 iterations, with the
// numbers of the command line and the image's values from the fuzz input. Run in process in a
// scratch directory; besides the sanitizers' checks, a job that succeeds must have written the
// whole image, and no job may leave a temporary file behind.
#include "FuzzSupport.h"
#include "MemoryBudget.h"
#include "cli/Vocabulary.h"
#include "main.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

void require(bool bHolds) {
    if (!bHolds) {
        __builtin_trap();
    }
}

std::string formatted(double d) {
    char caText[64];
    const auto result = std::to_chars(caText, caText + sizeof caText, d);
    return std::string(caText, result.ptr);
}

// A real argument: mostly a plausible positive value over many orders of magnitude, sometimes
// any double (negative, huge, tiny, inf, nan), sometimes any text.
std::string realArgument(FuzzedDataProvider& data) {
    switch (data.ConsumeIntegralInRange(0, 3)) {
    case 0:
    case 1:
        return formatted(data.ConsumeProbability<double>() *
                         std::pow(10.0, data.ConsumeIntegralInRange(-12, 6)));
    case 2:
        return formatted(data.ConsumeFloatingPoint<double>());
    default:
        return data.ConsumeRandomLengthString(24);
    }
}

// One of the rows that pass the filter, each as likely as the others; the rows in the table's
// order.
template <class Row, std::size_t n, class Filter>
const Row& pickRow(FuzzedDataProvider& data, const std::array<Row, n>& aRows,
                   const Filter& passes) {
    std::vector<const Row*> vpRows;
    for (const Row& row : aRows) {
        if (passes(row)) {
            vpRows.push_back(&row);
        }
    }
    return *vpRows[data.ConsumeIntegralInRange<std::size_t>(0, vpRows.size() - 1)];
}

template <class Row, std::size_t n>
const Row& pickRow(FuzzedDataProvider& data, const std::array<Row, n>& aRows) {
    return pickRow(data, aRows, [](const Row&) { return true; });
}

void addDiffusivity(FuzzedDataProvider& data, std::vector<std::string>& vsArguments) {
    const Diffusivity& function = pickRow(data, aDiffusivities);
    vsArguments.push_back(function.sKeyword);
    for (int i = 0; i < function.iParameterCount; ++i) {
        vsArguments.push_back(realArgument(data));
    }
}

// The channel's values: 8 bytes each from the fuzz input, zeros where it ends.
std::vector<double> channelValues(FuzzedDataProvider& data, std::size_t iPixels) {
    std::vector<double> vdValues(iPixels, 0.0);
    for (double& d : vdValues) {
        const std::uint64_t iBits = data.ConsumeIntegral<std::uint64_t>();
        std::memcpy(&d, &iBits, 8);
    }
    return vdValues;
}

std::string encoded(const std::vector<double>& vdValues, bool bBinary) {
    std::string sOut;
    for (const double d : vdValues) {
        if (bBinary) {
            char caBytes[8];
            std::memcpy(caBytes, &d, 8);
            sOut.append(caBytes, 8);
        } else {
            sOut += formatted(d) + "\n";
        }
    }
    return sOut;
}

std::string contentsOf(const char* sName) {
    std::ifstream file(sName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Whether sData holds exactly n values of the encoding: 8 bytes each, or one line each.
bool holdsValues(const std::string& sData, std::size_t n, bool bBinary) {
    if (bBinary) {
        return sData.size() == 8 * n;
    }
    std::size_t iLines = 0;
    for (const char c : sData) {
        iLines += c == '\n' ? 1 : 0;
    }
    return iLines == n && (sData.empty() || sData.back() == '\n');
}

// Runs the job in process on sStdin; its standard output goes to sOutput.
int runJob(std::vector<std::string> vsArguments, const std::string& sStdin, std::string& sOutput) {
    std::vector<char*> vpArguments;
    for (std::string& s : vsArguments) {
        vpArguments.push_back(s.data());
    }
    vpArguments.push_back(nullptr);
    const RedirectedStreams streams(sStdin);
    const MemoryBudget budget;
    const int iStatus = runNldiff(static_cast<int>(vsArguments.size()), vpArguments.data());
    sOutput = streams.standardOutput();
    require(iStatus == 0 || iStatus == 1 || iStatus == 2);
    return iStatus;
}

// No job leaves anything but its input and output files, temporaries least of all.
void requireOnly(const std::set<std::string>& known) {
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        require(known.count(entry.path().filename().string()) == 1);
    }
}

// A 2D job on a PGM (grey) or PPM (colour) of 8 or 16 bits with samples from the fuzz input,
// written as PNG, PGM/PPM or TIFF.
int runImageFileJob(FuzzedDataProvider& data, std::vector<std::string> vsArguments, bool bColour) {
    const int iWidth = data.ConsumeIntegralInRange(1, 16);
    const int iHeight = data.ConsumeIntegralInRange(1, 16);
    const bool bWide = data.ConsumeBool();
    const int iMaximum = data.ConsumeIntegralInRange(1, bWide ? 65535 : 255);
    const std::size_t iBytes =
        static_cast<std::size_t>(iWidth * iHeight * (bColour ? 3 : 1)) * (iMaximum > 255 ? 2 : 1);
    const char* const sIn = bColour ? "in.ppm" : "in.pgm";
    const char* const asOut[] = {"out.png", bColour ? "out.ppm" : "out.pgm", "out.tif"};
    const char* const sOut = asOut[data.ConsumeIntegralInRange(0, 2)];
    std::string sFile = std::string(bColour ? "P6" : "P5") + "\n" + std::to_string(iWidth) + " " +
                        std::to_string(iHeight) + "\n" + std::to_string(iMaximum) + "\n";
    std::vector<char> vcSamples = data.ConsumeBytes<char>(iBytes);
    vcSamples.resize(iBytes, 0);
    sFile.append(vcSamples.begin(), vcSamples.end());
    std::ofstream(sIn, std::ios::binary) << sFile;

    vsArguments.insert(vsArguments.end(), {rowOf(imageFile)->sKeyword, sIn, sOut});
    std::string sOutput;
    const int iStatus = runJob(vsArguments, "", sOutput);
    if (iStatus == 0) {
        require(!contentsOf(sOut).empty());
    }
    requireOnly({sIn, sOut});
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t iSize) {
    static const ScratchDirectory scratch;
    scratch.clear();
    FuzzedDataProvider data(pData, iSize);

    const DimensionKeyword& dimension = pickRow(data, aDimensionKeywords);
    const CategoryKeyword& category = pickRow(data, aCategoryKeywords, [&](const auto& row) {
        return row.bTakesVolumes || dimension.iDimension == D2;
    });
    std::vector<std::string> vsArguments{"nldiff", dimension.sKeyword, category.sKeyword};
    vsArguments.push_back(realArgument(data));
    vsArguments.push_back(std::to_string(data.ConsumeIntegralInRange(0, 8)));
    vsArguments.push_back(realArgument(data));
    if (category.bTakesRho) {
        vsArguments.push_back(realArgument(data));
    }
    for (int f = 0; f < category.iFunctionCount; ++f) {
        addDiffusivity(data, vsArguments);
    }
    const DataTypeKeyword& dataType = pickRow(data, aDataTypeKeywords, [&](const auto& row) {
        return category.bTakesColour || !row.isColour();
    });
    const bool bColour = dataType.isColour();
    vsArguments.push_back(dataType.sKeyword);
    if (data.ConsumeBool()) {
        vsArguments.push_back(sPresmoothKeyword);
    }
    // Image files only in 2D: a PGM or PPM made here from the fuzz input.
    const TransferKeyword& transfer = pickRow(data, aTransferKeywords, [&](const auto& row) {
        return row.fileNames != FileNames::inputAndOutput || dimension.iDimension == D2;
    });
    if (transfer.fileNames == FileNames::inputAndOutput) {
        return runImageFileJob(data, vsArguments, bColour);
    }
    const bool bBinary = transfer.fileFormat == binaryFile || transfer.fileFormat == binaryStdinout;
    const bool bFiles = transfer.fileNames == FileNames::onePerChannel;
    vsArguments.push_back(transfer.sKeyword);
    const std::vector<std::string> vsInputs =
        bColour ? std::vector<std::string>{"inR", "inG", "inB"} : std::vector<std::string>{"in"};
    if (bFiles) {
        vsArguments.insert(vsArguments.end(), vsInputs.begin(), vsInputs.end());
    }
    std::size_t iPixels = 1;
    for (int k = 0; k < dimension.iAxisCount; ++k) {
        const int iAxis = data.ConsumeIntegralInRange(1, 16);
        iPixels *= static_cast<std::size_t>(iAxis);
        vsArguments.push_back(std::to_string(iAxis));
    }

    // The image itself; a short input leaves the last values zero, and a truncated stream or
    // file is the readers' fuzzer's business.
    std::string sStdin;
    for (const std::string& sInput : vsInputs) {
        const std::string sChannel = encoded(channelValues(data, iPixels), bBinary);
        if (bFiles) {
            std::ofstream(sInput, std::ios::binary) << sChannel;
        } else {
            sStdin += sChannel;
        }
    }

    std::string sOutput;
    const int iStatus = runJob(vsArguments, sStdin, sOutput);
    // Success means the whole image, in its form, where it belongs.
    const std::vector<const char*> vsOutputs =
        bColour ? std::vector<const char*>{"filterR.out", "filterG.out", "filterB.out"}
                : std::vector<const char*>{"filter.out"};
    if (iStatus == 0 && bFiles) {
        for (const char* sName : vsOutputs) {
            require(holdsValues(contentsOf(sName), iPixels, bBinary));
        }
    }
    if (iStatus == 0 && !bFiles) {
        require(holdsValues(sOutput, iPixels * vsOutputs.size(), bBinary));
    }
    std::set<std::string> known{"in", "inR", "inG", "inB"};
    known.insert(vsOutputs.begin(), vsOutputs.end());
    requireOnly(known);
    return 0;
}
