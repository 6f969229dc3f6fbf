// FileIO's transfers: the binary and text codecs of the value sequences, the readers with
// their messages, and the writers, which go through PendingFile and OutputSet.
#include "FileIO.h"

#include "output/OutputSet.h"
#include "output/PendingFile.h"
#include "text/Language.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ios>
#include <iostream>
#include <limits>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

namespace {

using Vec = MathTL::Vector<double>;

enum class Encoding { binary, text };

// Binary data move in blocks of this many values, text in blocks of this many bytes.
constexpr size_t kBlockValues = 65536;
constexpr size_t kTextBlockBytes = 65536;
// Room for one text value: "-1.23456789012345e-308" and its line break take 23 bytes.
constexpr size_t kTextValueRoom = 32;

size_t valueCount(int limit) {
    return limit > 0 ? static_cast<size_t>(limit) : 0;
}

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "the byte order of doubles is little or big endian");

// Data are least significant byte first on every host: a big-endian host reverses the bytes.
// The same reversal serves both directions.
std::uint64_t fileOrder(std::uint64_t iBits) {
    if constexpr (std::endian::native == std::endian::big) {
        std::uint64_t iReversed = 0;
        for (int b = 0; b < 8; ++b) {
            iReversed = (iReversed << 8) | ((iBits >> (8 * b)) & 0xFF);
        }
        return iReversed;
    }
    return iBits;
}

void encodeValue(double d, char* pBytes) {
    const std::uint64_t iBits = fileOrder(std::bit_cast<std::uint64_t>(d));
    std::memcpy(pBytes, &iBits, 8);
}

double decodeValue(const char* pBytes) {
    std::uint64_t iBits = 0;
    std::memcpy(&iBits, pBytes, 8);
    return std::bit_cast<double>(fileOrder(iBits));
}

// %.15g, whose exponent the tool has always written with at least three digits (1e-005).
// Returns the length including the line break.
size_t formatValue(double d, char* pOut) {
    char* const pEnd =
        std::to_chars(pOut, pOut + kTextValueRoom - 4, d, std::chars_format::general, 15).ptr;
    size_t iLength = static_cast<size_t>(pEnd - pOut);
    const char* const pE = std::find(pOut, pEnd, 'e');
    if (pE != pEnd) {
        const size_t iDigitsAt = static_cast<size_t>(pE - pOut) + 2;
        const size_t iDigits = iLength - iDigitsAt;
        if (iDigits < 3) {
            const size_t iPad = 3 - iDigits;
            std::memmove(pOut + iDigitsAt + iPad, pOut + iDigitsAt, iDigits);
            std::memset(pOut + iDigitsAt, '0', iPad);
            iLength += iPad;
        }
    }
    pOut[iLength] = '\n';
    return iLength + 1;
}

// A vector shorter than limit stops the process at this tested access, before any output
// exists that would be left behind half-written.
void touchLast(const Vec& v, size_t n) {
    if (n > 0) {
        (void)v[n - 1];
    }
}

// Hands v[0..n-1] in its encoding to emit, one block per call; stops at the first failed call.
template <class Emit> bool encode(Encoding encoding, const Vec& v, size_t n, Emit emit) {
    if (encoding == Encoding::binary && std::endian::native == std::endian::little) {
        // The elements lie in memory in file order: the vector's own array is the block.
        touchLast(v, n);
        const char* const pBytes = reinterpret_cast<const char*>(v.data());
        for (size_t i = 0; i < n; i += kBlockValues) {
            const size_t iCount = std::min(n - i, kBlockValues);
            if (!emit(pBytes + 8 * i, 8 * iCount)) {
                return false;
            }
        }
        return true;
    }
    if (encoding == Encoding::binary) {
        std::unique_ptr<char[]> caBlock(new char[8 * kBlockValues]);
        for (size_t i = 0; i < n; i += kBlockValues) {
            const size_t iCount = std::min(n - i, kBlockValues);
            for (size_t j = 0; j < iCount; ++j) {
                encodeValue(v[i + j], &caBlock[8 * j]);
            }
            if (!emit(caBlock.get(), 8 * iCount)) {
                return false;
            }
        }
        return true;
    }
    std::unique_ptr<char[]> caBlock(new char[kTextBlockBytes]);
    size_t iUsed = 0;
    for (size_t i = 0; i < n; ++i) {
        if (kTextBlockBytes - iUsed < kTextValueRoom) {
            if (!emit(caBlock.get(), iUsed)) {
                return false;
            }
            iUsed = 0;
        }
        iUsed += formatValue(v[i], &caBlock[iUsed]);
    }
    return iUsed == 0 || emit(caBlock.get(), iUsed);
}

