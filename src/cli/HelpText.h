#ifndef NLDIFF_HELPTEXT_H
#define NLDIFF_HELPTEXT_H

// The usage text followed by what it leaves out, for --help; on standard output.
void printHelp();

// "nldiff " and the version of this build, for --version; on standard output.
void printVersion();

#endif
