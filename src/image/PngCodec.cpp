// PNG through libpng; the format's record is at the end. The library reports an error by a long
// jump back to the setjmp of the step that called it; every such step is a function of its own
// whose frame holds nothing with a destructor, so the jump skips only the library's frames.

#include "image/ImageCodec.h"
#include "text/Language.h"

#include <png.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

// The library's last message, its warnings and, for writing, the file it writes to. Fixed
// arrays: the library's callbacks must not throw.
struct PngContext {
    static constexpr int kWarnings = 8;
    char sMessage[256] = {};
    char saWarnings[kWarnings][160] = {};
    int iWarnings = 0;
    PendingFile* pFile = nullptr;
};

void onError(png_structp png, png_const_charp sMessage) {
    PngContext* const pContext = static_cast<PngContext*>(png_get_error_ptr(png));
    std::snprintf(pContext->sMessage, sizeof pContext->sMessage, "%s", sMessage);
    png_longjmp(png, 1);
}

// Warnings (a damaged ancillary chunk, which the library skips) are kept for the reader, which
// refuses the file if one of them changes pixels and reports the others.
void onWarning(png_structp png, png_const_charp sMessage) {
    PngContext* const pContext = static_cast<PngContext*>(png_get_error_ptr(png));
    if (pContext->iWarnings < PngContext::kWarnings) {
        std::snprintf(pContext->saWarnings[pContext->iWarnings],
                      sizeof pContext->saWarnings[pContext->iWarnings], "%s", sMessage);
        ++pContext->iWarnings;
    }
}

// A warning about the header, the palette, the transparency or the image data: the library has
// dropped or changed something that decides the pixels.
bool changesPixels(const char* sWarning) {
    for (const char* sChunk : {"IHDR", "PLTE", "tRNS", "IDAT"}) {
        if (std::strncmp(sWarning, sChunk, 4) == 0) {
            return true;
        }
    }
    return false;
}

// The bounds of what the library allocates for one file: no side beyond what the tool's pixel
// limit allows (two pixels along the other axis), no ancillary chunk beyond a few megabytes (the
// tool reads none of them; larger ones are skipped with a warning), and at most this many
// ancillary chunks kept.
constexpr png_uint_32 kMaxSide = INT_MAX / 2;
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t{8} << 20;
constexpr png_uint_32 kMaxCachedChunks = 128;

void limitAllocations(png_structp png) {
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_set_chunk_cache_max(png, kMaxCachedChunks);
    // Text says nothing about the pixels: skipped unread, a compressed one is never inflated.
    const png_byte caText[] = {'t', 'E',  'X', 't', '\0', 'z', 'T', 'X',
                               't', '\0', 'i', 'T', 'X',  't', '\0'};
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, caText, 3);
}

void onWrite(png_structp png, png_bytep pData, png_size_t iLength) {
    PngContext* const pContext = static_cast<PngContext*>(png_get_io_ptr(png));
    if (!pContext->pFile->write(reinterpret_cast<const char*>(pData), iLength)) {
        png_error(png, "write failed");
    }
}

void onFlush(png_structp) {}

struct PngHeader {
    png_uint_32 iWidth = 0;
    png_uint_32 iHeight = 0;
    int iBitDepth = 0;
    int iColourType = 0;
    int iPasses = 1;
    size_t iRowBytes = 0;
    // Palette images: the colours and their opacities; the indices arrive one byte each.
    int iPaletteSize = 0;
    int iOpacityCount = 0;
    png_color aPalette[256] = {};
    png_byte aOpacity[256] = {};
};

bool readHeader(png_structp png, png_infop info, PngHeader& header) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_info(png, info);
    int iInterlace = 0;
    png_get_IHDR(png, info, &header.iWidth, &header.iHeight, &header.iBitDepth, &header.iColourType,
                 &iInterlace, nullptr, nullptr);
    if (header.iColourType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp pPalette = nullptr;
        png_bytep pOpacity = nullptr;
        if (png_get_PLTE(png, info, &pPalette, &header.iPaletteSize) == 0) {
            header.iPaletteSize = 0;
        }
        header.iPaletteSize = std::min(header.iPaletteSize, 256);
        std::copy(pPalette, pPalette + header.iPaletteSize, header.aPalette);
        if (png_get_tRNS(png, info, &pOpacity, &header.iOpacityCount, nullptr) == 0) {
            header.iOpacityCount = 0;
        }
        header.iOpacityCount = std::min(header.iOpacityCount, header.iPaletteSize);
        std::copy(pOpacity, pOpacity + header.iOpacityCount, header.aOpacity);
        png_set_packing(png);
    }
    header.iPasses = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    header.iRowBytes = png_get_rowbytes(png, info);
    return true;
}

