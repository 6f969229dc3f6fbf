// A file written under a temporary name beside its target, until a commit puts it in place.
#include "output/PendingFile.h"

#include "output/SignalCleanup.h"
#include "text/Language.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The same words whether the link is found before the work or when the file is made.
const char* symbolicLink() {
    return say("ist ein symbolischer Verweis, durch den nicht geschrieben wird; Verweis und Ziel "
               "bleiben unveraendert",
               "it is a symbolic link, which is not written through; the link and its target "
               "stay unchanged");
}

} // namespace

// Every descriptor and the slot start at -1, which close, releaseLock and SignalCleanup::release
// treat as nothing to undo; a null sFailure keeps hasFailed() false until fail() runs.
PendingFile::PendingFile(const std::string& sTargetName)
    : sTarget(sTargetName), iDescriptor(-1), iLockDescriptor(-1), iSlot(-1),
      bTemporaryExists(false), bBackupExists(false), bBackupStranded(false), sFailure(nullptr),
      iFailureError(0) {}

// A temporary file that replaceTarget has already renamed has bTemporaryExists false, so only an
// uncommitted one is removed here; a descriptor left open by a failed fsync in close() is closed
// first.
PendingFile::~PendingFile() {
    if (iDescriptor >= 0) {
        ::close(iDescriptor);
    }
    removeTemporary();
    releaseLock();
}

void PendingFile::releaseLock() {
    if (iLockDescriptor >= 0) {
        ::close(iLockDescriptor);
        // Clearing the descriptor lets releaseLock run from removeTemporary, replaceTarget and the
        // destructor in any order without closing it twice.
        iLockDescriptor = -1;
    }
}

void PendingFile::removeTemporary() {
    if (!bTemporaryExists) {
        return;
    }
    // With the signals held back, the unlink and the freeing of the slot are one step for the
    // handler; it sees the slot either with its file or without either.
    const SignalCleanup::Deferral deferral;
    unlink(sTemporary.c_str());
    SignalCleanup::release(iSlot);
    iSlot = -1;
    bTemporaryExists = false;
    releaseLock();
}

namespace {

// ".<8 hex digits>.tmp", which create() appends to the target's name.
constexpr std::size_t kTemporarySuffixLength = 13;

} // namespace

// An absent target (ENOENT) passes, because create() will make it; any other lstat error fails
// with its errno, and nothing is created on either path.
bool PendingFile::checkTarget() {
    const std::filesystem::path target(sTarget);
    const std::string sDirectory =
        target.has_parent_path() ? target.parent_path().string() : std::string(".");
    struct stat status {};
    if (lstat(sTarget.c_str(), &status) == 0) {
        if (S_ISLNK(status.st_mode)) {
            fail(symbolicLink(), 0);
            return false;
        }
        if (S_ISDIR(status.st_mode)) {
            fail(say("Datei kann nicht ersetzt werden", "cannot replace the file"), EISDIR);
            return false;
        }
        if (!S_ISREG(status.st_mode)) {
            fail(say("ist keine gewoehnliche Datei (etwa eine Pipe oder ein Geraet) und wird nicht "
                     "ersetzt",
                     "is no regular file (a pipe or a device, say) and is not replaced"),
                 0);
            return false;
        }
    } else if (errno != ENOENT) {
        fail(say("Datei kann nicht angelegt werden", "cannot create the file"), errno);
        return false;
    }
    // Adding an entry needs write permission on the directory and search permission to reach it;
    // the errno of access is what reportFailure prints.
    if (access(sDirectory.c_str(), W_OK | X_OK) != 0) {
        fail(say("Datei kann nicht angelegt werden", "cannot create the file"), errno);
        return false;
    }
    // For a target "out.png" the temporary is "out.png.xxxxxxxx.tmp", 7 + 13 = 20 characters,
    // checked against the directory's name limit; pathconf gives -1 where there is none, which
    // skips that test, while the whole path must stay below PATH_MAX, the bound
    // SignalCleanup::enrol also applies.
    const long iNameMax = pathconf(sDirectory.c_str(), _PC_NAME_MAX);
    const std::size_t iTemporaryName = target.filename().string().size() + kTemporarySuffixLength;
    if ((iNameMax > 0 && iTemporaryName > static_cast<std::size_t>(iNameMax)) ||
        sTarget.size() + kTemporarySuffixLength >= PATH_MAX) {
        fail(say("der Name ist mit der Endung der temporaeren Datei (.xxxxxxxx.tmp) zu lang",
                 "the name is too long with the temporary file's suffix (.xxxxxxxx.tmp)"),
             ENAMETOOLONG);
        return false;
    }
    return true;
}

