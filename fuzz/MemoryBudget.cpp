// A memory budget for the fuzz process: a single request above it fails with std::bad_alloc,
// as it would under a tight address-space limit. The address sanitizer's own allocation
// functions never throw (they end the process on a request they cannot serve), so without this
// an image size from the command line would stop the fuzzer instead of exercising the tool's
// answer to an image that does not fit. Every form of new and delete is replaced together, so
// that the sanitizer still checks the memory behind them as malloc'ed blocks.
//
// Beyond the budget, every large request must have been justified: the memory check
// (output/MemoryCheck.h) must have accepted a need at least as large, from a header or the
// command line's dimensions, before it. A large allocation that no accepted need covers is a
// size taken from a file unchecked, and the fuzzer stops on it.
#include "MemoryBudget.h"

#include "output/MemoryCheck.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Large enough that a crafted header's claim is really allocated (and checked below) rather
// than refused at once; small enough that thousands of such blocks a minute, each a fresh
// mapping of the sanitizer, stay within the fuzzer's memory limit.
constexpr std::size_t kBudgetBytes = std::size_t(64) << 20;

// Below this a request needs no justification: row buffers, the readers' blocks, the libraries'
// state.
constexpr std::size_t kJustifiedFrom = std::size_t(1) << 20;

thread_local bool bBudgeted = false;

void* allocate(std::size_t iSize) noexcept {
    if (bBudgeted && iSize >= kJustifiedFrom && iSize > MemoryCheck::admittedBytes()) {
        __builtin_trap();
    }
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
    MemoryCheck::resetAdmitted();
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
