#ifndef NLDIFF_INMEMORYRUN_H
#define NLDIFF_INMEMORYRUN_H

// A front-end command from its checked options to the positional job, and its run on channels
// held in memory: the same job, the same numbers and the same filter stage as `nldiff COMMAND`
// on the same values stored in a float file, without the files. The command line and the Python
// module both go this way.

#include "cli/JobRunner.h"
#include "frontend/AutomaticValues.h"
#include "frontend/FrontEnd.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace frontend {

// Why the command does not filter an image of these facts, in words for "'NAME' is ..."; ""
// when it does.
std::string imageRefusal(const FrontEndOptions& options, const ImageFacts& facts);

// The positional job of a run with every automatic value resolved from the image, and the
// warnings the values give (English lines without a prefix).
struct PreparedJob {
    std::vector<std::string> vsArguments; // without the program name
    std::vector<std::string> vsWarnings;
};

// Throws std::invalid_argument with an English line when an automatic contrast finds no noise
// in the image to go by.
PreparedJob prepareJob(const FrontEndOptions& options, const LoadedImage& image);

// Filters the image's channels in place as the job of prepareJob does with the same values read
// from a file: its arguments are parsed back by the positional form's parsers, so the filter
// objects get the same numbers. Its warnings and errors go to messages, English lines that start
// with "warning: " or "error: ". Returns 0, or 1 when a solve failed or the result has blown up
// (the channels hold the result either way). Throws std::invalid_argument with an English line
// for an image the command does not filter: not 1 or 3 channels, an axis under 2 pixels, more than
// INT_MAX pixels, a colour image or a stack for enhance. afterStep may throw to end the run.
int filterInMemory(const FrontEndOptions& options, LoadedImage& image, std::ostream& messages,
                   const StepHook& afterStep = {});

} // namespace frontend

#endif
