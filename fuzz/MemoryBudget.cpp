// A memory budget for the fuzz process: a single request above it fails with std::bad_alloc,
// as it would under a tight address-space limit. The address sanitizer's own allocation
// functions never throw (they end the process on a request they cannot serve), so without this
// an image size from the command line would stop the fuzzer instead of exercising the tool's
// answer to an image that does not fit. Every form of new and delete is replaced together, so
// that the sanitizer still checks the memory behind them as malloc'ed blocks.
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kBudgetBytes = std::size_t(32) << 20;

void* allocate(std::size_t iSize) noexcept {
    if (iSize > kBudgetBytes) {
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
