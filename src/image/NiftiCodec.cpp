// NIfTI-1 and NIfTI-2 volumes in one file (.nii), plain or gzip-compressed (.nii.gz), through
// niftilib: its header records and byte swapping, its default header for a new volume, and its
// znz files, which read both forms alike. A 3D volume is a stack of nz pages, a 2D one a single
// page; the first index runs fastest, as Dimension1. Values are filtered as stored: scl_slope
// and scl_inter are not applied, and pass unchanged into a NIfTI output, so that the output's
// values mean what the input's meant. An output from a NIfTI input keeps the input's header
// (geometry, voxel sizes, units, description, scaling) and data type; only the sizes, the data
// type fields and the offset are rewritten, and header extensions are left out. The format's
// record is at the end.

#include "image/ImageCodec.h"
#include "text/Language.h"

#include <nifti2_io.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace {

constexpr char kMagic1[4] = {'n', '+', '1', '\0'};
constexpr char kMagic2[8] = {'n', '+', '2', '\0', '\r', '\n', '\x1a', '\n'};

// Deflate packs at most 1032 bytes into one: a .nii.gz shorter than its volume's 1/1032 is cut
// off, whatever it holds.
constexpr double kMostInflation = 1032.0;

// The header of either version in the machine's byte order; what an output of a NIfTI input
// keeps.
struct NiftiHeader {
    bool bVersion2 = false;
    nifti_1_header one{};
    nifti_2_header two{};

    std::size_t bytes() const { return bVersion2 ? sizeof two : sizeof one; }
    const void* data() const {
        return bVersion2 ? static_cast<const void*>(&two) : static_cast<const void*>(&one);
    }
    void* data() { return bVersion2 ? static_cast<void*>(&two) : static_cast<void*>(&one); }
    std::int64_t dim(int i) const { return bVersion2 ? two.dim[i] : one.dim[i]; }
    double pixdim(int i) const { return bVersion2 ? two.pixdim[i] : one.pixdim[i]; }
    int datatype() const { return bVersion2 ? two.datatype : one.datatype; }
    double slope() const { return bVersion2 ? two.scl_slope : one.scl_slope; }
    double intercept() const { return bVersion2 ? two.scl_inter : one.scl_inter; }
    // Where the data start, a fractional offset cut to whole bytes as niftilib does; -1 for one
    // within the header or beyond 2^53.
    std::int64_t voxelOffset() const {
        const double d = bVersion2 ? static_cast<double>(two.vox_offset) : one.vox_offset;
        return d >= static_cast<double>(bytes()) && d < 9007199254740992.0
                   ? static_cast<std::int64_t>(d)
                   : -1;
    }
};

// A stored data type the tool reads, with its NIfTI code.
struct DataType {
    short iCode;
    SampleType sampleType;
};

constexpr DataType kDataTypes[] = {
    {DT_UINT8, {SampleKind::unsignedInteger, 8, UINT8_MAX}},
    {DT_INT8, {SampleKind::signedInteger, 8, INT8_MAX}},
    {DT_UINT16, {SampleKind::unsignedInteger, 16, UINT16_MAX}},
    {DT_INT16, {SampleKind::signedInteger, 16, INT16_MAX}},
    {DT_UINT32, {SampleKind::unsignedInteger, 32, UINT32_MAX}},
    {DT_INT32, {SampleKind::signedInteger, 32, INT32_MAX}},
    {DT_UINT64, {SampleKind::unsignedInteger, 64, UINT64_MAX}},
    {DT_INT64, {SampleKind::signedInteger, 64, INT64_MAX}},
    {DT_FLOAT32, {SampleKind::floatingPoint, 32, 0}},
    {DT_FLOAT64, {SampleKind::floatingPoint, 64, 0}},
};

const DataType* dataTypeOfCode(int iCode) {
    for (const DataType& type : kDataTypes) {
        if (type.iCode == iCode) {
            return &type;
        }
    }
    return nullptr;
}

const DataType& dataTypeOf(const SampleType& sampleType) {
    for (const DataType& type : kDataTypes) {
        if (type.sampleType.kind == sampleType.kind && type.sampleType.iBits == sampleType.iBits) {
            return type;
        }
    }
    return kDataTypes[0];
}

std::uint32_t sizeOfHeader(std::span<const unsigned char> bytes, bool& bSwapped) {
    std::uint32_t iSize = 0;
    std::memcpy(&iSize, bytes.data(), 4);
    bSwapped = iSize != 348 && iSize != 540;
    return bSwapped ? __builtin_bswap32(iSize) : iSize;
}

