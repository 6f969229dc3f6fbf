#ifndef NLDIFF_PENDINGFILE_H
#define NLDIFF_PENDINGFILE_H

#include <cstddef>
#include <cstdint>
#include <string>

// A file written under a temporary name beside its target, which only a commit (OutputSet)
// puts in the target's place. Whatever happens before, a failure, an exception or one of the
// signals of SignalCleanup, the temporary file does not stay behind.
//
// A target that is a symbolic link is refused, whatever it points to: the output is never
// written through a link. An existing target passes its permission bits on to its successor.
class PendingFile {
public:
    explicit PendingFile(const std::string& sTargetName);
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    virtual ~PendingFile();

    // What can be known before any work: the target's directory exists and takes new files, the
    // target is no symbolic link, directory, FIFO or other special file, and its name with the
    // temporary suffix fits the file system. False after fail(); nothing is created.
    bool checkTarget();

    // Creates the temporary file exclusively, so that nothing of the same name is overwritten.
    bool create();

    bool write(const char* pData, size_t iLength);

    // Puts the data on the disk and closes the file; false if any byte may not have got there.
    bool close();

    // The steps of a commit, for OutputSet, which runs them with the signals held back.
    // Links an existing target to a backup name; true also when there is nothing to keep.
    bool keepOldTarget();
    // Renames the temporary file over the target.
    bool replaceTarget();
    // Undoes replaceTarget: the kept old file, or no file, is back under the target's name. If
    // that fails, the backup stays, and reportFailure names it.
    bool restoreOldTarget();
    // Removes the backup name; the old data go with it unless other links hold them.
    void dropBackup();

    // Records a failure of this file's output: what failed, and the system's error number (0
    // for none).
    void fail(const char* sWhat, int iError);
    // "Fehler beim Schreiben von '<target>': <what>[: <system's reason>]" on standard error, in
    // English "error: cannot write '<target>': ...".
    void reportFailure() const;
    bool hasFailed() const { return sFailure != nullptr; }

    const std::string& targetName() const { return sTarget; }
    const std::string& temporaryName() const { return sTemporary; }

private:
    // Eight hex digits of a mix of the seed (the splitmix64 finaliser).
    static std::string suffix(std::uint64_t x);

    // Removes the temporary file and forgets it.
    void removeTemporary();
    void releaseLock();

    const std::string sTarget;
    std::string sTemporary;
    std::string sBackup;
    int iDescriptor;
    // Holds a lock on the temporary file while it exists, which tells a later run that its
    // writer is alive (OutputSet removes only unlocked temporaries).
    int iLockDescriptor;
    int iSlot; // in SignalCleanup's list while the temporary file exists
    bool bTemporaryExists;
    bool bBackupExists;
    bool bBackupStranded; // the old data could not be renamed back and stay under sBackup
    const char* sFailure;
    int iFailureError;
};

#endif
