// The program nldiff: the front end and the positional form over the fast filters.
#include "cli/FilterFamily.h"
#include "frontend/Program.h"

#include <ios>

int main(int argc, char** argv) {
    // The image data pass through the standard streams' buffers in large blocks; they need no
    // synchronisation with C stdio. Switched off here, at the start, because libstdc++ gives
    // the streams new buffers when it is, which would undo any redirection made before.
    std::ios::sync_with_stdio(false);
    return runProgram<FastFilterFamily>(argc, argv);
}
