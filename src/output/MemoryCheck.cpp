// The memory check: what this process may still use, and whether a job's need fits into it.
#include "output/MemoryCheck.h"

#include "text/Language.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace {

// Marks "no limit", and acts as the neutral value for the std::min calls below.
constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

// Holds the largest single need that admit has accepted, not a sum. resetAdmitted sets it back to
// 0.
std::atomic<std::uint64_t> iAdmitted{0};

// MemAvailable of /proc/meminfo in bytes; unlimited where there is none.
std::uint64_t systemAvailable() {
    std::ifstream meminfo("/proc/meminfo");
    std::string sKey;
    std::uint64_t iKilobytes = 0;
    std::string sUnit;
    // Each line reads as key, number, rest of line. For example, "MemAvailable: 8000000 kB" gives
    // 8192000000 bytes. If a line's second token is not a number, the loop ends.
    while (meminfo >> sKey >> iKilobytes) {
        std::getline(meminfo, sUnit);
        if (sKey == "MemAvailable:") {
            return iKilobytes * 1024;
        }
    }
    return kUnlimited;
}

// A number of bytes from a cgroup file; unlimited for "max", a missing file or a value beyond
// any real memory (cgroup v1 writes its "no limit" as about 2^63).
std::uint64_t cgroupValue(const std::string& sFile) {
    std::ifstream file(sFile);
    std::string sValue;
    if (!(file >> sValue) || sValue == "max") {
        return kUnlimited;
    }
    const std::uint64_t iValue = std::strtoull(sValue.c_str(), nullptr, 10);
    // 2^60 bytes is about 1.15e18, far above any real memory.
    return iValue >= (std::uint64_t{1} << 60) ? kUnlimited : iValue;
}

// The room under the memory cgroup's limit, v2 (memory.max) or v1 (memory.limit_in_bytes).
std::uint64_t cgroupAvailable() {
    std::ifstream cgroups("/proc/self/cgroup");
    std::string sLine;
    std::uint64_t iRoom = kUnlimited;
    // Each line has the form "id:controllers:path". An empty controllers field is the v2
    // hierarchy, and "memory" is the v1 memory controller. The smallest room across all lines
    // wins.
    while (std::getline(cgroups, sLine)) {
        const std::size_t iFirst = sLine.find(':');
        const std::size_t iSecond = sLine.find(':', iFirst + 1);
        if (iFirst == std::string::npos || iSecond == std::string::npos) {
            continue;
        }
        const std::string sControllers = sLine.substr(iFirst + 1, iSecond - iFirst - 1);
        const std::string sPath = sLine.substr(iSecond + 1);
        std::uint64_t iLimit = kUnlimited;
        std::uint64_t iUsed = 0;
        if (sControllers.empty()) {
            const std::string sDirectory = "/sys/fs/cgroup" + sPath;
            iLimit = cgroupValue(sDirectory + "/memory.max");
            iUsed = iLimit != kUnlimited ? cgroupValue(sDirectory + "/memory.current") : 0;
        } else if (sControllers == "memory") {
            const std::string sDirectory = "/sys/fs/cgroup/memory" + sPath;
            iLimit = cgroupValue(sDirectory + "/memory.limit_in_bytes");
            iUsed = iLimit != kUnlimited ? cgroupValue(sDirectory + "/memory.usage_in_bytes") : 0;
        }
        if (iLimit != kUnlimited) {
            iUsed = iUsed == kUnlimited ? 0 : iUsed;
            // For example, a limit of 4e9 bytes with 1e9 used leaves 3e9. Usage at or above the
            // limit leaves 0.
            iRoom = std::min(iRoom, iLimit > iUsed ? iLimit - iUsed : 0);
        }
    }
    return iRoom;
}