// Takes up to iWanted bytes; fewer only at the end of the data.
size_t fill(std::streambuf* pBuf, char* pOut, size_t iWanted) {
    size_t iGot = 0;
    while (pBuf != nullptr && iGot < iWanted) {
        const std::streamsize iStep =
            pBuf->sgetn(pOut + iGot, static_cast<std::streamsize>(iWanted - iGot));
        if (iStep <= 0) {
            break;
        }
        iGot += static_cast<size_t>(iStep);
    }
    return iGot;
}

// The system's reason after the message's own words, when the system gave one.
std::string reasonOf(int iError) {
    return iError != 0 ? std::string(": ") + std::strerror(iError) : std::string();
}

// "value i + 1 of n", the value a message is about.
std::string valueOf(size_t i, size_t n) {
    return say("Wert ", "value ") + std::to_string(i + 1) + say(" von ", " of ") +
           std::to_string(n);
}

// Data that end early: "only iPresent of n values present", before the caller's details.
std::string tooFewValues(size_t iPresent, size_t n) {
    return say("nur ", "only ") + std::to_string(iPresent) + say(" von ", " of ") +
           std::to_string(n) + say(" Werten vorhanden", " values present");
}

// A file buffer reports a failing read (a directory opened as a file, a device error, a
// non-blocking stream without data) by an exception that carries the system's error number.
void reportReadError(const std::string& sWhere, size_t i, size_t n,
                     const std::ios_base::failure& failure) {
    const std::error_code code = failure.code();
    const bool bSystem =
        code.category() == std::system_category() || code.category() == std::generic_category();
    std::cerr << sWhere << say("Lesefehler bei ", "read error at ") << valueOf(i, n)
              << (bSystem ? reasonOf(code.value()) : std::string()) << std::endl;
}

// Where the values of one read go: straight into the caller's vector, or, when it is empty,
// into blocks that become the vector only once all n values have come. So a stream or a text
// file that breaks off early costs what it brought, not the whole image.
class ValueStore {
public:
    ValueStore(Vec& v, size_t n) : v(v), n(n), bDirect(v.size() > 0 || n == 0) {}

    // Room for iCount values from value i on, all within one block of kBlockValues.
    double* reserve(size_t i, size_t iCount) {
        if (bDirect) {
            // One tested access for the values, then they go in without further tests.
            touchLast(v, i + iCount);
            return v.data() + i;
        }
        const size_t b = i / kBlockValues;
        while (vBlocks.size() <= b) {
            vBlocks.emplace_back(new double[kBlockValues]);
        }
        return vBlocks[b].get() + i % kBlockValues;
    }

    // Once all n values are there: the vector takes them, each block freed once copied.
    void finish() {
        if (bDirect) {
            return;
        }
        v.resize(n, false);
        for (size_t b = 0; b < vBlocks.size(); ++b) {
            const size_t iFirst = b * kBlockValues;
            std::memcpy(v.data() + iFirst, vBlocks[b].get(),
                        sizeof(double) * std::min(kBlockValues, n - iFirst));
            vBlocks[b].reset();
        }
    }

private:
    Vec& v;
    const size_t n;
    const bool bDirect;
    std::vector<std::unique_ptr<double[]>> vBlocks;
};

