/*
 * Builds little-endian TIFF files in memory: tiffPage fills in the entries of a one-strip,
 * one-sample page, and tiffBytes writes the header and then, for each page in turn, its strip
 * data, the entry values too long to sit in an entry, and its directory. Each directory's offset
 * is patched into the link that precedes it, either the header's or the previous directory's, and
 * the last page's link stays 0. A page's strip offset is known only once its data is placed, so
 * its StripOffsets entry (tag 273) is added at that point.
 */
#ifndef NLDIFF_TESTS_TIFFBYTES_H
#define NLDIFF_TESTS_TIFFBYTES_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Little-endian TIFF files made byte by byte, one image file directory per page, for the
// files the tool's own writer never makes.
struct TiffEntry {
    std::uint16_t iTag;
    std::uint16_t iType; // 3 SHORT, 4 LONG
    std::vector<std::uint32_t> viValues;
};

struct TiffPage {
    std::vector<TiffEntry> vEntries; // in ascending tag order; StripOffsets is added
    std::string sData;
};

// Appends the low iBytes bytes of iValue, least significant first; for example put(s, 0x0102, 2)
// appends 0x02 then 0x01.
inline void put(std::string& s, std::uint32_t iValue, int iBytes) {
    for (int b = 0; b < iBytes; ++b) {
        s += static_cast<char>((iValue >> (8 * b)) & 0xFF);
    }
}

inline std::string tiffBytes(const std::vector<TiffPage>& vPages) {
    std::string s = "II*";
    s += '\0';
    // Position of the four-byte link still to be patched with the next directory's offset: first
    // the header's, then the link after each directory.
    std::size_t iNextLink = s.size();
    put(s, 0, 4);
    // Taken by value, so adding StripOffsets and sorting leave the caller's pages unchanged.
    for (TiffPage page : vPages) {
        const std::uint32_t iDataAt = static_cast<std::uint32_t>(s.size());
        s += page.sData;
        page.vEntries.push_back({273, 4, {iDataAt}});
        // Sorted after the push because tag 273 falls among the others, and directory entries must
        // be in ascending tag order.
        std::sort(page.vEntries.begin(), page.vEntries.end(),
                  [](const TiffEntry& a, const TiffEntry& b) { return a.iTag < b.iTag; });
        // Values that do not fit the entry's four bytes go before the directory.
        std::vector<std::uint32_t> viOffsets;
        for (const TiffEntry& entry : page.vEntries) {
            const int iSize = entry.iType == 3 ? 2 : 4;
            // An offset is pushed for every entry, so viOffsets[e] lines up with entry e even when
            // its values sit inline and the offset goes unused.
            viOffsets.push_back(static_cast<std::uint32_t>(s.size()));
            if (entry.viValues.size() * static_cast<std::size_t>(iSize) > 4) {
                for (const std::uint32_t iValue : entry.viValues) {
                    put(s, iValue, iSize);
                }
            }
        }
        // The directory starts on an even offset, padded with one zero byte if needed.
        if (s.size() % 2 != 0) {
            s += '\0';
        }
        const std::uint32_t iDirectoryAt = static_cast<std::uint32_t>(s.size());
        for (int b = 0; b < 4; ++b) {
            s[iNextLink + static_cast<std::size_t>(b)] =
                static_cast<char>((iDirectoryAt >> (8 * b)) & 0xFF);
        }
        put(s, static_cast<std::uint32_t>(page.vEntries.size()), 2);
        for (std::size_t e = 0; e < page.vEntries.size(); ++e) {
            const TiffEntry& entry = page.vEntries[e];
            const int iSize = entry.iType == 3 ? 2 : 4;
            put(s, entry.iTag, 2);
            put(s, entry.iType, 2);
            put(s, static_cast<std::uint32_t>(entry.viValues.size()), 4);
            if (entry.viValues.size() * static_cast<std::size_t>(iSize) > 4) {
                put(s, viOffsets[e], 4);
            } else {
                std::string sInline;
                for (const std::uint32_t iValue : entry.viValues) {
                    put(sInline, iValue, iSize);
                }
                // Inline values are left-justified in the four bytes; a single SHORT 1 becomes 01
                // 00 00 00.
                sInline.resize(4, '\0');
                s += sInline;
            }
        }
        iNextLink = s.size();
        put(s, 0, 4);
    }
    return s;
}

// One page of iWidth x iHeight, one sample per pixel, in one strip of sData.
inline TiffPage tiffPage(std::uint32_t iWidth, std::uint32_t iHeight, std::uint32_t iBits,
                         std::uint32_t iPhotometric, std::uint32_t iSampleFormat,
                         const std::string& sData, std::uint32_t iStripBytes) {
    // RowsPerStrip (278) equals the height, so the whole image is the one strip; compression (259)
    // and samples per pixel (277) are both 1.
    return {{{256, 4, {iWidth}},
             {257, 4, {iHeight}},
             {258, 3, {iBits}},
             {259, 3, {1}},
             {262, 3, {iPhotometric}},
             {277, 3, {1}},
             {278, 4, {iHeight}},
             {279, 4, {iStripBytes}},
             {339, 3, {iSampleFormat}}},
            sData};
}

#endif
