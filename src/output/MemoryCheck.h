#ifndef NLDIFF_MEMORYCHECK_H
#define NLDIFF_MEMORYCHECK_H

// Whether a job's memory can be had, asked before its image is allocated: what the job needs,
// from the image's size and the filter's working set per pixel, against what this process may
// still use (available memory, the cgroup's limit, RLIMIT_AS and RLIMIT_DATA), and against the
// ceiling a service may set in NLDIFF_MAX_PIXELS. A job that does not fit is refused at once,
// instead of after seconds of paging or a failed allocation deep inside a codec.

#include <cstdint>
#include <string>

namespace MemoryCheck {

// The bytes this process may still allocate: the least of the system's available memory, the
// room left under the memory cgroup's limit, and the room left under RLIMIT_AS and RLIMIT_DATA.
std::uint64_t availableBytes();

// NLDIFF_MAX_PIXELS if it is set to a positive whole number, else no ceiling (UINT64_MAX).
std::uint64_t maxPixels();

// Whether iPixels pixels of dBytesPerPixel each, plus iExtraBytes, fit; otherwise sWhy says why
// ("needs X GB, Y GB available", or the pixel ceiling) in the run's language, without a prefix.
bool admit(std::uint64_t iPixels, double dBytesPerPixel, std::uint64_t iExtraBytes,
           std::string& sWhy);

// The largest need that admit() has accepted since the last reset: every large allocation of a
// job must be covered by it (the fuzzers check that).
std::uint64_t admittedBytes();
void resetAdmitted();

} // namespace MemoryCheck

#endif
