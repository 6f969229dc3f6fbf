// Both programs on one job, and the report of where their outputs differ.
#include "PlainFastRun.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iomanip>
#include <sstream>

namespace {

// Where two outputs of the binary format first differ ("value i: plain x, fast y"), or ""
// when every double they both hold has the same bytes.
std::string firstDifference(const std::string& sPlain, const std::string& sFast) {
    const std::vector<double> vdPlain = valuesOfBinary(sPlain);
    const std::vector<double> vdFast = valuesOfBinary(sFast);
    for (std::size_t i = 0; i < vdPlain.size() && i < vdFast.size(); ++i) {
        if (std::bit_cast<std::uint64_t>(vdPlain[i]) != std::bit_cast<std::uint64_t>(vdFast[i])) {
            std::ostringstream where;
            // Enough digits to tell any two doubles apart.
            where << std::setprecision(17) << "value " << i << ": plain " << vdPlain[i] << ", fast "
                  << vdFast[i];
            return where.str();
        }
    }
    return "";
}

std::string sizeOf(const std::string& sOutput) {
    return sOutput == kNoFile ? "no file" : std::to_string(sOutput.size()) + " bytes";
}

// How two different outputs differ: the first double, or else their sizes.
std::string differenceOf(const std::string& sPlain, const std::string& sFast) {
    const std::string sWhere =
        sPlain == kNoFile || sFast == kNoFile ? "" : firstDifference(sPlain, sFast);
    return sWhere.empty() ? "plain " + sizeOf(sPlain) + ", fast " + sizeOf(sFast) : sWhere;
}

} // namespace

JobRun runJob(const ProgramJob& job, Filters filters) {
    const TemporaryDirectory dir;
    for (const auto& [sName, sBytes] : job.vInputs) {
        writeFile(dir / sName, sBytes);
    }
    RunOptions options;
    options.sExecutable = filters == Filters::plain ? NLDIFF_PLAIN_EXECUTABLE : NLDIFF_EXECUTABLE;
    JobRun run;
    run.result = runTool(job.vsArguments, dir.path(), options);
    for (const std::string& sName : job.vsOutputNames) {
        const std::filesystem::path file = dir / sName;
        run.vsOutputs.push_back(std::filesystem::exists(file) ? readFile(file) : kNoFile);
    }
    return run;
}

void expectPlainAndFastAgree(const ProgramJob& job) {
    const JobRun plain = runJob(job, Filters::plain);
    const JobRun fast = runJob(job, Filters::fast);
    EXPECT_EQ(fast.result.iExitStatus, plain.result.iExitStatus);
    EXPECT_EQ(fast.result.sStderr, plain.result.sStderr);
    EXPECT_EQ(fast.result.sStdout, plain.result.sStdout);
    for (std::size_t c = 0; c < job.vsOutputNames.size(); ++c) {
        const std::string& sName = job.vsOutputNames[c];
        EXPECT_NE(plain.vsOutputs[c], kNoFile) << "nldiff_plain wrote no " << sName;
        if (fast.vsOutputs[c] != plain.vsOutputs[c]) {
            ADD_FAILURE() << sName
                          << " differs: " << differenceOf(plain.vsOutputs[c], fast.vsOutputs[c]);
        }
    }
}
