// The hint for a rejected command line: one line for standard error that names the argument the
// walk stopped at, and the keyword probably meant.
#ifndef NLDIFF_ARGUMENTHINT_H
#define NLDIFF_ARGUMENTHINT_H

#include "cli/Parameters.h"
#include "cli/Vocabulary.h"

#include <string>

// What the walk knew when a block was rejected.
struct RejectedBlock {
    ArgumentBlock block;
    int iStart;           // index of the block's first argument in argv (1 = first argument)
    dimension iDimension; // valid from the category block on
    filtercat iCategory;  // valid from the properties block on
    datatype dataType;    // valid in the input block
    bool bPresmoothGiven; // valid in the input block
};

// One German line (without line break) naming the argument that made the walk stop, or that
// one is missing, and the keyword probably meant when the argument is close to one.
// argv[0] is the program name, argv[1 .. argc-1] the arguments.
std::string describeRejectedArgument(int argc, char** argv, const RejectedBlock& rejected);

// The keyword among the candidates that sWord most likely misspells (case-insensitive edit
// distance), or "" when none is close enough or two are equally close.
std::string closestKeyword(const std::string& sWord, const char* const* asKeywords, int iCount);

#endif
