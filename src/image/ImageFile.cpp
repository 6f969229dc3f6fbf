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
#include <system_error>

namespace {

// The items separated by ", ", the last one by sLast (" und ", " oder ").
std::string listed(const std::vector<std::string>& vsItems, const char* sLast) {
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
    if (named.pFormat == nullptr) {
        for (const ImageFormat* pFormat : imageFormats()) {
            for (const FileSuffix& suffix : pFormat->suffixes) {
                vsSuffixes.push_back(suffix.sSuffix);
            }
        }
        return "unbekannte Endung; moeglich sind " + listed(vsSuffixes, " und ");
    }
    if (bStack && !named.pFormat->bPages) {
        for (const ImageFormat* pFormat : imageFormats()) {
            const std::vector<std::string> vsHolding =
                suffixesHolding(*pFormat, iColourChannels, bStack);
            vsSuffixes.insert(vsSuffixes.end(), vsHolding.begin(), vsHolding.end());
        }
        return "dieses Format speichert nur eine Seite, der 3d-Auftrag braucht einen Stapel (" +
               listed(vsSuffixes, " oder ") + ")";
    }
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
    const std::string sWhy = iColourChannels == 3
                                 ? sKind + " speichert nur Graubilder, der Auftrag ist farbig"
                                 : sKind + " speichert Farbbilder, der Auftrag ist grau";
    return sWhy + " (" + listed(vsSuffixes, " oder ") + ")";
}

void reportWrite(const std::string& sFileName, const std::string& sWhat) {
    std::cerr << "Fehler beim Schreiben von '" << sFileName << "': " << sWhat << std::endl;
}

// The output's sample type: the input's where the format stores it, else the narrowest stored
// type that holds every value of the input's, else the format's widest integers.
SampleType outputSampleType(const StoredSampleTypes& stored, const SampleType& input) {
    struct Width {
        bool bStored;
        int iBits;
    };
    const Width aIntegers[] = {{stored.bUint8, 8}, {stored.bUint16, 16}, {stored.bUint32, 32}};
    const Width aFloats[] = {{stored.bFloat32, 32}, {stored.bFloat64, 64}};
    const auto fullRange = [](int iBits) {
        return iBits >= 32 ? UINT32_MAX : (std::uint32_t{1} << iBits) - 1;
    };
    if (input.kind == SampleKind::floatingPoint) {
        for (const Width& width : aFloats) {
            if (width.bStored && width.iBits >= input.iBits) {
                return {SampleKind::floatingPoint, width.iBits, 0};
            }
        }
    } else {
        for (const Width& width : aIntegers) {
            if (width.bStored && fullRange(width.iBits) >= input.iMaximum) {
                return {SampleKind::unsignedInteger, width.iBits,
                        stored.bAnyMaximum ? input.iMaximum : fullRange(width.iBits)};
            }
        }
    }
    for (auto it = std::rbegin(aIntegers); it != std::rend(aIntegers); ++it) {
        if (it->bStored) {
            return {SampleKind::unsignedInteger, it->iBits, fullRange(it->iBits)};
        }
    }
    // A format of floating point only.
    return {SampleKind::floatingPoint, stored.bFloat64 ? 64 : 32, 0};
}

struct FileCloser {
    void operator()(std::FILE* pFile) const { std::fclose(pFile); }
};

} // namespace

ImageSink::ImageSink(const std::string& sFileName, const ImageFileRequest& request,
                     const std::vector<MathTL::Vector<double>*>& vpColour,
                     ImageFileContent& content)
    : sFileName(sFileName), request(request), vpColour(vpColour), content(content) {}

void ImageSink::fail(const std::string& sWhat) const {
    std::cerr << "Fehler beim Lesen von '" << sFileName << "': " << sWhat << std::endl;
}

void ImageSink::warn(const std::string& sWhat) const {
    std::cerr << say("Warnung beim Lesen von '", "warning: reading '") << sFileName
              << "': " << sWhat << std::endl;
}

