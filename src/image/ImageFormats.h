#ifndef NLDIFF_IMAGEFORMATS_H
#define NLDIFF_IMAGEFORMATS_H

// The table of the image file formats the tool reads and writes, and the two ways into it: an
// input's first bytes and an output's name.

#include "image/ImageCodec.h"

#include <cstddef>
#include <span>
#include <string>

// Every format, in the order in which detection asks them and messages list them.
std::span<const ImageFormat* const> imageFormats();

// How many first bytes of a file detection needs: the most any format looks at.
std::size_t firstBytesForDetection();

// The format whose isMine() claims a file of these first bytes; null if none does.
const ImageFormat* formatOfFirstBytes(std::span<const unsigned char> first);

// The format an output name asks for by its suffix, and that suffix; both null if the name has
// none of the table's suffixes. Letter case does not matter, the longest suffix wins
// (".nii.gz" before ".gz"), and a suffix needs something before it: ".png" alone is no name.
struct NamedFormat {
    const ImageFormat* pFormat = nullptr;
    const FileSuffix* pSuffix = nullptr;
};

NamedFormat formatOfName(const std::string& sFileName);

#endif
