#ifndef NLDIFF_PROGRAM_H
#define NLDIFF_PROGRAM_H

// The whole program: the front end's commands (smooth, enhance, blur) and its help, or a job of
// the positional form. Family names the filter classes (cli/FilterFamily.h).

template <class Family> int runProgram(int argc, char** argv);

#endif