bool readRow(png_structp png, png_bytep pRow) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_row(png, pRow, nullptr);
    return true;
}

bool readWholeImage(png_structp png, png_bytepp ppRows) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_image(png, ppRows);
    return true;
}

bool readEnd(png_structp png) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_end(png, nullptr);
    return true;
}

bool writeHeader(png_structp png, png_infop info, const PngHeader& header) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_IHDR(png, info, header.iWidth, header.iHeight, header.iBitDepth, header.iColourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    return true;
}

bool writeRow(png_structp png, png_bytep pRow) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_write_row(png, pRow);
    return true;
}

bool writeEnd(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_write_end(png, info);
    return true;
}

class ReadStructs {
public:
    explicit ReadStructs(PngContext& context)
        : png(png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, onError, onWarning)),
          info(png != nullptr ? png_create_info_struct(png) : nullptr) {}
    ~ReadStructs() { png_destroy_read_struct(&png, &info, nullptr); }
    ReadStructs(const ReadStructs&) = delete;
    ReadStructs& operator=(const ReadStructs&) = delete;

    png_structp png;
    png_infop info;
};

class WriteStructs {
public:
    explicit WriteStructs(PngContext& context)
        : png(png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, onError, onWarning)),
          info(png != nullptr ? png_create_info_struct(png) : nullptr) {}
    ~WriteStructs() { png_destroy_write_struct(&png, &info); }
    WriteStructs(const WriteStructs&) = delete;
    WriteStructs& operator=(const WriteStructs&) = delete;

    png_structp png;
    png_infop info;
};

// Row y of a palette image: each index, known to be in the palette, replaced by its colour
// (grey or red, green, blue) and, with a transparency chunk, its opacity.
void takePaletteRow(const png_byte* pRow, size_t y, const ImageSink& sink,
                    const PngHeader& header) {
    const ImageFileLayout& layout = sink.layout();
    const size_t iWidth = static_cast<size_t>(layout.iWidth);
    const size_t iStart = y * iWidth;
    const bool bColour = layout.iColourChannels == 3;
    double* const pFirst = sink.channel(0) + iStart;
    double* const pGreen = bColour ? sink.channel(1) + iStart : nullptr;
    double* const pBlue = bColour ? sink.channel(2) + iStart : nullptr;
    double* const pAlpha = layout.bAlpha ? sink.channel(layout.iColourChannels) + iStart : nullptr;
    for (size_t x = 0; x < iWidth; ++x) {
        const int i = pRow[x];
        const png_color& colour = header.aPalette[i];
        pFirst[x] = colour.red;
        if (bColour) {
            pGreen[x] = colour.green;
            pBlue[x] = colour.blue;
        }
        if (pAlpha != nullptr) {
            pAlpha[x] = i < header.iOpacityCount ? header.aOpacity[i] : 255;
        }
    }
}

std::string quoted(const PngContext& context) {
    return context.sMessage[0] != '\0' ? std::string(" (libpng: ") + context.sMessage + ")"
                                       : std::string();
}

// Refuses the file for a warning that changes pixels; reports the others, one line each.
bool reportWarnings(const PngContext& context, const ImageSink& sink) {
    for (int w = 0; w < context.iWarnings; ++w) {
        if (changesPixels(context.saWarnings[w])) {
            sink.fail(say("PNG-Datei passt nicht zu ihren eigenen Angaben (libpng: ",
                          "the PNG file does not match its own chunks (libpng: ") +
                      std::string(context.saWarnings[w]) + ")");
            return false;
        }
    }
    for (int w = 0; w < context.iWarnings; ++w) {
        sink.warn(std::string("libpng: ") + context.saWarnings[w]);
    }
    return true;
}

bool isPng(std::span<const unsigned char> first) {
    const unsigned char caSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return first.size() >= 8 && std::memcmp(first.data(), caSignature, 8) == 0;
}

