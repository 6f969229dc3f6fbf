/*
 * Writes a file under a temporary name beside its target and, on commit, renames it over the
 * target; until then the destructor closes any stream still open and deletes the temporary. The
 * calls go in the order create, write as often as needed, close, then commit, since write and
 * close use the stream that create opens. targetIsDirectory answers from the path create stores.
 */
#include "PendingFile.h"

#include <cerrno>
#include <chrono>
#include <system_error>

PendingFile::PendingFile(const std::string& sTargetName)
    : sTarget(sTargetName), pFile(nullptr), bTemporaryExists(false) {}

PendingFile::~PendingFile() {
    if (pFile != nullptr) {
        std::fclose(pFile);
    }
    if (bTemporaryExists) {
        std::remove(sTemporary.c_str());
    }
}

bool PendingFile::create(bool bBinary) {
    // The clock ticks are mixed with the object's address, so two objects created in the same tick
    // still start from different seeds.
    const std::uint64_t iSeed =
        static_cast<std::uint64_t>(
            std::chrono::high_resolution_clock::now().time_since_epoch().count()) ^
        static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this));
    constexpr int kAttempts = 100;
    for (int a = 0; a < kAttempts; ++a) {
        sTemporary = sTarget + "." + suffix(iSeed + static_cast<std::uint64_t>(a)) + ".tmp";
        errno = 0;
        // The "x" mode refuses an existing file and sets errno to EEXIST, which the loop takes as
        // the sign to try the next name.
        pFile = std::fopen(sTemporary.c_str(), bBinary ? "wbx" : "wx");
        if (pFile != nullptr) {
            bTemporaryExists = true;
            // Made now, so that replacing the targets later needs no memory.
            targetPath = sTarget;
            temporaryPath = sTemporary;
            return true;
        }
        // Any other error, such as a missing directory or no permission, would recur under every
        // name, so the search stops at once.
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

bool PendingFile::write(const char* pData, size_t iLength) {
    return std::fwrite(pData, 1, iLength, pFile) == iLength;
}

bool PendingFile::close() {
    // ferror also catches a failure from an earlier write, and both checks must happen before
    // fclose, after which the stream cannot be asked.
    const bool bFlushed = std::fflush(pFile) == 0 && std::ferror(pFile) == 0;
    const bool bClosed = std::fclose(pFile) == 0;
    // Cleared so that the destructor does not close the stream a second time.
    pFile = nullptr;
    return bFlushed && bClosed;
}

bool PendingFile::targetIsDirectory() const {
    std::error_code ec;
    // The error_code overload does not throw, so a missing target and a failed query both yield
    // false.
    return std::filesystem::is_directory(targetPath, ec);
}

bool PendingFile::commit() {
    std::error_code ec;
    std::filesystem::rename(temporaryPath, targetPath, ec);
    // On failure the flag stays set, so the destructor still removes the temporary file.
    if (ec) {
        return false;
    }
    bTemporaryExists = false;
    return true;
}

std::string PendingFile::suffix(std::uint64_t x) {
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    x ^= x >> 31;
    char caHex[9];
    for (int k = 0; k < 8; ++k) {
        // Digits are taken from the lowest nibble upward, so only the low 32 bits of the mixed
        // value reach the name.
        caHex[k] = "0123456789abcdef"[(x >> (4 * k)) & 0xF];
    }
    caHex[8] = '\0';
    return caHex;
}
