// The table of image file formats. A new format is a codec file that defines its record, and a
// declaration and a row here.

#include "image/ImageFormats.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

// The records, each defined in its codec's file.
namespace codec {
extern const ImageFormat png;
extern const ImageFormat pnm;
extern const ImageFormat tiff;
extern const ImageFormat jpeg;
extern const ImageFormat nifti;
} // namespace codec

namespace {

const ImageFormat* const kFormats[] = {&codec::png, &codec::pnm, &codec::tiff, &codec::jpeg,
                                       &codec::nifti};

} // namespace

std::span<const ImageFormat* const> imageFormats() {
    return kFormats;
}

std::size_t firstBytesForDetection() {
    std::size_t iBytes = 0;
    for (const ImageFormat* pFormat : kFormats) {
        iBytes = std::max(iBytes, pFormat->iFirstBytes);
    }
    return iBytes;
}

const ImageFormat* formatOfFirstBytes(std::span<const unsigned char> first) {
    for (const ImageFormat* pFormat : kFormats) {
        if (pFormat->isMine(first.first(std::min(first.size(), pFormat->iFirstBytes)))) {
            return pFormat;
        }
    }
    return nullptr;
}

NamedFormat formatOfName(const std::string& sFileName) {
    std::string sName = std::filesystem::path(sFileName).filename().string();
    std::transform(sName.begin(), sName.end(), sName.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    NamedFormat named;
    std::size_t iLongest = 0;
    for (const ImageFormat* pFormat : kFormats) {
        for (const FileSuffix& suffix : pFormat->suffixes) {
            const std::size_t iLength = std::strlen(suffix.sSuffix);
            if (sName.size() > iLength && iLength > iLongest && sName.ends_with(suffix.sSuffix)) {
                named = {pFormat, &suffix};
                iLongest = iLength;
            }
        }
    }
    return named;
}
