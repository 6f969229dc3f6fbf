// The program nldiff_plain: the same program over the plain filters, the reference for the
// tests and benchmarks.
#include "cli/FilterFamily.h"
#include "frontend/Program.h"

#include <ios>

int main(int argc, char** argv) {
    // As in nldiff: before any stream is used, so that redirections made later hold.
    std::ios::sync_with_stdio(false);
    return runProgram<PlainFilterFamily>(argc, argv);
}
