// The texts of --help and --version.
#ifndef NLDIFF_HELPTEXT_H
#define NLDIFF_HELPTEXT_H

// What the usage text leaves out, for --help after the usage text; on standard output.
void printHelpTopics();

// "nldiff " and the version of this build, for --version; on standard output.
void printVersion();

#endif
