#ifndef NLDIFF_FUZZ_MEMORYBUDGET_H
#define NLDIFF_FUZZ_MEMORYBUDGET_H

// While an object of this class lives, a single request for more memory than the budget (see
// MemoryBudget.cpp) fails on this thread with std::bad_alloc, and a large request that no need
// accepted by the memory check covers stops the fuzzer; the fuzzer's own allocations outside the
// target stay unlimited.
class MemoryBudget {
public:
    MemoryBudget();
    ~MemoryBudget();
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;
};

#endif
