// JPEG through libjpeg-turbo: grey and colour, baseline and progressive, 8 bits. A photo's EXIF
// orientation is applied on reading, so that every output shows the picture as a viewer shows
// the input, and no output carries the tag; a JPEG output keeps the input JPEG's ICC profile.
// The library reports an error by a long jump back to the setjmp of the step that called it;
// every such step is a function of its own whose frame holds nothing with a destructor. The
// library's messages go to this file's handlers only. The format's record is at the end.

#include "image/ImageCodec.h"
#include "text/Language.h"

// jpeglib.h needs FILE and size_t declared before it.
#include <cstddef>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>
#include <libexif/exif-data.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

// A progressive file of thousands of tiny scans would keep the decoder busy for minutes; real
// files have about ten.
constexpr int kMostScans = 1000;

// The library's error manager first, so that the library's pointer to it leads here too.
struct JpegContext {
    jpeg_error_mgr manager;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    char sMessage[JMSG_LENGTH_MAX];
    bool bDataMissing;
    bool bTooManyScans;
    // Writing: the file, and the buffer the library fills.
    jpeg_destination_mgr destination;
    PendingFile* pFile;
    JOCTET aBuffer[65536];
};

JpegContext& contextOf(j_common_ptr pInfo) {
    return *reinterpret_cast<JpegContext*>(pInfo->err);
}

[[noreturn]] void onError(j_common_ptr pInfo) {
    JpegContext& context = contextOf(pInfo);
    if (context.sMessage[0] == '\0') {
        (*pInfo->err->format_message)(pInfo, context.sMessage);
    }
    std::longjmp(context.jump, 1);
}

// Warnings about damaged data do not stop the decoder, which then makes up what is missing; a
// file whose data end early is refused instead, at once.
void onMessage(j_common_ptr pInfo, int iLevel) {
    if (iLevel >= 0) {
        return;
    }
    const int iCode = pInfo->err->msg_code;
    if (iCode == JWRN_JPEG_EOF || iCode == JWRN_HIT_MARKER) {
        contextOf(pInfo).bDataMissing = true;
        onError(pInfo);
    }
    ++pInfo->err->num_warnings;
}

void onOutput(j_common_ptr) {}

void onProgress(j_common_ptr pInfo) {
    if (pInfo->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(pInfo)->input_scan_number > kMostScans) {
        contextOf(pInfo).bTooManyScans = true;
        std::longjmp(contextOf(pInfo).jump, 1);
    }
}

void initialise(JpegContext& context) {
    std::memset(&context, 0, sizeof context);
    jpeg_std_error(&context.manager);
    context.manager.error_exit = onError;
    context.manager.emit_message = onMessage;
    context.manager.output_message = onOutput;
    context.progress.progress_monitor = onProgress;
}

