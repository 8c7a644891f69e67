// Watches the sizes of heap allocations made while a probe is alive, so tests
// can show that a hostile header is refused before anything large is
// allocated.
#pragma once

#include <cstddef>

class AllocationProbe {
public:
    AllocationProbe();
    ~AllocationProbe();
    AllocationProbe(const AllocationProbe &) = delete;
    AllocationProbe &operator=(const AllocationProbe &) = delete;
    std::size_t Largest() const;
};
