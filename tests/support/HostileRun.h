#ifndef NLDIFF_TESTS_HOSTILERUN_H
#define NLDIFF_TESTS_HOSTILERUN_H

#include "RunTool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

// One run of the program under hostile conditions: how the directory and the run are prepared,
// and the exit status it must end with.
struct HostileCase {
    const char* name;
    std::vector<std::string> vsArguments;
    int iExpectedStatus;
    std::string sStderrPart; // if not empty, standard error must contain it
    // Changes the working directory and the run's options; what it returns (if anything) is
    // called after the run, to end what it started.
    std::function<std::function<void()>(const std::filesystem::path&, RunOptions&)> prepare;
};

inline const std::vector<std::string> kOutputNames{"filter.out", "filterR.out", "filterG.out",
                                                   "filterB.out"};

// What lies under each output name: a file's bytes, a directory's entries, a link's target.
inline std::map<std::string, std::string> outputsIn(const std::filesystem::path& sDirectory) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> contents;
    for (const std::string& sName : kOutputNames) {
        const fs::path entry = sDirectory / sName;
        const fs::file_status status = fs::symlink_status(entry);
        if (fs::is_symlink(status)) {
            contents[sName] = "link to " + fs::read_symlink(entry).string();
        } else if (fs::is_directory(status)) {
            std::string sEntries = "directory:";
            for (const std::string& sInner : namesIn(entry)) {
                sEntries += " " + sInner;
            }
            contents[sName] = sEntries;
        } else if (fs::exists(status)) {
            contents[sName] = "file: " + readFile(entry);
        }
    }
    return contents;
}

// Gives every output name of the program earlier contents, as a previous run would have.
inline void writeEarlierOutputs(const std::filesystem::path& sDirectory) {
    for (const std::string& sName : kOutputNames) {
        writeFile(sDirectory / sName, "earlier " + sName);
    }
}

// Runs the row in a fresh directory with earlier outputs: the exit status must be the row's, a
// failed run must have left every earlier output as it was, and no run may leave a temporary
// file or a backup behind. Returns the run's result for further checks.
inline ToolResult runHostile(const HostileCase& row) {
    TemporaryDirectory directory;
    writeEarlierOutputs(directory.path());
    RunOptions options;
    // No row may hang the suite.
    options.iTimeLimitSeconds = 300;
    std::function<void()> finish;
    if (row.prepare) {
        finish = row.prepare(directory.path(), options);
    }
    const std::map<std::string, std::string> before = outputsIn(directory.path());
    ToolResult result = runTool(row.vsArguments, directory.path(), options); // moved out at the end
    if (finish) {
        finish();
    }
    if (options.bReadOnlyWorkDir && result.iExitStatus == kNotArranged) {
        return result;
    }
    EXPECT_EQ(result.iExitStatus, row.iExpectedStatus) << result.sStderr;
    EXPECT_NE(result.sStderr.find(row.sStderrPart), std::string::npos) << result.sStderr;
    if (result.iExitStatus != 0) {
        EXPECT_EQ(outputsIn(directory.path()), before) << "an earlier output was changed";
    }
    EXPECT_FALSE(holdsLeftovers(directory.path()))
        << ::testing::PrintToString(namesIn(directory.path()));
    return result;
}

// The arguments of a small job up to the input block.
inline std::vector<std::string> greyJob(const std::vector<std::string>& vsInput) {
    std::vector<std::string> vsArguments{"2d", "isotrop", "1e-6", "1", "0.0001", "linear", "grey"};
    vsArguments.insert(vsArguments.end(), vsInput.begin(), vsInput.end());
    return vsArguments;
}

inline std::vector<std::string> colourJob(const std::vector<std::string>& vsInput) {
    std::vector<std::string> vsArguments{"2d",     "isotrop", "1e-6",          "1",
                                         "0.0001", "linear",  "RGBindependent"};
    vsArguments.insert(vsArguments.end(), vsInput.begin(), vsInput.end());
    return vsArguments;
}

#endif
