// The threads of the fast filters: the count a run takes (environment, affinity, cgroup quota),
// the team that runs the tasks of a pass, and results with the plain filters' bits for every
// thread count.

#include "filter/fast/common/Threads.h"
#include "filter/AnisotropicFilter.h"
#include "filter/IsotropicFilter.h"
#include "filter/IsotropicRGBaverageGrad.h"
#include "filter/IsotropicRGBindependent.h"
#include "filter/IsotropicRGBnormedGradients.h"
#include "filter/diffusionfunctions/DiffusionCharbonnier.h"
#include "filter/diffusionfunctions/DiffusionFAB.h"
#include "filter/diffusionfunctions/DiffusionLinear.h"
#include "filter/diffusionfunctions/DiffusionPeronaMalik.h"
#include "filter/diffusionfunctions/DiffusionTukey.h"
#include "filter/fast/FastAnisotropicFilter.h"
#include "filter/fast/FastIsotropicFilter.h"
#include "filter/fast/FastIsotropicRGBaverageGrad.h"
#include "filter/fast/FastIsotropicRGBindependent.h"
#include "filter/fast/FastIsotropicRGBnormedGradients.h"
#include "support/Fixtures.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// --- The thread count a run takes

struct CountText {
    const char* sName;
    const char* sText;
    int iCount;
};

class ThreadCountText : public testing::TestWithParam<CountText> {};

// parseCount accepts a plain decimal count with blanks around it (" 2\n" gives 2) and returns 0
// for anything else: zero, a sign, a word, a trailing letter, a fraction or empty text. A count
// above 256 is capped ("100000" gives 256), but the 20-digit text gives 0 rather than the cap.
TEST_P(ThreadCountText, TakesOnlyWholeNumbersAboveZero) {
    EXPECT_EQ(threads::parseCount(GetParam().sText), GetParam().iCount);
}

// Each row's sName becomes the test's name, so the names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Texts, ThreadCountText,
                         testing::Values(CountText{"Number", "4", 4},
                                         CountText{"Blanks", " 2\n", 2}, CountText{"One", "1", 1},
                                         CountText{"Zero", "0", 0}, CountText{"Negative", "-3", 0},
                                         CountText{"Word", "all", 0},
                                         CountText{"TrailingLetter", "3x", 0},
                                         CountText{"Fraction", "2.5", 0}, CountText{"Empty", "", 0},
                                         CountText{"CappedAtTheMost", "100000", 256},
                                         CountText{"BeyondLongLong", "99999999999999999999", 0}),
                         [](const auto& info) { return std::string(info.param.sName); });

struct QuotaLine {
    const char* sName;
    // A cgroup v2 cpu.max line, "quota period" or "max period"; iCpus is the expected CPU count, 0
    // meaning no limit or an unreadable line.
    const char* sCpuMax;
    int iCpus;
};

class CpuMaxLine : public testing::TestWithParam<QuotaLine> {};

// The count is quota over period, rounded up: 150000 / 100000 = 1.5 gives 2 and 50000 / 100000
// gives 1. "max", a zero period, a missing field or non-numbers give 0.
TEST_P(CpuMaxLine, GivesTheQuotaOverThePeriodRoundedUp) {
    EXPECT_EQ(threads::cpusOfCpuMax(GetParam().sCpuMax), GetParam().iCpus);
}

INSTANTIATE_TEST_SUITE_P(Lines, CpuMaxLine,
                         testing::Values(QuotaLine{"TwoCpus", "200000 100000\n", 2},
                                         QuotaLine{"OneAndAHalf", "150000 100000", 2},
                                         QuotaLine{"Half", "50000 100000", 1},
                                         QuotaLine{"NoLimit", "max 100000", 0},
                                         QuotaLine{"ZeroPeriod", "200000 0", 0},
                                         QuotaLine{"OneField", "200000", 0},
                                         QuotaLine{"Garbage", "a b", 0}),
                         [](const auto& info) { return std::string(info.param.sName); });

