// The driver's interface: the usage report, the parsers of the positional command line's blocks,
// and one run from the arguments to the exit status.
#ifndef NLDIFF_MAIN_H
#define NLDIFF_MAIN_H

#include "cli/Parameters.h"

#include <string>

// The usage text, and the error report around it; both on standard output.
void printUsage();
void printUsage(std::string sErrorType);

// The command line in five positional blocks: Dimension, Filterkategorie,
// Filtereigenschaften, Diffusionstensor, Eingabedaten. Each parser reads one block from argv[0 ..
// argc-1] (argc counts every argument left, those of later blocks included) and returns the number
// of arguments it consumed, or -1 after reporting the error.
int getDimensions(int argc, char** argv, dimension& result);
int getCategory(int argc, char** argv, dimension iDimension, filtercat& result);
int getCommonFilterParameters(int argc, char** argv, filtercat usedCategory, parFilter& result);
int getDiffTensor(int argc, char** argv, filtercat usedCategory, parDifftensor& result);
int getDiffFunction(int argc, char** argv, parDifffunction& result);
int getDataType(int argc, char** argv, filtercat usedCategory, parInput& result);
int getInputParams(int argc, char** argv, dimension iDimension, datatype dataType,
                   parInput& result);

// Walks the five blocks of argv[1 ..] (argv[0] is the program name) into job; false once a
// parser has reported an error. Then one line on standard error names the rejected argument, for
// the report on standard output may go into a pipe. An accepted command line gets one warning line
// there for each number the conversion read only in part, since the job then runs with other
// values than typed; a rejected one runs nothing, and its one line names what to change.
bool walkArguments(int argc, char** argv, Job& job);

// One complete job: argument walk, reading the image, filtering, writing. argv[0] is the
// program name. Returns the exit status. Family names the filter classes (FilterFamily.h);
// runNldiff runs the shipped one.
template <class Family> int runNldiffWith(int argc, char** argv);
int runNldiff(int argc, char** argv);

// What the front end sets beyond the positional arguments of a job.
struct JobSettings {
    bool bShowProgress = true;
    int iQuality = 0; // JPEG output quality; 0: the format's default
    int iThreads = 0; // 0: NLDIFF_THREADS, OMP_NUM_THREADS or the CPUs this process may use
};

// A positional job as the front end runs it: argv[0] is the program name, argv[1 ..] a job line
// (no --help or --version). Returns the exit status.
template <class Family>
int runPositionalJobWith(int argc, char** argv, const JobSettings& settings);

#endif
