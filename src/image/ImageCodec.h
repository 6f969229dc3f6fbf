#ifndef NLDIFF_IMAGECODEC_H
#define NLDIFF_IMAGECODEC_H

// What an image codec is: its record (ImageFormat), which says in one place what the format is
// and holds, and what the record's read and write functions get: the sink that takes a file's
// samples into the channel vectors, and the samples to write. Only the image-file layer and the
// codecs include this.

#include "image/ImageFileContent.h"
#include "image/SampleCoding.h"
#include "image/WriterSettings.h"
#include "output/PendingFile.h"

#include <cstddef>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

// Receives the samples of one image file. begin() checks the file's layout against the job and
// the tool's limits and sizes the channels; the codec then stores sample c of pixel i at
// channel(c)[i], counting the colour channels first and alpha last, where pixel i is
// x + width * (y + height * page). The image-file layer makes one for each read.
class ImageSink {
public:
    ImageSink(const std::string& sFileName, const ImageFileRequest& request,
              const std::vector<MathTL::Vector<double>*>& vpColour, ImageFileContent& content);

    // False after a message.
    bool begin(const ImageFileLayout& layout);

    // The size and memory checks of begin() alone, for a codec that needs a buffer before it
    // calls begin(). iBufferBytes is what the codec itself holds beside the channels while it
    // reads (a whole decoded image, a tile); begin() takes the same amount into its check.
    bool withinLimits(const ImageFileLayout& layout, std::size_t iBufferBytes = 0) const;

    // Says how many bytes the codec holds beside the channels while it reads; begin() counts
    // them. A codec sets this before begin() when its buffers grow with the image.
    void holdBuffer(std::size_t iBytes) { iCodecBytes = iBytes; }
    std::size_t heldBuffer() const { return iCodecBytes; }

    double* channel(int c) const { return vpChannels[static_cast<std::size_t>(c)]; }

    // All channels, colour first and alpha last, for deinterleave().
    std::span<double* const> channels() const { return vpChannels; }

    const ImageFileLayout& layout() const { return content.layout; }

    const std::string& fileName() const { return sFileName; }

    // "Fehler beim Lesen von 'NAME': " (in English "error: cannot read 'NAME': ") and sWhat on
    // the error stream.
    void fail(const std::string& sWhat) const;
    // The same for a warning that does not stop the read.
    void warn(const std::string& sWhat) const;

    // Keeps what the format's own writer needs of this file's header (ImageFileContent::kept).
    void keep(std::shared_ptr<const void> pHeader);

private:
    const std::string sFileName;
    const ImageFileRequest request;
    const std::vector<MathTL::Vector<double>*> vpColour;
    ImageFileContent& content;
    std::vector<double*> vpChannels;
    std::size_t iCodecBytes = 0;
};

// The samples to write: the output's layout, its sample type already chosen, and one pointer
// per channel (colour first, alpha last when layout.bAlpha), each layout.pixelCount() values;
// and the header that the output's format kept when it read the input, or null.
struct ImageSource {
    ImageFileLayout layout;
    std::vector<const double*> vpChannels;
    const void* pKeptHeader = nullptr;

    int sampleCount() const { return layout.iColourChannels + (layout.bAlpha ? 1 : 0); }
};

// The channels that files of one suffix hold.
enum class ChannelKinds { grey, colour, greyAndColour };

// A suffix of the format's file names, in lower case with its dot or dots (".png", ".nii.gz"),
// and the channels that files of that name hold (".pgm" grey, ".ppm" colour).
struct FileSuffix {
    const char* sSuffix;
    ChannelKinds channels;

    bool holds(int iColourChannels) const {
        return iColourChannels == 3 ? channels != ChannelKinds::grey
                                    : channels != ChannelKinds::colour;
    }
};

// The sample types a format stores. Unsigned integers use their full range (0 .. 2^bits - 1),
// or with bAnyMaximum any largest value within it, as PNM's maxval does; signed integers
// their full range.
struct StoredSampleTypes {
    bool bUint8 = false;
    bool bUint16 = false;
    bool bUint32 = false;
    bool bAnyMaximum = false;
    bool bFloat32 = false;
    bool bFloat64 = false;
    bool bUint64 = false;
    bool bInt8 = false;
    bool bInt16 = false;
    bool bInt32 = false;
    bool bInt64 = false;
};

// One image file format, declared by its codec in its own file; the table of ImageFormats.cpp
// lists them all. The image-file layer knows a format only through this record: it finds an
// input's format by its first bytes, an output's by the suffix of its name, and checks from the
// record whether the output can hold the job before anything is read.
struct ImageFormat {
    const char* sName; // in messages: "PNG", "PGM/PPM"
    // In the order in which messages list them; a message that suggests the format by one name
    // takes the first that holds the job.
    std::span<const FileSuffix> suffixes;

    // Whether a file that starts with these bytes is of this format. It gets the file's first
    // iFirstBytes bytes, or fewer if the file is shorter.
    std::size_t iFirstBytes;
    bool (*isMine)(std::span<const unsigned char> first);

    StoredSampleTypes sampleTypes;
    bool bPages; // stores a stack of several pages
    bool bAlpha; // stores an alpha channel
    std::span<const WriterOption> writerOptions;

    // Reads the file, open at its start, into the sink; false after a message.
    bool (*read)(std::FILE* pFile, ImageSink& sink);
    // Writes the source into the pending file, which the caller closes and commits; false with
    // sError set to what went wrong, in the run's language (the caller names the file).
    bool (*write)(PendingFile& file, const ImageSource& source, const WriterSettings& settings,
                  SampleEncoder& encoder, std::string& sError);
};

#endif
