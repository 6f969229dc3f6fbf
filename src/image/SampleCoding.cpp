// The byte forms of stored samples and the loops between interleaved pixels and channels.

#include "image/SampleCoding.h"

#include <cstring>
#include <type_traits>

namespace {

// A sample of type T in the machine's byte order. Integers come from the encoder, floating
// point is converted (float rounds to nearest).
template <class T> struct Native {
    static constexpr std::size_t iBytes = sizeof(T);

    // Reads through memcpy rather than a cast pointer, so p need not be aligned for T; the value
    // is widened to double as it stands.
    static double load(const unsigned char* p) {
        T value;
        std::memcpy(&value, p, sizeof value);
        return static_cast<double>(value);
    }

    // Floating point is narrowed by the cast alone; integer types go through the encoder, which
    // turns the double into T. The bytes are copied out, so p need not be aligned.
    static void store(double d, SampleEncoder& encoder, unsigned char* p) {
        T value;
        if constexpr (std::is_floating_point_v<T>) {
            value = static_cast<T>(d);
        } else {
            value = encoder.encode<T>(d);
        }
        std::memcpy(p, &value, sizeof value);
    }
};

// Sixteen bits, the most significant byte first.
struct BigEndian16 {
    static constexpr std::size_t iBytes = 2;

    // Bytes 0x12 0x34 give 0x1234, that is 4660, whatever the machine's byte order.
    static double load(const unsigned char* p) {
        return static_cast<double>((std::uint32_t{p[0]} << 8) | p[1]);
    }

    // The inverse of load: 4660 from the encoder is written as 0x12, then 0x34.
    static void store(double d, SampleEncoder& encoder, unsigned char* p) {
        const std::uint16_t iValue = encoder.encode<std::uint16_t>(d);
        p[0] = static_cast<unsigned char>(iValue >> 8);
        p[1] = static_cast<unsigned char>(iValue & 0xFF);
    }
};

// Calls visit with an object of the coding's type, so that the loops are made once per coding
// and choose nothing per sample.
template <class Visit> void withCoding(SampleCoding coding, Visit visit) {
    // Each case returns after its one call, so visit runs once, with the form of the given coding.
    switch (coding) {
    case SampleCoding::uint8:
        visit(Native<std::uint8_t>());
        return;
    case SampleCoding::uint16:
        visit(Native<std::uint16_t>());
        return;
    case SampleCoding::uint16BigEndian:
        visit(BigEndian16());
        return;
    case SampleCoding::uint32:
        visit(Native<std::uint32_t>());
        return;
    case SampleCoding::uint64:
        visit(Native<std::uint64_t>());
        return;
    case SampleCoding::int8:
        visit(Native<std::int8_t>());
        return;
    case SampleCoding::int16:
        visit(Native<std::int16_t>());
        return;
    case SampleCoding::int32:
        visit(Native<std::int32_t>());
        return;
    case SampleCoding::int64:
        visit(Native<std::int64_t>());
        return;
    case SampleCoding::float32:
        visit(Native<float>());
        return;
    case SampleCoding::float64:
        visit(Native<double>());
        return;
    }
}

} // namespace

std::size_t codedBytes(SampleCoding coding) {
    std::size_t iBytes = 0;
    // The lambda is made once per form and only reads that form's width: 2 for uint16BigEndian, 8
    // for float64.
    withCoding(coding, [&](auto form) { iBytes = decltype(form)::iBytes; });
    return iBytes;
}

SampleCoding nativeCoding(const SampleType& type) {
    // Floating point of 32 bits is float32; any other width, not only 64, becomes float64.
    if (type.kind == SampleKind::floatingPoint) {
        return type.iBits == 32 ? SampleCoding::float32 : SampleCoding::float64;
    }
    const bool bSigned = type.kind == SampleKind::signedInteger;
    switch (type.iBits) {
    case 8:
        return bSigned ? SampleCoding::int8 : SampleCoding::uint8;
    case 16:
        return bSigned ? SampleCoding::int16 : SampleCoding::uint16;
    case 32:
        return bSigned ? SampleCoding::int32 : SampleCoding::uint32;
    // Integer widths other than 8, 16 and 32 fall to 64 bits: unsigned 24 gives uint64.
    default:
        return bSigned ? SampleCoding::int64 : SampleCoding::uint64;
    }
}

// channels.size() is the number of samples per pixel, and sample s of pixel x starts at byte (x *
// samples + s) * width. With three channels in uint16BigEndian, the third sample of pixel 2 starts
// at (2 * 3 + 2) * 2 = 16. Pixels iFirstPixel to iFirstPixel + iPixels - 1 of each channel are
// overwritten, so every channel must reach that far.
void deinterleave(const unsigned char* pCoded, SampleCoding coding, std::size_t iPixels,
                  std::span<double* const> channels, std::size_t iFirstPixel) {
    withCoding(coding, [&](auto form) {
        using Form = decltype(form);
        const std::size_t iSamples = channels.size();
        for (std::size_t s = 0; s < iSamples; ++s) {
            double* const pChannel = channels[s] + iFirstPixel;
            for (std::size_t x = 0; x < iPixels; ++x) {
                pChannel[x] = Form::load(pCoded + (x * iSamples + s) * Form::iBytes);
            }
        }
    });
}

// Uses the same byte positions as deinterleave. pCoded must hold iPixels * channels.size() * width
// bytes, and every byte of that span is written.
void interleave(std::span<const double* const> channels, std::size_t iFirstPixel,
                std::size_t iPixels, SampleCoding coding, SampleEncoder& encoder,
                unsigned char* pCoded) {
    withCoding(coding, [&](auto form) {
        using Form = decltype(form);
        const std::size_t iSamples = channels.size();
        for (std::size_t s = 0; s < iSamples; ++s) {
            const double* const pChannel = channels[s] + iFirstPixel;
            for (std::size_t x = 0; x < iPixels; ++x) {
                Form::store(pChannel[x], encoder, pCoded + (x * iSamples + s) * Form::iBytes);
            }
        }
    });
}
