// Warnings for jobs that run as asked but would otherwise fail silently: nothing is filtered,
// part of the input is ignored, the result is nearly flat, or the diffusivity does not tell
// edges from noise. Each is one line for standard error; the job runs all the same.
#ifndef NLDIFF_JOBWARNINGS_H
#define NLDIFF_JOBWARNINGS_H

#include "algebra/vector.h"
#include "cli/Parameters.h"

#include <string>
#include <vector>

// Warnings that the command line alone gives: a negative iteration count.
std::vector<std::string> commandLineWarnings(const Job& job);

// A raw input file that holds more values than the image needs; "" when it holds no more.
std::string longerInputWarning(const std::string& sFileName, int iValues, bool bBinary);

// Warnings that need the image: a total time whose diffusion length exceeds the image, and a
// contrast that leaves nearly every pixel's diffusivity near its flat-area value or near 0.
// The channels are those of the job, as read.
std::vector<std::string>
imageWarnings(const Job& job, const std::vector<const MathTL::Vector<double>*>& vpChannels);

#endif
