// The threads of the fast filters: how many a run takes, and the team that runs the tasks of one
// pass over the image on them. No plain counterpart: the plain filters run on one thread.
//
// For callers (the driver, a front end, bindings): ask defaultThreadCount() once, or take the
// user's number, and hand it to the filter object's setThreadCount(int) before filter() or
// presmooth(). A filter makes its team when a call starts and joins it before the call returns;
// nothing is global. The result has the same bits for every thread count: each task of a pass is
// a strip of whole lines, a block of rows or a block of pixels, computed by the same operations
// in the same order whichever thread takes it.

#ifndef NLDIFF_THREADS_H
#define NLDIFF_THREADS_H

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace threads {

// The most threads a team takes, whatever it is asked for.
constexpr int kMaxThreads = 256;

// The count of text that is wholly a decimal integer above 0, with blanks around it allowed,
// capped at kMaxThreads; 0 for any other text.
int parseCount(std::string_view sText);

// The CPUs a cgroup v2 cpu.max line grants ("150000 100000": quota over period, rounded up);
// 0 for "max ..." (no limit) or a line that is not understood.
int cpusOfCpuMax(std::string_view sCpuMax);
// The same for cgroup v1's cpu.cfs_quota_us and cpu.cfs_period_us; a quota of -1 is no limit.
int cpusOfCfsQuota(long long iQuota, long long iPeriod);
// The lowest of those quotas along the cgroups of /proc/self/cgroup's text sProcCgroup, read
// below the mounts that /proc/self/mountinfo's text sMountInfo names; 0 when none is set.
int cgroupCpuLimit(std::string_view sProcCgroup, std::string_view sMountInfo);

// The CPUs this process may use: those of its affinity mask (sched_getaffinity), lowered to the
// CPU quota of its cgroup (cgroup v2 cpu.max of its cgroup and every ancestor, or the v1 CFS
// quota); at least 1.
int availableCpuCount();

// The thread count of a run when the caller names none: NLDIFF_THREADS if it is a count (see
// parseCount), else the first entry of OMP_NUM_THREADS if that is one, else availableCpuCount().
// An NLDIFF_THREADS that is set but no count is passed over; its text goes to *psIgnored when
// psIgnored is given (else *psIgnored is cleared), so that the caller can say so.
int defaultThreadCount(std::string* psIgnored = nullptr);

} // namespace threads

// A fixed team: the calling thread and size() - 1 helpers, started with the team and joined when
// it is destroyed. forEach hands the tasks of one pass to whichever member is free, one at a
// time; the member number a task gets only selects the scratch it may use. Members wait on a
// condition variable between passes, so an idle team takes no processor time.
class ThreadTeam {
public:
    // iThreads is clamped to 1 .. threads::kMaxThreads.
    explicit ThreadTeam(int iThreads);
    ~ThreadTeam();
    ThreadTeam(const ThreadTeam&) = delete;
    ThreadTeam& operator=(const ThreadTeam&) = delete;

    int size() const { return static_cast<int>(vHelpers.size()) + 1; }

    // Calls task(t, iMember) once for every t in 0 .. iTaskCount - 1, with 0 <= iMember < size(),
    // and returns when all calls have returned. The first exception a call throws is thrown here
    // once every member has left the pass; the tasks not yet begun are then skipped.
    template <class Task> void forEach(int iTaskCount, const Task& task) {
        run(
            iTaskCount,
            [](const void* pTask, int t, int iMember) {
                (*static_cast<const Task*>(pTask))(t, iMember);
            },
            &task);
    }

private:
    using Call = void (*)(const void* pTask, int t, int iMember);
    void run(int iCount, Call pTaskCall, const void* pTaskObject);
    void help(const std::stop_token& stop, int iMember);
    // Takes tasks of the open pass until none is left.
    void claimTasks(int iMember);

    std::mutex mutex;
    std::condition_variable_any passOpened;
    std::condition_variable memberLeft;
    // The pass; changed only under the mutex while no helper is in a pass (iActive == 0).
    Call pCall = nullptr;
    const void* pTask = nullptr;
    int iTaskCount = 0;
    std::atomic<int> iNextTask{0};
    std::exception_ptr pError;
    long long iPass = 0;
    int iActive = 0; // helpers inside the current pass
    // Last, so that the helpers are joined before the state they use goes.
    std::vector<std::jthread> vHelpers;
};

#endif