bool PendingFile::create() {
    struct stat old {};
    // The target is looked at again at creation, as checkTarget may have run long before; a link
    // found now is refused with the same words.
    const bool bTargetExists = lstat(sTarget.c_str(), &old) == 0;
    if (bTargetExists && S_ISLNK(old.st_mode)) {
        fail(symbolicLink(), 0);
        return false;
    }
    // Mixing the clock with the object's address gives two files made in the same clock tick
    // different seeds.
    const std::uint64_t iSeed =
        static_cast<std::uint64_t>(
            std::chrono::high_resolution_clock::now().time_since_epoch().count()) ^
        static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this));
    constexpr int kAttempts = 100;
    // Attempt a uses seed + a, which suffix() mixes, so successive tries give unrelated names; the
    // temporary and the backup share one suffix, and after 100 names that all exist create() gives
    // up.
    for (int a = 0; a < kAttempts; ++a) {
        const std::string sSuffix = suffix(iSeed + static_cast<std::uint64_t>(a));
        sTemporary = sTarget + "." + sSuffix + ".tmp";
        sBackup = sTarget + "." + sSuffix + ".old";
        // The file and its entry in the signal handler's list come into being together.
        const SignalCleanup::Deferral deferral;
        // O_EXCL turns an existing name into EEXIST instead of opening it; the mode 0666 is
        // reduced by the umask, and an existing regular target's bits replace it below.
        iDescriptor = open(sTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (iDescriptor < 0) {
            if (errno == EEXIST) {
                continue;
            }
            fail(say("Datei kann nicht angelegt werden", "cannot create the file"), errno);
            return false;
        }
        // Set before enrolling, so that if enrol fails the destructor still removes the file just
        // made.
        bTemporaryExists = true;
        // The lock lives with the open file description, which the duplicate keeps open after
        // close() until the temporary file is renamed or removed.
        if (flock(iDescriptor, LOCK_EX | LOCK_NB) == 0) {
            iLockDescriptor = fcntl(iDescriptor, F_DUPFD_CLOEXEC, 0);
        }
        // A negative slot means every slot of SignalCleanup is taken or the name is too long; the
        // file is then not removable by the handler, and the failure lets the destructor remove
        // it.
        iSlot = SignalCleanup::enrol(sTemporary.c_str());
        if (iSlot < 0) {
            fail(say("zu viele oder zu lange Dateinamen zugleich",
                     "too many or too long file names at once"),
                 ENAMETOOLONG);
            return false;
        }
        break;
    }
    if (!bTemporaryExists) {
        fail(
            say("kein freier Name fuer eine temporaere Datei", "no free name for a temporary file"),
            EEXIST);
        return false;
    }
    // Only the read, write and execute bits of user, group and others pass on: an old mode 0104750
    // gives the new file 0750.
    if (bTargetExists && S_ISREG(old.st_mode) &&
        fchmod(iDescriptor, old.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) != 0) {
        fail(say("die Zugriffsrechte der alten Datei koennen nicht uebernommen werden",
                 "cannot take over the permissions of the old file"),
             errno);
        return false;
    }
    return true;
}

// write() may take fewer bytes than asked: of 10 bytes with 6 written, the pointer moves on 6 and
// the loop writes the last 4; an interrupted call is retried with the same pointer and length.
bool PendingFile::write(const char* pData, size_t iLength) {
    while (iLength > 0) {
        const ssize_t iWritten = ::write(iDescriptor, pData, iLength);
        if (iWritten < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(say("Daten konnten nicht vollstaendig geschrieben werden",
                     "the data could not be written completely"),
                 errno);
            return false;
        }
        pData += iWritten;
        iLength -= static_cast<size_t>(iWritten);
    }
    return true;
}