bool readPng(std::FILE* pFile, ImageSink& sink) {
    PngContext context;
    ReadStructs structs(context);
    if (structs.info == nullptr) {
        sink.fail(
            say("nicht genuegend Arbeitsspeicher fuer libpng", "not enough memory for libpng"));
        return false;
    }
    std::fseek(pFile, 0, SEEK_END);
    const long iFileBytes = std::ftell(pFile);
    std::rewind(pFile);
    png_init_io(structs.png, pFile);
    limitAllocations(structs.png);
    PngHeader header;
    if (!readHeader(structs.png, structs.info, header)) {
        sink.fail(
            say("PNG-Kopf beschaedigt oder unvollstaendig", "PNG header damaged or incomplete") +
            quoted(context));
        return false;
    }
    const bool bPalette = header.iColourType == PNG_COLOR_TYPE_PALETTE;
    if (bPalette && header.iPaletteSize == 0) {
        sink.fail(say("Palettenbild ohne Palette", "palette image without a palette"));
        return false;
    }
    if (!bPalette && header.iBitDepth != 8 && header.iBitDepth != 16) {
        const std::string sBits = std::to_string(header.iBitDepth);
        sink.fail(say(sBits + "-Bit-Bilder werden nicht unterstuetzt, nur 8 und 16 Bit",
                      sBits + "-bit images are not supported, only 8 and 16 bits"));
        return false;
    }
    ImageFileLayout layout;
    layout.iWidth = static_cast<int>(header.iWidth);
    layout.iHeight = static_cast<int>(header.iHeight);
    layout.iColourChannels = (header.iColourType & PNG_COLOR_MASK_COLOR) != 0 ? 3 : 1;
    layout.bAlpha = (header.iColourType & PNG_COLOR_MASK_ALPHA) != 0;
    layout.sampleType = {SampleKind::unsignedInteger, header.iBitDepth,
                         header.iBitDepth == 16 ? 65535u : 255u};
    const int iSamples = bPalette ? 1 : layout.iColourChannels + (layout.bAlpha ? 1 : 0);
    const bool b16 = header.iBitDepth == 16;
    const size_t iHeight = header.iHeight;
    if (header.iRowBytes != header.iWidth * static_cast<size_t>(iSamples) * (b16 ? 2 : 1)) {
        sink.fail(say("unerwartete Zeilenlaenge", "unexpected row length"));
        return false;
    }
    const auto damaged = [&]() {
        sink.fail(
            say("PNG-Daten beschaedigt oder unvollstaendig", "PNG data damaged or incomplete") +
            quoted(context));
        return false;
    };
    // Deflate packs at most 1032 bytes into one: a file too short for its image is cut off,
    // and is reported before any buffer of that size is made.
    const double dStoredBytes =
        (std::ceil(static_cast<double>(header.iWidth) * iSamples * header.iBitDepth / 8.0) + 1.0) *
        static_cast<double>(iHeight);
    if (iFileBytes >= 0 && dStoredBytes > 1032.0 * static_cast<double>(iFileBytes) + 1024.0) {
        return damaged();
    }
    // One row, or the whole image for a palette (its colours decide whether it is grey) and for
    // interlaced passes.
    const size_t iBufferBytes = header.iRowBytes * (bPalette || header.iPasses > 1 ? iHeight : 1);
    sink.holdBuffer(iBufferBytes);
    if (bPalette) {
        // The indices first: whether the image is grey depends on the colours it uses.
        if (!sink.withinLimits(layout, iBufferBytes)) {
            return false;
        }
        std::vector<png_byte> vImage(header.iRowBytes * iHeight);
        std::vector<png_bytep> vpRows(iHeight);
        for (size_t y = 0; y < iHeight; ++y) {
            vpRows[y] = vImage.data() + y * header.iRowBytes;
        }
        if (!readWholeImage(structs.png, vpRows.data()) || !readEnd(structs.png)) {
            return damaged();
        }
        bool baUsed[256] = {};
        for (const png_byte i : vImage) {
            baUsed[i] = true;
        }
        bool bGrey = true;
        for (int i = 0; i < 256; ++i) {
            if (baUsed[i] && i >= header.iPaletteSize) {
                sink.fail(say("Palettenindex " + std::to_string(i) + " ausserhalb der Palette",
                              "palette index " + std::to_string(i) + " outside the palette"));
                return false;
            }
            const png_color& c = header.aPalette[i];
            bGrey = bGrey && (!baUsed[i] || (c.red == c.green && c.green == c.blue));
        }
        // A palette image holds the colours of its palette, 8 bits each.
        layout.iColourChannels = bGrey ? 1 : 3;
        layout.bAlpha = header.iOpacityCount > 0;
        layout.sampleType.iBits = 8;
        if (!sink.begin(layout)) {
            return false;
        }
        for (size_t y = 0; y < iHeight; ++y) {
            takePaletteRow(vpRows[y], y, sink, header);
        }
        return reportWarnings(context, sink);
    }
    if (!sink.begin(layout)) {
        return false;
    }
    const SampleCoding coding = b16 ? SampleCoding::uint16BigEndian : SampleCoding::uint8;
    const size_t iWidth = header.iWidth;
    bool bRead = true;
    if (header.iPasses == 1) {
        std::vector<png_byte> vRow(header.iRowBytes);
        for (size_t y = 0; y < iHeight && bRead; ++y) {
            bRead = readRow(structs.png, vRow.data());
            if (bRead) {
                deinterleave(vRow.data(), coding, iWidth, sink.channels(), y * iWidth);
            }
        }
    } else {
        // Interlaced images arrive in passes over the whole image.
        std::vector<png_byte> vImage(header.iRowBytes * iHeight);
        std::vector<png_bytep> vpRows(iHeight);
        for (size_t y = 0; y < iHeight; ++y) {
            vpRows[y] = vImage.data() + y * header.iRowBytes;
        }
        bRead = readWholeImage(structs.png, vpRows.data());
        for (size_t y = 0; y < iHeight && bRead; ++y) {
            deinterleave(vpRows[y], coding, iWidth, sink.channels(), y * iWidth);
        }
    }
    if (!bRead || !readEnd(structs.png)) {
        return damaged();
    }
    return reportWarnings(context, sink);
}

