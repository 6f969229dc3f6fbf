#ifndef NLDIFF_IMAGEFILECONTENT_H
#define NLDIFF_IMAGEFILECONTENT_H

// What an image file holds and what a job asks of it, in the terms that the image-file layer,
// its codecs and the driver share: sizes, channels, sample type and the alpha channel.

#include "algebra/vector.h"

#include <cstddef>
#include <cstdint>

// How an image file stores its samples.
enum class SampleKind { unsignedInteger, floatingPoint };

struct SampleType {
    SampleKind kind = SampleKind::unsignedInteger;
    int iBits = 8;                // integers: 8, 16 or 32; floating point: 32 or 64
    std::uint32_t iMaximum = 255; // integers: the largest value the file may hold
};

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
    // What the job needs per pixel, its channels included, for the memory check before the
    // channels are made; 0 counts the channels alone.
    double dBytesPerPixel = 0.0;
};

// What an image file brings besides the channels that are filtered: its layout and its alpha
// channel, which passes through unfiltered.
struct ImageFileContent {
    ImageFileLayout layout;
    MathTL::Vector<double> alpha;
};

#endif
