// The arrays of the fast filters' own fields and scratch. No plain counterpart: the plain filters
// hold theirs in MathTL::Vector (algebra/vector.h).

#ifndef NLDIFF_FASTBUFFER_H
#define NLDIFF_FASTBUFFER_H

#include <cstddef>

// An uninitialised array of doubles for the fast filters' own vectors, on huge pages where the
// system offers them: a sweep along a strided axis touches a new page with every row, and small
// pages would miss the address translation cache on nearly every one. Throws std::bad_alloc when
// the memory cannot be had.
class FastBuffer {
public:
    FastBuffer() = default;
    explicit FastBuffer(size_t iCount);
    ~FastBuffer();
    FastBuffer(FastBuffer&& other) noexcept;
    FastBuffer& operator=(FastBuffer&& other) noexcept;
    FastBuffer(const FastBuffer&) = delete;
    FastBuffer& operator=(const FastBuffer&) = delete;

    double* data() { return pValues; }
    const double* data() const { return pValues; }
    size_t size() const { return iSize; }

private:
    double* pValues = nullptr;
    size_t iSize = 0;
};

#endif
