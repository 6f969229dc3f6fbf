// The binary and ASCII readers, from a file and from standard input, on arbitrary bytes.
// Input: one byte choosing the reader, two bytes giving the value counts of two channels (the
// second is read from the same stream after the first, where the reader reads standard input),
// then the data. Besides the sanitizers' checks, each read is held to the readers' promises: a
// binary read succeeds exactly when the bytes suffice and stores them bit for bit, and no read
// touches an element past the values it found.
#include "FileIO.h"
#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using Vec = MathTL::Vector<double>;

constexpr std::uint64_t kUntouched = 0x7FF4DEADBEEF0001ull;

std::uint64_t bitsOf(double d) {
    std::uint64_t iBits;
    std::memcpy(&iBits, &d, 8);
    return iBits;
}

Vec untouchedVector(std::size_t n) {
    Vec v(n, false);
    double dUntouched;
    std::memcpy(&dUntouched, &kUntouched, 8);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = dUntouched;
    }
    return v;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::size_t tokenCount(const std::string& sText) {
    std::size_t iCount = 0;
    for (std::size_t i = 0; i < sText.size(); ++i) {
        if (!isSpace(sText[i]) && (i == 0 || isSpace(sText[i - 1]))) {
            ++iCount;
        }
    }
    return iCount;
}

void require(bool bHolds) {
    if (!bHolds) {
        __builtin_trap();
    }
}

// A binary channel of n values read from sBytes starting at value iFirst.
void checkBinary(int iResult, const Vec& v, std::size_t n, const std::string& sBytes,
                 std::size_t iFirst) {
    const std::size_t iAvailable = sBytes.size() / 8 > iFirst ? sBytes.size() / 8 - iFirst : 0;
    require((iResult == 0) == (iAvailable >= n));
    for (std::size_t i = 0; i < n; ++i) {
        if (i < iAvailable) {
            std::uint64_t iExpected;
            std::memcpy(&iExpected, sBytes.data() + 8 * (iFirst + i), 8);
            require(bitsOf(v[i]) == iExpected);
        } else {
            require(bitsOf(v[i]) == kUntouched);
        }
    }
}

// An ASCII channel: success needs n tokens, and elements past the tokens stay untouched.
void checkText(int iResult, const Vec& v, std::size_t n, std::size_t iTokens) {
    require(iResult != 0 || iTokens >= n);
    for (std::size_t i = iTokens; i < n; ++i) {
        require(bitsOf(v[i]) == kUntouched);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t iSize) {
    static const ScratchDirectory scratch;
    if (iSize < 3) {
        return 0;
    }
    const bool bBinary = (pData[0] & 1) != 0;
    const bool bFromFile = (pData[0] & 2) != 0;
    const std::size_t n1 = pData[1] % 64;
    const std::size_t n2 = pData[2] % 64;
    const std::string sBytes(reinterpret_cast<const char*>(pData + 3), iSize - 3);
    Vec v1 = untouchedVector(n1);
    Vec v2 = untouchedVector(n2);
    const int iLimit1 = static_cast<int>(n1);
    const int iLimit2 = static_cast<int>(n2);

    if (bFromFile) {
        {
            std::ofstream file("in", std::ios::binary);
            file.write(sBytes.data(), static_cast<std::streamsize>(sBytes.size()));
        }
        const RedirectedStreams streams("");
        if (bBinary) {
            checkBinary(FileIO::readVectorFileBinary("in", iLimit1, v1), v1, n1, sBytes, 0);
        } else {
            checkText(FileIO::readVectorFileASCII("in", iLimit1, v1), v1, n1, tokenCount(sBytes));
        }
        scratch.clear();
        return 0;
    }

    const RedirectedStreams streams(sBytes);
    if (bBinary) {
        const int iFirst = FileIO::readVectorFromStdinBinary(iLimit1, v1);
        checkBinary(iFirst, v1, n1, sBytes, 0);
        if (iFirst == 0) {
            checkBinary(FileIO::readVectorFromStdinBinary(iLimit2, v2), v2, n2, sBytes, n1);
        }
    } else {
        const std::size_t iTokens = tokenCount(sBytes);
        const int iFirst = FileIO::readVectorFromStdinASCII(iLimit1, v1);
        checkText(iFirst, v1, n1, iTokens);
        if (iFirst == 0) {
            checkText(FileIO::readVectorFromStdinASCII(iLimit2, v2), v2, n2, iTokens - n1);
        }
    }
    return 0;
}
