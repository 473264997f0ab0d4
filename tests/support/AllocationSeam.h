// Makes heap allocations fail on demand, on the calling thread only, through a replaced
// global operator new linked into the test binary.
#pragma once

namespace qzvtest {

// While alive: on this thread, the next `skip` allocations succeed and the `count` after
// them fail (std::bad_alloc, or nullptr for the nothrow forms).
class FailingAllocations {
  public:
    FailingAllocations(int skip, int count);
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;

    // Allocations failed so far by this seam.
    int failed() const;
};

}  // namespace qzvtest
