// The image-file readers (every format of the table) on arbitrary bytes, and the writers on
// whatever they read. Input: one byte choosing the request (bit 0: colour, bit 1: a 3d stack)
// and the format written back (bits 2-4: its place in the table, none past its end), then the
// file. Besides the
// sanitizers' checks: a file that is read fits the request and the tool's limits, and a file
// written from it reads back with the same layout. Allocations above the memory budget fail as
// they would under a tight memory limit; the program answers those with a message and exit 1.
#include "FuzzSupport.h"
#include "MemoryBudget.h"
#include "image/ImageFile.h"
#include "image/ImageFormats.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <new>
#include <string>
#include <vector>

namespace {

using Vec = MathTL::Vector<double>;

void require(bool bHolds) {
    if (!bHolds) {
        __builtin_trap();
    }
}

// Reads sName for the request into the channels; a read that runs out of memory counts as a
// failed one.
int readImage(const std::string& sName, const ImageFileRequest& request, std::vector<Vec>& vColour,
              ImageFileContent& content) {
    std::vector<Vec*> vpColour;
    for (Vec& v : vColour) {
        vpColour.push_back(&v);
    }
    try {
        return ImageFile::read(sName, request, vpColour, content);
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

bool sameLayout(const ImageFileLayout& a, const ImageFileLayout& b) {
    return a.iWidth == b.iWidth && a.iHeight == b.iHeight && a.iPages == b.iPages &&
           a.iColourChannels == b.iColourChannels;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t iSize) {
    static const ScratchDirectory scratch;
    if (iSize < 1) {
        return 0;
    }
    ImageFileRequest request;
    request.iColourChannels = (pData[0] & 1) != 0 ? 3 : 1;
    request.bStack = (pData[0] & 2) != 0;
    const std::size_t iOutput = (pData[0] >> 2) & 7;
    {
        std::ofstream file("in", std::ios::binary);
        file.write(reinterpret_cast<const char*>(pData + 1),
                   static_cast<std::streamsize>(iSize - 1));
    }

    const RedirectedStreams streams("");
    const MemoryBudget budget;
    std::vector<Vec> vColour(static_cast<std::size_t>(request.iColourChannels));
    ImageFileContent content;
    if (readImage("in", request, vColour, content) == 0) {
        const ImageFileLayout& layout = content.layout;
        require(layout.iColourChannels == request.iColourChannels);
        require(layout.iWidth >= 2 && layout.iHeight >= 2 && layout.iPages >= 1);
        require(request.bStack ? layout.iPages >= 2 : layout.iPages == 1);
        require(layout.pixelCount() <= static_cast<std::size_t>(INT_MAX));
        for (const Vec& v : vColour) {
            require(v.size() == layout.pixelCount());
        }
        require(!layout.bAlpha || content.alpha.size() == layout.pixelCount());

        // The format's first name that holds the channels: ".pgm" or ".ppm" for PNM.
        std::string sOutput;
        if (iOutput < imageFormats().size()) {
            for (const FileSuffix& suffix : imageFormats()[iOutput]->suffixes) {
                if (sOutput.empty() && suffix.holds(request.iColourChannels)) {
                    sOutput = std::string("out") + suffix.sSuffix;
                }
            }
        }
        if (!sOutput.empty()) {
            ImageFileRequest requestBack = request;
            if (ImageFile::checkOutput(sOutput, requestBack) == 0) {
                std::vector<const Vec*> vpColour;
                for (const Vec& v : vColour) {
                    vpColour.push_back(&v);
                }
                int iWritten = 1;
                try {
                    iWritten = ImageFile::write(sOutput, vpColour, content);
                } catch (const std::bad_alloc&) {
                }
                if (iWritten == 0) {
                    std::vector<Vec> vBack(vColour.size());
                    ImageFileContent back;
                    require(readImage(sOutput, requestBack, vBack, back) == 0);
                    require(sameLayout(back.layout, layout));
                }
            }
        }
    }
    scratch.clear();
    return 0;
}