// The room under a resource limit, given what the process already holds of that resource.
std::uint64_t rlimitRoom(int iResource, std::uint64_t iHeld) {
    rlimit limit{};
    // Uses the soft limit. A failing call or an infinite limit means no bound.
    if (getrlimit(iResource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return kUnlimited;
    }
    const std::uint64_t iLimit = limit.rlim_cur;
    return iLimit > iHeld ? iLimit - iHeld : 0;
}

// The process's address space and data segment in bytes (/proc/self/statm: size, ..., data).
void heldBytes(std::uint64_t& iAddressSpace, std::uint64_t& iData) {
    std::ifstream statm("/proc/self/statm");
    // statm's fields are in pages. Index 0 is the total size and index 5 is data. A missing file
    // leaves zeros.
    std::uint64_t aiPages[6] = {};
    for (std::uint64_t& iPages : aiPages) {
        statm >> iPages;
    }
    const std::uint64_t iPageSize = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    iAddressSpace = aiPages[0] * iPageSize;
    iData = aiPages[5] * iPageSize;
}

std::string gigabytes(double dBytes) {
    char sText[32];
    // Decimal gigabytes, so 2.5e9 bytes prints as "2.50 GB".
    std::snprintf(sText, sizeof sText, "%.2f GB", dBytes / 1e9);
    return sText;
}

} // namespace

namespace MemoryCheck {

std::uint64_t availableBytes() {
    std::uint64_t iAddressSpace = 0;
    std::uint64_t iData = 0;
    heldBytes(iAddressSpace, iData);
    // The tightest of the four bounds. If all four are unlimited, the result is kUnlimited.
    return std::min({systemAvailable(), cgroupAvailable(), rlimitRoom(RLIMIT_AS, iAddressSpace),
                     rlimitRoom(RLIMIT_DATA, iData)});
}

std::uint64_t maxPixels() {
    const char* const sValue = std::getenv("NLDIFF_MAX_PIXELS");
    if (sValue == nullptr) {
        return kUnlimited;
    }
    char* pEnd = nullptr;
    const unsigned long long iValue = std::strtoull(sValue, &pEnd, 10);
    // The whole value must be digits that parse to a positive number. "0", "12k" and the empty
    // string all leave the count unlimited.
    return pEnd != sValue && *pEnd == '\0' && iValue > 0 ? iValue : kUnlimited;
}

// Checks the pixel ceiling first, then the memory need. The need is computed in double so the
// product cannot wrap; for example, 4e6 pixels at 24 bytes each plus 1e8 extra needs 1.96e8 bytes.
// sWhy is set only when the result is false.
bool admit(std::uint64_t iPixels, double dBytesPerPixel, std::uint64_t iExtraBytes,
           std::string& sWhy) {
    const std::uint64_t iCeiling = maxPixels();
    if (iPixels > iCeiling) {
        const std::string sPixels = std::to_string(iPixels);
        const std::string sCeiling = std::to_string(iCeiling);
        sWhy = say("das Bild hat " + sPixels + " Pixel, mehr als NLDIFF_MAX_PIXELS = " + sCeiling +
                       " erlaubt",
                   "the image has " + sPixels +
                       " pixels, more than NLDIFF_MAX_PIXELS = " + sCeiling + " allows");
        return false;
    }
    const double dNeeded =
        static_cast<double>(iPixels) * dBytesPerPixel + static_cast<double>(iExtraBytes);
    const std::uint64_t iAvailable = availableBytes();
    if (dNeeded > static_cast<double>(iAvailable)) {
        const std::string sNeeded = gigabytes(dNeeded);
        const std::string sAvailable = gigabytes(static_cast<double>(iAvailable));
        sWhy = say("Nicht genuegend Arbeitsspeicher fuer dieses Bild: braucht " + sNeeded + ", " +
                       sAvailable + " verfuegbar",
                   "not enough memory for this image: needs " + sNeeded + ", " + sAvailable +
                       " available");
        return false;
    }
    const std::uint64_t iNeeded = static_cast<std::uint64_t>(dNeeded);
    std::uint64_t iKnown = iAdmitted.load();
    // Raises iAdmitted to iNeeded unless it already holds more. A failed compare_exchange_weak
    // reloads iKnown, so the loop ends once this store succeeds or another thread has stored a
    // larger value.
    while (iNeeded > iKnown && !iAdmitted.compare_exchange_weak(iKnown, iNeeded)) {
    }
    return true;
}

std::uint64_t admittedBytes() {
    // The peak single need admitted since the last reset.
    return iAdmitted.load();
}

void resetAdmitted() {
    iAdmitted.store(0);
}

} // namespace MemoryCheck