// A single-file NIfTI-1 or NIfTI-2 header at the start of the bytes.
bool startsWithHeader(std::span<const unsigned char> bytes) {
    if (bytes.size() < 4) {
        return false;
    }
    bool bSwapped = false;
    const std::uint32_t iSize = sizeOfHeader(bytes, bSwapped);
    if (iSize == 348) {
        return bytes.size() >= 348 && std::memcmp(bytes.data() + 344, kMagic1, 4) == 0;
    }
    return iSize == 540 && bytes.size() >= 12 && std::memcmp(bytes.data() + 4, kMagic2, 8) == 0;
}

bool isGzip(std::span<const unsigned char> first) {
    return first.size() >= 2 && first[0] == 0x1F && first[1] == 0x8B;
}

// A plain header, or a gzip stream whose first bytes inflate to one.
bool isNifti(std::span<const unsigned char> first) {
    if (!isGzip(first)) {
        return startsWithHeader(first);
    }
    unsigned char aInflated[348] = {};
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK) {
        return false;
    }
    stream.next_in = const_cast<unsigned char*>(first.data());
    stream.avail_in = static_cast<uInt>(first.size());
    stream.next_out = aInflated;
    stream.avail_out = sizeof aInflated;
    while (stream.avail_out > 0 && inflate(&stream, Z_NO_FLUSH) == Z_OK) {
    }
    const std::size_t iInflated = sizeof aInflated - stream.avail_out;
    inflateEnd(&stream);
    return startsWithHeader(std::span<const unsigned char>(aInflated, iInflated));
}

class ZnzFile {
public:
    explicit ZnzFile(const std::string& sName) : file(znzopen(sName.c_str(), "rb", 1)) {}
    ~ZnzFile() {
        if (!znz_isnull(file)) {
            znzclose(file);
        }
    }
    ZnzFile(const ZnzFile&) = delete;
    ZnzFile& operator=(const ZnzFile&) = delete;

    // Reads up to iBytes; how many came, 0 after an error.
    std::size_t read(void* pData, std::size_t iBytes) {
        const std::size_t iRead = znzread(pData, 1, iBytes, file);
        return iRead <= iBytes ? iRead : 0;
    }

    znzFile file;
};

// A number as a message shows it.
std::string shown(double d) {
    char sText[32];
    std::snprintf(sText, sizeof sText, "%g", d);
    return sText;
}

// Why the tool cannot read a volume of this header; empty if it can.
std::string unsupported(const NiftiHeader& header) {
    const std::int64_t iAxes = header.dim(0);
    if (iAxes < 1 || iAxes > 7) {
        return say("ungueltige Zahl der Dimensionen (dim[0] = " + std::to_string(iAxes) + ")",
                   "invalid number of dimensions (dim[0] = " + std::to_string(iAxes) + ")");
    }
    for (int i = 1; i <= iAxes; ++i) {
        if (header.dim(i) < 1) {
            return say("ungueltige Groesse dim[" + std::to_string(i) +
                           "] = " + std::to_string(header.dim(i)),
                       "invalid size dim[" + std::to_string(i) +
                           "] = " + std::to_string(header.dim(i)));
        }
        if (i <= 3 && header.dim(i) > INT_MAX) {
            return say("Groesse dim[" + std::to_string(i) + "] = " + std::to_string(header.dim(i)) +
                           " ist zu gross",
                       "size dim[" + std::to_string(i) + "] = " + std::to_string(header.dim(i)) +
                           " is too large");
        }
        if (i > 3 && header.dim(i) != 1) {
            return say(
                "4D-Daten (dim[" + std::to_string(i) + "] = " + std::to_string(header.dim(i)) +
                    ") werden nicht unterstuetzt, nur 2D- und 3D-Volumen",
                "4D data (dim[" + std::to_string(i) + "] = " + std::to_string(header.dim(i)) +
                    ") are not supported, only 2D and 3D volumes");
        }
    }
    if (dataTypeOfCode(header.datatype()) == nullptr) {
        const std::string sType = nifti_datatype_string(header.datatype());
        return say("Datentyp " + sType +
                       " wird nicht unterstuetzt, nur Grauwerte (ganze Zahlen mit und ohne "
                       "Vorzeichen mit 8 bis 64 Bit, Gleitkomma mit 32 und 64 Bit)",
                   "data type " + sType +
                       " is not supported, only grey values (signed and unsigned integers of 8 "
                       "to 64 bits, floating point of 32 and 64 bits)");
    }
    if (header.voxelOffset() < static_cast<std::int64_t>(header.bytes())) {
        return say("ungueltiger Datenbeginn (vox_offset)",
                   "invalid start of the data (vox_offset)");
    }
    return "";
}