class Decompressor {
public:
    Decompressor() { std::memset(&info, 0, sizeof info); }
    ~Decompressor() { jpeg_destroy_decompress(&info); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    jpeg_decompress_struct info;
};

class Compressor {
public:
    Compressor() { std::memset(&info, 0, sizeof info); }
    ~Compressor() { jpeg_destroy_compress(&info); }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    jpeg_compress_struct info;
};

// Whole-image buffers (a progressive file's coefficients) are refused above this many bytes:
// a Huffman-coded file spends at least a bit on each 8 x 8 block of 128 bytes of
// coefficients, so no such file of this length needs more.
long wholeImageBudget(std::size_t iFileBytes) {
    const double dBytes = 1024.0 * static_cast<double>(iFileBytes) + 16.0 * 1024.0 * 1024.0;
    return static_cast<long>(std::min(dBytes, 1e18));
}

bool readHeader(JpegContext& context, j_decompress_ptr pInfo, std::span<const unsigned char> file) {
    if (setjmp(context.jump)) {
        return false;
    }
    pInfo->err = &context.manager;
    jpeg_create_decompress(pInfo);
    pInfo->progress = &context.progress;
    pInfo->mem->max_memory_to_use = wholeImageBudget(file.size());
    jpeg_mem_src(pInfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_save_markers(pInfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(pInfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(pInfo, TRUE);
    return true;
}

bool readIccProfile(JpegContext& context, j_decompress_ptr pInfo, JOCTET** ppProfile,
                    unsigned int* pLength) {
    if (setjmp(context.jump)) {
        return false;
    }
    return jpeg_read_icc_profile(pInfo, ppProfile, pLength) != 0;
}

// The ICC profile, which the library assembles from its APP2 pieces; empty if there is none.
// A damaged profile is left out rather than refusing the picture.
std::vector<unsigned char> iccProfile(JpegContext& context, j_decompress_ptr pInfo) {
    JOCTET* pProfile = nullptr;
    unsigned int iLength = 0;
    const bool bRead = readIccProfile(context, pInfo, &pProfile, &iLength);
    context.sMessage[0] = '\0';
    std::vector<unsigned char> vProfile;
    if (bRead && pProfile != nullptr) {
        vProfile.assign(pProfile, pProfile + iLength);
    }
    std::free(pProfile);
    return vProfile;
}

bool startDecompress(JpegContext& context, j_decompress_ptr pInfo) {
    if (setjmp(context.jump)) {
        return false;
    }
    jpeg_start_decompress(pInfo);
    return true;
}

bool readRow(JpegContext& context, j_decompress_ptr pInfo, JSAMPROW pRow) {
    if (setjmp(context.jump)) {
        return false;
    }
    return jpeg_read_scanlines(pInfo, &pRow, 1) == 1;
}

bool finishDecompress(JpegContext& context, j_decompress_ptr pInfo) {
    if (setjmp(context.jump)) {
        return false;
    }
    jpeg_finish_decompress(pInfo);
    return true;
}

// The EXIF orientation (1 to 8) of the file's first Exif APP1 segment; 1 without one, and for a
// value outside 1 to 8.
int exifOrientation(j_decompress_ptr pInfo) {
    const char caExif[6] = {'E', 'x', 'i', 'f', 0, 0};
    for (jpeg_saved_marker_ptr pMarker = pInfo->marker_list; pMarker != nullptr;
         pMarker = pMarker->next) {
        if (pMarker->marker != JPEG_APP0 + 1 || pMarker->data_length < 6 ||
            std::memcmp(pMarker->data, caExif, 6) != 0) {
            continue;
        }
        const std::unique_ptr<ExifData, void (*)(ExifData*)> pExif(exif_data_new(),
                                                                   exif_data_unref);
        if (!pExif) {
            return 1;
        }
        // Read as it is: the library is not to add or fix tags.
        exif_data_unset_option(pExif.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
        exif_data_load_data(pExif.get(), pMarker->data, pMarker->data_length);
        const ExifEntry* const pEntry =
            exif_content_get_entry(pExif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
        if (pEntry == nullptr || pEntry->format != EXIF_FORMAT_SHORT || pEntry->components < 1 ||
            pEntry->size < 2) {
            return 1;
        }
        const int iOrientation =
            exif_get_short(pEntry->data, exif_data_get_byte_order(pExif.get()));
        return iOrientation >= 1 && iOrientation <= 8 ? iOrientation : 1;
    }
    return 1;
}

// How a stored pixel (x, y) of a W x H picture reaches its place as shown: first mirrored
// (x to W-1-x, y to H-1-y), then, for the orientations 5 to 8, rows and columns swapped.
struct Orientation {
    bool bMirrorX;
    bool bMirrorY;
    bool bTranspose;
};

constexpr Orientation kOrientations[9] = {
    {false, false, false}, // no tag
    {false, false, false}, // 1: as stored
    {true, false, false},  // 2: mirrored left to right
    {true, true, false},   // 3: turned by 180 degrees
    {false, true, false},  // 4: mirrored top to bottom
    {false, false, true},  // 5: mirrored along the main diagonal
    {false, true, true},   // 6: turned clockwise by 90 degrees
    {true, true, true},    // 7: mirrored along the other diagonal
    {true, false, true},   // 8: turned anticlockwise by 90 degrees
};

// Puts the decoded picture (stored rows, iSamples interleaved samples per pixel) into the
// channels as shown.
void placeShown(const std::vector<JSAMPLE>& vImage, std::size_t iWidth, std::size_t iHeight,
                const Orientation& orientation, const ImageSink& sink) {
    const std::size_t iShownWidth = orientation.bTranspose ? iHeight : iWidth;
    const std::span<double* const> channels = sink.channels();
    const std::size_t iSamples = channels.size();
    for (std::size_t y = 0; y < iHeight; ++y) {
        const JSAMPLE* const pRow = vImage.data() + y * iWidth * iSamples;
        const std::size_t yM = orientation.bMirrorY ? iHeight - 1 - y : y;
        for (std::size_t x = 0; x < iWidth; ++x) {
            const std::size_t xM = orientation.bMirrorX ? iWidth - 1 - x : x;
            const std::size_t i =
                orientation.bTranspose ? yM + iShownWidth * xM : xM + iShownWidth * yM;
            for (std::size_t s = 0; s < iSamples; ++s) {
                channels[s][i] = pRow[x * iSamples + s];
            }
        }
    }
}

std::string quoted(const JpegContext& context) {
    return context.sMessage[0] != '\0' ? std::string(" (libjpeg: ") + context.sMessage + ")"
                                       : std::string();
}

bool isJpeg(std::span<const unsigned char> first) {
    return first.size() >= 3 && first[0] == 0xFF && first[1] == 0xD8 && first[2] == 0xFF;
}

// The JPEG output's ICC profile, kept from a JPEG input.
struct JpegHeader {
    std::vector<unsigned char> vIccProfile;
};

bool readJpeg(std::FILE* pFile, ImageSink& sink) {
    // The whole file in memory: the library reads it from there, and knows its end.
    std::fseek(pFile, 0, SEEK_END);
    const long iFileBytes = std::ftell(pFile);
    std::rewind(pFile);
    if (iFileBytes < 0) {
        sink.fail(say("Datei kann nicht gelesen werden", "the file cannot be read"));
        return false;
    }
    std::vector<unsigned char> vFile(static_cast<std::size_t>(iFileBytes));
    if (std::fread(vFile.data(), 1, vFile.size(), pFile) != vFile.size()) {
        sink.fail(say("Datei kann nicht gelesen werden", "the file cannot be read"));
        return false;
    }
    JpegContext context;
    initialise(context);
    Decompressor decompressor;
    j_decompress_ptr const pInfo = &decompressor.info;
    const auto failed = [&]() {
        if (context.bDataMissing) {
            sink.fail(say("JPEG-Datei unvollstaendig: die Bilddaten brechen ab",
                          "JPEG file incomplete: the image data end early") +
                      quoted(context));
        } else if (context.bTooManyScans) {
            sink.fail(say("JPEG-Datei mit mehr als " + std::to_string(kMostScans) + " Scans",
                          "JPEG file with more than " + std::to_string(kMostScans) + " scans"));
        } else {
            sink.fail(say("JPEG-Daten beschaedigt", "JPEG data damaged") + quoted(context));
        }
        return false;
    };
    if (!readHeader(context, pInfo, vFile)) {
        return failed();
    }
    if (pInfo->jpeg_color_space == JCS_CMYK || pInfo->jpeg_color_space == JCS_YCCK) {
        sink.fail(say("CMYK- und YCCK-JPEG werden nicht unterstuetzt, nur Grau- und Farbbilder "
                      "(YCbCr, RGB)",
                      "CMYK and YCCK JPEGs are not supported, only grey and colour pictures "
                      "(YCbCr, RGB)"));
        return false;
    }
    const bool bColour = pInfo->num_components == 3;
    if (!bColour && pInfo->num_components != 1) {
        sink.fail(say(std::to_string(pInfo->num_components) +
                          " Farbkomponenten werden nicht unterstuetzt, nur 1 und 3",
                      std::to_string(pInfo->num_components) +
                          " colour components are not supported, only 1 and 3"));
        return false;
    }
    pInfo->out_color_space = bColour ? JCS_RGB : JCS_GRAYSCALE;
    const Orientation& orientation = kOrientations[exifOrientation(pInfo)];
    const std::size_t iWidth = pInfo->image_width;
    const std::size_t iHeight = pInfo->image_height;
    ImageFileLayout layout;
    layout.iWidth = static_cast<int>(orientation.bTranspose ? iHeight : iWidth);
    layout.iHeight = static_cast<int>(orientation.bTranspose ? iWidth : iHeight);
    layout.iColourChannels = bColour ? 3 : 1;
    layout.sampleType = {SampleKind::unsignedInteger, 8, 255};
    // The decoded rows are held beside the channels until the picture is placed.
    const std::size_t iDecodedBytes =
        iWidth * iHeight * static_cast<std::size_t>(layout.iColourChannels);
    sink.holdBuffer(iDecodedBytes);
    if (!sink.withinLimits(layout, iDecodedBytes)) {
        return false;
    }
    std::vector<unsigned char> vIccProfile = iccProfile(context, pInfo);
    if (!startDecompress(context, pInfo)) {
        return failed();
    }
    // The rows grow as the data yield them, so that a file whose data end early is refused
    // before the picture's memory is taken; the channels follow once every row is there.
    const std::size_t iRowBytes = iWidth * static_cast<std::size_t>(layout.iColourChannels);
    std::vector<JSAMPLE> vImage;
    for (std::size_t y = 0; y < iHeight; ++y) {
        vImage.resize(vImage.size() + iRowBytes);
        if (!readRow(context, pInfo, vImage.data() + y * iRowBytes)) {
            return failed();
        }
    }
    if (!finishDecompress(context, pInfo)) {
        return failed();
    }
    if (!sink.begin(layout)) {
        return false;
    }
    placeShown(vImage, iWidth, iHeight, orientation, sink);
    if (!vIccProfile.empty()) {
        auto pHeader = std::make_shared<JpegHeader>();
        pHeader->vIccProfile = std::move(vIccProfile);
        sink.keep(std::move(pHeader));
    }
    return true;
}

void onStartOutput(j_compress_ptr pInfo) {
    JpegContext& context = contextOf(reinterpret_cast<j_common_ptr>(pInfo));
    context.destination.next_output_byte = context.aBuffer;
    context.destination.free_in_buffer = sizeof context.aBuffer;
}

boolean onBufferFull(j_compress_ptr pInfo) {
    JpegContext& context = contextOf(reinterpret_cast<j_common_ptr>(pInfo));
    if (!context.pFile->write(reinterpret_cast<const char*>(context.aBuffer),
                              sizeof context.aBuffer)) {
        ERREXIT(pInfo, JERR_FILE_WRITE);
    }
    onStartOutput(pInfo);
    return TRUE;
}

void onEndOutput(j_compress_ptr pInfo) {
    JpegContext& context = contextOf(reinterpret_cast<j_common_ptr>(pInfo));
    const std::size_t iLength = sizeof context.aBuffer - context.destination.free_in_buffer;
    if (!context.pFile->write(reinterpret_cast<const char*>(context.aBuffer), iLength)) {
        ERREXIT(pInfo, JERR_FILE_WRITE);
    }
}

bool startCompress(JpegContext& context, j_compress_ptr pInfo, const ImageFileLayout& layout,
                   int iQuality, const JpegHeader* pHeader) {
    if (setjmp(context.jump)) {
        return false;
    }
    pInfo->err = &context.manager;
    jpeg_create_compress(pInfo);
    context.destination.init_destination = onStartOutput;
    context.destination.empty_output_buffer = onBufferFull;
    context.destination.term_destination = onEndOutput;
    pInfo->dest = &context.destination;
    pInfo->image_width = static_cast<JDIMENSION>(layout.iWidth);
    pInfo->image_height = static_cast<JDIMENSION>(layout.iHeight);
    pInfo->input_components = layout.iColourChannels;
    pInfo->in_color_space = layout.iColourChannels == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(pInfo);
    jpeg_set_quality(pInfo, iQuality, TRUE);
    // Smaller files for the same pixels.
    pInfo->optimize_coding = TRUE;
    jpeg_start_compress(pInfo, TRUE);
    if (pHeader != nullptr && !pHeader->vIccProfile.empty()) {
        jpeg_write_icc_profile(pInfo, pHeader->vIccProfile.data(),
                               static_cast<unsigned int>(pHeader->vIccProfile.size()));
    }
    return true;
}

bool writeRow(JpegContext& context, j_compress_ptr pInfo, JSAMPROW pRow) {
    if (setjmp(context.jump)) {
        return false;
    }
    return jpeg_write_scanlines(pInfo, &pRow, 1) == 1;
}

bool finishCompress(JpegContext& context, j_compress_ptr pInfo) {
    if (setjmp(context.jump)) {
        return false;
    }
    jpeg_finish_compress(pInfo);
    return true;
}

constexpr WriterOption kQuality = {"quality", 95.0};
constexpr WriterOption kWriterOptions[] = {kQuality};

bool writeJpeg(PendingFile& file, const ImageSource& source, const WriterSettings& settings,
               SampleEncoder& encoder, std::string& sError) {
    const ImageFileLayout& layout = source.layout;
    const double dQuality = settings.value(kQuality);
    const int iQuality =
        std::isnan(dQuality) ? 95 : static_cast<int>(std::clamp(std::round(dQuality), 1.0, 100.0));
    const auto pContext = std::make_unique<JpegContext>();
    JpegContext& context = *pContext;
    initialise(context);
    context.pFile = &file;
    Compressor compressor;
    j_compress_ptr const pInfo = &compressor.info;
    const auto failed = [&]() {
        sError = say("Daten konnten nicht vollstaendig geschrieben werden",
                     "the data could not be written completely") +
                 quoted(context);
        return false;
    };
    if (!startCompress(context, pInfo, layout, iQuality,
                       static_cast<const JpegHeader*>(source.pKeptHeader))) {
        return failed();
    }
    const std::size_t iWidth = static_cast<std::size_t>(layout.iWidth);
    std::vector<JSAMPLE> vRow(iWidth * source.vpChannels.size());
    for (std::size_t y = 0; y < static_cast<std::size_t>(layout.iHeight); ++y) {
        interleave(source.vpChannels, y * iWidth, iWidth, SampleCoding::uint8, encoder,
                   vRow.data());
        if (!writeRow(context, pInfo, vRow.data())) {
            return failed();
        }
    }
    return finishCompress(context, pInfo) || failed();
}

constexpr FileSuffix kSuffixes[] = {{".jpg", ChannelKinds::greyAndColour},
                                    {".jpeg", ChannelKinds::greyAndColour}};

} // namespace

namespace codec {

extern const ImageFormat jpeg = {
    .sName = "JPEG",
    .suffixes = kSuffixes,
    .iFirstBytes = 3,
    .isMine = isJpeg,
    .sampleTypes = {.bUint8 = true},
    .bPages = false,
    .bAlpha = false,
    .writerOptions = kWriterOptions,
    .read = readJpeg,
    .write = writeJpeg,
};

} // namespace codec
