#include "image/ImageFile.h"

#include "image/ImageCodec.h"
#include "output/OutputSet.h"
#include "output/PendingFile.h"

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

enum class ImageFormat { unknown, png, pgm, ppm, pnm, tiff };

ImageFormat formatOfName(const std::string& sFileName) {
    std::string sExtension = std::filesystem::path(sFileName).extension().string();
    std::transform(sExtension.begin(), sExtension.end(), sExtension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (sExtension == ".png") {
        return ImageFormat::png;
    }
    if (sExtension == ".pgm") {
        return ImageFormat::pgm;
    }
    if (sExtension == ".ppm") {
        return ImageFormat::ppm;
    }
    if (sExtension == ".pnm") {
        return ImageFormat::pnm;
    }
    if (sExtension == ".tif" || sExtension == ".tiff") {
        return ImageFormat::tiff;
    }
    return ImageFormat::unknown;
}

// Why the format cannot hold an image of that many colour channels and pages; empty if it can.
std::string unfitFor(ImageFormat format, int iColourChannels, bool bStack) {
    const bool bColour = iColourChannels == 3;
    switch (format) {
    case ImageFormat::unknown:
        return "unbekannte Endung; moeglich sind .png, .pgm, .ppm, .pnm, .tif und .tiff";
    case ImageFormat::tiff:
        return "";
    case ImageFormat::png:
    case ImageFormat::pgm:
    case ImageFormat::ppm:
    case ImageFormat::pnm:
        break;
    }
    if (bStack) {
        return "dieses Format speichert nur eine Seite, der 3d-Auftrag braucht einen Stapel "
               "(.tif oder .tiff)";
    }
    if (format == ImageFormat::pgm && bColour) {
        return "PGM speichert nur Graubilder, der Auftrag ist farbig (.ppm, .pnm, .png oder .tif)";
    }
    if (format == ImageFormat::ppm && !bColour) {
        return "PPM speichert Farbbilder, der Auftrag ist grau (.pgm, .pnm, .png oder .tif)";
    }
    return "";
}

void reportWrite(const std::string& sFileName, const std::string& sWhat) {
    std::cerr << "Fehler beim Schreiben von '" << sFileName << "': " << sWhat << std::endl;
}

// The output's sample type: the input's where the format holds it, else the widest integers.
SampleType outputSampleType(ImageFormat format, const SampleType& input) {
    const bool bInteger = input.kind == SampleKind::unsignedInteger;
    switch (format) {
    case ImageFormat::png:
        if (bInteger && input.iMaximum <= 255) {
            return {SampleKind::unsignedInteger, 8, 255};
        }
        return {SampleKind::unsignedInteger, 16, 65535};
    case ImageFormat::pgm:
    case ImageFormat::ppm:
    case ImageFormat::pnm:
        if (bInteger && input.iMaximum <= 65535) {
            return {SampleKind::unsignedInteger, input.iMaximum <= 255 ? 8 : 16, input.iMaximum};
        }
        return {SampleKind::unsignedInteger, 16, 65535};
    case ImageFormat::tiff:
    case ImageFormat::unknown:
        break;
    }
    if (!bInteger) {
        return input;
    }
    const std::uint32_t iMaximum =
        input.iBits >= 32 ? UINT32_MAX : (std::uint32_t{1} << input.iBits) - 1;
    return {SampleKind::unsignedInteger, input.iBits, iMaximum};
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
    if (!withinLimits(layout)) {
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

bool ImageSink::withinLimits(const ImageFileLayout& layout) const {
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
    unsigned char caMagic[8] = {};
    const size_t iMagicLength = std::fread(caMagic, 1, sizeof caMagic, pFile.get());
    // The codecs read from the start and need the file's length: a pipe will not do.
    if (std::fseek(pFile.get(), 0, SEEK_SET) != 0) {
        sink.fail("die Eingabe ist keine gewoehnliche Datei (etwa eine Pipe)");
        return 1;
    }
    const unsigned char caPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const bool bPng = iMagicLength == 8 && std::memcmp(caMagic, caPng, 8) == 0;
    const bool bTiff =
        iMagicLength >= 4 && ((caMagic[0] == 'I' && caMagic[1] == 'I' &&
                               (caMagic[2] == 42 || caMagic[2] == 43) && caMagic[3] == 0) ||
                              (caMagic[0] == 'M' && caMagic[1] == 'M' && caMagic[2] == 0 &&
                               (caMagic[3] == 42 || caMagic[3] == 43)));
    const bool bPnm =
        iMagicLength >= 2 && caMagic[0] == 'P' && caMagic[1] >= '1' && caMagic[1] <= '7';
    bool bRead = false;
    if (bPng) {
        bRead = codec::readPng(pFile.get(), sink);
    } else if (bPnm) {
        bRead = codec::readPnm(pFile.get(), sink);
    } else if (bTiff) {
        bRead = codec::readTiff(sFileName, sink);
    } else {
        sink.fail("kein PNG-, PGM/PPM- oder TIFF-Bild");
    }
    return bRead ? 0 : 1;
}

int ImageFile::write(const std::string& sFileName,
                     const std::vector<const MathTL::Vector<double>*>& vpColour,
                     const ImageFileContent& content) {
    const ImageFormat format = formatOfName(sFileName);
    const ImageFileLayout& layout = content.layout;
    const std::string sUnfit =
        unfitFor(format, static_cast<int>(vpColour.size()), layout.iPages > 1);
    if (!sUnfit.empty()) {
        reportWrite(sFileName, sUnfit);
        return 1;
    }
    const std::size_t n = layout.pixelCount();
    ImageSource source;
    source.layout = layout;
    source.layout.iColourChannels = static_cast<int>(vpColour.size());
    source.layout.sampleType = outputSampleType(format, layout.sampleType);
    for (const MathTL::Vector<double>* pChannel : vpColour) {
        if (pChannel->size() != n) {
            reportWrite(sFileName, "Kanal passt nicht zur Bildgroesse");
            return 1;
        }
        source.vpChannels.push_back(pChannel->data());
    }
    const bool bAlphaKept = layout.bAlpha && format != ImageFormat::pgm &&
                            format != ImageFormat::ppm && format != ImageFormat::pnm;
    if (layout.bAlpha && !bAlphaKept) {
        std::cerr << "Warnung beim Schreiben von '" << sFileName
                  << "': PGM/PPM speichern keinen Alphakanal, er wird weggelassen" << std::endl;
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
    bool bWritten = false;
    if (format == ImageFormat::png) {
        bWritten = codec::writePng(file, source, encoder, sError);
        bWritten = file.close() && bWritten;
    } else if (format == ImageFormat::tiff) {
        // The library writes the file by name; the pending file reserves that name, and its
        // close puts what the library wrote on the disk.
        bWritten = codec::writeTiff(file.temporaryName(), source, encoder, sError);
        bWritten = file.close() && bWritten;
    } else {
        bWritten = codec::writePnm(file, source, encoder, sError);
        bWritten = file.close() && bWritten;
    }
    if (!bWritten) {
        if (sError.empty()) {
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
