// Helpers of bench/filters.sh, one per subcommand:
//
//   nldiff_filterbench image FILE SEED N1 N2 [N3]
//       writes a binary test image: overlapping discs (balls in 3D) and boxes of different grey
//       values on a ramp, plus noise, all from a fixed xorshift sequence started at SEED.
//   nldiff_filterbench copy MEBIBYTES
//       copies an array of doubles of that size into another one with memcpy and prints the
//       processor time of one read and one write of a double, in nanoseconds (median of five
//       passes).
//   nldiff_filterbench measure COMMAND [ARGUMENT...]
//       runs the command with its output discarded and prints its processor time (user and
//       system) and its wall-clock time in seconds, its peak resident memory in KiB and its exit
//       status.
//
// Processor time for one thread, so that other work on a shared machine counts less; wall-clock
// time for the speed-up of several threads.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Uniform numbers in [0, 1) from a xorshift sequence.
class Random {
public:
    explicit Random(std::uint64_t iSeed) : x(iSeed * 2654435761ULL + 88172645463325252ULL) {}
    double next() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return static_cast<double>(x >> 11) * 0x1p-53;
    }

private:
    std::uint64_t x;
};

int writeImage(const char* sFile, std::uint64_t iSeed, const std::vector<long>& vSizes) {
    const int d = static_cast<int>(vSizes.size());
    long N = 1;
    for (long n : vSizes) {
        N *= n;
    }
    Random random(iSeed);
    // Shapes in unit coordinates: centre, radius (half width for boxes), grey value.
    struct Shape {
        double c[3];
        double r;
        double value;
        bool bBox;
    };
    std::vector<Shape> vShapes(24);
    for (Shape& shape : vShapes) {
        for (double& c : shape.c) {
            c = random.next();
        }
        shape.r = 0.05 + 0.2 * random.next();
        shape.value = random.next();
        shape.bBox = random.next() < 0.5;
    }
    std::vector<double> v(static_cast<size_t>(N));
    std::vector<long> iaPosition(static_cast<size_t>(d), 0);
    for (long i = 0; i < N; ++i) {
        double p[3] = {0.0, 0.0, 0.0};
        for (int k = 0; k < d; ++k) {
            p[k] = static_cast<double>(iaPosition[k]) / static_cast<double>(vSizes[k] - 1);
        }
        double dValue = 0.3 * p[0];
        for (const Shape& shape : vShapes) {
            double dDistance = 0.0;
            for (int k = 0; k < d; ++k) {
                const double dOffset = std::fabs(p[k] - shape.c[k]);
                dDistance =
                    shape.bBox ? std::max(dDistance, dOffset) : dDistance + dOffset * dOffset;
            }
            if (!shape.bBox) {
                dDistance = std::sqrt(dDistance);
            }
            if (dDistance < shape.r) {
                dValue = shape.value;
            }
        }
        // Noise of standard deviation about 0.05: the sum of four uniforms, centred.
        const double dNoise = random.next() + random.next() + random.next() + random.next() - 2.0;
        v[static_cast<size_t>(i)] = dValue + 0.087 * dNoise;
        for (int k = 0; k < d && ++iaPosition[k] == vSizes[k]; ++k) {
            iaPosition[k] = 0;
        }
    }
    std::FILE* const pFile = std::fopen(sFile, "wb");
    if (pFile == nullptr) {
        std::perror(sFile);
        return 1;
    }
    const bool bWritten = std::fwrite(v.data(), sizeof(double), v.size(), pFile) == v.size();
    if (std::fclose(pFile) != 0 || !bWritten) {
        std::perror(sFile);
        return 1;
    }
    return 0;
}

double processorSeconds() {
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + 1e-9 * static_cast<double>(time.tv_nsec);
}

int measureCopy(long iMebibytes) {
    const size_t n = static_cast<size_t>(iMebibytes) * 1024 * 1024 / sizeof(double);
    std::vector<double> vSource(n, 1.0);
    std::vector<double> vTarget(n, 0.0);
    std::vector<double> vTimes;
    for (int r = 0; r < 5; ++r) {
        const double dStart = processorSeconds();
        std::memcpy(vTarget.data(), vSource.data(), n * sizeof(double));
        vTimes.push_back((processorSeconds() - dStart) * 1e9 / static_cast<double>(n));
        vSource[r % n] = vTarget[(static_cast<size_t>(r) * 7919) % n] + 1.0;
    }
    std::sort(vTimes.begin(), vTimes.end());
    std::printf("%.4f\n", vTimes[vTimes.size() / 2]);
    return 0;
}

double wallSeconds() {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<double>(time.tv_sec) + 1e-9 * static_cast<double>(time.tv_nsec);
}

int measure(char** argv) {
    const double dStart = wallSeconds();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return 1;
    }
    if (pid == 0) {
        const int fd = open("/dev/null", O_WRONLY);
        if (fd >= 0) {
            dup2(fd, 1);
            close(fd);
        }
        execv(argv[0], argv);
        std::perror(argv[0]);
        _exit(127);
    }
    int iStatus = 0;
    rusage usage{};
    if (wait4(pid, &iStatus, 0, &usage) != pid) {
        std::perror("wait4");
        return 1;
    }
    const double dWall = wallSeconds() - dStart;
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + 1e-6 * static_cast<double>(time.tv_usec);
    };
    const int iExit = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : 128 + WTERMSIG(iStatus);
    std::printf("%.6f %.6f %ld %d\n", seconds(usage.ru_utime) + seconds(usage.ru_stime), dWall,
                usage.ru_maxrss, iExit);
    return 0;
}

int usage() {
    std::fprintf(stderr, "usage: nldiff_filterbench image FILE SEED N1 N2 [N3]\n"
                         "       nldiff_filterbench copy MEBIBYTES\n"
                         "       nldiff_filterbench measure COMMAND [ARGUMENT...]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 6 && argc <= 7 && std::strcmp(argv[1], "image") == 0) {
        std::vector<long> vSizes;
        for (int k = 4; k < argc; ++k) {
            vSizes.push_back(std::atol(argv[k]));
            if (vSizes.back() < 2) {
                return usage();
            }
        }
        return writeImage(argv[2], std::strtoull(argv[3], nullptr, 10), vSizes);
    }
    if (argc == 3 && std::strcmp(argv[1], "copy") == 0 && std::atol(argv[2]) > 0) {
        return measureCopy(std::atol(argv[2]));
    }
    if (argc >= 3 && std::strcmp(argv[1], "measure") == 0) {
        return measure(argv + 2);
    }
    return usage();
}
