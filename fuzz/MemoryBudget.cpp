// A memory budget for the fuzz process: a single request above it fails with std::bad_alloc,
// as it would under a tight address-space limit. The address sanitizer's own allocation
// functions never throw (they end the process on a request they cannot serve), so without this
// an image size from the command line would stop the fuzzer instead of exercising the tool's
// answer to an image that does not fit. Every form of new and delete is replaced together, so
// that the sanitizer still checks the memory behind them as malloc'ed blocks.
#include "MemoryBudget.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Small: blocks up to this size come from the sanitizer's size classes, whose memory is reused.
// Larger ones are fresh mappings each time, and a fuzzer that makes thousands of them grows by
// gigabytes within a minute and is stopped by its memory limit. Every image of a fuzz input
// (at most a few kilobytes) fits; a larger one takes the way of an image too big for memory.
constexpr std::size_t kBudgetBytes = std::size_t(1) << 17;

thread_local bool bBudgeted = false;

void* allocate(std::size_t iSize) noexcept {
    if (bBudgeted && iSize > kBudgetBytes) {
        return nullptr;
    }
    return std::malloc(iSize == 0 ? 1 : iSize);
}

void* allocateOrThrow(std::size_t iSize) {
    void* const p = allocate(iSize);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

} // namespace

MemoryBudget::MemoryBudget() {
    bBudgeted = true;
}

MemoryBudget::~MemoryBudget() {
    bBudgeted = false;
}

void* operator new(std::size_t iSize) {
    return allocateOrThrow(iSize);
}
void* operator new[](std::size_t iSize) {
    return allocateOrThrow(iSize);
}
void* operator new(std::size_t iSize, const std::nothrow_t&) noexcept {
    return allocate(iSize);
}
void* operator new[](std::size_t iSize, const std::nothrow_t&) noexcept {
    return allocate(iSize);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