// Warns of what the filter does not take into account: voxels that are no cubes (unless their
// sizes are unknown), and a scaling of the stored values.
void warnOfGeometryAndScaling(const NiftiHeader& header, int iAxes, ImageSink& sink) {
    std::vector<double> vdSizes;
    bool bKnown = true;
    for (int i = 1; i <= iAxes; ++i) {
        const double d = std::fabs(header.pixdim(i));
        bKnown = bKnown && std::isfinite(d) && d > 0.0;
        vdSizes.push_back(d);
    }
    const auto [itMin, itMax] = std::minmax_element(vdSizes.begin(), vdSizes.end());
    if (bKnown && *itMax - *itMin > 1e-6 * *itMax) {
        std::string sSizes;
        for (const double d : vdSizes) {
            sSizes += (sSizes.empty() ? "" : " x ") + shown(d);
        }
        sink.warn(
            iAxes == 3
                ? say("die Voxel sind " + sSizes + " gross; der Filter behandelt sie als Wuerfel",
                      "the voxels measure " + sSizes + "; the filter treats them as cubes")
                : say("die Pixel sind " + sSizes + " gross; der Filter behandelt sie als Quadrate",
                      "the pixels measure " + sSizes + "; the filter treats them as squares"));
    }
    const double dSlope = header.slope();
    const double dIntercept = header.intercept();
    if (std::isfinite(dSlope) && dSlope != 0.0 && (dSlope != 1.0 || dIntercept != 0.0)) {
        sink.warn(say(
            "die Werte werden wie gespeichert gefiltert; scl_slope " + shown(dSlope) +
                " und scl_inter " + shown(dIntercept) + " gehen unveraendert in eine NIfTI-Ausgabe",
            "the values are filtered as stored; scl_slope " + shown(dSlope) + " and scl_inter " +
                shown(dIntercept) + " pass unchanged into a NIfTI output"));
    }
}