TEST(CfsQuota, MinusOneIsNoLimit) {
    // The cgroup v1 pair of quota and period: -1 is no limit and gives 0, 250000 / 100000 = 2.5
    // rounds up to 3, and an exact 100000 / 100000 gives 1.
    EXPECT_EQ(threads::cpusOfCfsQuota(-1, 100000), 0);
    EXPECT_EQ(threads::cpusOfCfsQuota(250000, 100000), 3);
    EXPECT_EQ(threads::cpusOfCfsQuota(100000, 100000), 1);
}

// A cgroup tree under a temporary directory: /proc/self/cgroup's text, the files below the
// mounts, and mountinfo lines in which @ stands for the directory.
struct CgroupTree {
    const char* sName;
    // sProcCgroup holds "id:controllers:path" lines. vFiles pairs paths relative to the temporary
    // directory with their contents. iLimit is the expected count, 0 for none.
    std::string sProcCgroup;
    std::vector<std::pair<std::string, std::string>> vFiles;
    std::string sMountInfo;
    int iLimit;
};

class CgroupLimit : public testing::TestWithParam<CgroupTree> {};

// The tree is built on disk first because cgroupCpuLimit reads the quota files below the mount
// points named in the mountinfo text. Replacing @ makes those mount points lie inside the
// temporary directory.
TEST_P(CgroupLimit, TakesTheLowestQuotaAlongThePath) {
    const CgroupTree& tree = GetParam();
    TemporaryDirectory dir;
    for (const auto& [sFile, sText] : tree.vFiles) {
        // Parent directories are made first, since paths such as unified/job/step/cpu.max lie
        // several levels down.
        fs::create_directories((dir / sFile).parent_path());
        writeFile(dir / sFile, sText);
    }
    std::string sMountInfo = tree.sMountInfo;
    for (size_t i = sMountInfo.find('@'); i != std::string::npos; i = sMountInfo.find('@')) {
        sMountInfo.replace(i, 1, dir.path().string());
    }
    EXPECT_EQ(threads::cgroupCpuLimit(tree.sProcCgroup, sMountInfo), tree.iLimit);
}

// These are mountinfo lines: the mount's root within the filesystem is "/", the mount point
// follows it, and after the "-" come the filesystem type (cgroup2 or cgroup) and options. For v1,
// the options name the cpu controller.
const std::string sV2Mount = "35 24 0:30 / @/unified rw,nosuid - cgroup2 cgroup2 rw\n";
const std::string sV1Mount = "33 32 0:31 / @/cpu rw,relatime - cgroup cgroup rw,cpu,cpuacct\n";

// V2ParentLimits: the step is unlimited but its parent allows 1.5, so the result is 2.
// V2ChildLimitsMore: 4 above and 1 below give 1. V2MountedSubtree: the mount root is /machine/box,
// so /machine/box/app is read at @/unified/app, giving 3. V1Quota: the cpu,cpuacct line is used
// and the memory and "0::/" lines are passed over, so 250000 / 100000 gives 3. NoFiles and NoMount
// give 0.
INSTANTIATE_TEST_SUITE_P(
    Trees, CgroupLimit,
    testing::Values(
        CgroupTree{"V2ParentLimits",
                   "0::/job/step\n",
                   {{"unified/job/cpu.max", "150000 100000\n"},
                    {"unified/job/step/cpu.max", "max 100000\n"}},
                   sV2Mount,
                   2},
        CgroupTree{"V2ChildLimitsMore",
                   "0::/job/step\n",
                   {{"unified/job/cpu.max", "400000 100000\n"},
                    {"unified/job/step/cpu.max", "100000 100000\n"}},
                   sV2Mount,
                   1},
        CgroupTree{
            "V2NoLimit", "0::/job\n", {{"unified/job/cpu.max", "max 100000\n"}}, sV2Mount, 0},
        // In a container the mount shows only the subtree of its root.
        CgroupTree{"V2MountedSubtree",
                   "0::/machine/box/app\n",
                   {{"unified/app/cpu.max", "300000 100000\n"}},
                   "35 24 0:30 /machine/box @/unified rw - cgroup2 cgroup2 rw\n",
                   3},
        CgroupTree{
            "V1Quota",
            "4:memory:/other\n2:cpu,cpuacct:/job\n0::/\n",
            {{"cpu/job/cpu.cfs_quota_us", "250000\n"}, {"cpu/job/cpu.cfs_period_us", "100000\n"}},
            sV1Mount + sV2Mount,
            3},
        CgroupTree{
            "V1NoQuota",
            "2:cpu,cpuacct:/job\n",
            {{"cpu/job/cpu.cfs_quota_us", "-1\n"}, {"cpu/job/cpu.cfs_period_us", "100000\n"}},
            sV1Mount,
            0},
        CgroupTree{"NoFiles", "0::/job\n", {}, sV2Mount, 0},
        CgroupTree{"NoMount", "0::/job\n", {{"unified/job/cpu.max", "100000 100000\n"}}, "", 0}),
    [](const auto& info) { return std::string(info.param.sName); });