bool writePng(PendingFile& file, const ImageSource& source, const WriterSettings&,
              SampleEncoder& encoder, std::string& sError) {
    PngContext context;
    context.pFile = &file;
    WriteStructs structs(context);
    if (structs.info == nullptr) {
        sError = say("nicht genuegend Arbeitsspeicher fuer libpng", "not enough memory for libpng");
        return false;
    }
    png_set_write_fn(structs.png, &context, onWrite, onFlush);
    const ImageFileLayout& layout = source.layout;
    const bool b16 = layout.sampleType.iBits == 16;
    const int iSamples = source.sampleCount();
    PngHeader header;
    header.iWidth = static_cast<png_uint_32>(layout.iWidth);
    header.iHeight = static_cast<png_uint_32>(layout.iHeight);
    header.iBitDepth = b16 ? 16 : 8;
    header.iColourType = (layout.iColourChannels == 3 ? PNG_COLOR_MASK_COLOR : 0) |
                         (layout.bAlpha ? PNG_COLOR_MASK_ALPHA : 0);
    const auto failed = [&]() {
        sError = say("Daten konnten nicht vollstaendig geschrieben werden",
                     "the data could not be written completely") +
                 quoted(context);
        return false;
    };
    if (!writeHeader(structs.png, structs.info, header)) {
        return failed();
    }
    const size_t iWidth = static_cast<size_t>(layout.iWidth);
    const SampleCoding coding = b16 ? SampleCoding::uint16BigEndian : SampleCoding::uint8;
    std::vector<png_byte> vRow(iWidth * static_cast<size_t>(iSamples) * codedBytes(coding));
    for (size_t y = 0; y < static_cast<size_t>(layout.iHeight); ++y) {
        interleave(source.vpChannels, y * iWidth, iWidth, coding, encoder, vRow.data());
        if (!writeRow(structs.png, vRow.data())) {
            return failed();
        }
    }
    if (!writeEnd(structs.png, structs.info)) {
        return failed();
    }
    return true;
}

constexpr FileSuffix kSuffixes[] = {{".png", ChannelKinds::greyAndColour}};

} // namespace

namespace codec {

extern const ImageFormat png = {
    .sName = "PNG",
    .suffixes = kSuffixes,
    .iFirstBytes = 8,
    .isMine = isPng,
    .sampleTypes = {.bUint8 = true, .bUint16 = true},
    .bPages = false,
    .bAlpha = true,
    .writerOptions = {},
    .read = readPng,
    .write = writePng,
};

} // namespace codec
