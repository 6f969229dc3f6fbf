#ifndef NLDIFF_TESTS_FILES_H
#define NLDIFF_TESTS_FILES_H

// Files for the tests: fresh directories, whole-file reads and writes, and the tool's binary
// format.

#include <filesystem>
#include <string>
#include <vector>

// A fresh, empty directory removed again at the end of the test.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return sPath; }
    std::filesystem::path operator/(const std::string& sName) const { return sPath / sName; }

private:
    std::filesystem::path sPath;
};

std::string readFile(const std::filesystem::path& sFile);
void writeFile(const std::filesystem::path& sFile, const std::string& sContents);
// The names of the entries of a directory, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& sDirectory);

// Whether the directory holds a file that a writer of the program leaves only while it works
// or after a failure: a temporary file (.tmp) or the backup of a replaced one (.old).
bool holdsLeftovers(const std::filesystem::path& sDirectory);

// The 8-byte little-endian encoding of the values, as the tool's binary format has it, and back
// (a partial value at the end is left out).
std::string binaryOf(const std::vector<double>& vdValues);
std::vector<double> valuesOfBinary(const std::string& sBytes);

#endif