// The test pins the calling thread to its lowest allowed CPU, reads availableCpuCount, then
// restores the old mask.
TEST(AvailableCpus, FollowTheAffinityMask) {
    cpu_set_t old;
    ASSERT_EQ(sched_getaffinity(0, sizeof old, &old), 0);
    // With one CPU there is no smaller mask to set, so the test is skipped.
    if (CPU_COUNT(&old) < 2) {
        GTEST_SKIP() << "one CPU: no smaller mask to set";
    }
    int iFirst = 0;
    // This loop ends, because CPU_COUNT of at least 2 guarantees that some bit is set.
    while (!CPU_ISSET(iFirst, &old)) {
        ++iFirst;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(iFirst, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int iOne = threads::availableCpuCount();
    // The mask is restored before any expectation, so a wrong count does not leave the rest of the
    // program pinned to one CPU.
    ASSERT_EQ(sched_setaffinity(0, sizeof old, &old), 0);
    EXPECT_EQ(iOne, 1);
    EXPECT_GE(threads::availableCpuCount(), 2);
}

// Sets or clears an environment variable while it lives and restores it.
class EnvironmentVariable {
public:
    // The old value is copied into a string, because the pointer from getenv may not stay valid
    // after setenv. A null sValue unsets the variable.
    EnvironmentVariable(const char* sName, const char* sValue) : sName(sName) {
        if (const char* const sOld = std::getenv(sName); sOld != nullptr) {
            oldValue = sOld;
        }
        if (sValue != nullptr) {
            setenv(sName, sValue, 1);
        } else {
            unsetenv(sName);
        }
    }
    // Restores the saved value, or unsets the variable if it was not set before.
    ~EnvironmentVariable() {
        if (oldValue) {
            setenv(sName, oldValue->c_str(), 1);
        } else {
            unsetenv(sName);
        }
    }
    // Copying is deleted, because each copy would restore the variable again when it is destroyed.
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object. The tests pass string
    // literals.
    const char* sName;
    std::optional<std::string> oldValue;
};

struct Environment {
    const char* sName;
    const char* sNldiffThreads; // nullptr: unset
    // nullptr also means unset.
    const char* sOmpThreads;
    int iCount; // 0: availableCpuCount()
    // sIgnored is the text that defaultThreadCount is expected to report as passed over, or "" if
    // nothing was passed over.
    const char* sIgnored;
};

class DefaultThreadCount : public testing::TestWithParam<Environment> {};

TEST_P(DefaultThreadCount, TakesTheEnvironmentBeforeTheCpus) {
    const Environment& environment = GetParam();
    // Both variables are set before the call and restored when the test ends, in reverse order of
    // declaration.
    const EnvironmentVariable nldiff("NLDIFF_THREADS", environment.sNldiffThreads);
    const EnvironmentVariable omp("OMP_NUM_THREADS", environment.sOmpThreads);
    // sIgnored is preset, so rows expecting "" show that defaultThreadCount overwrites it even
    // when it ignores nothing.
    std::string sIgnored = "left over";
    const int iCount = threads::defaultThreadCount(&sIgnored);
    EXPECT_EQ(iCount, environment.iCount > 0 ? environment.iCount : threads::availableCpuCount());
    EXPECT_EQ(sIgnored, environment.sIgnored);
}

// NLDIFF_THREADS takes precedence over OMP_NUM_THREADS. For "4,2" only the first level, 4, counts.
// An unreadable or zero NLDIFF_THREADS is reported and the next source is used ("many" falls back
// to 2, "0" falls back to the CPUs). An unreadable OMP_NUM_THREADS falls back to the CPUs without
// a report.
INSTANTIATE_TEST_SUITE_P(Variables, DefaultThreadCount,
                         testing::Values(Environment{"Neither", nullptr, nullptr, 0, ""},
                                         Environment{"Nldiff", "3", nullptr, 3, ""},
                                         Environment{"NldiffBeforeOpenMP", "5", "2", 5, ""},
                                         Environment{"OpenMP", nullptr, "6", 6, ""},
                                         Environment{"OpenMPNested", nullptr, "4,2", 4, ""},
                                         Environment{"NldiffNoNumber", "many", "2", 2, "many"},
                                         Environment{"NldiffZero", "0", nullptr, 0, "0"},
                                         Environment{"OpenMPNoNumber", nullptr, "x", 0, ""}),
                         [](const auto& info) { return std::string(info.param.sName); });

// --- The team

TEST(ThreadTeamPasses, RunEveryTaskOnceOnAMemberOfTheTeam) {
    // These are odd team sizes, and 7 is more than most passes can keep busy one task at a time.
    for (const int iThreads : {1, 2, 3, 7}) {
        ThreadTeam team(iThreads);
        ASSERT_EQ(team.size(), iThreads);
        // Passes of every size, from none to more tasks than members, one after another.
        for (int iPass = 0; iPass < 300; ++iPass) {
            // iPass % 41 cycles through 0 to 40 tasks. The same team therefore runs empty passes,
            // short passes and passes with more tasks than members, back to back, about seven
            // times over.
            const int iTasks = iPass % 41;
            // The counters are atomic because tasks run at the same time on several members.
            std::vector<std::atomic<int>> vCalls(static_cast<size_t>(iTasks));
            std::atomic<int> iBadMember{0};
            // The callback gets the task index t and the index of the member running it. The
            // counts below are read only after forEach returns, so they rely on forEach waiting
            // for every task.
            team.forEach(iTasks, [&](int t, int iMember) {
                vCalls[static_cast<size_t>(t)].fetch_add(1);
                if (iMember < 0 || iMember >= iThreads) {
                    iBadMember.fetch_add(1);
                }
            });
            for (int t = 0; t < iTasks; ++t) {
                ASSERT_EQ(vCalls[static_cast<size_t>(t)].load(), 1)
                    << iThreads << " threads, pass " << iPass << ", task " << t;
            }
            ASSERT_EQ(iBadMember.load(), 0);
        }
    }
}

// Only task 7 throws, and forEach raises that exception in the calling thread.
TEST(ThreadTeamPasses, HandTheFirstExceptionToTheCaller) {
    ThreadTeam team(3);
    EXPECT_THROW(team.forEach(50,
                              [](int t, int) {
                                  if (t == 7) {
                                      throw std::runtime_error("task 7");
                                  }
                              }),
                 std::runtime_error);
    // The team goes on with the next pass.
    std::atomic<int> iCalls{0};
    // The same team runs a full pass after the failed one, so the exception left no member stuck.
    team.forEach(20, [&](int, int) { iCalls.fetch_add(1); });
    EXPECT_EQ(iCalls.load(), 20);
}

// --- The filters on any number of threads

// A ramp with steps along both axes plus noise in steps of 1/64, different per channel.
std::vector<double> stepsAndNoise(int iCount, int iChannel, int n1) {
    std::vector<double> vd;
    // The seed differs per channel, so each channel gets different noise. Unsigned arithmetic
    // wraps modulo 2^32, so the sequence is the same for the plain and fast runs.
    unsigned int state = 2654435761u * static_cast<unsigned int>(iChannel + 3);
    for (int i = 0; i < iCount; ++i) {
        state = state * 1103515245u + 12345u;
        // Pixels are row-major with n1 to a row: x1 is the column and x2 is the row.
        const int x1 = i % n1;
        const int x2 = i / n1;
        // Columns with x1 % 11 < 4 get +1, and rows in the first five of every fifteen get +0.5.
        // For example, x1 = 13 and x2 = 3 give 1 + 0.5 = 1.5.
        const double dSteps = (x1 % 11 < 4 ? 1.0 : 0.0) + ((x2 / 5) % 3 == 0 ? 0.5 : 0.0);
        // (state >> 10) % 64 / 64 adds noise in steps of 1/64 from 0 to 63/64. Each channel is
        // raised by a further 0.2.
        vd.push_back(0.001 * x1 + dSteps + static_cast<double>((state >> 10) % 64) / 64.0 +
                     0.2 * iChannel);
    }
    return vd;
}

// Kind selects the pair of plain and fast filters that runJob builds, and whether the image has
// one channel or three.
enum class Kind { grey, independent, averageGradient, normGradients, anisotropic };

using Diffusivity = std::function<std::unique_ptr<DiffusionFunction>()>;

// The returned factory captures the parameters by value. Each run therefore builds a fresh
// diffusivity, and the plain and fast runs never share one object.
template <class Concrete, class... Parameters> Diffusivity make(Parameters... parameters) {
    return [=] { return std::make_unique<Concrete>(parameters...); };
}

struct ThreadJob {
    const char* sName;
    Kind kind;
    // viSizes lists the image sizes, the first being the row length. t, k and s in runJob are
    // dTimeStep, iIterations and dSigma.
    std::vector<int> viSizes;
    double dTimeStep;
    int iIterations;
    double dSigma;
    Diffusivity diffusivity;
    bool bPresmooth = false;
    // Anisotropic: rho and the diffusivity along the structure.
    double dRho = 0.0;
    // normal is called only for Kind::anisotropic. Other rows leave it null.
    Diffusivity normal = nullptr;
    // Values set into channel 0 after the image is made: pixel and value.
    std::vector<std::pair<int, double>> vSet = {};
    double dScale = 1.0;
};

// Without this, failure messages would show the row as raw bytes rather than by its name.
void PrintTo(const ThreadJob& job, std::ostream* pOut) {
    *pOut << job.sName;
}

// These are the outputs compared between the plain and fast runs.
struct FilterRun {
    std::vector<std::vector<double>> vvdChannels;
    std::string sStderr;
    int iFailedSolves = 0;
};

// Runs the job with the plain filters (iThreads 0) or the fast ones on iThreads threads.
FilterRun runJob(const ThreadJob& job, int iThreads) {
    // iCount is the product of the sizes. viDimensions holds a leading 0 before the sizes, and
    // this is the array passed to the filters as iaDims.
    int iCount = 1;
    std::vector<int> viDimensions{0};
    for (const int n : job.viSizes) {
        iCount *= n;
        viDimensions.push_back(n);
    }
    const int iChannels = job.kind == Kind::grey || job.kind == Kind::anisotropic ? 1 : 3;
    std::vector<MathTL::Vector<double>> vChannels;
    for (int c = 0; c < iChannels; ++c) {
        std::vector<double> vd = stepsAndNoise(iCount, c, job.viSizes[0]);
        for (double& d : vd) {
            d *= job.dScale;
        }
        // vSet goes into channel 0 only. The other channels keep their generated values.
        for (const auto& [iPixel, dValue] : job.vSet) {
            if (c == 0) {
                vd[static_cast<size_t>(iPixel)] = dValue;
            }
        }
        vChannels.push_back(vectorOf(vd));
    }
    // pG is declared before any filter in the switch, so it outlives the filter built on it.
    const std::unique_ptr<DiffusionFunction> pG = job.diffusivity();
    const int d = static_cast<int>(job.viSizes.size());
    int* const iaDims = viDimensions.data();
    FilterRun run;
    // The generic lambda takes any of the ten filter types. Each requires test keeps only the
    // calls the type has, so a branch that does not apply compiles to nothing.
    const auto go = [&](auto& filter) {
        // Only types with setThreadCount get a count, so the plain filters, reached with iThreads
        // 0, never see one.
        if constexpr (requires { filter.setThreadCount(1); }) {
            filter.setThreadCount(iThreads);
        }
        // Collects what the filter writes to std::cerr until capture.text() is read.
        StreamCapture capture(std::cerr);
        // For a filter class without one of these calls its branch is empty, which clang-tidy
        // takes for a repeated branch.
        // NOLINTBEGIN(bugprone-branch-clone)
        if (job.kind == Kind::anisotropic) {
            // The 2, 2 only test the form of the call. The real call passes the width and height
            // of the 2D image.
            if constexpr (requires { filter.filter(vChannels[0], 2, 2); }) {
                filter.filter(vChannels[0], job.viSizes[0], job.viSizes[1]);
            }
        } else if (iChannels == 1) {
            if constexpr (requires { filter.filter(vChannels[0], d, iaDims); }) {
                job.bPresmooth ? filter.presmooth(vChannels[0], d, iaDims)
                               : filter.filter(vChannels[0], d, iaDims);
            }
        } else {
            if constexpr (requires {
                              filter.filter(vChannels[0], vChannels[1], vChannels[2], d, iaDims);
                          }) {
                job.bPresmooth
                    ? filter.presmooth(vChannels[0], vChannels[1], vChannels[2], d, iaDims)
                    : filter.filter(vChannels[0], vChannels[1], vChannels[2], d, iaDims);
            }
        }
        // NOLINTEND(bugprone-branch-clone)
        run.sStderr = capture.text();
        // The count of failed solves must match between the plain and fast filters.
        run.iFailedSolves = filter.failedSolveCount();
    };
    // Zero threads selects the plain filter.
    const bool bPlain = iThreads == 0;
    const double t = job.dTimeStep;
    const int k = job.iIterations;
    const double s = job.dSigma;
    switch (job.kind) {
    case Kind::grey:
        if (bPlain) {
            IsotropicFilter filter(t, k, s, *pG);
            go(filter);
        } else {
            FastIsotropicFilter filter(t, k, s, *pG);
            go(filter);
        }
        break;
    case Kind::independent:
        if (bPlain) {
            IsotropicRGBindependent filter(t, k, s, *pG);
            go(filter);
        } else {
            FastIsotropicRGBindependent filter(t, k, s, *pG);
            go(filter);
        }
        break;
    case Kind::averageGradient:
        if (bPlain) {
            IsotropicRGBaverageGrad filter(t, k, s, *pG);
            go(filter);
        } else {
            FastIsotropicRGBaverageGrad filter(t, k, s, *pG);
            go(filter);
        }
        break;
    case Kind::normGradients:
        if (bPlain) {
            IsotropicRGBnormedGradients filter(t, k, s, *pG);
            go(filter);
        } else {
            FastIsotropicRGBnormedGradients filter(t, k, s, *pG);
            go(filter);
        }
        break;
    case Kind::anisotropic: {
        // The normal diffusivity is made only here, since the other rows hold an empty
        // std::function, which would throw if called.
        const std::unique_ptr<DiffusionFunction> pNormal = job.normal();
        if (bPlain) {
            AnisotropicFilter filter(t, k, s, job.dRho, *pG, *pNormal);
            go(filter);
        } else {
            FastAnisotropicFilter filter(t, k, s, job.dRho, *pG, *pNormal);
            go(filter);
        }
        break;
    }
    }
    // The values are copied out only after the filter has finished with the channels.
    for (const MathTL::Vector<double>& v : vChannels) {
        run.vvdChannels.push_back(valuesOf(v));
    }
    return run;
}

class FilterOnThreads : public testing::TestWithParam<std::tuple<ThreadJob, int>> {};

// Each pair of job and thread count runs the plain filter, then the fast one. The test compares
// the stderr text, the failed-solve count, and every value bit for bit.
TEST_P(FilterOnThreads, GivesThePlainBitsMessagesAndCount) {
    const auto& [job, iThreads] = GetParam();
    const FilterRun plain = runJob(job, 0);
    const FilterRun fast = runJob(job, iThreads);
    EXPECT_EQ(fast.sStderr, plain.sStderr);
    EXPECT_EQ(fast.iFailedSolves, plain.iFailedSolves);
    ASSERT_EQ(fast.vvdChannels.size(), plain.vvdChannels.size());
    for (size_t c = 0; c < plain.vvdChannels.size(); ++c) {
        const std::vector<double>& vdPlain = plain.vvdChannels[c];
        const std::vector<double>& vdFast = fast.vvdChannels[c];
        ASSERT_EQ(vdFast.size(), vdPlain.size());
        size_t iDiffering = 0;
        size_t iFirst = 0;
        // The loop runs backwards, so iFirst ends on the lowest differing index while every
        // difference is still counted.
        for (size_t i = vdPlain.size(); i-- > 0;) {
            // The bits are the point: NaN payloads and the sign of zero count.
            // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
            if (std::memcmp(&vdFast[i], &vdPlain[i], sizeof(double)) != 0) {
                ++iDiffering;
                iFirst = i;
            }
        }
        EXPECT_EQ(iDiffering, 0u) << "channel " << c << ", first at " << iFirst << ": plain "
                                  << vdPlain[iFirst] << ", fast " << vdFast[iFirst];
    }
}

// In the NaN rows, 263 * 131 - 5 = 34448 lies in the last row of Grey2d's image, which starts at
// 263 * 130 = 34190. 131 * 40 + 100 is row 40, column 100, and 263 * 100 + 200 is row 100, column
// 200.
const double dNaN = std::numeric_limits<double>::quiet_NaN();

// Odd sizes with several strips, row blocks and chain groups per pass, so that every pass has
// more tasks than one member takes.
// clang-format off
const ThreadJob aThreadJobs[] = {
    {"Grey2d", Kind::grey, {263, 131}, 2e-6, 3, 0.01, make<DiffusionPeronaMalik>(3000.0)},
    {"Grey3d", Kind::grey, {41, 23, 19}, 1e-4, 2, 0.05, make<DiffusionTukey>(300.0)},
    // 2D steps go by bands of 16 rows: a last band of one row, alone and with the rows of the
    // band before it next to it.
    {"GreyLastBandOneRow", Kind::grey, {37, 49}, 1e-5, 3, 0.02, make<DiffusionPeronaMalik>(300.0)},
    {"ColourLastBandOneRow", Kind::averageGradient, {29, 33}, 1e-5, 2, 0.02,
     make<DiffusionPeronaMalik>(300.0)},
    {"Presmooth2d", Kind::grey, {263, 131}, 0, 1, 0.02, make<DiffusionLinear>(), true},
    {"Presmooth3d", Kind::grey, {41, 23, 19}, 0, 1, 0.1, make<DiffusionLinear>(), true},
    {"Independent", Kind::independent, {131, 67}, 1e-5, 2, 0.02, make<DiffusionPeronaMalik>(300.0)},
    {"AverageGradient", Kind::averageGradient, {131, 67}, 1e-5, 2, 0.02,
     make<DiffusionCharbonnier>(300.0)},
    {"NormGradients", Kind::normGradients, {131, 67}, 1e-5, 2, 0.02,
     make<DiffusionPeronaMalik>(300.0)},
    {"NormGradients3d", Kind::normGradients, {23, 19, 17}, 1e-4, 2, 0.05,
     make<DiffusionTukey>(100.0)},
    {"PresmoothColour", Kind::normGradients, {131, 67}, 0, 1, 0.05, make<DiffusionLinear>(), true},
    {"Anisotropic", Kind::anisotropic, {263, 131}, 2e-6, 2, 0.01, make<DiffusionPeronaMalik>(3000.0),
     false, 0.02, make<DiffusionLinear>()},
    // Steps the plain filter takes: a NaN in the last strip, overflow, and exact zero pivots.
    {"GreyNaN", Kind::grey, {263, 131}, 2e-6, 2, 0.01, make<DiffusionPeronaMalik>(3000.0), false,
     0.0, nullptr, {{263 * 131 - 5, dNaN}}},
    {"GreyOverflow", Kind::grey, {263, 131}, 1e300, 2, 0.01, make<DiffusionPeronaMalik>(30.0)},
    {"ColourNaN", Kind::normGradients, {131, 67}, 1e-5, 2, 0.02, make<DiffusionPeronaMalik>(300.0),
     false, 0.0, nullptr, {{131 * 40 + 100, dNaN}}},
    {"AnisotropicNaN", Kind::anisotropic, {263, 131}, 2e-6, 2, 0.01,
     make<DiffusionPeronaMalik>(3000.0), false, 0.02, make<DiffusionLinear>(),
     {{263 * 100 + 200, dNaN}}},
    // Backward diffusion raises the values until the squared gradients overflow mid-run.
    {"AnisotropicOverflowMidRun", Kind::anisotropic, {131, 67}, 1e-2, 5, 0.0,
     make<DiffusionFAB>(1.0, 30.0), false, 0.05, make<DiffusionLinear>(), {}, 1e74},
    // 0 1 0 1 on 2 x 2 with every diffusivity -1: tau 0.5 makes a pivot exactly zero.
    {"GreyZeroPivot", Kind::grey, {2, 2}, 0.5, 2, 0.0, make<DiffusionFAB>(0.01, 1e10), false, 0.0,
     nullptr, {{0, 0.0}, {1, 1.0}, {2, 0.0}, {3, 1.0}}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Jobs, FilterOnThreads,
                         testing::Combine(testing::ValuesIn(aThreadJobs),
                                          testing::Values(1, 2, 3, 7)),
                         [](const auto& info) {
                             // Names run like Grey2d_7threads, giving 18 jobs × 4 counts = 72
                             // tests. The one-row last bands come from 49 = 3 × 16 + 1 and 33 = 2
                             // × 16 + 1 rows.
                             return std::string(std::get<0>(info.param).sName) + "_" +
                                    std::to_string(std::get<1>(info.param)) + "threads";
                         });

// --- The program

// nldiff takes NLDIFF_THREADS; any count gives nldiff_plain's bytes, and a count it cannot read
// is passed over with a warning.
struct ProgramRun {
    // result holds the exit status and stderr. sOutput holds filter.out as the program left it in
    // the run directory.
    ToolResult result;
    std::string sOutput;
};

ProgramRun runProgram(const std::string& sExecutable, const char* sThreads) {
    const EnvironmentVariable threads("NLDIFF_THREADS", sThreads);
    TemporaryDirectory dir;
    writeFile(dir / "in.bin", binaryOf(stepsAndNoise(263 * 131, 0, 263)));
    RunOptions options;
    options.sExecutable = sExecutable;
    ProgramRun run;
    run.result = runTool(words("2d isotrop 2e-6 2 0.01 peronamalik 3000 grey binaryfile in.bin "
                               "263 131"),
                         dir.path(), options);
    run.sOutput = readFile(dir / "filter.out");
    return run;
}

TEST(ProgramThreads, AnyCountGivesThePlainBytes) {
    // The plain program runs once with the variable unset, and its bytes are the reference.
    const ProgramRun plain = runProgram(NLDIFF_PLAIN_EXECUTABLE, nullptr);
    ASSERT_EQ(plain.result.iExitStatus, 0);
    for (const char* sThreads : {"1", "3", "7"}) {
        const ProgramRun fast = runProgram(NLDIFF_EXECUTABLE, sThreads);
        EXPECT_EQ(fast.result.iExitStatus, 0) << sThreads;
        EXPECT_EQ(fast.result.sStderr, "") << sThreads;
        // EXPECT_TRUE on == avoids printing both binary outputs in full when they differ.
        EXPECT_TRUE(fast.sOutput == plain.sOutput) << sThreads << " threads";
    }
}

TEST(ProgramThreads, WarnsOfACountItCannotRead) {
    // The plain program ignores the variable and writes nothing to stderr.
    const ProgramRun plain = runProgram(NLDIFF_PLAIN_EXECUTABLE, "lots");
    EXPECT_EQ(plain.result.sStderr, "");
    const ProgramRun fast = runProgram(NLDIFF_EXECUTABLE, "lots");
    EXPECT_EQ(fast.result.iExitStatus, 0);
    // The fast program warns, naming the variable and the quoted text. It still exits 0 and
    // matches the plain bytes, as if the count were unset.
    EXPECT_NE(fast.result.sStderr.find("NLDIFF_THREADS \"lots\""), std::string::npos)
        << fast.result.sStderr;
    EXPECT_TRUE(fast.sOutput == plain.sOutput);
}

} // namespace