// On a failed fsync the descriptor stays open and the destructor closes it.
bool PendingFile::close() {
    // EINVAL: the file system keeps nothing that could be synchronised.
    if (fsync(iDescriptor) != 0 && errno != EINVAL) {
        fail(say("Daten konnten nicht auf den Datentraeger geschrieben werden",
                 "the data could not be written to the disk"),
             errno);
        return false;
    }
    const int iResult = ::close(iDescriptor);
    // Cleared whatever close returned, so the destructor never calls close on it again.
    iDescriptor = -1;
    if (iResult != 0) {
        fail(say("Daten konnten nicht vollstaendig geschrieben werden",
                 "the data could not be written completely"),
             errno);
        return false;
    }
    return true;
}

// A hard link, not a copy: the backup name shares the old file's data, so the later rename over
// the target leaves them reachable under sBackup. With no target, bBackupExists stays false, which
// makes restoreOldTarget remove the new file instead.
bool PendingFile::keepOldTarget() {
    struct stat old {};
    if (lstat(sTarget.c_str(), &old) != 0) {
        if (errno == ENOENT) {
            return true;
        }
        fail(say("die alte Datei kann nicht gesichert werden", "cannot back up the old file"),
             errno);
        return false;
    }
    // A directory cannot be linked; the rename over it fails, and nothing is lost.
    if (S_ISDIR(old.st_mode)) {
        return true;
    }
    if (link(sTarget.c_str(), sBackup.c_str()) != 0) {
        fail(say("die alte Datei kann nicht gesichert werden", "cannot back up the old file"),
             errno);
        return false;
    }
    bBackupExists = true;
    return true;
}

bool PendingFile::replaceTarget() {
    if (rename(sTemporary.c_str(), sTarget.c_str()) != 0) {
        fail(say("Datei kann nicht ersetzt werden", "cannot replace the file"), errno);
        return false;
    }
    // The temporary name no longer exists after the rename, so its slot is freed and the
    // destructor leaves the new target alone.
    SignalCleanup::release(iSlot);
    iSlot = -1;
    bTemporaryExists = false;
    releaseLock();
    return true;
}

bool PendingFile::restoreOldTarget() {
    // Without a backup the target did not exist before keepOldTarget, so undoing the replacement
    // means unlinking the new file.
    const bool bRestored = bBackupExists ? rename(sBackup.c_str(), sTarget.c_str()) == 0
                                         : unlink(sTarget.c_str()) == 0;
    if (!bRestored) {
        fail(bBackupExists ? say("die alte Datei kann nicht zurueckgeholt werden",
                                 "cannot restore the old file")
                           : say("die neue Datei kann nicht wieder entfernt werden",
                                 "cannot remove the new file again"),
             errno);
        // The backup is now the only copy of the old data: it stays.
        bBackupStranded = bBackupExists;
        // With the flag cleared, the dropBackup that OutputSet calls after an undo leaves the
        // stranded backup in place.
        bBackupExists = false;
        return false;
    }
    bBackupExists = false;
    return true;
}

// Runs after a full commit and, for the kept files, after an undo.
void PendingFile::dropBackup() {
    if (bBackupExists) {
        unlink(sBackup.c_str());
        bBackupExists = false;
    }
}

// Only the pointer is stored: say() returns one of its literal arguments, which live as long as
// the program. A later failure overwrites an earlier one, and reportFailure shows the last.
void PendingFile::fail(const char* sWhat, int iError) {
    sFailure = sWhat;
    iFailureError = iError;
}

void PendingFile::reportFailure() const {
    std::cerr << say("Fehler beim Schreiben von '", "error: cannot write '") << sTarget << "': "
              << (sFailure != nullptr ? sFailure : say("unbekannter Fehler", "unknown error"));
    if (iFailureError != 0) {
        std::cerr << ": " << std::strerror(iFailureError);
    }
    // Set only when restoreOldTarget failed with a backup present, so the user learns where the
    // old data are.
    if (bBackupStranded) {
        std::cerr << say("; die alte Datei liegt unter '", "; the old file is kept as '") << sBackup
                  << "'";
    }
    std::cerr << std::endl;
}

// The low 32 bits of the mixed value, least significant hex digit first.
std::string PendingFile::suffix(std::uint64_t x) {
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    x ^= x >> 31;
    // Eight digits and the terminating zero; the return turns the array into a std::string.
    char caHex[9];
    for (int k = 0; k < 8; ++k) {
        caHex[k] = "0123456789abcdef"[(x >> (4 * k)) & 0xF];
    }
    caHex[8] = '\0';
    return caHex;
}
