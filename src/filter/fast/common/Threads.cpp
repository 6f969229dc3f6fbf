// The thread count of a run and the team of the fast filters.

#include "filter/fast/common/Threads.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>
#if defined(__linux__)
#include <sched.h>
#endif

namespace threads {

namespace {

std::string_view trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// A whole non-negative decimal number, or -1.
long long wholeNumber(std::string_view s) {
    // from_chars accepts no blanks and no sign but '-', so "+4", "4x" and an empty text fail, as
    // does a number beyond long long; "-3" parses and is caught by i < 0. Example " 42\n" gives
    // 42.
    s = trimmed(s);
    long long i = 0;
    const auto [pEnd, error] = std::from_chars(s.data(), s.data() + s.size(), i);
    if (s.empty() || error != std::errc() || pEnd != s.data() + s.size() || i < 0) {
        return -1;
    }
    return i;
}

// A file that cannot be opened gives empty text, which wholeNumber and cpusOfCpuMax read as no
// limit, so a missing quota file changes nothing.
std::string fileText(const std::string& sPath) {
    std::ifstream file(sPath);
    std::ostringstream text;
    text << file.rdbuf();
    return file ? text.str() : std::string();
}

// Splits at every separator and keeps empty fields: "a,,b" gives a, an empty field and b, and an
// empty line gives one empty field. The views point into sLine.
std::vector<std::string_view> fields(std::string_view sLine, char cSeparator) {
    std::vector<std::string_view> vFields;
    size_t iStart = 0;
    while (true) {
        const size_t iEnd = sLine.find(cSeparator, iStart);
        vFields.push_back(sLine.substr(iStart, iEnd - iStart));
        if (iEnd == std::string_view::npos) {
            return vFields;
        }
        iStart = iEnd + 1;
    }
}

std::vector<std::string_view> lines(std::string_view sText) {
    std::vector<std::string_view> vLines = fields(sText, '\n');
    std::erase_if(vLines, [](std::string_view s) { return trimmed(s).empty(); });
    return vLines;
}

bool listHas(std::string_view sList, std::string_view sItem) {
    const std::vector<std::string_view> vItems = fields(sList, ',');
    // Whole items only: "cpu,cpuacct" has cpu, "cpuset" does not.
    return std::find(vItems.begin(), vItems.end(), sItem) != vItems.end();
}

// A mount of a cgroup hierarchy: where it is mounted and which of its paths it shows there.
struct CgroupMount {
    std::string sRoot;
    std::string sMountPoint;
};

// The mount of the cgroup v2 hierarchy (bVersion2) or of the v1 hierarchy with the cpu
// controller, from /proc/self/mountinfo: "id parent dev root mountpoint options [tags] - type
// source superoptions".
bool findMount(std::string_view sMountInfo, bool bVersion2, CgroupMount& mount) {
    // The first matching line wins. For v1 the controllers come from the superoptions, the third
    // field after the dash, such as "rw,cpu,cpuacct".
    for (const std::string_view sLine : lines(sMountInfo)) {
        const std::vector<std::string_view> vFields = fields(sLine, ' ');
        const auto dash = std::find(vFields.begin(), vFields.end(), "-");
        // Fields 4 and 5 and the three fields after the dash must exist before they are indexed.
        if (vFields.size() < 5 || dash == vFields.end() || vFields.end() - dash < 4) {
            continue;
        }
        const std::string_view sType = dash[1];
        const bool bMatch =
            bVersion2 ? sType == "cgroup2" : sType == "cgroup" && listHas(dash[3], "cpu");
        if (bMatch) {
            mount = {std::string(vFields[3]), std::string(vFields[4])};
            return true;
        }
    }
    return false;
}

// The directories of the cgroup sPath and of its ancestors below the mount, innermost first.
std::vector<std::string> cgroupDirectories(const CgroupMount& mount, std::string_view sPath) {
    // Climbs one path component at a time down to the mount point. Example root "/", mount point
    // /sys/fs/cgroup, path /a/b: /sys/fs/cgroup/a/b, /sys/fs/cgroup/a, /sys/fs/cgroup.
    std::string sRelative(sPath);
    if (mount.sRoot != "/" && sRelative.starts_with(mount.sRoot)) {
        sRelative.erase(0, mount.sRoot.size());
    }
    std::vector<std::string> vsDirectories;
    while (true) {
        while (!sRelative.empty() && sRelative.back() == '/') {
            sRelative.pop_back();
        }
        vsDirectories.push_back(mount.sMountPoint + sRelative);
        const size_t iSlash = sRelative.rfind('/');
        if (sRelative.empty() || iSlash == std::string::npos) {
            return vsDirectories;
        }
        sRelative.erase(iSlash);
    }
}

// 0 stands for no limit on either side: lower(0, 4) = 4, lower(4, 2) = 2, lower(4, 0) = 4,
// lower(2, 4) = 2.
int lower(int iLimit, int iFound) {
    return iFound > 0 && (iLimit == 0 || iFound < iLimit) ? iFound : iLimit;
}

} // namespace

int parseCount(std::string_view sText) {
    const long long i = wholeNumber(sText);
    if (i < 1) {
        return 0;
    }
    return static_cast<int>(std::min<long long>(i, kMaxThreads));
}

int cpusOfCpuMax(std::string_view sCpuMax) {
    // Fields are split on single spaces, so doubled blanks inside the line make it unreadable.
    // "max 100000" fails at wholeNumber("max") = -1, which cpusOfCfsQuota turns into 0.
    const std::vector<std::string_view> vFields = fields(trimmed(sCpuMax), ' ');
    if (vFields.size() != 2) {
        return 0;
    }
    return cpusOfCfsQuota(wholeNumber(vFields[0]), wholeNumber(vFields[1]));
}

int cpusOfCfsQuota(long long iQuota, long long iPeriod) {
    if (iQuota <= 0 || iPeriod <= 0) {
        return 0;
    }
    // Rounded up, so a fraction of a CPU counts as one: 150000 over 100000 gives (150000 + 99999)
    // / 100000 = 2.
    const long long iCpus = (iQuota + iPeriod - 1) / iPeriod;
    return static_cast<int>(std::min<long long>(iCpus, kMaxThreads));
}

// Each line is one hierarchy; the v2 line checks cpu.max in its cgroup and each ancestor, a v1
// line with cpu checks the CFS pair there, and lower keeps the smallest positive result.
int cgroupCpuLimit(std::string_view sProcCgroup, std::string_view sMountInfo) {
    int iLimit = 0;
    for (const std::string_view sLine : lines(sProcCgroup)) {
        // "hierarchy-id:controllers:path"; v2 has id 0 and no controllers.
        const size_t iFirst = sLine.find(':');
        const size_t iSecond = sLine.find(':', iFirst + 1);
        if (iFirst == std::string_view::npos || iSecond == std::string_view::npos) {
            continue;
        }
        const std::string_view sControllers = sLine.substr(iFirst + 1, iSecond - iFirst - 1);
        const std::string_view sPath = trimmed(sLine.substr(iSecond + 1));
        CgroupMount mount;
        if (sLine.substr(0, iFirst) == "0" && sControllers.empty()) {
            if (findMount(sMountInfo, true, mount)) {
                for (const std::string& sDirectory : cgroupDirectories(mount, sPath)) {
                    iLimit = lower(iLimit, cpusOfCpuMax(fileText(sDirectory + "/cpu.max")));
                }
            }
        } else if (listHas(sControllers, "cpu") && findMount(sMountInfo, false, mount)) {
            for (const std::string& sDirectory : cgroupDirectories(mount, sPath)) {
                iLimit =
                    lower(iLimit,
                          cpusOfCfsQuota(wholeNumber(fileText(sDirectory + "/cpu.cfs_quota_us")),
                                         wholeNumber(fileText(sDirectory + "/cpu.cfs_period_us"))));
            }
        }
    }
    return iLimit;
}

int availableCpuCount() {
    int iCpus = static_cast<int>(std::thread::hardware_concurrency());
#if defined(__linux__)
    // Masks beyond the default 1024 CPUs need a larger set.
    for (int iSetSize = 1024; iSetSize <= (1 << 16); iSetSize *= 2) {
        cpu_set_t* const pSet = CPU_ALLOC(iSetSize);
        if (pSet == nullptr) {
            break;
        }
        const size_t iBytes = CPU_ALLOC_SIZE(iSetSize);
        const bool bRead = sched_getaffinity(0, iBytes, pSet) == 0;
        const int iError = errno;
        if (bRead) {
            iCpus = CPU_COUNT_S(iBytes, pSet);
        }
        CPU_FREE(pSet);
        // Only EINVAL, which sched_getaffinity returns when the set is smaller than the kernel's
        // mask, tries the next, doubled size; success or any other error stops. errno was saved
        // above because CPU_FREE may change it.
        if (bRead || iError != EINVAL) {
            break;
        }
    }
    iCpus = lower(iCpus,
                  cgroupCpuLimit(fileText("/proc/self/cgroup"), fileText("/proc/self/mountinfo")));
#endif
    return std::clamp(iCpus, 1, kMaxThreads);
}

int defaultThreadCount(std::string* psIgnored) {
    if (psIgnored != nullptr) {
        psIgnored->clear();
    }
    if (const char* const sThreads = std::getenv("NLDIFF_THREADS"); sThreads != nullptr) {
        if (const int iCount = parseCount(sThreads); iCount > 0) {
            return iCount;
        }
        if (psIgnored != nullptr) {
            *psIgnored = sThreads;
        }
    }
    if (const char* const sOpenMP = std::getenv("OMP_NUM_THREADS"); sOpenMP != nullptr) {
        const std::string_view sList(sOpenMP);
        // Only the text before the first comma counts: "4,2" gives 4; without a comma find returns
        // npos and substr takes the whole text.
        if (const int iCount = parseCount(sList.substr(0, sList.find(','))); iCount > 0) {
            return iCount;
        }
    }
    return availableCpuCount();
}

} // namespace threads

