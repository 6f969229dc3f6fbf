// The program nldiff_plain: the same driver over the plain filters, the reference for the
// tests and benchmarks.
#include "cli/FilterFamily.h"
#include "main.h"

#include <ios>

int main(int argc, char** argv) {
    // As in nldiff: before any stream is used, so that redirections made later hold.
    std::ios::sync_with_stdio(false);
    return runNldiffWith<PlainFilterFamily>(argc, argv);
}