// Reads v[0..n-1]; takes no byte past the n-th value, so that the next channel on the same
// stream starts right there.
int readBinary(std::streambuf* pBuf, size_t n, Vec& v, const std::string& sWhere) {
    ValueStore store(v, n);
    std::unique_ptr<char[]> caBlock(new char[8 * kBlockValues]);
    size_t i = 0;
    try {
        while (i < n) {
            const size_t iWanted = 8 * std::min(n - i, kBlockValues);
            const size_t iGot = fill(pBuf, caBlock.get(), iWanted);
            const size_t iComplete = iGot / 8;
            if (iComplete > 0 && std::endian::native == std::endian::little) {
                // One move in file order.
                std::memcpy(store.reserve(i, iComplete), caBlock.get(), 8 * iComplete);
            } else if (iComplete > 0) {
                double* const pValues = store.reserve(i, iComplete);
                for (size_t j = 0; j < iComplete; ++j) {
                    pValues[j] = decodeValue(&caBlock[8 * j]);
                }
            }
            i += iComplete;
            if (iGot < iWanted) {
                const std::string sNext = std::to_string(i + 1);
                const std::string sBytes = std::to_string(iGot % 8);
                // NOLINTBEGIN(performance-inefficient-string-concatenation): once, on failure
                std::cerr << sWhere << tooFewValues(i, n)
                          << (iGot % 8 != 0 ? say(" (Wert " + sNext + " unvollstaendig, " + sBytes +
                                                      " von 8 Bytes)",
                                                  " (value " + sNext + " incomplete, " + sBytes +
                                                      " of 8 bytes)")
                                            : say(" (Wert " + sNext + " fehlt)",
                                                  " (value " + sNext + " missing)"))
                          << std::endl;
                // NOLINTEND(performance-inefficient-string-concatenation)
                return 1;
            }
        }
    } catch (const std::ios_base::failure& failure) {
        reportReadError(sWhere, i, n, failure);
        return 1;
    }
    store.finish();
    return 0;
}

// The white space of the classic locale, line breaks of either convention included.
bool isSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// No number needs more characters than this: the writer's longest takes 22, the largest double
// written out in fixed notation 309. A longer token (a binary file, /dev/zero) is refused as soon
// as it is this long, before it costs memory and time.
constexpr size_t kMaxTokenLength = 400;

enum class Token { found, end, tooLong };

// The next white-space-separated token. The character after the token stays in the stream; a
// token too long is left where its kMaxTokenLength + 1-th character is.
Token nextToken(std::streambuf* pBuf, std::string& sToken) {
    using Traits = std::streambuf::traits_type;
    sToken.clear();
    if (pBuf == nullptr) {
        return Token::end;
    }
    int c = pBuf->sgetc();
    while (c != Traits::eof() && isSpace(c)) {
        c = pBuf->snextc();
    }
    while (c != Traits::eof() && !isSpace(c)) {
        if (sToken.size() == kMaxTokenLength) {
            return Token::tooLong;
        }
        sToken.push_back(Traits::to_char_type(c));
        c = pBuf->snextc();
    }
    return sToken.empty() ? Token::end : Token::found;
}

enum class Parsed { number, notNumber, outOfRange };

// The writer rounds to 15 digits, so the largest finite double goes out as this text, a little
// beyond the double range. A text up to it stands for the largest double; beyond it, the value
// is out of range.
constexpr const char* kWrittenMaximum = "1.79769313486232e308";