// Helper iMember runs help with that number; the caller is member 0. If making a thread throws,
// the helpers made so far stay and size() counts only them.
ThreadTeam::ThreadTeam(int iThreads) {
    const int iCount = std::clamp(iThreads, 1, threads::kMaxThreads);
    vHelpers.reserve(static_cast<size_t>(iCount) - 1);
    for (int iMember = 1; iMember < iCount; ++iMember) {
        try {
            vHelpers.emplace_back(
                [this, iMember](const std::stop_token& stop) { help(stop, iMember); });
        } catch (const std::system_error&) {
            // Out of threads (or of memory for their stacks): the team works with fewer.
            break;
        }
    }
}

// All stops are requested before any join, so every helper wakes at once; clear then joins them
// through jthread's destructor.
ThreadTeam::~ThreadTeam() {
    // The helpers wait on passOpened with their stop token: the request wakes them.
    for (std::jthread& helper : vHelpers) {
        helper.request_stop();
    }
    vHelpers.clear();
}

void ThreadTeam::claimTasks(int iMember) {
    // fetch_add hands every index to exactly one member; a member stops at the first index at or
    // past iTaskCount.
    for (int t = iNextTask.fetch_add(1); t < iTaskCount; t = iNextTask.fetch_add(1)) {
        try {
            pCall(pTask, t, iMember);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(mutex);
            if (!pError) {
                pError = std::current_exception();
            }
            iNextTask.store(iTaskCount);
        }
    }
}

