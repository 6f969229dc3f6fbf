#ifndef NLDIFF_TESTS_PNGBYTES_H
#define NLDIFF_TESTS_PNGBYTES_H

#include <cstdint>
#include <string>

// PNG bytes made by hand, for files no writer makes.

inline std::uint32_t crc32(const std::string& s) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char ch : s) {
        c ^= static_cast<unsigned char>(ch);
        for (int k = 0; k < 8; ++k) {
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
    }
    return c ^ 0xFFFFFFFFu;
}

// A PNG signature, a header chunk and the start of a data chunk: enough for the header.
inline std::string pngHead(std::uint32_t iWidth, std::uint32_t iHeight, int iBitDepth,
                           int iColourType) {
    std::string sChunk = "IHDR";
    for (const std::uint32_t iSize : {iWidth, iHeight}) {
        for (int b = 3; b >= 0; --b) {
            sChunk += static_cast<char>((iSize >> (8 * b)) & 0xFF);
        }
    }
    sChunk += static_cast<char>(iBitDepth);
    sChunk += static_cast<char>(iColourType);
    sChunk += std::string(3, '\0');
    std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0d", 12);
    s += sChunk;
    const std::uint32_t iCrc = crc32(sChunk);
    for (int b = 3; b >= 0; --b) {
        s += static_cast<char>((iCrc >> (8 * b)) & 0xFF);
    }
    return s + std::string("\0\0\0\x10IDAT", 8) + std::string(20, '\0');
}

#endif
