// The warnings for an accepted command line: one line for standard error for each number that the
// lenient reading took only in part, with the value the job runs with instead of the one typed.
#ifndef NLDIFF_ARGUMENTWARNINGS_H
#define NLDIFF_ARGUMENTWARNINGS_H

#include "cli/Parameters.h"
#include "cli/Vocabulary.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

// The index in argv of the first argument of each block the walk has reached.
using BlockStarts = std::array<int, iArgumentBlockCount>;

inline int startOf(const BlockStarts& iaStarts, ArgumentBlock block) {
    return iaStarts[static_cast<std::size_t>(block)];
}

// The warning lines (without line break) in the order of the arguments. argv[0] is the program
// name, iInputEnd the index just past the input block; job holds the values as the parsers read
// them.
std::vector<std::string> misreadNumbers(int argc, char** argv, const BlockStarts& iaStarts,
                                        int iInputEnd, const Job& job);

#endif
