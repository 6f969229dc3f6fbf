#ifndef NLDIFF_TESTS_PLAINFASTRUN_H
#define NLDIFF_TESTS_PLAINFASTRUN_H

// The fast filters must give the plain filters' bits. Both programs of the build, nldiff (fast
// filters) and nldiff_plain (plain filters), run the same job in fresh directories; what they
// leave must be the same, byte for byte.

#include "RunTool.h"

#include <string>
#include <utility>
#include <vector>

// Which of the two programs runs a job.
enum class Filters { plain, fast };

// A job for either program: the files it reads, written into its working directory first, its
// arguments, and the names of the files it is to write there.
struct ProgramJob {
    std::vector<std::pair<std::string, std::string>> vInputs; // file name, bytes
    std::vector<std::string> vsArguments;
    std::vector<std::string> vsOutputNames;
};

// What one program left: its result and the bytes of each output, kNoFile where it wrote none.
struct JobRun {
    ToolResult result;
    std::vector<std::string> vsOutputs;
};

inline const std::string kNoFile = "<none>";

JobRun runJob(const ProgramJob& job, Filters filters);

// Runs the job with both programs and expects the same exit status, standard output and
// standard error, and every output written by nldiff_plain and the same bytes from nldiff. An
// output that differs is reported at its first differing value.
void expectPlainAndFastAgree(const ProgramJob& job);

#endif