// A complete decimal number beyond the double range: what underflows reads as the conversion
// gives it (0 or a subnormal), what overflows only through the writer's rounding as the largest
// double of its sign. The program keeps the classic "C" locale, so strtod reads "." as the point.
Parsed parseBeyondRange(const std::string& sNumber, double& d) {
    const double dConverted = std::strtod(sNumber.c_str(), nullptr);
    if (!std::isinf(dConverted)) {
        d = dConverted;
        return Parsed::number;
    }
    if constexpr (std::numeric_limits<long double>::max_exponent >
                  std::numeric_limits<double>::max_exponent) {
        const long double dWide = std::strtold(sNumber.c_str(), nullptr);
        if (std::fabs(dWide) <= std::strtold(kWrittenMaximum, nullptr)) {
            d = std::copysign(std::numeric_limits<double>::max(), dConverted);
            return Parsed::number;
        }
    }
    return Parsed::outOfRange;
}

// A decimal number, or nan, inf, infinity in any case, with an optional sign, and nothing else.
Parsed parseValue(const std::string& sToken, double& d) {
    const char* pFirst = sToken.data();
    const char* const pLast = pFirst + sToken.size();
    // from_chars takes a minus sign only.
    if (pFirst != pLast && *pFirst == '+') {
        ++pFirst;
        if (pFirst != pLast && *pFirst == '-') {
            return Parsed::notNumber;
        }
    }
    const std::from_chars_result result =
        std::from_chars(pFirst, pLast, d, std::chars_format::general);
    if (result.ptr != pLast) {
        return Parsed::notNumber;
    }
    if (result.ec == std::errc::result_out_of_range) {
        return parseBeyondRange(std::string(pFirst, pLast), d);
    }
    return result.ec == std::errc() ? Parsed::number : Parsed::notNumber;
}

// The token as a message shows it: short, and without control bytes of a binary file.
std::string shown(const std::string& sToken) {
    constexpr size_t kShownLength = 40;
    std::string sShown = sToken.substr(0, kShownLength);
    for (char& c : sShown) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F) {
            c = '?';
        }
    }
    if (sToken.size() > kShownLength) {
        sShown += "...";
    }
    return "'" + sShown + "'";
}

// Reads v[0..n-1]; stops right after the n-th token, so that the next channel on the same
// stream starts there.
int readText(std::streambuf* pBuf, size_t n, Vec& v, const std::string& sWhere) {
    ValueStore store(v, n);
    std::string sToken;
    size_t i = 0;
    try {
        for (; i < n; ++i) {
            const Token token = nextToken(pBuf, sToken);
            if (token == Token::end) {
                const std::string sNext = std::to_string(i + 1);
                std::cerr << sWhere << tooFewValues(i, n)
                          << say(" (Wert " + sNext + " fehlt)", " (value " + sNext + " missing)")
                          << std::endl;
                return 1;
            }
            if (token == Token::tooLong) {
                std::cerr << sWhere << valueOf(i, n)
                          << say(" ist keine Zahl: ", " is not a number: ") << shown(sToken)
                          << say(" (mehr als ", " (more than ") << kMaxTokenLength
                          << say(" Zeichen)", " characters)") << std::endl;
                return 1;
            }
            double d = 0.0;
            const Parsed parsed = parseValue(sToken, d);
            if (parsed != Parsed::number) {
                std::cerr << sWhere << valueOf(i, n)
                          << (parsed == Parsed::outOfRange
                                  ? say(" liegt ausserhalb des Zahlenbereichs von double: ",
                                        " is beyond the range of double: ")
                                  : say(" ist keine Zahl: ", " is not a number: "))
                          << shown(sToken) << std::endl;
                return 1;
            }
            *store.reserve(i, 1) = d;
        }
    } catch (const std::ios_base::failure& failure) {
        reportReadError(sWhere, i, n, failure);
        return 1;
    }
    store.finish();
    return 0;
}

std::string readerWhere(const std::string& fileName) {
    return say("Fehler beim Lesen von '" + fileName + "': ",
               "error: cannot read '" + fileName + "': ");
}

