// Temporary directories, whole-file reads and writes, and the binary format for the tests.
#include "Files.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

// mkdtemp replaces the XXXXXX in the writable buffer and creates a directory with a unique name.
// On failure a runtime_error is thrown, so no object exists without its directory.
TemporaryDirectory::TemporaryDirectory() {
    std::string sTemplate =
        (std::filesystem::temp_directory_path() / "nldiff-test-XXXXXX").string();
    if (mkdtemp(sTemplate.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    sPath = sTemplate;
}

// Owner permissions are added first so that remove_all can enter subdirectories a test made
// read-only. The error_code overloads keep the destructor from throwing.
TemporaryDirectory::~TemporaryDirectory() {
    std::error_code error;
    std::filesystem::permissions(sPath, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(sPath, error);
}

// Reads in binary mode through the stream buffer, so the bytes come back unchanged.
std::string readFile(const std::filesystem::path& sFile) {
    std::ifstream in(sFile, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

void writeFile(const std::filesystem::path& sFile, const std::string& sContents) {
    std::ofstream out(sFile, std::ios::binary);
    out.write(sContents.data(), static_cast<std::streamsize>(sContents.size()));
}

// Sorted so that comparisons do not depend on the order in which the directory is iterated.
std::vector<std::string> namesIn(const std::filesystem::path& sDirectory) {
    std::vector<std::string> vsNames;
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::directory_iterator(sDirectory)) {
        vsNames.push_back(entry.path().filename().string());
    }
    std::sort(vsNames.begin(), vsNames.end());
    return vsNames;
}

// Only the extension is checked, so "x.tmp" and "out.png.old" both count as leftovers.
bool holdsLeftovers(const std::filesystem::path& sDirectory) {
    for (const std::string& sName : namesIn(sDirectory)) {
        const std::string sExtension = std::filesystem::path(sName).extension().string();
        if (sExtension == ".tmp" || sExtension == ".old") {
            return true;
        }
    }
    return false;
}

// Bytes are taken by shifting the bit pattern, lowest byte first, whatever the host's byte order
// is. 1.0, whose bits are 0x3FF0000000000000, gives 00 00 00 00 00 00 F0 3F.
std::string binaryOf(const std::vector<double>& vdValues) {
    std::string sBytes;
    sBytes.reserve(8 * vdValues.size());
    for (const double d : vdValues) {
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
        for (int b = 0; b < 8; ++b) {
            sBytes.push_back(static_cast<char>((bits >> (8 * b)) & 0xFF));
        }
    }
    return sBytes;
}

std::vector<double> valuesOfBinary(const std::string& sBytes) {
    std::vector<double> vdValues;
    vdValues.reserve(sBytes.size() / 8);
    // i + 8 <= size drops a partial tail: 20 bytes give two values.
    for (std::size_t i = 0; i + 8 <= sBytes.size(); i += 8) {
        std::uint64_t bits = 0;
        for (std::size_t b = 0; b < 8; ++b) {
            bits |= std::uint64_t{static_cast<unsigned char>(sBytes[i + b])} << (8 * b);
        }
        vdValues.push_back(std::bit_cast<double>(bits));
    }
    return vdValues;
}
