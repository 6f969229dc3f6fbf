#ifndef NLDIFF_OUTPUTSET_H
#define NLDIFF_OUTPUTSET_H

#include "output/PendingFile.h"

#include <vector>

// Puts complete pending files in the places of their targets as one step: either every target
// is replaced, or every target is as it was before (old files are linked to backup names first
// and renamed back if a later rename fails).
//
// Runs in the same directory commit one after the other: each holds an exclusive flock on the
// targets' directories (no lock file is left behind), so that every set of outputs comes whole
// from one run. The four signals of SignalCleanup are held back meanwhile; the directories are
// synchronised to the disk afterwards, so that after a crash each name holds its old or its new
// complete file.
class OutputSet {
public:
    // Returns nullptr once every target is replaced, else the file whose step failed; it says
    // what went wrong (PendingFile::reportFailure).
    static PendingFile* commit(const std::vector<PendingFile*>& vpFiles);
};

#endif
