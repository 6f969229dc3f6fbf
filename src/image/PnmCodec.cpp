// PGM and PPM: a text header "P5 width height maxval" (P6 for colour; P2 and P3 for the plain
// forms, whose samples are decimal text), then the samples row by row, one or two bytes each
// (two above maxval 255, most significant byte first). The format's record is at the end.

#include "image/ImageCodec.h"
#include "text/Language.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace {

bool isWhite(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(int c) {
    return c >= '0' && c <= '9';
}

// Skips white space and comments (from '#' to the end of the line) and reads one decimal
// number and the character after it, which must end it (white space, '#' or the end). A '#'
// is put back for the next call. False at anything else or above iLimit.
bool readNumber(std::FILE* pFile, std::uint64_t iLimit, std::uint64_t& iNumber, int& iAfter) {
    int c = std::getc(pFile);
    while (isWhite(c) || c == '#') {
        if (c == '#') {
            while (c != '\n' && c != '\r' && c != EOF) {
                c = std::getc(pFile);
            }
        } else {
            c = std::getc(pFile);
        }
    }
    if (!isDigit(c)) {
        return false;
    }
    iNumber = 0;
    for (; isDigit(c); c = std::getc(pFile)) {
        iNumber = iNumber * 10 + static_cast<std::uint64_t>(c - '0');
        if (iNumber > iLimit) {
            return false;
        }
    }
    iAfter = c;
    if (c == '#') {
        std::ungetc(c, pFile);
    }
    return isWhite(c) || c == '#' || c == EOF;
}

// A file that ends before row iRow + 1 of iHeight.
std::string rowMissing(std::uint64_t iRow, std::uint64_t iHeight) {
    const std::string sRow = std::to_string(iRow + 1);
    const std::string sHeight = std::to_string(iHeight);
    return say("Datei unvollstaendig: Zeile " + sRow + " von " + sHeight + " fehlt",
               "file incomplete: row " + sRow + " of " + sHeight + " missing");
}

// P2, P3, P5 and P6, and the kinds that are refused with a message of their own.
bool isPnm(std::span<const unsigned char> first) {
    return first.size() >= 2 && first[0] == 'P' && first[1] >= '1' && first[1] <= '7';
}

bool readPnm(std::FILE* pFile, ImageSink& sink) {
    const int cP = std::getc(pFile);
    const int cKind = std::getc(pFile);
    if (cP != 'P') {
        sink.fail(say("kein PGM/PPM-Bild", "not a PGM/PPM image"));
        return false;
    }
    if (cKind == '1' || cKind == '4') {
        sink.fail(say("1-Bit-Bilder (PBM) werden nicht unterstuetzt",
                      "1-bit images (PBM) are not supported"));
        return false;
    }
    if (cKind != '2' && cKind != '3' && cKind != '5' && cKind != '6') {
        const std::string sKind(1, static_cast<char>(cKind));
        sink.fail(say("diese Art von PNM-Datei (P" + sKind +
                          ") wird nicht unterstuetzt, nur PGM (P2, P5) und PPM (P3, P6)",
                      "this kind of PNM file (P" + sKind +
                          ") is not supported, only PGM (P2, P5) and PPM (P3, P6)"));
        return false;
    }
    const bool bPlain = cKind == '2' || cKind == '3';
    const int iChannels = (cKind == '3' || cKind == '6') ? 3 : 1;
    std::uint64_t iWidth = 0;
    std::uint64_t iHeight = 0;
    std::uint64_t iMaximum = 0;
    int cAfter = 0;
    // The samples start right after the one white space character that ends maxval.
    const bool bHeader = readNumber(pFile, INT_MAX, iWidth, cAfter) &&
                         readNumber(pFile, INT_MAX, iHeight, cAfter) &&
                         readNumber(pFile, 65535, iMaximum, cAfter) && isWhite(cAfter);
    if (!bHeader || iMaximum == 0) {
        sink.fail(say("Kopf der PGM/PPM-Datei ungueltig oder unvollstaendig (Breite, Hoehe, Maxval "
                      "bis 65535)",
                      "PGM/PPM header invalid or incomplete (width, height, maxval up to 65535)"));
        return false;
    }
    // A file too short for its image is reported before the channels are made.
    const long iHeaderEnd = std::ftell(pFile);
    std::fseek(pFile, 0, SEEK_END);
    const long iFileEnd = std::ftell(pFile);
    std::fseek(pFile, iHeaderEnd, SEEK_SET);
    // Unknown for a stream that cannot seek: then the rows find out.
    const double dLeft = iHeaderEnd >= 0 && iFileEnd >= 0
                             ? static_cast<double>(iFileEnd - iHeaderEnd)
                             : std::numeric_limits<double>::infinity();
    const double dRowSamples = static_cast<double>(iWidth) * iChannels;
    const double dSampleBytes = iMaximum <= 255 ? 1.0 : 2.0;
    if (!bPlain && dLeft < dRowSamples * dSampleBytes * static_cast<double>(iHeight)) {
        sink.fail(
            rowMissing(static_cast<std::uint64_t>(dLeft / (dRowSamples * dSampleBytes)), iHeight));
        return false;
    }
    // Plain samples take at least a digit and a separator each.
    if (bPlain && dLeft < 2.0 * dRowSamples * static_cast<double>(iHeight) - 1.0) {
        const std::string sSize = std::to_string(iWidth) + " x " + std::to_string(iHeight);
        sink.fail(say("Datei unvollstaendig: zu wenige Werte fuer " + sSize + " Pixel",
                      "file incomplete: too few values for " + sSize + " pixels"));
        return false;
    }
    ImageFileLayout layout;
    layout.iWidth = static_cast<int>(iWidth);
    layout.iHeight = static_cast<int>(iHeight);
    layout.iColourChannels = iChannels;
    layout.sampleType = {SampleKind::unsignedInteger, iMaximum <= 255 ? 8 : 16,
                         static_cast<std::uint32_t>(iMaximum)};
    if (!sink.begin(layout)) {
        return false;
    }
    const std::size_t iRowSamples = static_cast<std::size_t>(iWidth) * iChannels;
    const SampleCoding coding =
        iMaximum <= 255 ? SampleCoding::uint8 : SampleCoding::uint16BigEndian;
    // A plain row is parsed into 16-bit samples first (maxval is at most 65535), a binary one
    // read as it is stored.
    std::vector<std::uint16_t> viPlainRow(bPlain ? iRowSamples : 0);
    std::vector<unsigned char> vRow(bPlain ? 0 : iRowSamples * codedBytes(coding));
    const std::span<double* const> channels = sink.channels();
    const auto tooLarge = [&](std::uint64_t iValue) {
        const std::string sValue = std::to_string(iValue);
        const std::string sMaximum = std::to_string(iMaximum);
        sink.fail(say("Wert " + sValue + " ist groesser als Maxval " + sMaximum,
                      "value " + sValue + " is greater than maxval " + sMaximum));
        return false;
    };
    for (std::size_t y = 0; y < static_cast<std::size_t>(iHeight); ++y) {
        const std::size_t iRowStart = y * static_cast<std::size_t>(iWidth);
        if (bPlain) {
            for (std::size_t k = 0; k < iRowSamples; ++k) {
                std::uint64_t iValue = 0;
                if (!readNumber(pFile, UINT32_MAX, iValue, cAfter)) {
                    const std::string sValue = std::to_string(y * iRowSamples + k + 1);
                    const std::string sCount = std::to_string(iRowSamples * iHeight);
                    // NOLINTBEGIN(performance-inefficient-string-concatenation): once, on failure
                    sink.fail(
                        say("Wert " + sValue + " von " + sCount + " fehlt oder ist keine Zahl",
                            "value " + sValue + " of " + sCount + " is missing or not a number"));
                    // NOLINTEND(performance-inefficient-string-concatenation)
                    return false;
                }
                if (iValue > iMaximum) {
                    return tooLarge(iValue);
                }
                viPlainRow[k] = static_cast<std::uint16_t>(iValue);
            }
            deinterleave(reinterpret_cast<const unsigned char*>(viPlainRow.data()),
                         SampleCoding::uint16, iWidth, channels, iRowStart);
            continue;
        }
        if (std::fread(vRow.data(), 1, vRow.size(), pFile) != vRow.size()) {
            sink.fail(rowMissing(y, iHeight));
            return false;
        }
        deinterleave(vRow.data(), coding, iWidth, channels, iRowStart);
        // The first value above maxval in the file's order is the one reported.
        for (std::size_t x = 0; x < iWidth; ++x) {
            for (int c = 0; c < iChannels; ++c) {
                const double dValue = channels[static_cast<std::size_t>(c)][iRowStart + x];
                if (dValue > static_cast<double>(iMaximum)) {
                    return tooLarge(static_cast<std::uint64_t>(dValue));
                }
            }
        }
    }
    return true;
}

bool writePnm(PendingFile& file, const ImageSource& source, const WriterSettings&,
              SampleEncoder& encoder, std::string& sError) {
    const ImageFileLayout& layout = source.layout;
    const int iChannels = layout.iColourChannels;
    const std::uint32_t iMaximum = layout.sampleType.iMaximum;
    const std::string sHeader =
        std::string(iChannels == 3 ? "P6" : "P5") + "\n" + std::to_string(layout.iWidth) + " " +
        std::to_string(layout.iHeight) + "\n" + std::to_string(iMaximum) + "\n";
    if (!file.write(sHeader.data(), sHeader.size())) {
        sError = say("Daten konnten nicht vollstaendig geschrieben werden",
                     "the data could not be written completely");
        return false;
    }
    const std::size_t iWidth = static_cast<std::size_t>(layout.iWidth);
    const SampleCoding coding =
        iMaximum <= 255 ? SampleCoding::uint8 : SampleCoding::uint16BigEndian;
    std::vector<unsigned char> vRow(iWidth * static_cast<std::size_t>(iChannels) *
                                    codedBytes(coding));
    for (std::size_t y = 0; y < static_cast<std::size_t>(layout.iHeight); ++y) {
        interleave(source.vpChannels, y * iWidth, iWidth, coding, encoder, vRow.data());
        if (!file.write(reinterpret_cast<const char*>(vRow.data()), vRow.size())) {
            sError = say("Daten konnten nicht vollstaendig geschrieben werden",
                         "the data could not be written completely");
            return false;
        }
    }
    return true;
}

// One codec for three names: the binary forms are chosen by the channels, P5 for grey and P6 for
// colour, and .pgm and .ppm promise one of them.
constexpr FileSuffix kSuffixes[] = {{".pgm", ChannelKinds::grey},
                                    {".ppm", ChannelKinds::colour},
                                    {".pnm", ChannelKinds::greyAndColour}};

} // namespace

namespace codec {

extern const ImageFormat pnm = {
    .sName = "PGM/PPM",
    .suffixes = kSuffixes,
    .iFirstBytes = 2,
    .isMine = isPnm,
    .sampleTypes = {.bUint8 = true, .bUint16 = true, .bAnyMaximum = true},
    .bPages = false,
    .bAlpha = false,
    .writerOptions = {},
    .read = readPnm,
    .write = writePnm,
};

} // namespace codec
