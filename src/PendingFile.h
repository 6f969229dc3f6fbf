#ifndef NLDIFF_PENDINGFILE_H
#define NLDIFF_PENDINGFILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

// A file written under a temporary name beside its target, which only commit() replaces.
// Whatever happens before, a failure or an exception, the destructor removes the temporary
// file.
class PendingFile {
public:
    explicit PendingFile(const std::string& sTargetName);
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    virtual ~PendingFile();

    // Creates the temporary file exclusively, so that nothing of the same name is overwritten.
    bool create(bool bBinary);

    bool write(const char* pData, size_t iLength);

    // Flushes and closes; false if any byte did not reach the file.
    bool close();

    bool targetIsDirectory() const;

    // Renames the temporary file over the target.
    bool commit();

    const std::string& temporaryName() const { return sTemporary; }

private:
    // Eight hex digits of a mix of the seed (the splitmix64 finaliser).
    static std::string suffix(std::uint64_t x);

    const std::string sTarget;
    std::string sTemporary;
    std::filesystem::path targetPath;
    std::filesystem::path temporaryPath;
    std::FILE* pFile;
    bool bTemporaryExists;
};

#endif
