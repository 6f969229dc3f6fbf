// TIFF through libtiff: every page (directory) one image of the stack, in strips or tiles,
// samples interleaved or in planes of their own. The library's messages go to handlers of this
// file only, never to the library's global ones. The format's record is at the end.

#include "image/ImageCodec.h"
#include "text/Language.h"

#include <tiffio.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

// The library's first error message of one file, the system's error number at that moment (a
// failed write leaves it there), and its warnings.
struct TiffMessages {
    std::string sError;
    int iError = 0;
    std::vector<std::string> vsWarnings;
};

std::string formatted(const char* sModule, const char* sFormat, va_list args) {
    char sText[512];
    std::vsnprintf(sText, sizeof sText, sFormat, args);
    return std::string(sModule != nullptr ? sModule : "") + (sModule != nullptr ? ": " : "") +
           sText;
}

int onError(TIFF*, void* pUserData, const char* sModule, const char* sFormat, va_list args) {
    TiffMessages* const pMessages = static_cast<TiffMessages*>(pUserData);
    if (pMessages->sError.empty()) {
        pMessages->iError = errno;
        pMessages->sError = formatted(sModule, sFormat, args);
    }
    return 1;
}

int onWarning(TIFF*, void* pUserData, const char* sModule, const char* sFormat, va_list args) {
    TiffMessages* const pMessages = static_cast<TiffMessages*>(pUserData);
    // A broken file can repeat one warning for every strip: the first few say enough.
    constexpr std::size_t kKept = 16;
    if (pMessages->vsWarnings.size() < kKept) {
        pMessages->vsWarnings.push_back(formatted(sModule, sFormat, args));
    }
    return 1;
}