bool ImageSink::begin(const ImageFileLayout& layout) {
    const auto channelText = [](int iChannels) {
        return iChannels == 1 ? std::string("ein Graubild (1 Kanal)")
                              : std::string("ein Farbbild (3 Kanaele)");
    };
    if (layout.iColourChannels != request.iColourChannels) {
        fail("die Datei enthaelt " + channelText(layout.iColourChannels) + ", " +
             (request.iColourChannels == 1 ? "grey braucht " : "ein RGB-Datentyp braucht ") +
             channelText(request.iColourChannels));
        return false;
    }
    if (request.bStack && layout.iPages < 2) {
        fail("die Datei enthaelt eine einzelne Seite, ein 3d-Auftrag braucht einen Stapel aus "
             "mehreren Seiten (TIFF)");
        return false;
    }
    if (!request.bStack && layout.iPages != 1) {
        fail("die Datei enthaelt einen Stapel aus " + std::to_string(layout.iPages) +
             " Seiten, ein 2d-Auftrag braucht eine einzelne Seite (fuer den Stapel: 3d)");
        return false;
    }
    if (!withinLimits(layout, iCodecBytes)) {
        return false;
    }
    content.layout = layout;
    const std::size_t n = layout.pixelCount();
    // Every codec stores every sample before it reports success, so the channels need no
    // zeros; and of a file that breaks off early only the pages reached are ever touched.
    vpChannels.clear();
    for (MathTL::Vector<double>* pChannel : vpColour) {
        pChannel->resize(n, false);
        vpChannels.push_back(pChannel->data());
    }
    content.alpha.resize(layout.bAlpha ? n : 0, false);
    if (layout.bAlpha) {
        vpChannels.push_back(content.alpha.data());
    }
    return true;
}

bool ImageSink::withinLimits(const ImageFileLayout& layout, std::size_t iBufferBytes) const {
    const std::string sSize = std::to_string(layout.iWidth) + " x " +
                              std::to_string(layout.iHeight) +
                              (request.bStack ? " x " + std::to_string(layout.iPages) : "");
    // The filters need two pixels along every axis, and the pixel count indexes the image.
    if (layout.iWidth < 2 || layout.iHeight < 2) {
        fail("das Bild hat " + sSize + " Pixel, jede Abmessung muss mindestens 2 sein");
        return false;
    }
    if (layout.pixelCount() > static_cast<std::size_t>(INT_MAX)) {
        fail("das Bild hat " + sSize + " Pixel, die Pixelanzahl ist groesser als " +
             std::to_string(INT_MAX));
        return false;
    }
    // The channels (the alpha channel too) at least, the filter's working set if the job says.
    const int iChannels = layout.iColourChannels + (layout.bAlpha ? 1 : 0);
    const double dChannelBytes = static_cast<double>(sizeof(double)) * request.iColourChannels;
    const double dPerPixel = std::max(request.dBytesPerPixel, dChannelBytes) +
                             (iChannels > layout.iColourChannels ? sizeof(double) : 0.0);
    std::string sWhy;
    if (!MemoryCheck::admit(layout.pixelCount(), dPerPixel, iBufferBytes, sWhy)) {
        fail(sWhy);
        return false;
    }
    return true;
}

ImageFile::ImageFile() = default;