bool readNifti(std::FILE* pFile, ImageSink& sink) {
    unsigned char aMagic[2] = {};
    const bool bCompressed = std::fread(aMagic, 1, 2, pFile) == 2 && isGzip(aMagic);
    std::fseek(pFile, 0, SEEK_END);
    const long iFileBytes = std::ftell(pFile);
    std::rewind(pFile);
    ZnzFile file(sink.fileName());
    const auto cutOff = [&]() {
        sink.fail(say("NIfTI-Datei unvollstaendig", "NIfTI file incomplete"));
        return false;
    };
    if (znz_isnull(file.file) || iFileBytes < 0) {
        sink.fail(say("Datei kann nicht gelesen werden", "the file cannot be read"));
        return false;
    }
    unsigned char aHeader[sizeof(nifti_2_header)] = {};
    if (file.read(aHeader, 4) != 4) {
        return cutOff();
    }
    bool bSwapped = false;
    NiftiHeader header;
    header.bVersion2 = sizeOfHeader(aHeader, bSwapped) == 540;
    const std::size_t iHeaderBytes = header.bytes();
    if (file.read(aHeader + 4, iHeaderBytes - 4) != iHeaderBytes - 4) {
        return cutOff();
    }
    if (!startsWithHeader(std::span<const unsigned char>(aHeader, iHeaderBytes))) {
        sink.fail(say("kein NIfTI-Kopf", "no NIfTI header"));
        return false;
    }
    std::memcpy(header.data(), aHeader, iHeaderBytes);
    if (bSwapped) {
        swap_nifti_header(header.data(), header.bVersion2 ? 2 : 1);
    }
    const std::string sUnsupported = unsupported(header);
    if (!sUnsupported.empty()) {
        sink.fail(sUnsupported);
        return false;
    }
    const int iAxes = static_cast<int>(std::min<std::int64_t>(header.dim(0), 3));
    ImageFileLayout layout;
    layout.iWidth = static_cast<int>(header.dim(1));
    layout.iHeight = iAxes >= 2 ? static_cast<int>(header.dim(2)) : 1;
    layout.iPages = iAxes >= 3 ? static_cast<int>(header.dim(3)) : 1;
    const DataType& type = *dataTypeOfCode(header.datatype());
    layout.sampleType = type.sampleType;
    // The stored samples are held beside the channels until they are placed.
    const std::size_t iSampleBytes = static_cast<std::size_t>(type.sampleType.iBits / 8);
    const std::size_t iDataBytes = layout.pixelCount() * iSampleBytes;
    sink.holdBuffer(iDataBytes);
    if (!sink.withinLimits(layout, iDataBytes)) {
        return false;
    }
    // Whether the file can hold the volume is known before its memory is taken: a plain file
    // by its length, a compressed one by the most that deflate inflates.
    const std::size_t iOffset = static_cast<std::size_t>(header.voxelOffset());
    const double dNeeded = static_cast<double>(iOffset) + static_cast<double>(iDataBytes);
    if (dNeeded > static_cast<double>(iFileBytes) * (bCompressed ? kMostInflation : 1.0)) {
        return cutOff();
    }
    if (znzseek(file.file, static_cast<znz_off_t>(iOffset), SEEK_SET) < 0) {
        return cutOff();
    }
    // The volume grows as the data come, so that a compressed file that ends early is refused
    // with no more memory taken than its data fill.
    std::vector<unsigned char> vData;
    constexpr std::size_t kChunk = std::size_t{16} << 20;
    while (vData.size() < iDataBytes) {
        const std::size_t iDone = vData.size();
        vData.resize(std::min(iDataBytes, iDone + kChunk));
        if (file.read(vData.data() + iDone, vData.size() - iDone) != vData.size() - iDone) {
            return cutOff();
        }
    }
    unsigned char cMore = 0;
    if (file.read(&cMore, 1) != 0) {
        sink.fail(say("die Datei enthaelt mehr Daten, als ihr Kopf beschreibt",
                      "the file holds more data than its header describes"));
        return false;
    }
    if (bSwapped && iSampleBytes > 1) {
        nifti_swap_Nbytes(static_cast<std::int64_t>(layout.pixelCount()),
                          static_cast<int>(iSampleBytes), vData.data());
    }
    if (!sink.begin(layout)) {
        return false;
    }
    deinterleave(vData.data(), nativeCoding(layout.sampleType), layout.pixelCount(),
                 sink.channels(), 0);
    warnOfGeometryAndScaling(header, layout.iPages > 1 ? 3 : 2, sink);
    sink.keep(std::make_shared<NiftiHeader>(header));
    return true;
}

// The header of a volume that comes from another format: niftilib's default, unit voxels
// without orientation; NIfTI-2 where a size does not fit NIfTI-1's 16 bits.
NiftiHeader newHeader(const ImageFileLayout& layout, int iDataType) {
    const std::int64_t iaDims[8] = {
        layout.iPages > 1 ? 3 : 2, layout.iWidth, layout.iHeight, layout.iPages, 1, 1, 1, 1};
    NiftiHeader header;
    header.bVersion2 = std::max({layout.iWidth, layout.iHeight, layout.iPages}) > SHRT_MAX;
    if (header.bVersion2) {
        nifti_2_header* const pMade = nifti_make_new_n2_header(iaDims, iDataType);
        header.two = *pMade;
        std::free(pMade);
        header.two.pixdim[0] = 1.0;
    } else {
        nifti_1_header* const pMade = nifti_make_new_n1_header(iaDims, iDataType);
        header.one = *pMade;
        std::free(pMade);
        header.one.pixdim[0] = 1.0F;
    }
    return header;
}

// Sets the fields that follow the output: sizes (the axes past the volume's stay 1), data type
// and where the data start, right after the header and its empty extension flag.
template <class Header>
void describe(Header& header, const ImageFileLayout& layout, const DataType& type) {
    using Size = std::remove_reference_t<decltype(header.dim[0])>;
    const int iAxes = layout.iPages > 1 ? 3 : 2;
    header.dim[0] = static_cast<Size>(std::max<int>(header.dim[0], iAxes));
    header.dim[1] = static_cast<Size>(layout.iWidth);
    header.dim[2] = static_cast<Size>(layout.iHeight);
    header.dim[3] = static_cast<Size>(layout.iPages);
    for (int i = 4; i < 8; ++i) {
        header.dim[i] = 1;
    }
    header.datatype = type.iCode;
    header.bitpix = static_cast<short>(type.sampleType.iBits);
    header.vox_offset = static_cast<decltype(header.vox_offset)>(sizeof header + 4);
}