// Whether a warning says that the library read the pixels otherwise than the file declares
// them: a strip length it recomputed, a value it assumed, or an ignored tag that decides how
// the samples are laid out. Such a file would be read as something it does not hold.
bool reinterprets(const std::string& sWarning) {
    const char* const asReinterpreting[] = {"Bogus",   "calculating from", "assuming",
                                            "assumed", "applying correct", "Defining non-color",
                                            "Assuming"};
    for (const char* sPart : asReinterpreting) {
        if (sWarning.find(sPart) != std::string::npos) {
            return true;
        }
    }
    if (sWarning.find("ignor") == std::string::npos &&
        sWarning.find("Ignor") == std::string::npos) {
        return false;
    }
    const char* const asLayoutTags[] = {
        "ImageWidth",   "ImageLength",     "BitsPerSample", "Compression",     "Photometric",
        "StripOffsets", "SamplesPerPixel", "RowsPerStrip",  "StripByteCounts", "PlanarConfig",
        "TileWidth",    "TileLength",      "TileOffsets",   "TileByteCounts",  "ExtraSamples",
        "SampleFormat", "Predictor",       "FillOrder",     "ImageDepth",      "TileDepth"};
    for (const char* sTag : asLayoutTags) {
        if (sWarning.find(sTag) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The largest single allocation the library may make for one file: the file itself, or a strip
// or tile of a page no larger than this file could declare, whichever is larger.
constexpr tmsize_t kLibraryAllocationFloor = tmsize_t{64} << 20;

class TiffFile {
public:
    // Writes a new file of that name.
    TiffFile(const std::string& sFileName, const char* sMode, TiffMessages& messages)
        : pTiff(nullptr) {
        TIFFOpenOptions* const pOptions = TIFFOpenOptionsAlloc();
        if (pOptions != nullptr) {
            TIFFOpenOptionsSetErrorHandlerExtR(pOptions, onError, &messages);
            TIFFOpenOptionsSetWarningHandlerExtR(pOptions, onWarning, &messages);
            pTiff = TIFFOpenExt(sFileName.c_str(), sMode, pOptions);
            TIFFOpenOptionsFree(pOptions);
        }
    }
    // Reads through a descriptor of its own (the library closes it) with plain reads, never by
    // mapping the file into memory: a mapped file that shrinks meanwhile ends the process with
    // SIGBUS, a read only fails. No single allocation of the library may exceed iMaxAllocation.
    TiffFile(int iDescriptor, const std::string& sFileName, tmsize_t iMaxAllocation,
             TiffMessages& messages)
        : pTiff(nullptr) {
        TIFFOpenOptions* const pOptions = TIFFOpenOptionsAlloc();
        if (pOptions != nullptr && iDescriptor >= 0) {
            TIFFOpenOptionsSetErrorHandlerExtR(pOptions, onError, &messages);
            TIFFOpenOptionsSetWarningHandlerExtR(pOptions, onWarning, &messages);
            TIFFOpenOptionsSetMaxSingleMemAlloc(pOptions, iMaxAllocation);
            pTiff = TIFFFdOpenExt(iDescriptor, sFileName.c_str(), "rm", pOptions);
        }
        if (pTiff == nullptr && iDescriptor >= 0) {
            ::close(iDescriptor);
        }
        if (pOptions != nullptr) {
            TIFFOpenOptionsFree(pOptions);
        }
    }
    ~TiffFile() {
        if (pTiff != nullptr) {
            TIFFClose(pTiff);
        }
    }
    TiffFile(const TiffFile&) = delete;
    TiffFile& operator=(const TiffFile&) = delete;

    TIFF* pTiff;
};

std::string quoted(const TiffMessages& messages) {
    return messages.sError.empty() ? std::string() : " (libtiff: " + messages.sError + ")";
}

// The tags of one page that decide how its samples are read.
struct PageFormat {
    std::uint32_t iWidth = 0;
    std::uint32_t iHeight = 0;
    std::uint16_t iSamplesPerPixel = 1;
    std::uint16_t iBitsPerSample = 1;
    std::uint16_t iSampleFormat = SAMPLEFORMAT_UINT;
    std::uint16_t iPhotometric = PHOTOMETRIC_MINISBLACK;
    std::uint16_t iPlanar = PLANARCONFIG_CONTIG;
    std::uint32_t iDepth = 1;

    bool sameAs(const PageFormat& other) const {
        return iWidth == other.iWidth && iHeight == other.iHeight &&
               iSamplesPerPixel == other.iSamplesPerPixel &&
               iBitsPerSample == other.iBitsPerSample && iSampleFormat == other.iSampleFormat &&
               iPhotometric == other.iPhotometric;
    }
};

PageFormat pageFormat(TIFF* pTiff) {
    PageFormat format;
    TIFFGetField(pTiff, TIFFTAG_IMAGEWIDTH, &format.iWidth);
    TIFFGetField(pTiff, TIFFTAG_IMAGELENGTH, &format.iHeight);
    TIFFGetFieldDefaulted(pTiff, TIFFTAG_SAMPLESPERPIXEL, &format.iSamplesPerPixel);
    TIFFGetFieldDefaulted(pTiff, TIFFTAG_BITSPERSAMPLE, &format.iBitsPerSample);
    TIFFGetFieldDefaulted(pTiff, TIFFTAG_SAMPLEFORMAT, &format.iSampleFormat);
    TIFFGetFieldDefaulted(pTiff, TIFFTAG_PLANARCONFIG, &format.iPlanar);
    TIFFGetFieldDefaulted(pTiff, TIFFTAG_IMAGEDEPTH, &format.iDepth);
    if (TIFFGetField(pTiff, TIFFTAG_PHOTOMETRIC, &format.iPhotometric) != 1) {
        format.iPhotometric =
            format.iSamplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
    return format;
}

// Why the tool cannot read pages of this format; empty if it can.
std::string unsupported(const PageFormat& format) {
    if (format.iPhotometric == PHOTOMETRIC_PALETTE) {
        return say("Palettenbilder werden nicht unterstuetzt; bitte zuerst in Grau oder RGB "
                   "umwandeln",
                   "palette images are not supported; please convert to grey or RGB first");
    }
    if (format.iBitsPerSample == 1) {
        return say("1-Bit-Bilder werden nicht unterstuetzt", "1-bit images are not supported");
    }
    if (format.iSampleFormat == SAMPLEFORMAT_COMPLEXINT ||
        format.iSampleFormat == SAMPLEFORMAT_COMPLEXIEEEFP) {
        return say("komplexe Werte werden nicht unterstuetzt", "complex values are not supported");
    }
    if (format.iSampleFormat == SAMPLEFORMAT_INT) {
        return say(
            "ganze Zahlen mit Vorzeichen werden nicht unterstuetzt, nur ohne (8, 16, 32 Bit)",
            "signed integers are not supported, only unsigned ones (8, 16, 32 bits)");
    }
    const bool bFloat = format.iSampleFormat == SAMPLEFORMAT_IEEEFP;
    const std::uint16_t b = format.iBitsPerSample;
    if (bFloat ? (b != 32 && b != 64) : (b != 8 && b != 16 && b != 32)) {
        return std::to_string(b) +
               say(" Bit pro Wert werden nicht unterstuetzt (ganzzahlig 8, 16, "
                   "32 Bit, Gleitkomma 32, 64 Bit)",
                   " bits per sample are not supported (integer 8, 16, 32 bits, "
                   "floating point 32, 64 bits)");
    }
    if (format.iPhotometric != PHOTOMETRIC_MINISBLACK && format.iPhotometric != PHOTOMETRIC_RGB) {
        return say("nur Grau- (MinIsBlack) und RGB-Bilder werden unterstuetzt, nicht Photometric ",
                   "only grey (MinIsBlack) and RGB images are supported, not Photometric ") +
               std::to_string(format.iPhotometric);
    }
    const int iColour = format.iPhotometric == PHOTOMETRIC_RGB ? 3 : 1;
    if (format.iSamplesPerPixel < iColour || format.iSamplesPerPixel > iColour + 1) {
        const std::string sSamples = std::to_string(format.iSamplesPerPixel);
        const std::string sColour = std::to_string(iColour);
        const std::string sWithAlpha = std::to_string(iColour + 1);
        return say(sSamples + " Werte pro Pixel bei " + (iColour == 3 ? "RGB" : "Grau") +
                       " werden nicht unterstuetzt (nur " + sColour + " oder " + sWithAlpha +
                       " mit Alpha)",
                   sSamples + " samples per pixel are not supported for " +
                       (iColour == 3 ? "RGB" : "grey") + " (only " + sColour + ", or " +
                       sWithAlpha + " with alpha)");
    }
    if (format.iDepth != 1) {
        return say("Volumen-TIFF (ImageDepth) wird nicht unterstuetzt; Stapel als Seiten",
                   "volume TIFF (ImageDepth) is not supported; store a stack as pages");
    }
    return "";
}

// The sample type of pages of this format, which the tool reads (see unsupported()).
SampleType sampleTypeOf(const PageFormat& format) {
    if (format.iSampleFormat == SAMPLEFORMAT_IEEEFP) {
        return {SampleKind::floatingPoint, format.iBitsPerSample, 0};
    }
    const std::uint32_t iMaximum =
        format.iBitsPerSample == 32 ? UINT32_MAX : (std::uint32_t{1} << format.iBitsPerSample) - 1;
    return {SampleKind::unsignedInteger, format.iBitsPerSample, iMaximum};
}

// Copies a decoded block of iRows x iColumns pixels, iBlockWidth pixels per stored row, into
// the channels from pixel iStart on, a row of the image being iImageWidth pixels.
void takeBlock(const unsigned char* pBlock, SampleCoding coding, size_t iBlockWidth, size_t iRows,
               size_t iColumns, std::span<double* const> channels, size_t iStart,
               size_t iImageWidth) {
    const size_t iStoredRowBytes = iBlockWidth * channels.size() * codedBytes(coding);
    for (size_t r = 0; r < iRows; ++r) {
        deinterleave(pBlock + r * iStoredRowBytes, coding, iColumns, channels,
                     iStart + r * iImageWidth);
    }
}

// Tiles pad the image to their size, and a writer may choose a usual size (256, 512) for a
// small image; a tile beyond both is no tile of this image, and its buffer would be a size the
// file only claims.
constexpr std::uint32_t kUsualTileSide = 1024;

bool tilesFit(const PageFormat& format, std::uint32_t iTileWidth, std::uint32_t iTileHeight,
              std::string& sWhy) {
    const auto padded = [](std::uint32_t iSide) {
        return std::max<std::uint64_t>((std::uint64_t{iSide} + 15) / 16 * 16, kUsualTileSide);
    };
    if (iTileWidth <= padded(format.iWidth) && iTileHeight <= padded(format.iHeight)) {
        return true;
    }
    const std::string sTile = std::to_string(iTileWidth) + " x " + std::to_string(iTileHeight);
    const std::string sImage =
        std::to_string(format.iWidth) + " x " + std::to_string(format.iHeight);
    sWhy = say("TIFF-Kacheln von " + sTile + " Pixeln sind groesser als das Bild (" + sImage + ")",
               "TIFF tiles of " + sTile + " pixels are larger than the image (" + sImage + ")");
    return false;
}

// The bytes of the buffer that readPage() holds for a page of this format: one tile, or one
// strip of at most the page's rows.
size_t blockBytes(TIFF* pTiff, const PageFormat& format) {
    const size_t iSampleBytes = format.iBitsPerSample / 8;
    const size_t iChunkSamples =
        format.iPlanar == PLANARCONFIG_SEPARATE ? 1 : format.iSamplesPerPixel;
    if (TIFFIsTiled(pTiff)) {
        std::uint32_t iTileWidth = 0;
        std::uint32_t iTileHeight = 0;
        TIFFGetField(pTiff, TIFFTAG_TILEWIDTH, &iTileWidth);
        TIFFGetField(pTiff, TIFFTAG_TILELENGTH, &iTileHeight);
        return static_cast<size_t>(iTileWidth) * iTileHeight * iChunkSamples * iSampleBytes;
    }
    std::uint32_t iRowsPerStrip = 0;
    TIFFGetFieldDefaulted(pTiff, TIFFTAG_ROWSPERSTRIP, &iRowsPerStrip);
    const size_t iStripRows =
        std::clamp<size_t>(iRowsPerStrip, 1, std::max<size_t>(format.iHeight, 1));
    return iStripRows * format.iWidth * iChunkSamples * iSampleBytes;
}

// The first warning by which the library says it reads the pixels otherwise than declared, or
// "" if there is none.
std::string reinterpretation(const TiffMessages& messages) {
    for (const std::string& sWarning : messages.vsWarnings) {
        if (reinterprets(sWarning)) {
            return sWarning;
        }
    }
    return "";
}

// Reads the current page into the channels from pixel iPageStart on; false after a message.
bool readPage(TIFF* pTiff, const PageFormat& format, size_t iPageStart, ImageSink& sink,
              TiffMessages& messages, int iPage) {
    // The library hands the samples over in the machine's byte order.
    const SampleCoding coding = nativeCoding(sampleTypeOf(format));
    const size_t iWidth = format.iWidth;
    const size_t iHeight = format.iHeight;
    const bool bPlanes = format.iPlanar == PLANARCONFIG_SEPARATE;
    const size_t iPlanes = bPlanes ? format.iSamplesPerPixel : 1;
    const size_t iChunkSamples = bPlanes ? 1 : format.iSamplesPerPixel;
    const size_t iSampleBytes = codedBytes(coding);
    const auto failed = [&]() {
        const std::string sPage = std::to_string(iPage + 1);
        sink.fail(say("TIFF-Daten beschaedigt oder unvollstaendig (Seite " + sPage + ")",
                      "TIFF data damaged or incomplete (page " + sPage + ")") +
                  quoted(messages));
        return false;
    };
    if (TIFFIsTiled(pTiff)) {
        std::uint32_t iTileWidth = 0;
        std::uint32_t iTileHeight = 0;
        TIFFGetField(pTiff, TIFFTAG_TILEWIDTH, &iTileWidth);
        TIFFGetField(pTiff, TIFFTAG_TILELENGTH, &iTileHeight);
        const size_t iTileBytes =
            static_cast<size_t>(iTileWidth) * iTileHeight * iChunkSamples * iSampleBytes;
        if (iTileWidth == 0 || iTileHeight == 0 ||
            static_cast<size_t>(TIFFTileSize64(pTiff)) != iTileBytes) {
            return failed();
        }
        std::string sWhy;
        if (!tilesFit(format, iTileWidth, iTileHeight, sWhy)) {
            sink.fail(sWhy);
            return false;
        }
        // Not zeroed: the library fills what is read, and a page the file cuts short costs no
        // more than its data.
        const std::unique_ptr<unsigned char[]> caTile(new unsigned char[iTileBytes]);
        for (size_t p = 0; p < iPlanes; ++p) {
            for (size_t y = 0; y < iHeight; y += iTileHeight) {
                for (size_t x = 0; x < iWidth; x += iTileWidth) {
                    const std::uint32_t iTile = TIFFComputeTile(
                        pTiff, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0,
                        static_cast<std::uint16_t>(p));
                    if (TIFFReadEncodedTile(pTiff, iTile, caTile.get(),
                                            static_cast<tmsize_t>(iTileBytes)) < 0) {
                        return failed();
                    }
                    takeBlock(caTile.get(), coding, iTileWidth,
                              std::min<size_t>(iTileHeight, iHeight - y),
                              std::min<size_t>(iTileWidth, iWidth - x),
                              sink.channels().subspan(p, iChunkSamples),
                              iPageStart + y * iWidth + x, iWidth);
                }
            }
        }
        return true;
    }
    std::uint32_t iRowsPerStrip = 0;
    TIFFGetFieldDefaulted(pTiff, TIFFTAG_ROWSPERSTRIP, &iRowsPerStrip);
    const size_t iStripRows = std::clamp<size_t>(iRowsPerStrip, 1, iHeight);
    const size_t iRowBytes = iWidth * iChunkSamples * iSampleBytes;
    const std::unique_ptr<unsigned char[]> caStrip(new unsigned char[iStripRows * iRowBytes]);
    for (size_t p = 0; p < iPlanes; ++p) {
        for (size_t y = 0; y < iHeight; y += iStripRows) {
            const size_t iRows = std::min(iStripRows, iHeight - y);
            const std::uint32_t iStrip = TIFFComputeStrip(pTiff, static_cast<std::uint32_t>(y),
                                                          static_cast<std::uint16_t>(p));
            const tmsize_t iWanted = static_cast<tmsize_t>(iRows * iRowBytes);
            if (TIFFReadEncodedStrip(pTiff, iStrip, caStrip.get(), iWanted) != iWanted) {
                return failed();
            }
            takeBlock(caStrip.get(), coding, iWidth, iRows, iWidth,
                      sink.channels().subspan(p, iChunkSamples), iPageStart + y * iWidth, iWidth);
        }
    }
    return true;
}

// Writes one page, row by row, in the coding of the output's sample type.
bool writePage(TIFF* pTiff, const ImageSource& source, size_t iPageStart, SampleCoding coding,
               SampleEncoder& encoder) {
    const size_t iWidth = static_cast<size_t>(source.layout.iWidth);
    std::vector<unsigned char> vRow(iWidth * source.vpChannels.size() * codedBytes(coding));
    for (size_t y = 0; y < static_cast<size_t>(source.layout.iHeight); ++y) {
        interleave(source.vpChannels, iPageStart + y * iWidth, iWidth, coding, encoder,
                   vRow.data());
        if (TIFFWriteScanline(pTiff, vRow.data(), static_cast<std::uint32_t>(y), 0) < 0) {
            return false;
        }
    }
    return true;
}

// Classic TIFF (42) and BigTIFF (43), either byte order.
bool isTiff(std::span<const unsigned char> first) {
    return first.size() >= 4 && ((first[0] == 'I' && first[1] == 'I' &&
                                  (first[2] == 42 || first[2] == 43) && first[3] == 0) ||
                                 (first[0] == 'M' && first[1] == 'M' && first[2] == 0 &&
                                  (first[3] == 42 || first[3] == 43)));
}

// The library reads a descriptor of its own onto the open file.
bool readTiff(std::FILE* pFile, ImageSink& sink) {
    TiffMessages messages;
    struct stat status {};
    const int iDescriptor = fileno(pFile);
    const tmsize_t iFileBytes =
        fstat(iDescriptor, &status) == 0 ? static_cast<tmsize_t>(status.st_size) : 0;
    TiffFile file(dup(iDescriptor), sink.fileName(),
                  std::max(iFileBytes + (tmsize_t{1} << 20), kLibraryAllocationFloor), messages);
    const std::string sDamaged = say("TIFF-Datei passt nicht zu ihren eigenen Angaben",
                                     "the TIFF file does not match its own tags");
    const auto reinterpreted = [&]() {
        const std::string sWarning = reinterpretation(messages);
        if (!sWarning.empty()) {
            sink.fail(sDamaged + " (libtiff: " + sWarning + ")");
        }
        return !sWarning.empty();
    };
    if (file.pTiff == nullptr) {
        sink.fail(
            say("TIFF-Datei beschaedigt oder unvollstaendig", "TIFF file damaged or incomplete") +
            quoted(messages));
        return false;
    }
    TIFF* const pTiff = file.pTiff;
    const int iPages = static_cast<int>(TIFFNumberOfDirectories(pTiff));
    if (iPages < 1 || !messages.sError.empty() || TIFFSetDirectory(pTiff, 0) != 1) {
        sink.fail(say("TIFF-Verzeichnis beschaedigt", "TIFF directory damaged") + quoted(messages));
        return false;
    }
    const PageFormat first = pageFormat(pTiff);
    const std::string sUnsupported = unsupported(first);
    if (!sUnsupported.empty()) {
        sink.fail(sUnsupported);
        return false;
    }
    ImageFileLayout layout;
    layout.iWidth = static_cast<int>(std::min<std::uint32_t>(first.iWidth, INT32_MAX));
    layout.iHeight = static_cast<int>(std::min<std::uint32_t>(first.iHeight, INT32_MAX));
    layout.iPages = iPages;
    layout.iColourChannels = first.iPhotometric == PHOTOMETRIC_RGB ? 3 : 1;
    layout.bAlpha = first.iSamplesPerPixel > layout.iColourChannels;
    layout.sampleType = sampleTypeOf(first);
    if (TIFFIsTiled(pTiff)) {
        std::uint32_t iTileWidth = 0;
        std::uint32_t iTileHeight = 0;
        TIFFGetField(pTiff, TIFFTAG_TILEWIDTH, &iTileWidth);
        TIFFGetField(pTiff, TIFFTAG_TILELENGTH, &iTileHeight);
        std::string sWhy;
        if (!tilesFit(first, iTileWidth, iTileHeight, sWhy)) {
            sink.fail(sWhy);
            return false;
        }
    }
    // The sizes first, whose message is exact; then whether the library reads what the tags say.
    if (!sink.withinLimits(layout, blockBytes(pTiff, first)) || reinterpreted()) {
        return false;
    }
    sink.holdBuffer(blockBytes(pTiff, first));
    if (!sink.begin(layout)) {
        return false;
    }
    const size_t iPageSize = static_cast<size_t>(layout.iWidth) * layout.iHeight;
    for (int p = 0; p < iPages; ++p) {
        if (p > 0 && TIFFReadDirectory(pTiff) != 1) {
            const std::string sPage = std::to_string(p + 1);
            sink.fail(say("Seite " + sPage + " fehlt oder ist beschaedigt",
                          "page " + sPage + " is missing or damaged") +
                      quoted(messages));
            return false;
        }
        if (reinterpreted()) {
            return false;
        }
        const PageFormat format = pageFormat(pTiff);
        if (!format.sameAs(first)) {
            const std::string sPage = std::to_string(p + 1);
            sink.fail(say("Seite " + sPage +
                              " hat eine andere Groesse oder Art als Seite 1; ein Stapel braucht "
                              "gleiche Seiten",
                          "page " + sPage +
                              " differs from page 1 in size or kind; a stack needs equal pages"));
            return false;
        }
        // The memory check counted the first page's strip or tile buffer.
        if (blockBytes(pTiff, format) > sink.heldBuffer()) {
            const std::string sPage = std::to_string(p + 1);
            sink.fail(say("Seite " + sPage + " hat groessere Streifen oder Kacheln als Seite 1",
                          "page " + sPage + " has larger strips or tiles than page 1"));
            return false;
        }
        if (!readPage(pTiff, format, static_cast<size_t>(p) * iPageSize, sink, messages, p)) {
            return false;
        }
    }
    if (reinterpreted()) {
        return false;
    }
    // What the library only remarked on (an unknown tag, say) changes no pixel: one line each.
    for (const std::string& sWarning : messages.vsWarnings) {
        sink.warn("libtiff: " + sWarning);
    }
    return true;
}

// The library writes the file by name; the pending file reserves that name, and its close puts
// what the library wrote on the disk.
bool writeTiff(PendingFile& pending, const ImageSource& source, const WriterSettings&,
               SampleEncoder& encoder, std::string& sError) {
    const ImageFileLayout& layout = source.layout;
    const SampleType& type = layout.sampleType;
    const bool bFloat = type.kind == SampleKind::floatingPoint;
    const size_t iSamples = static_cast<size_t>(source.sampleCount());
    // Classic TIFF addresses 4 GiB; larger files need BigTIFF.
    const double dBytes = static_cast<double>(layout.pixelCount()) * static_cast<double>(iSamples) *
                          (type.iBits / 8.0);
    const bool bBig = dBytes > 3.5 * 1024.0 * 1024.0 * 1024.0;
    TiffMessages messages;
    TiffFile file(pending.temporaryName(), bBig ? "w8" : "w", messages);
    // The system's reason of a failed write, which the library's message does not give.
    const auto failed = [&]() {
        sError = say("Daten konnten nicht vollstaendig geschrieben werden",
                     "the data could not be written completely") +
                 (messages.iError != 0 ? ": " + std::string(std::strerror(messages.iError))
                                       : std::string()) +
                 quoted(messages);
        return false;
    };
    errno = 0;
    if (file.pTiff == nullptr) {
        return failed();
    }
    TIFF* const pTiff = file.pTiff;
    const size_t iPageSize = static_cast<size_t>(layout.iWidth) * layout.iHeight;
    const SampleCoding coding = nativeCoding(type);
    for (int p = 0; p < layout.iPages; ++p) {
        TIFFSetField(pTiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(layout.iWidth));
        TIFFSetField(pTiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(layout.iHeight));
        TIFFSetField(pTiff, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(iSamples));
        TIFFSetField(pTiff, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(type.iBits));
        TIFFSetField(pTiff, TIFFTAG_SAMPLEFORMAT,
                     static_cast<std::uint16_t>(bFloat ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT));
        TIFFSetField(pTiff, TIFFTAG_PHOTOMETRIC,
                     static_cast<std::uint16_t>(
                         layout.iColourChannels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK));
        TIFFSetField(pTiff, TIFFTAG_PLANARCONFIG, static_cast<std::uint16_t>(PLANARCONFIG_CONTIG));
        TIFFSetField(pTiff, TIFFTAG_COMPRESSION, static_cast<std::uint16_t>(COMPRESSION_NONE));
        TIFFSetField(pTiff, TIFFTAG_ORIENTATION, static_cast<std::uint16_t>(ORIENTATION_TOPLEFT));
        if (layout.bAlpha) {
            const std::uint16_t iaExtra[1] = {EXTRASAMPLE_UNASSALPHA};
            TIFFSetField(pTiff, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(1), iaExtra);
        }
        if (layout.iPages > 1) {
            TIFFSetField(pTiff, TIFFTAG_SUBFILETYPE, static_cast<std::uint32_t>(FILETYPE_PAGE));
            TIFFSetField(pTiff, TIFFTAG_PAGENUMBER, static_cast<std::uint16_t>(p),
                         static_cast<std::uint16_t>(layout.iPages));
        }
        TIFFSetField(pTiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(pTiff, 0));
        const size_t iStart = static_cast<size_t>(p) * iPageSize;
        errno = 0;
        if (!writePage(pTiff, source, iStart, coding, encoder) || TIFFWriteDirectory(pTiff) != 1 ||
            !messages.sError.empty()) {
            return failed();
        }
    }
    errno = 0;
    if (TIFFFlush(pTiff) != 1 || !messages.sError.empty()) {
        return failed();
    }
    return true;
}

constexpr FileSuffix kSuffixes[] = {{".tif", ChannelKinds::greyAndColour},
                                    {".tiff", ChannelKinds::greyAndColour}};

} // namespace

namespace codec {

extern const ImageFormat tiff = {
    .sName = "TIFF",
    .suffixes = kSuffixes,
    .iFirstBytes = 4,
    .isMine = isTiff,
    .sampleTypes =
        {.bUint8 = true, .bUint16 = true, .bUint32 = true, .bFloat32 = true, .bFloat64 = true},
    .bPages = true,
    .bAlpha = true,
    .writerOptions = {},
    .read = readTiff,
    .write = writeTiff,
};

} // namespace codec
