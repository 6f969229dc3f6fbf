#ifndef NLDIFF_IMAGEFILE_H
#define NLDIFF_IMAGEFILE_H

// The image-file layer as the driver sees it: check an output name, read an image file, write
// one.

#include "algebra/vector.h"
#include "image/ImageFileContent.h"
#include "image/WriterSettings.h"

#include <string>
#include <vector>

// Reads and writes images as PNG, PGM/PPM (PNM), TIFF, JPEG or NIfTI files. Samples keep the
// values they are stored with, without scaling. Channel vectors hold one image each in the tool's
// layout: the width runs fastest, then the height, then the pages. The input's format is recognised
// by its first bytes, the output's by the suffix of its name (ImageFormats.h).
//
// Each operation returns 0, or 1 after a message on the error stream that names the file.
// A writer never leaves a half-written file: it writes under a temporary name beside the target
// and renames it over the target once it is complete, so the output may replace the input.
class ImageFile {
public:
    ImageFile();
    virtual ~ImageFile();

    // Whether the output name has a known suffix and its format can hold the job; called
    // before anything is read or filtered.
    static int checkOutput(const std::string& sFileName, const ImageFileRequest& request);

    // Reads the file into the colour vectors (one per requested channel, resized here) and the
    // alpha channel of content. A file that does not fit the request (channels, pages) or the
    // tool's limits (at least 2 pixels per axis, at most INT_MAX pixels) is reported.
    static int read(const std::string& sFileName, const ImageFileRequest& request,
                    const std::vector<MathTL::Vector<double>*>& vpColour,
                    ImageFileContent& content);

    // Writes the colour vectors and content's alpha channel in the format of the name's
    // suffix, with the input's sample type where that format holds it. Integer samples are
    // rounded to nearest and clamped to their range; a warning counts the clamped and the NaN
    // values. A format without alpha (PGM/PPM, JPEG, NIfTI) drops it with a warning. The format's
    // writer takes from settings the options its record declares.
    static int write(const std::string& sFileName,
                     const std::vector<const MathTL::Vector<double>*>& vpColour,
                     const ImageFileContent& content,
                     const WriterSettings& settings = WriterSettings());
};

#endif
