#ifndef NLDIFF_FUZZ_FUZZSUPPORT_H
#define NLDIFF_FUZZ_FUZZSUPPORT_H

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <system_error>
#include <unistd.h>

// The process works in a fresh temporary directory from the first input on, so that the files
// a job reads and writes (filter.out among them) never land in the tree; the directory goes when
// the fuzzer ends normally.
class ScratchDirectory {
public:
    ScratchDirectory() : home(std::filesystem::current_path()) {
        const char* sTmp = std::getenv("TMPDIR");
        std::string sTemplate =
            std::string(sTmp != nullptr ? sTmp : "/tmp") + "/nldiff-fuzz-XXXXXX";
        if (mkdtemp(sTemplate.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path = sTemplate;
        std::filesystem::current_path(path);
    }
    ~ScratchDirectory() {
        std::error_code error;
        std::filesystem::current_path(home, error);
        std::filesystem::remove_all(path, error);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    bool empty() const { return std::filesystem::is_empty(path); }

    // Removes whatever the last input left behind.
    void clear() const {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
            std::filesystem::remove_all(entry.path(), error);
        }
    }

private:
    const std::filesystem::path home;
    std::filesystem::path path;
};

// While it lives, std::cin reads sInput, and std::cout and std::cerr write into strings instead
// of the terminal, which the texts of millions of runs would only slow down.
class RedirectedStreams {
public:
    explicit RedirectedStreams(const std::string& sInput)
        : input(sInput), pOldIn(std::cin.rdbuf(input.rdbuf())),
          pOldOut(std::cout.rdbuf(output.rdbuf())), pOldErr(std::cerr.rdbuf(errors.rdbuf())) {}
    ~RedirectedStreams() {
        std::cin.rdbuf(pOldIn);
        std::cout.rdbuf(pOldOut);
        std::cerr.rdbuf(pOldErr);
        // A failed run leaves the streams' error bits set; the next run starts clean.
        std::cin.clear();
        std::cout.clear();
        std::cerr.clear();
    }
    RedirectedStreams(const RedirectedStreams&) = delete;
    RedirectedStreams& operator=(const RedirectedStreams&) = delete;

    std::string standardOutput() const { return output.str(); }

private:
    std::istringstream input;
    std::ostringstream output;
    std::ostringstream errors;
    std::streambuf* pOldIn;
    std::streambuf* pOldOut;
    std::streambuf* pOldErr;
};

#endif
