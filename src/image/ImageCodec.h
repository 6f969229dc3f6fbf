#ifndef NLDIFF_IMAGECODEC_H
#define NLDIFF_IMAGECODEC_H

// What the image codecs share: the sink that takes a file's samples into the channel vectors,
// the samples a writer gets, and the codecs' entry points. Only the image-file layer and the
// codecs include this.

#include "image/ImageFileContent.h"
#include "image/SampleCoding.h"
#include "output/PendingFile.h"

#include <cstddef>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

// Receives the samples of one image file. begin() checks the file's layout against the job and
// the tool's limits and sizes the channels; the codec then stores sample c of pixel i at
// channel(c)[i], counting the colour channels first and alpha last, where pixel i is
// x + width * (y + height * page).
class ImageSink {
public:
    ImageSink(const std::string& sFileName, const ImageFileRequest& request,
              const std::vector<MathTL::Vector<double>*>& vpColour, ImageFileContent& content);

    // False after a message.
    bool begin(const ImageFileLayout& layout);

    // The size checks of begin() alone, for a codec that needs a buffer before it calls begin().
    bool withinLimits(const ImageFileLayout& layout) const;

    double* channel(int c) const { return vpChannels[static_cast<std::size_t>(c)]; }

    // All channels, colour first and alpha last, for deinterleave().
    std::span<double* const> channels() const { return vpChannels; }

    const ImageFileLayout& layout() const { return content.layout; }

    // "Fehler beim Lesen von 'NAME': " and sWhat on the error stream.
    void fail(const std::string& sWhat) const;

private:
    const std::string sFileName;
    const ImageFileRequest request;
    const std::vector<MathTL::Vector<double>*> vpColour;
    ImageFileContent& content;
    std::vector<double*> vpChannels;
};

// The samples to write: the output's layout, its sample type already chosen, and one pointer
// per channel (colour first, alpha last when layout.bAlpha), each layout.pixelCount() values.
struct ImageSource {
    ImageFileLayout layout;
    std::vector<const double*> vpChannels;

    int sampleCount() const { return layout.iColourChannels + (layout.bAlpha ? 1 : 0); }
};

// Readers report through the sink and return false after a message. Writers return false with
// sError set to what went wrong, in German; the caller names the file.
namespace codec {

bool readPng(std::FILE* pFile, ImageSink& sink);
bool readPnm(std::FILE* pFile, ImageSink& sink);
bool readTiff(const std::string& sFileName, ImageSink& sink);

bool writePng(PendingFile& file, const ImageSource& source, SampleEncoder& encoder,
              std::string& sError);
bool writePnm(PendingFile& file, const ImageSource& source, SampleEncoder& encoder,
              std::string& sError);
bool writeTiff(const std::string& sFileName, const ImageSource& source, SampleEncoder& encoder,
               std::string& sError);

} // namespace codec

#endif