// Colour channels follow one another on standard input: the message says which one failed.
std::string stdinWhere(const std::string& sChannel) {
    if (sChannel.empty()) {
        return say("Fehler beim Lesen der Standardeingabe: ",
                   "error: cannot read standard input: ");
    }
    return say("Fehler beim Lesen der Standardeingabe (Kanal " + sChannel + "): ",
               "error: cannot read standard input (channel " + sChannel + "): ");
}

// Opens fileName for reading; reports why it cannot be opened.
bool openForReading(std::ifstream& file, const std::string& fileName, std::ios::openmode mode) {
    errno = 0;
    file.open(fileName, std::ios::in | mode);
    if (file.is_open()) {
        return true;
    }
    const int iError = errno;
    std::cerr << readerWhere(fileName)
              << say("Datei kann nicht geoeffnet werden", "cannot open the file")
              << reasonOf(iError) << std::endl;
    return false;
}

int writeFiles(Encoding encoding, const std::vector<std::string>& vsFileNames, int limit,
               const std::vector<const Vec*>& vpChannels) {
    if (vsFileNames.size() != vpChannels.size()) {
        const std::string sNames = std::to_string(vsFileNames.size());
        const std::string sChannels = std::to_string(vpChannels.size());
        std::cerr << say("Fehler beim Schreiben: " + sNames + " Dateinamen fuer " + sChannels +
                             " Kanaele",
                         "error: cannot write: " + sNames + " file names for " + sChannels +
                             " channels")
                  << std::endl;
        return 1;
    }
    const size_t n = valueCount(limit);
    for (const Vec* pChannel : vpChannels) {
        touchLast(*pChannel, n);
    }

    std::vector<std::unique_ptr<PendingFile>> vpFiles;
    std::vector<PendingFile*> vpSet;
    for (size_t c = 0; c < vpChannels.size(); ++c) {
        vpFiles.push_back(std::make_unique<PendingFile>(vsFileNames[c]));
        PendingFile& file = *vpFiles.back();
        vpSet.push_back(&file);
        const bool bWritten = file.create() &&
                              encode(encoding, *vpChannels[c], n,
                                     [&file](const char* pData, size_t iLength) {
                                         return file.write(pData, iLength);
                                     }) &&
                              file.close();
        if (!bWritten) {
            file.reportFailure();
            return 1;
        }
    }
    if (PendingFile* const pFailed = OutputSet::commit(vpSet)) {
        pFailed->reportFailure();
        return 1;
    }
    return 0;
}

int writeStdout(Encoding encoding, int limit, const Vec& v) {
    const size_t n = valueCount(limit);
    touchLast(v, n);
    errno = 0;
    const bool bWritten = encode(encoding, v, n, [](const char* pData, size_t iLength) {
        return static_cast<bool>(std::cout.write(pData, static_cast<std::streamsize>(iLength)));
    });
    std::cout.flush();
    if (!bWritten || !std::cout) {
        // The stream keeps no error number; the one of its failed write is still there.
        const int iError = errno;
        std::cerr << say("Fehler beim Schreiben auf die Standardausgabe: die Daten konnten nicht "
                         "vollstaendig geschrieben werden",
                         "error: cannot write to standard output: the data could not be written "
                         "completely");
        if (iError != 0) {
            std::cerr << ": " << std::strerror(iError);
        }
        std::cerr << std::endl;
        return 1;
    }
    return 0;
}

} // namespace

FileIO::FileIO() {}

FileIO::~FileIO() {}

// The readers keep the signature of the eight transfer operations, which take the name by
// value. NOLINTNEXTLINE(performance-unnecessary-value-param)
int FileIO::readVectorFileASCII(std::string fileName, int limit, MathTL::Vector<double>& v) {
    std::ifstream file;
    if (!openForReading(file, fileName, std::ios::in)) {
        return 1;
    }
    return readText(file.rdbuf(), valueCount(limit), v, readerWhere(fileName));
}

