// Runs one parsed job: reads the image, runs the filter stage, checks the result and commits the
// outputs.
#ifndef NLDIFF_JOBRUNNER_H
#define NLDIFF_JOBRUNNER_H

#include "cli/Parameters.h"

// Exit statuses of one run.
constexpr int iExitSuccess = 0;
constexpr int iExitFailure = 1;    // the job could not be done as asked
constexpr int iExitUsageError = 2; // the command line was rejected

// Runs an accepted job with the filter classes of Family (cli/FilterFamily.h); returns
// iExitSuccess, or iExitFailure after the failure has been reported on standard error.
template <class Family> int runJob(Job job);

// Whether every filter class of the shipped family reports its iterations to the progress line.
bool filtersReportProgress();

#endif