ImageFile::~ImageFile() = default;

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
    if (!std::filesystem::is_directory(directory, ec)) {
        reportWrite(sFileName, "das Verzeichnis '" + directory.string() + "' gibt es nicht");
        return 1;
    }
    if (std::filesystem::is_directory(target, ec)) {
        reportWrite(sFileName, "ein Verzeichnis dieses Namens ist im Weg");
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
    ImageSink sink(sFileName, request, vpColour, content);
    if (static_cast<int>(vpColour.size()) != request.iColourChannels) {
        sink.fail(std::to_string(vpColour.size()) + " Kanaele fuer " +
                  std::to_string(request.iColourChannels) + " Farbkanaele");
        return 1;
    }
    const std::unique_ptr<std::FILE, FileCloser> pFile(std::fopen(sFileName.c_str(), "rb"));
    if (!pFile) {
        sink.fail(std::string("Datei kann nicht geoeffnet werden: ") + std::strerror(errno));
        return 1;
    }
    std::vector<unsigned char> vFirst(firstBytesForDetection());
    vFirst.resize(std::fread(vFirst.data(), 1, vFirst.size(), pFile.get()));
    // The codecs read from the start and need the file's length: a pipe will not do.
    if (std::fseek(pFile.get(), 0, SEEK_SET) != 0) {
        sink.fail("die Eingabe ist keine gewoehnliche Datei (etwa eine Pipe)");
        return 1;
    }
    const ImageFormat* const pFormat = formatOfFirstBytes(vFirst);
    if (pFormat == nullptr) {
        std::vector<std::string> vsNames;
        for (const ImageFormat* pKnown : imageFormats()) {
            vsNames.push_back(std::string(pKnown->sName) + "-");
        }
        sink.fail("kein " + listed(vsNames, " oder ") + "Bild");
        return 1;
    }
    struct stat before {};
    const bool bKnown = fstat(fileno(pFile.get()), &before) == 0;
    const bool bRead = pFormat->read(pFile.get(), sink);
    // A file that another process shrinks, grows or rewrites meanwhile is no image: what was read
    // mixes two versions, or was cut short.
    struct stat after {};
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
    return bRead ? 0 : 1;
}

int ImageFile::write(const std::string& sFileName,
                     const std::vector<const MathTL::Vector<double>*>& vpColour,
                     const ImageFileContent& content, const WriterSettings& settings) {
    const NamedFormat named = formatOfName(sFileName);
    const ImageFileLayout& layout = content.layout;
    const std::string sUnfit =
        unfitFor(named, static_cast<int>(vpColour.size()), layout.iPages > 1);
    if (!sUnfit.empty()) {
        reportWrite(sFileName, sUnfit);
        return 1;
    }
    const std::size_t n = layout.pixelCount();
    ImageSource source;
    source.layout = layout;
    source.layout.iColourChannels = static_cast<int>(vpColour.size());
    const ImageFormat& format = *named.pFormat;
    source.layout.sampleType = outputSampleType(format.sampleTypes, layout.sampleType);
    for (const MathTL::Vector<double>* pChannel : vpColour) {
        if (pChannel->size() != n) {
            reportWrite(sFileName, "Kanal passt nicht zur Bildgroesse");
            return 1;
        }
        source.vpChannels.push_back(pChannel->data());
    }
    const bool bAlphaKept = layout.bAlpha && format.bAlpha;
    if (layout.bAlpha && !bAlphaKept) {
        std::cerr << "Warnung beim Schreiben von '" << sFileName << "': " << format.sName
                  << " speichern keinen Alphakanal, er wird weggelassen" << std::endl;
    }
    source.layout.bAlpha = bAlphaKept;
    if (bAlphaKept) {
        if (content.alpha.size() != n) {
            reportWrite(sFileName, "Alphakanal passt nicht zur Bildgroesse");
            return 1;
        }
        source.vpChannels.push_back(content.alpha.data());
    }

    PendingFile file(sFileName);
    if (!file.create()) {
        file.reportFailure();
        return 1;
    }
    SampleEncoder encoder(source.layout.sampleType.iMaximum);
    std::string sError;
    bool bWritten = format.write(file, source, settings, encoder, sError);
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
    if (PendingFile* const pFailed = OutputSet::commit({&file})) {
        pFailed->reportFailure();
        return 1;
    }
    if (encoder.clampedCount() > 0 || encoder.nanCount() > 0) {
        std::cerr << "Warnung beim Schreiben von '" << sFileName << "': " << encoder.clampedCount()
                  << " Werte auf den Bereich 0 bis " << source.layout.sampleType.iMaximum
                  << " begrenzt, " << encoder.nanCount() << " Werte NaN (als 0 geschrieben)"
                  << std::endl;
    }
    return 0;
}
