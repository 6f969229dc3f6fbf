#include "FilterFamily.h"
#include "main.h"

// The same driver over the plain filters: the reference for tests and benchmarks.
int main(int argc, char** argv) {
    return runNldiffWith<PlainFilterFamily>(argc, argv);
}
