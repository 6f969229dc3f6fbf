#ifndef NLDIFF_SAMPLECODING_H
#define NLDIFF_SAMPLECODING_H

// How the codecs turn stored samples into the tool's channels and back: the byte forms of one
// sample, the integer encoder of the writers, and the one pair of loops between the files'
// interleaved pixels (all samples of a pixel side by side) and one vector per channel.

#include "image/ImageFileContent.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

// Makes the integer samples of a file whose values range from iMinimum to iMaximum: rounded
// to nearest (halves away from zero) and clamped to that range; NaN becomes 0. Counts both.
class SampleEncoder {
public:
    explicit SampleEncoder(std::uint64_t iMaximum, std::int64_t iMinimum = 0)
        : iMinimum(iMinimum), iMaximum(iMaximum), dMinimum(static_cast<double>(iMinimum)),
          dAbove(static_cast<double>(iMaximum) + 1.0) {}

    // The sample as an integer of type T, which holds the whole range. The bounds are compared
    // as doubles: -2^(bits-1) is exact, and iMaximum + 1 rounds to 2^bits for the full ranges
    // above 2^53, so no value outside the range reaches the conversion.
    template <class T> T encode(double d) {
        if (std::isnan(d)) {
            ++iNaNCount;
            return 0;
        }
        const double dRounded = std::round(d);
        if (dRounded < dMinimum) {
            ++iClampedCount;
            return static_cast<T>(iMinimum);
        }
        if (dRounded >= dAbove) {
            ++iClampedCount;
            return static_cast<T>(iMaximum);
        }
        return static_cast<T>(dRounded);
    }

    std::int64_t minimum() const { return iMinimum; }
    std::uint64_t maximum() const { return iMaximum; }
    std::size_t clampedCount() const { return iClampedCount; }
    std::size_t nanCount() const { return iNaNCount; }

private:
    const std::int64_t iMinimum;
    const std::uint64_t iMaximum;
    const double dMinimum;
    const double dAbove;
    std::size_t iClampedCount = 0;
    std::size_t iNaNCount = 0;
};

// The bytes of one stored sample: integers and IEEE floating point in the machine's byte order
// (as libraries hand them over), or two bytes most significant first (PNG, PNM).
enum class SampleCoding {
    uint8,
    uint16,
    uint16BigEndian,
    uint32,
    uint64,
    int8,
    int16,
    int32,
    int64,
    float32,
    float64
};

std::size_t codedBytes(SampleCoding coding);

// The coding of a sample type in the machine's byte order.
SampleCoding nativeCoding(const SampleType& type);

// Takes iPixels interleaved pixels, channels.size() samples each, from pCoded into the channels:
// sample s of pixel x goes to channels[s][iFirstPixel + x].
void deinterleave(const unsigned char* pCoded, SampleCoding coding, std::size_t iPixels,
                  std::span<double* const> channels, std::size_t iFirstPixel);

// The other way: channels[s][iFirstPixel + x] becomes sample s of pixel x in pCoded. Integer
// codings take their values from the encoder, floating point ones are converted.
void interleave(std::span<const double* const> channels, std::size_t iFirstPixel,
                std::size_t iPixels, SampleCoding coding, SampleEncoder& encoder,
                unsigned char* pCoded);

#endif