int FileIO::writeVectorFileASCII(std::string fileName, int limit, const MathTL::Vector<double>& v) {
    return writeFiles(Encoding::text, {std::move(fileName)}, limit, {&v});
}

// The readers keep the signature of the eight transfer operations, which take the name by
// value. NOLINTNEXTLINE(performance-unnecessary-value-param)
int FileIO::readVectorFileBinary(std::string fileName, int limit, MathTL::Vector<double>& v) {
    std::ifstream file;
    if (!openForReading(file, fileName, std::ios::binary)) {
        return 1;
    }
    return readBinary(file.rdbuf(), valueCount(limit), v, readerWhere(fileName));
}

int FileIO::writeVectorFileBinary(std::string fileName, int limit, MathTL::Vector<double>& v) {
    return writeFiles(Encoding::binary, {std::move(fileName)}, limit, {&v});
}

int FileIO::readVectorFromStdinBinary(int limit, MathTL::Vector<double>& v) {
    return readChannelFromStdinBinary(limit, v, "");
}

int FileIO::readChannelFromStdinBinary(int limit, MathTL::Vector<double>& v,
                                       const std::string& sChannel) {
    return readBinary(std::cin.rdbuf(), valueCount(limit), v, stdinWhere(sChannel));
}

int FileIO::writeVectorToStdoutBinary(int limit, MathTL::Vector<double>& v) {
    return writeStdout(Encoding::binary, limit, v);
}

int FileIO::readVectorFromStdinASCII(int limit, MathTL::Vector<double>& v) {
    return readChannelFromStdinASCII(limit, v, "");
}

int FileIO::readChannelFromStdinASCII(int limit, MathTL::Vector<double>& v,
                                      const std::string& sChannel) {
    return readText(std::cin.rdbuf(), valueCount(limit), v, stdinWhere(sChannel));
}

int FileIO::checkInputFile(const std::string& fileName, int limit, bool bBinary) {
    std::error_code error;
    const std::filesystem::path path(fileName);
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error) {
        std::cerr << readerWhere(fileName)
                  << say("Datei kann nicht geoeffnet werden", "cannot open the file")
                  << reasonOf(error.value()) << std::endl;
        return 1;
    }
    // Only a regular file may be opened twice; a named pipe or a device is left to the reader,
    // which reads it as it comes.
    if (!std::filesystem::is_regular_file(status)) {
        return 0;
    }
    std::ifstream file;
    if (!openForReading(file, fileName, bBinary ? std::ios::binary : std::ios::in)) {
        return 1;
    }
    // A binary file's size tells how many values it holds; a text value has no fixed length.
    const std::uintmax_t iBytes = std::filesystem::file_size(path, error);
    const size_t n = valueCount(limit);
    if (!bBinary || error || iBytes / 8 >= n) {
        return 0;
    }
    const std::string sHas = std::to_string(iBytes);
    const std::string sNeeds = std::to_string(8 * static_cast<std::uintmax_t>(n));
    std::cerr << readerWhere(fileName) << tooFewValues(iBytes / 8, n)
              << say(" (die Datei hat " + sHas + " Bytes, das Bild braucht " + sNeeds + ")",
                     " (the file has " + sHas + " bytes, the image needs " + sNeeds + ")")
              << std::endl;
    return 1;
}

int FileIO::writeVectorToStdoutASCII(int limit, MathTL::Vector<double>& v) {
    return writeStdout(Encoding::text, limit, v);
}

int FileIO::writeVectorFilesBinary(const std::vector<std::string>& vsFileNames, int limit,
                                   const std::vector<const MathTL::Vector<double>*>& vpChannels) {
    return writeFiles(Encoding::binary, vsFileNames, limit, vpChannels);
}

int FileIO::writeVectorFilesASCII(const std::vector<std::string>& vsFileNames, int limit,
                                  const std::vector<const MathTL::Vector<double>*>& vpChannels) {
    return writeFiles(Encoding::text, vsFileNames, limit, vpChannels);
}
