// The argument walk on any command line: the fuzz input split at NUL bytes into arguments, run
// as one job in process. Standard input is empty and the working directory holds no file, so
// every walk that gets through ends at reading the image; slashes become underscores, so that no
// argument names a file outside that directory. An argument of one byte from 0x80 up stands for a
// keyword of the command line's vocabulary (the byte's offset from 0x80, modulo their number), so
// that walks reach the later blocks without having to guess their words.
#include "FuzzSupport.h"
#include "MemoryBudget.h"
#include "cli/Vocabulary.h"
#include "main.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::string expanded(const std::string& sArgument) {
    static const std::vector<const char*> vsKeywords = allKeywords();
    if (sArgument.size() != 1 || static_cast<unsigned char>(sArgument[0]) < 0x80) {
        return sArgument;
    }
    const std::size_t k = static_cast<unsigned char>(sArgument[0]) - 0x80u;
    return vsKeywords[k % vsKeywords.size()];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t iSize) {
    static const ScratchDirectory scratch;
    std::vector<std::string> vsArguments{"nldiff"};
    std::string sArgument;
    for (std::size_t i = 0; i < iSize; ++i) {
        const char c = static_cast<char>(pData[i]);
        if (c == '\0') {
            vsArguments.push_back(expanded(sArgument));
            sArgument.clear();
        } else {
            sArgument.push_back(c == '/' ? '_' : c);
        }
    }
    if (iSize > 0) {
        vsArguments.push_back(expanded(sArgument));
    }
    std::vector<char*> vpArguments;
    for (std::string& s : vsArguments) {
        vpArguments.push_back(s.data());
    }
    vpArguments.push_back(nullptr);

    int iStatus;
    {
        const RedirectedStreams streams("");
        const MemoryBudget budget;
        iStatus = runNldiff(static_cast<int>(vsArguments.size()), vpArguments.data());
    }
    // Help and version succeed; every other walk ends with a rejected command line (2), or with
    // an image that cannot be read or held (1), and leaves no file behind.
    const bool bInformation =
        vsArguments.size() == 2 &&
        (vsArguments[1] == "--help" || vsArguments[1] == "-h" || vsArguments[1] == "--version");
    if (bInformation ? iStatus != 0 : iStatus != 1 && iStatus != 2) {
        __builtin_trap();
    }
    if (!scratch.empty()) {
        __builtin_trap();
    }
    return 0;
}
