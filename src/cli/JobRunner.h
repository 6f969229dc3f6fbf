// Runs one parsed job: reads the image, runs the filter stage, checks the result and commits the
// outputs.
#ifndef NLDIFF_JOBRUNNER_H
#define NLDIFF_JOBRUNNER_H

#include "algebra/vector.h"
#include "cli/Parameters.h"

#include <functional>
#include <iosfwd>
#include <vector>

// Exit statuses of one run.
constexpr int iExitSuccess = 0;
constexpr int iExitFailure = 1;    // the job could not be done as asked
constexpr int iExitUsageError = 2; // the command line was rejected

// Runs an accepted job with the filter classes of Family (cli/FilterFamily.h); returns
// iExitSuccess, or iExitFailure after the failure has been reported on standard error.
template <class Family> int runJob(Job job);

// Called after every step of the filter with the steps done and their total; it may throw to end
// the run between two steps.
using StepHook = std::function<void(int iDone, int iTotal)>;

// The part of runJob between reading and writing, on channels in memory: one for grey data, R, G
// and B for colour, each as job.parsInputFiles's dimensions say. Filters them in place on the
// job's threads and checks the result as runJob does; its warnings and errors go to messages.
// Returns iExitSuccess, or iExitFailure when a solve failed or the result has blown up; the
// channels hold the result either way.
template <class Family>
int filterChannels(const Job& job, const std::vector<MathTL::Vector<double>*>& vpChannels,
                   std::ostream& messages, const StepHook& afterStep = {});

// Whether every filter class of the shipped family reports its iterations to the progress line.
bool filtersReportProgress();

#endif