// Where the output's bytes go: straight into the file, or through deflate in gzip's framing.
class NiftiOutput {
public:
    NiftiOutput(PendingFile& file, bool bCompressed) : file(file), bCompressed(bCompressed) {
        if (bCompressed) {
            bOpen = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8,
                                 Z_DEFAULT_STRATEGY) == Z_OK;
        }
    }
    ~NiftiOutput() {
        if (bCompressed && bOpen) {
            deflateEnd(&stream);
        }
    }
    NiftiOutput(const NiftiOutput&) = delete;
    NiftiOutput& operator=(const NiftiOutput&) = delete;

    bool write(const void* pData, std::size_t iBytes) {
        if (!bCompressed) {
            return file.write(static_cast<const char*>(pData), iBytes);
        }
        stream.next_in = static_cast<Bytef*>(const_cast<void*>(pData));
        stream.avail_in = static_cast<uInt>(iBytes);
        return deflated(Z_NO_FLUSH);
    }

    bool finish() { return !bCompressed || deflated(Z_FINISH); }

private:
    // Runs deflate over what it was given, writing what comes out.
    bool deflated(int iFlush) {
        if (!bOpen) {
            return false;
        }
        int iStatus = Z_OK;
        do {
            stream.next_out = aBuffer;
            stream.avail_out = sizeof aBuffer;
            iStatus = deflate(&stream, iFlush);
            if (iStatus == Z_STREAM_ERROR || !file.write(reinterpret_cast<const char*>(aBuffer),
                                                         sizeof aBuffer - stream.avail_out)) {
                return false;
            }
        } while (stream.avail_out == 0 || (iFlush == Z_FINISH && iStatus != Z_STREAM_END));
        return true;
    }

    PendingFile& file;
    const bool bCompressed;
    bool bOpen = false;
    z_stream stream{};
    unsigned char aBuffer[65536];
};

bool writeNifti(PendingFile& file, const ImageSource& source, const WriterSettings&,
                SampleEncoder& encoder, std::string& sError) {
    const ImageFileLayout& layout = source.layout;
    const DataType& type = dataTypeOf(layout.sampleType);
    NiftiHeader header = source.pKeptHeader != nullptr
                             ? *static_cast<const NiftiHeader*>(source.pKeptHeader)
                             : newHeader(layout, type.iCode);
    if (header.bVersion2) {
        describe(header.two, layout, type);
    } else {
        describe(header.one, layout, type);
    }
    std::string sTarget = file.targetName();
    std::transform(sTarget.begin(), sTarget.end(), sTarget.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto pOutput = std::make_unique<NiftiOutput>(file, sTarget.ends_with(".gz"));
    const unsigned char aNoExtensions[4] = {0, 0, 0, 0};
    bool bWritten = pOutput->write(header.data(), header.bytes()) &&
                    pOutput->write(aNoExtensions, sizeof aNoExtensions);
    // A slice at a time.
    const std::size_t iSlice = static_cast<std::size_t>(layout.iWidth) * layout.iHeight;
    const SampleCoding coding = nativeCoding(layout.sampleType);
    std::vector<unsigned char> vSlice(iSlice * codedBytes(coding));
    for (std::size_t k = 0; k < static_cast<std::size_t>(layout.iPages) && bWritten; ++k) {
        interleave(source.vpChannels, k * iSlice, iSlice, coding, encoder, vSlice.data());
        bWritten = pOutput->write(vSlice.data(), vSlice.size());
    }
    if (!bWritten || !pOutput->finish()) {
        sError = say("Daten konnten nicht vollstaendig geschrieben werden",
                     "the data could not be written completely");
        return false;
    }
    return true;
}

constexpr FileSuffix kSuffixes[] = {{".nii", ChannelKinds::grey}, {".nii.gz", ChannelKinds::grey}};

} // namespace

namespace codec {

extern const ImageFormat nifti = {
    .sName = "NIfTI",
    .suffixes = kSuffixes,
    .iFirstBytes = 1024,
    .isMine = isNifti,
    .sampleTypes = {.bUint8 = true,
                    .bUint16 = true,
                    .bUint32 = true,
                    .bFloat32 = true,
                    .bFloat64 = true,
                    .bUint64 = true,
                    .bInt8 = true,
                    .bInt16 = true,
                    .bInt32 = true,
                    .bInt64 = true},
    .bPages = true,
    .bAlpha = false,
    .writerOptions = {},
    .read = readNifti,
    .write = writeNifti,
};

} // namespace codec
