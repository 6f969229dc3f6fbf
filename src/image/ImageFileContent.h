#ifndef NLDIFF_IMAGEFILECONTENT_H
#define NLDIFF_IMAGEFILECONTENT_H

// What an image file holds and what a job asks of it, in the terms that the image-file layer,
// its codecs and the driver share: sizes, channels, sample type, the alpha channel and the
// header a format keeps for its own output.

#include "algebra/vector.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

// How an image file stores its samples.
enum class SampleKind { unsignedInteger, signedInteger, floatingPoint };

struct SampleType {
    SampleKind kind = SampleKind::unsignedInteger;
    int iBits = 8;                // integers: 8, 16, 32 or 64; floating point: 32 or 64
    std::uint64_t iMaximum = 255; // integers: the largest value the file may hold
};

// The smallest value of an integer type: 0, or -2^(bits-1) for signed integers.
inline std::int64_t sampleMinimum(const SampleType& type) {
    // Shifted down from the 64-bit minimum: negating 2^63 would overflow.
    return type.kind == SampleKind::signedInteger
               ? std::numeric_limits<std::int64_t>::min() >> (64 - type.iBits)
               : 0;
}

// Everything of an image file but its samples.
struct ImageFileLayout {
    int iWidth = 0;  // Dimension1, the axis that runs fastest
    int iHeight = 0; // Dimension2
    int iPages = 1;  // Dimension3
    int iColourChannels = 1;
    bool bAlpha = false;
    SampleType sampleType;

    std::size_t pixelCount() const {
        return static_cast<std::size_t>(iWidth) * static_cast<std::size_t>(iHeight) *
               static_cast<std::size_t>(iPages);
    }
};

// What a job needs of its image file.
struct ImageFileRequest {
    int iColourChannels = 1; // 1 for grey, 3 for the colour types
    bool bStack = false;     // a 3d job: several pages
    // Channels and pages as the file has them (the front end): three colour vectors are given,
    // and the first iColourChannels of the file's layout are filled.
    bool bAsStored = false;
    // What the job needs per pixel, its channels included, for the memory check before the
    // channels are made; 0 counts the channels alone.
    double dBytesPerPixel = 0.0;
};

struct ImageFormat;

// What a format's reader keeps of the file's header for an output of the same format (a NIfTI
// volume's geometry, a JPEG's colour profile). Only that format's codec knows what pHeader
// points to; an output of another format goes without it.
struct KeptHeader {
    const ImageFormat* pFormat = nullptr;
    std::shared_ptr<const void> pHeader;
};

// What an image file brings besides the channels that are filtered: its layout, its alpha
// channel, which passes through unfiltered, and the header its format keeps.
struct ImageFileContent {
    ImageFileLayout layout;
    MathTL::Vector<double> alpha;
    KeptHeader kept;
};

#endif
