#pragma once

#include <cstddef>
#include <cstdint>

// Heap use through operator new and delete in this binary (every form of them is
// replaced in alloc_count.cpp). Blocks are counted by their usable size, which for
// large blocks is the request rounded up to whole pages.
namespace orl::bench {

struct HeapStats {
  std::uint64_t live = 0;         // bytes allocated and not yet freed
  std::uint64_t peak = 0;         // most bytes live at once since the last reset
  std::uint64_t allocations = 0;  // calls since the last reset
};

HeapStats CurrentHeap();
// Starts a new measurement: the peak becomes the live bytes, the count 0.
void ResetHeapPeak();

}  // namespace orl::bench
