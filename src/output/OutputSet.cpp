// Replacing a set of targets in one step: backup links, renames, the way back on failure, and
// the lock on the targets' directories.
#include "output/OutputSet.h"

#include "output/SignalCleanup.h"
#include "text/Language.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// The directories of the targets, each open once, in one order for every run, so that two runs
// never wait for each other's second lock.
class LockedDirectories {
public:
    LockedDirectories() = default;
    ~LockedDirectories() {
        for (const Directory& directory : vDirectories) {
            ::close(directory.iDescriptor);
        }
    }
    LockedDirectories(const LockedDirectories&) = delete;
    LockedDirectories& operator=(const LockedDirectories&) = delete;

    // Opens and locks the directory of every file; the failed file, or nullptr.
    PendingFile* lock(const std::vector<PendingFile*>& vpFiles) {
        for (PendingFile* pFile : vpFiles) {
            const std::filesystem::path directoryPath =
                std::filesystem::path(pFile->targetName()).parent_path();
            const std::filesystem::path sDirectory =
                directoryPath.empty() ? std::filesystem::path(".") : directoryPath;
            const int iDescriptor = open(sDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat status {};
            if (iDescriptor < 0 || fstat(iDescriptor, &status) != 0) {
                pFile->fail(
                    say("das Verzeichnis kann nicht geoeffnet werden", "cannot open the directory"),
                    errno);
                if (iDescriptor >= 0) {
                    ::close(iDescriptor);
                }
                return pFile;
            }
            const Directory directory{status.st_dev, status.st_ino, iDescriptor, pFile};
            const bool bKnown =
                std::any_of(vDirectories.begin(), vDirectories.end(),
                            [&directory](const Directory& known) { return known.same(directory); });
            if (bKnown) {
                ::close(iDescriptor);
            } else {
                vDirectories.push_back(directory);
            }
        }
        std::sort(vDirectories.begin(), vDirectories.end());
        for (const Directory& directory : vDirectories) {
            int iResult = 0;
            do {
                iResult = flock(directory.iDescriptor, LOCK_EX);
            } while (iResult != 0 && errno == EINTR);
            if (iResult != 0) {
                directory.pFirstFile->fail(
                    say("das Verzeichnis kann nicht gesperrt werden", "cannot lock the directory"),
                    errno);
                return directory.pFirstFile;
            }
        }
        return nullptr;
    }

    // Puts the directories' new entries on the disk; the failed file, or nullptr.
    PendingFile* synchronise() const {
        for (const Directory& directory : vDirectories) {
            // EINVAL: the file system keeps nothing that could be synchronised.
            if (fsync(directory.iDescriptor) != 0 && errno != EINVAL) {
                directory.pFirstFile->fail(
                    say("das Verzeichnis kann nicht auf den Datentraeger geschrieben werden",
                        "the directory could not be written to the disk"),
                    errno);
                return directory.pFirstFile;
            }
        }
        return nullptr;
    }

private:
    struct Directory {
        dev_t iDevice;
        ino_t iNode;
        int iDescriptor;
        PendingFile* pFirstFile; // a failure of the directory is reported for this file
        bool same(const Directory& other) const {
            return iDevice == other.iDevice && iNode == other.iNode;
        }
        bool operator<(const Directory& other) const {
            return std::pair(iDevice, iNode) < std::pair(other.iDevice, other.iNode);
        }
    };
    std::vector<Directory> vDirectories;
};

// Whether sName is "<target>.<8 hex digits>.tmp", a temporary file of a writer of target.
bool isTemporaryOf(std::string_view sName, std::string_view sTarget) {
    constexpr std::size_t kSuffix = 13; // ".xxxxxxxx.tmp"
    if (sName.size() != sTarget.size() + kSuffix || !sName.starts_with(sTarget) ||
        sName[sTarget.size()] != '.' || !sName.ends_with(".tmp")) {
        return false;
    }
    for (std::size_t i = sTarget.size() + 1; i < sName.size() - 4; ++i) {
        if (std::isxdigit(static_cast<unsigned char>(sName[i])) == 0) {
            return false;
        }
    }
    return true;
}

// A killed run (SIGKILL, a crash, a power loss) leaves its temporary files behind. Under the
// directory's lock, those of the targets' names whose writer is gone are removed: a live writer
// holds a lock on its temporary file. Only one not written for a while, so that a file another
// run has created this instant, and not yet locked, stays. Best effort, and without allocating:
// what cannot be looked at stays where it is.
void removeStrandedTemporaries(const std::vector<PendingFile*>& vpFiles) {
    constexpr time_t kQuietSeconds = 10;
    for (const PendingFile* pFile : vpFiles) {
        const std::string& sTargetPath = pFile->targetName();
        const std::size_t iSlash = sTargetPath.rfind('/');
        const std::string_view sTarget = iSlash == std::string::npos
                                             ? std::string_view(sTargetPath)
                                             : std::string_view(sTargetPath).substr(iSlash + 1);
        const int iDirectory = iSlash == std::string::npos
                                   ? open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                   : open(sTargetPath.substr(0, iSlash + 1).c_str(),
                                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* const pDirectory = iDirectory >= 0 ? fdopendir(iDirectory) : nullptr;
        if (pDirectory == nullptr) {
            if (iDirectory >= 0) {
                ::close(iDirectory);
            }
            continue;
        }
        while (const dirent* pEntry = readdir(pDirectory)) {
            if (!isTemporaryOf(pEntry->d_name, sTarget)) {
                continue;
            }
            const int iDescriptor =
                openat(iDirectory, pEntry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (iDescriptor < 0) {
                continue;
            }
            struct stat status {};
            if (fstat(iDescriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                status.st_mtime + kQuietSeconds < time(nullptr) &&
                flock(iDescriptor, LOCK_EX | LOCK_NB) == 0) {
                unlinkat(iDirectory, pEntry->d_name, 0);
            }
            ::close(iDescriptor);
        }
        closedir(pDirectory);
    }
}

} // namespace

PendingFile* OutputSet::commit(const std::vector<PendingFile*>& vpFiles) {
    LockedDirectories directories;
    if (PendingFile* const pFailed = directories.lock(vpFiles)) {
        return pFailed;
    }
    removeStrandedTemporaries(vpFiles);
    // From here on nothing is allocated, so that no exception can leave a set half replaced.
    {
        const SignalCleanup::Deferral deferral;
        const size_t n = vpFiles.size();
        // One rename alone needs no undoing; file systems without hard links then work too.
        size_t iKept = n == 1 ? n : 0;
        while (iKept < n && vpFiles[iKept]->keepOldTarget()) {
            ++iKept;
        }
        size_t iReplaced = 0;
        if (iKept == n) {
            while (iReplaced < n && vpFiles[iReplaced]->replaceTarget()) {
                ++iReplaced;
            }
        }
        if (iReplaced < n) {
            const size_t iFailed = iKept < n ? iKept : iReplaced;
            for (size_t c = iReplaced; c-- > 0;) {
                if (!vpFiles[c]->restoreOldTarget()) {
                    vpFiles[c]->reportFailure();
                }
            }
            for (size_t c = 0; c < iKept; ++c) {
                vpFiles[c]->dropBackup();
            }
            return vpFiles[iFailed];
        }
        for (PendingFile* pFile : vpFiles) {
            pFile->dropBackup();
        }
    }
    return directories.synchronise();
}