void ThreadTeam::help(const std::stop_token& stop, int iMember) {
    // iSeen is the pass this helper last joined; it wakes only for a later one, and may miss
    // passes that open and close while it sleeps.
    long long iSeen = 0;
    while (true) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            // wait returns false only when a stop is requested while no new pass is open, which
            // ends the thread.
            if (!passOpened.wait(lock, stop, [&] { return iPass != iSeen; })) {
                return;
            }
            iSeen = iPass;
            // iActive rises under the same lock that read iPass, so run, waiting for iActive == 0
            // under that lock, cannot miss a helper that has joined.
            ++iActive;
        }
        claimTasks(iMember);
        {
            const std::lock_guard<std::mutex> lock(mutex);
            --iActive;
        }
        memberLeft.notify_one();
    }
}

// With no helpers or a single task, the tasks run on the caller as member 0 in order, and an
// exception leaves directly. Otherwise the caller opens the pass, works as member 0, waits for the
// joined helpers to leave, and rethrows the first error.
void ThreadTeam::run(int iCount, Call pTaskCall, const void* pTaskObject) {
    if (iCount <= 0) {
        return;
    }
    if (vHelpers.empty() || iCount == 1) {
        for (int t = 0; t < iCount; ++t) {
            pTaskCall(pTaskObject, t, 0);
        }
        return;
    }
    {
        // A helper that woke too late for the last pass may still be in it, finding no task.
        std::unique_lock<std::mutex> lock(mutex);
        // This wait also keeps pCall, pTask and iTaskCount fixed while any helper may still read
        // them.
        memberLeft.wait(lock, [&] { return iActive == 0; });
        pCall = pTaskCall;
        pTask = pTaskObject;
        iTaskCount = iCount;
        iNextTask.store(0);
        pError = nullptr;
        ++iPass;
    }
    passOpened.notify_all();
    claimTasks(0);
    std::exception_ptr pThrown;
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Helpers that have not yet joined are not counted; any that join later find iNextTask
        // past the end and claim nothing.
        memberLeft.wait(lock, [&] { return iActive == 0; });
        pThrown = std::exchange(pError, nullptr);
    }
    if (pThrown) {
        std::rethrow_exception(pThrown);
    }
}
