// The image-file layer: reads an image file of any format in the table into the tool's channels
// and writes them back, checking the job against the formats' records.

#include "image/ImageFile.h"

#include "image/ImageCodec.h"
#include "image/ImageFormats.h"
#include "output/MemoryCheck.h"
#include "output/OutputSet.h"
#include "output/PendingFile.h"
#include "text/Language.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <system_error>
#include <utility>

namespace {

// The items separated by ", ", the last one by sLast (" und ", " oder ", " or ").
std::string listed(const std::vector<std::string>& vsItems, const char* sLast) {
    // Joins the items, for example {"a", "b", "c"} with " or " into "a, b or c". One item stands
    // alone, and an empty list gives "".
    std::string sList;
    for (std::size_t i = 0; i < vsItems.size(); ++i) {
        if (i > 0) {
            sList += i + 1 == vsItems.size() ? sLast : ", ";
        }
        sList += vsItems[i];
    }
    return sList;
}

// The format's suffixes whose files hold an image of that many colour channels and pages.
std::vector<std::string> suffixesHolding(const ImageFormat& format, int iColourChannels,
                                         bool bStack) {
    std::vector<std::string> vsSuffixes;
    for (const FileSuffix& suffix : format.suffixes) {
        // A stack needs a format with pages; each suffix then has to hold the channel count as
        // well.
        if ((format.bPages || !bStack) && suffix.holds(iColourChannels)) {
            vsSuffixes.push_back(suffix.sSuffix);
        }
    }
    return vsSuffixes;
}

// Why the named format cannot hold an image of that many colour channels and pages, with the
// suffixes that can; empty if it can.
std::string unfitFor(const NamedFormat& named, int iColourChannels, bool bStack) {
    std::vector<std::string> vsSuffixes;
    // An unknown suffix lists the suffixes of every format in the table, and nothing else is
    // checked.
    if (named.pFormat == nullptr) {
        for (const ImageFormat* pFormat : imageFormats()) {
            for (const FileSuffix& suffix : pFormat->suffixes) {
                vsSuffixes.push_back(suffix.sSuffix);
            }
        }
        return say("unbekannte Endung; moeglich sind " + listed(vsSuffixes, " und "),
                   "unknown suffix; known suffixes are " + listed(vsSuffixes, " and "));
    }
    // A stack in a single-page format lists every suffix, in any format, that holds both the stack
    // and the channel count.
    if (bStack && !named.pFormat->bPages) {
        for (const ImageFormat* pFormat : imageFormats()) {
            const std::vector<std::string> vsHolding =
                suffixesHolding(*pFormat, iColourChannels, bStack);
            vsSuffixes.insert(vsSuffixes.end(), vsHolding.begin(), vsHolding.end());
        }
        return say("dieses Format speichert nur eine Seite, der 3d-Auftrag braucht einen Stapel (" +
                       listed(vsSuffixes, " oder ") + ")",
                   "this format stores a single page only, a 3d job needs a stack (" +
                       listed(vsSuffixes, " or ") + ")");
    }
    // From here on the format holds the pages, so only the suffix's channel kind can be unfit.
    if (named.pSuffix->holds(iColourChannels)) {
        return "";
    }
    // The format's own suffixes that hold the job, then the first such of each other format.
    vsSuffixes = suffixesHolding(*named.pFormat, iColourChannels, bStack);
    for (const ImageFormat* pFormat : imageFormats()) {
        const std::vector<std::string> vsHolding =
            suffixesHolding(*pFormat, iColourChannels, bStack);
        if (pFormat != named.pFormat && !vsHolding.empty()) {
            vsSuffixes.push_back(vsHolding.front());
        }
    }
    // The suffix without its dot names the kind of file: "PGM".
    std::string sKind = named.pSuffix->sSuffix + 1;
    std::transform(sKind.begin(), sKind.end(), sKind.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // A colour job is refused only by a grey-only suffix, and a grey job only by a colour-only
    // suffix; the wording follows which of the two it is.
    const std::string sWhy = iColourChannels == 3
                                 ? say(sKind + " speichert nur Graubilder, der Auftrag ist farbig",
                                       sKind + " stores grey images only, the job is in colour")
                                 : say(sKind + " speichert Farbbilder, der Auftrag ist grau",
                                       sKind + " stores colour images, the job is grey");
    return sWhy + " (" + listed(vsSuffixes, say(" oder ", " or ")) + ")";
}

// Same prefix as the write failures of ImageFile::write, in the run's language.
void reportWrite(const std::string& sFileName, const std::string& sWhat) {
    std::cerr << say("Fehler beim Schreiben von '", "error: cannot write '") << sFileName
              << "': " << sWhat << std::endl;
}

// The output's sample type: the input's where the format stores it, else the narrowest stored
// type that holds every value of the input's (for signed integers a floating-point type if no
// signed one is stored), else the format's widest unsigned integers.
SampleType outputSampleType(const StoredSampleTypes& stored, const SampleType& input) {
    struct Width {
        bool bStored;
        int iBits;
    };
    const Width aIntegers[] = {
        {stored.bUint8, 8}, {stored.bUint16, 16}, {stored.bUint32, 32}, {stored.bUint64, 64}};
    const Width aSigned[] = {
        {stored.bInt8, 8}, {stored.bInt16, 16}, {stored.bInt32, 32}, {stored.bInt64, 64}};
    const Width aFloats[] = {{stored.bFloat32, 32}, {stored.bFloat64, 64}};
    const auto fullRange = [](int iBits) {
        // Shifting a 64-bit value by 64 is undefined, so 64 bits is handled as a separate case.
        // For example, 16 bits give 65535.
        return iBits >= 64 ? UINT64_MAX : (std::uint64_t{1} << iBits) - 1;
    };
    // The mantissa of a float holds integers of up to 24 bits, that of a double 53.
    const auto exactFloat = [](int iFloatBits, int iIntegerBits) {
        // For example, int16 fits exactly in a float (16 <= 24), while int32 needs a double.
        return iIntegerBits <= (iFloatBits == 32 ? 24 : 53);
    };
    // Each branch takes the narrowest stored width that holds the input. The loop over aIntegers
    // from the widest at the end of the function is the fallback for every kind.
    if (input.kind == SampleKind::floatingPoint) {
        for (const Width& width : aFloats) {
            if (width.bStored && width.iBits >= input.iBits) {
                return {SampleKind::floatingPoint, width.iBits, 0};
            }
        }
    } else if (input.kind == SampleKind::signedInteger) {
        for (const Width& width : aSigned) {
            if (width.bStored && width.iBits >= input.iBits) {
                // A signed type's maximum is the full range of one bit fewer: 16 bits give 32767.
                return {SampleKind::signedInteger, width.iBits, fullRange(width.iBits - 1)};
            }
        }
        for (const Width& width : aFloats) {
            // For int64 no float is exact, so it falls through to the widest unsigned type.
            if (width.bStored && exactFloat(width.iBits, input.iBits)) {
                return {SampleKind::floatingPoint, width.iBits, 0};
            }
        }
    } else {
        for (const Width& width : aIntegers) {
            // With bAnyMaximum, the input's own maximum is kept: a maxval of 1023 stays 1023 in 16
            // bits rather than becoming 65535.
            if (width.bStored && fullRange(width.iBits) >= input.iMaximum) {
                return {SampleKind::unsignedInteger, width.iBits,
                        stored.bAnyMaximum ? input.iMaximum : fullRange(width.iBits)};
            }
        }
    }
    // Also reached by a float input to a format without floats, and by a signed input that no
    // stored type holds exactly.
    for (auto it = std::rbegin(aIntegers); it != std::rend(aIntegers); ++it) {
        if (it->bStored) {
            return {SampleKind::unsignedInteger, it->iBits, fullRange(it->iBits)};
        }
    }
    // A format of floating point only.
    return {SampleKind::floatingPoint, stored.bFloat64 ? 64 : 32, 0};
}

// Deleter for the unique_ptr in read, so the file is closed on every return.
struct FileCloser {
    void operator()(std::FILE* pFile) const { std::fclose(pFile); }
};

} // namespace

ImageSink::ImageSink(const std::string& sFileName, const ImageFileRequest& request,
                     const std::vector<MathTL::Vector<double>*>& vpColour,
                     ImageFileContent& content)
    : sFileName(sFileName), request(request), vpColour(vpColour), content(content) {}

void ImageSink::fail(const std::string& sWhat) const {
    std::cerr << say("Fehler beim Lesen von '", "error: cannot read '") << sFileName
              << "': " << sWhat << std::endl;
}

void ImageSink::warn(const std::string& sWhat) const {
    std::cerr << say("Warnung beim Lesen von '", "warning: reading '") << sFileName
              << "': " << sWhat << std::endl;
}

void ImageSink::keep(std::shared_ptr<const void> pHeader) {
    content.kept.pHeader = std::move(pHeader);
}

// Checks the channels, then the pages, then the limits, and only then sizes anything. On refusal,
// content.layout and the vectors are left as they were.
bool ImageSink::begin(const ImageFileLayout& layout) {
    const auto channelText = [](int iChannels) {
        return iChannels == 1
                   ? std::string(say("ein Graubild (1 Kanal)", "a grey image (1 channel)"))
                   : std::string(say("ein Farbbild (3 Kanaele)", "a colour image (3 channels)"));
    };
    // With bAsStored, the channel and page checks are skipped and only withinLimits applies.
    if (request.bAsStored) {
        // Whatever the file holds is the job.
    } else if (layout.iColourChannels != request.iColourChannels) {
        fail(say("die Datei enthaelt ", "the file holds ") + channelText(layout.iColourChannels) +
             ", " +
             (request.iColourChannels == 1
                  ? say("grey braucht ", "grey needs ")
                  : say("ein RGB-Datentyp braucht ", "an RGB data type needs ")) +
             channelText(request.iColourChannels));
        return false;
    }
    if (!request.bAsStored && request.bStack && layout.iPages < 2) {
        fail(say("die Datei enthaelt eine einzelne Seite, ein 3d-Auftrag braucht einen Stapel aus "
                 "mehreren Seiten (TIFF)",
                 "the file holds a single page, a 3d job needs a stack of several pages (TIFF)"));
        return false;
    }
    if (!request.bAsStored && !request.bStack && layout.iPages != 1) {
        const std::string sPages = std::to_string(layout.iPages);
        fail(say("die Datei enthaelt einen Stapel aus " + sPages +
                     " Seiten, ein 2d-Auftrag braucht eine einzelne Seite (fuer den Stapel: 3d)",
                 "the file holds a stack of " + sPages +
                     " pages, a 2d job needs a single page (for the stack: 3d)"));
        return false;
    }
    // Includes the buffer a codec announced through holdBuffer before this call.
    if (!withinLimits(layout, iCodecBytes)) {
        return false;
    }
    content.layout = layout;
    const std::size_t n = layout.pixelCount();
    // Every codec stores every sample before it reports success, so the channels need no
    // zeros; and of a file that breaks off early only the pages reached are ever touched.
    vpChannels.clear();
    // When bAsStored, read has required three vectors. A grey file fills only the first.
    for (int c = 0; c < layout.iColourChannels; ++c) {
        MathTL::Vector<double>* const pChannel = vpColour[static_cast<std::size_t>(c)];
        pChannel->resize(n, false);
        vpChannels.push_back(pChannel->data());
    }
    // Resized to 0 when the file has no alpha, so no alpha from an earlier read survives.
    content.alpha.resize(layout.bAlpha ? n : 0, false);
    if (layout.bAlpha) {
        vpChannels.push_back(content.alpha.data());
    }
    return true;
}

bool ImageSink::withinLimits(const ImageFileLayout& layout, std::size_t iBufferBytes) const {
    // Shows the page count for a stack job, or for any file of more than one page.
    const std::string sSize =
        std::to_string(layout.iWidth) + " x " + std::to_string(layout.iHeight) +
        (request.bStack || layout.iPages > 1 ? " x " + std::to_string(layout.iPages) : "");
    // The filters need two pixels along every axis, and the pixel count indexes the image.
    if (layout.iWidth < 2 || layout.iHeight < 2) {
        fail(say("das Bild hat " + sSize + " Pixel, jede Abmessung muss mindestens 2 sein",
                 "the image has " + sSize + " pixels, each dimension must be at least 2"));
        return false;
    }
    // The same INT_MAX limit as the in-memory run, since the pixel count indexes the image.
    if (layout.pixelCount() > static_cast<std::size_t>(INT_MAX)) {
        const std::string sMaximum = std::to_string(INT_MAX);
        fail(
            say("das Bild hat " + sSize + " Pixel, die Pixelanzahl ist groesser als " + sMaximum,
                "the image has " + sSize + " pixels, the pixel count is greater than " + sMaximum));
        return false;
    }
    // The channels (the alpha channel too) at least, the filter's working set if the job says.
    const int iChannels = layout.iColourChannels + (layout.bAlpha ? 1 : 0);
    const int iFilled = request.bAsStored ? layout.iColourChannels : request.iColourChannels;
    const double dChannelBytes = static_cast<double>(sizeof(double)) * iFilled;
    const double dPerPixel = std::max(request.dBytesPerPixel, dChannelBytes) +
                             (iChannels > layout.iColourChannels ? sizeof(double) : 0.0);
    std::string sWhy;
    // The codec's own buffer is passed apart from the per-pixel bytes. When it refuses, sWhy is
    // printed as the reason.
    if (!MemoryCheck::admit(layout.pixelCount(), dPerPixel, iBufferBytes, sWhy)) {
        fail(sWhy);
        return false;
    }
    return true;
}

ImageFile::ImageFile() = default;

ImageFile::~ImageFile() = default;

// Returns 1 after one message, or 0. It checks, in order, the format's fit, the directory, a
// directory of that name, and the pending file's target.
int ImageFile::checkOutput(const std::string& sFileName, const ImageFileRequest& request) {
    const std::string sUnfit =
        unfitFor(formatOfName(sFileName), request.iColourChannels, request.bStack);
    if (!sUnfit.empty()) {
        reportWrite(sFileName, sUnfit);
        return 1;
    }
    // What can be seen now need not wait for the end of a long run.
    std::error_code ec;
    const std::filesystem::path target(sFileName);
    const std::filesystem::path directory =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    // The error_code overloads do not throw; an error counts as no directory.
    if (!std::filesystem::is_directory(directory, ec)) {
        reportWrite(sFileName, say("das Verzeichnis '" + directory.string() + "' gibt es nicht",
                                   "the directory '" + directory.string() + "' does not exist"));
        return 1;
    }
    if (std::filesystem::is_directory(target, ec)) {
        reportWrite(sFileName, say("ein Verzeichnis dieses Namens ist im Weg",
                                   "a directory of this name is in the way"));
        return 1;
    }
    PendingFile file(sFileName);
    if (!file.checkTarget()) {
        file.reportFailure();
        return 1;
    }
    return 0;
}

int ImageFile::read(const std::string& sFileName, const ImageFileRequest& request,
                    const std::vector<MathTL::Vector<double>*>& vpColour,
                    ImageFileContent& content) {
    // Resets the kept header so that none from an earlier read is carried into this one.
    content.kept = KeptHeader();
    ImageSink sink(sFileName, request, vpColour, content);
    // A stored-as-is read supplies three vectors, whatever the file holds.
    const int iVectors = request.bAsStored ? 3 : request.iColourChannels;
    if (static_cast<int>(vpColour.size()) != iVectors) {
        const std::string sChannels = std::to_string(vpColour.size());
        const std::string sColours = std::to_string(request.iColourChannels);
        sink.fail(say(sChannels + " Kanaele fuer " + sColours + " Farbkanaele",
                      sChannels + " channels for " + sColours + " colour channels"));
        return 1;
    }
    const std::unique_ptr<std::FILE, FileCloser> pFile(std::fopen(sFileName.c_str(), "rb"));
    if (!pFile) {
        sink.fail(
            std::string(say("Datei kann nicht geoeffnet werden: ", "cannot open the file: ")) +
            std::strerror(errno));
        return 1;
    }
    std::vector<unsigned char> vFirst(firstBytesForDetection());
    // The vector shrinks to what was read, so a file shorter than the detection length still gets
    // tested.
    vFirst.resize(std::fread(vFirst.data(), 1, vFirst.size(), pFile.get()));
    // The codecs read from the start and need the file's length: a pipe will not do.
    if (std::fseek(pFile.get(), 0, SEEK_SET) != 0) {
        sink.fail(say("die Eingabe ist keine gewoehnliche Datei (etwa eine Pipe)",
                      "the input is not a regular file (perhaps a pipe)"));
        return 1;
    }
    const ImageFormat* const pFormat = formatOfFirstBytes(vFirst);
    if (pFormat == nullptr) {
        // German joins the names to the noun: "kein PNG-, PGM/PPM- oder TIFF-Bild".
        std::vector<std::string> vsNames;
        for (const ImageFormat* pKnown : imageFormats()) {
            vsNames.push_back(std::string(pKnown->sName) + say("-", ""));
        }
        sink.fail(say("kein ", "not a ") + listed(vsNames, say(" oder ", " or ")) +
                  say("Bild", " image"));
        return 1;
    }
    // If the first fstat fails, bKnown is false and no change is reported.
    struct stat before {};
    const bool bKnown = fstat(fileno(pFile.get()), &before) == 0;
    const bool bRead = pFormat->read(pFile.get(), sink);
    // A file that another process shrinks, grows or rewrites meanwhile is no image: what was read
    // mixes two versions, or was cut short.
    struct stat after {};
    // Compares the size and the modification time to the nanosecond. The test comes before bRead,
    // so a changed file is reported as changed even when the codec also failed.
    const bool bChanged =
        bKnown && fstat(fileno(pFile.get()), &after) == 0 &&
        (after.st_size != before.st_size || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
         after.st_mtim.tv_nsec != before.st_mtim.tv_nsec);
    if (bChanged) {
        sink.fail(say("die Datei wurde waehrend des Lesens veraendert (" +
                          std::to_string(before.st_size) + " Bytes vorher, " +
                          std::to_string(after.st_size) + " nachher)",
                      "the file changed while it was read (" + std::to_string(before.st_size) +
                          " bytes before, " + std::to_string(after.st_size) + " after)"));
        return 1;
    }
    if (!bRead) {
        return 1;
    }
    // Records the format only with a header, so write passes the header to that same format and no
    // other.
    if (content.kept.pHeader) {
        content.kept.pFormat = pFormat;
    }
    return 0;
}

int ImageFile::write(const std::string& sFileName,
                     const std::vector<const MathTL::Vector<double>*>& vpColour,
                     const ImageFileContent& content, const WriterSettings& settings) {
    const NamedFormat named = formatOfName(sFileName);
    const ImageFileLayout& layout = content.layout;
    // The output's colour count is the number of vectors given, and it is a stack when the layout
    // has more than one page.
    const std::string sUnfit =
        unfitFor(named, static_cast<int>(vpColour.size()), layout.iPages > 1);
    if (!sUnfit.empty()) {
        reportWrite(sFileName, sUnfit);
        return 1;
    }
    const std::size_t n = layout.pixelCount();
    ImageSource source;
    source.layout = layout;
    // The layout is copied from the input and then given the output's channel count, sample type
    // and alpha.
    source.layout.iColourChannels = static_cast<int>(vpColour.size());
    const ImageFormat& format = *named.pFormat;
    // For example, float input written to a format that stores only uint8 and uint16 becomes
    // uint16 with a maximum of 65535.
    source.layout.sampleType = outputSampleType(format.sampleTypes, layout.sampleType);
    for (const MathTL::Vector<double>* pChannel : vpColour) {
        if (pChannel->size() != n) {
            reportWrite(sFileName, say("Kanal passt nicht zur Bildgroesse",
                                       "a channel does not fit the image size"));
            return 1;
        }
        source.vpChannels.push_back(pChannel->data());
    }
    // Alpha is written only when the input had it and the format stores it; otherwise it is
    // dropped with a warning.
    const bool bAlphaKept = layout.bAlpha && format.bAlpha;
    if (layout.bAlpha && !bAlphaKept) {
        std::cerr << say("Warnung beim Schreiben von '", "warning: writing '") << sFileName
                  << "': " << format.sName
                  << say(" speichern keinen Alphakanal, er wird weggelassen",
                         " stores no alpha channel, it is left out")
                  << std::endl;
    }
    source.layout.bAlpha = bAlphaKept;
    if (bAlphaKept) {
        if (content.alpha.size() != n) {
            reportWrite(sFileName, say("Alphakanal passt nicht zur Bildgroesse",
                                       "the alpha channel does not fit the image size"));
            return 1;
        }
        source.vpChannels.push_back(content.alpha.data());
    }

    // Matched by record address, so a header read from another format never reaches this writer.
    if (content.kept.pFormat == &format) {
        source.pKeptHeader = content.kept.pHeader.get();
    }

    PendingFile file(sFileName);
    if (!file.create()) {
        file.reportFailure();
        return 1;
    }
    // The encoder clamps to the chosen type's range and counts the clamped values and the NaNs for
    // the warning below.
    SampleEncoder encoder(source.layout.sampleType.iMaximum,
                          sampleMinimum(source.layout.sampleType));
    std::string sError;
    bool bWritten = format.write(file, source, settings, encoder, sError);
    // close() is written first so it runs even after a failed write.
    bWritten = file.close() && bWritten;
    if (!bWritten) {
        // The pending file keeps the system's reason of a failed write of its own.
        if (sError.empty() || file.hasFailed()) {
            file.reportFailure();
        } else {
            reportWrite(sFileName, sError);
        }
        return 1;
    }
    // Commit returns the file that failed, or null, after the write and the close have succeeded.
    if (PendingFile* const pFailed = OutputSet::commit({&file})) {
        pFailed->reportFailure();
        return 1;
    }
    // Issued after the commit, so the file exists even when values were clamped or NaN.
    if (encoder.clampedCount() > 0 || encoder.nanCount() > 0) {
        const std::string sClamped = std::to_string(encoder.clampedCount());
        std::ostringstream range;
        range << encoder.minimum() << say(" bis ", " to ") << encoder.maximum();
        const std::string sNaN = std::to_string(encoder.nanCount());
        std::cerr << say("Warnung beim Schreiben von '", "warning: writing '") << sFileName << "': "
                  << say(sClamped + " Werte auf den Bereich " + range.str() + " begrenzt, " + sNaN +
                             " Werte NaN (als 0 geschrieben)",
                         sClamped + " values clamped to the range " + range.str() + ", " + sNaN +
                             " values NaN (written as 0)")
                  << std::endl;
    }
    return 0;
}
