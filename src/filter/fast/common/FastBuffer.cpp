// FastBuffer: an aligned allocation with a hint for huge pages.

#include "filter/fast/common/FastBuffer.h"

#include <cstdlib>
#include <new>
#include <utility>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// The alignment and rounding unit of every allocation: 2 << 20 bytes, that is 2097152.
constexpr size_t kHugePage = size_t(2) << 20;

} // namespace

FastBuffer::FastBuffer(size_t iCount) : iSize(iCount) {
    // An empty buffer allocates nothing and keeps a null pointer and size 0.
    if (iCount == 0) {
        return;
    }
    // Keeps iCount * sizeof(double) + kHugePage - 1 below from wrapping past the largest size_t.
    if (iCount > (static_cast<size_t>(-1) - kHugePage) / sizeof(double)) {
        throw std::bad_alloc();
    }
    // Rounds up to whole huge pages, since aligned_alloc wants a size that is a multiple of the
    // alignment: 1000 doubles, 8000 bytes, become 2097152 bytes.
    const size_t iBytes = (iCount * sizeof(double) + kHugePage - 1) / kHugePage * kHugePage;
    pValues = static_cast<double*>(std::aligned_alloc(kHugePage, iBytes));
    if (pValues == nullptr) {
        throw std::bad_alloc();
    }
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only a hint: without huge pages the buffer works all the same.
    madvise(pValues, iBytes, MADV_HUGEPAGE);
#endif
}

FastBuffer::~FastBuffer() {
    // std::free of a null pointer does nothing, which covers empty and moved-from buffers.
    std::free(pValues);
}

FastBuffer::FastBuffer(FastBuffer&& other) noexcept
    : pValues(std::exchange(other.pValues, nullptr)), iSize(std::exchange(other.iSize, 0)) {}

FastBuffer& FastBuffer::operator=(FastBuffer&& other) noexcept {
    // Without this check a self-move would free its own memory and then keep the pointer to it.
    if (this != &other) {
        std::free(pValues);
        pValues = std::exchange(other.pValues, nullptr);
        iSize = std::exchange(other.iSize, 0);
    }
    return *this;
}
