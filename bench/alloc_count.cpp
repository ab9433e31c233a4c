// Replaces the global operator new and delete so that a benchmark can see how much
// heap a single load holds at its worst. malloc_usable_size on both sides keeps
// the books balanced without a header in front of each block.
#include "alloc_count.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace orl::bench {
namespace {

// The counters are updated with relaxed atomics: no update is lost between threads, but the three
// values read together need not belong to the same instant.
std::atomic<std::uint64_t> g_Live{0};
std::atomic<std::uint64_t> g_Peak{0};
std::atomic<std::uint64_t> g_Count{0};

// Returns null on failure instead of throwing, so the nothrow forms of new can call it directly;
// only blocks really obtained reach the counters.
void* Allocate(std::size_t size, std::size_t alignment) noexcept {
  // operator new must give a non-null pointer even for 0 bytes, while malloc(0) may return null,
  // which would be taken for a failure here.
  if (size == 0) size = 1;
  void* p = nullptr;
  // malloc already aligns for max_align_t; only stricter alignments need posix_memalign.
  if (alignment <= alignof(std::max_align_t)) {
    p = std::malloc(size);
  } else if (posix_memalign(&p, alignment, size) != 0) {
    p = nullptr;
  }
  if (p == nullptr) return nullptr;
  // fetch_add returns the value before the addition, so the block's size is added again: with 1000
  // bytes live and a block of 24, live is 1024.
  const std::uint64_t live = g_Live.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) +
                             malloc_usable_size(p);
  std::uint64_t peak = g_Peak.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
  // has recorded one at least as high.
  while (live > peak && !g_Peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
  g_Count.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
  void* p = Allocate(size, alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void Release(void* p) noexcept {
  if (p == nullptr) return;
  // The size has to be read before free, and with the same function as in Allocate, or g_Live
  // would drift.
  g_Live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

HeapStats CurrentHeap() {
  return {g_Live.load(std::memory_order_relaxed), g_Peak.load(std::memory_order_relaxed),
          g_Count.load(std::memory_order_relaxed)};
}

void ResetHeapPeak() {
  // The peak restarts from the live bytes, not from 0, so that a caller can subtract the earlier
  // live bytes: 10 MiB live and a 64 MiB load give 74 - 10 = 64.
  g_Peak.store(g_Live.load(std::memory_order_relaxed), std::memory_order_relaxed);
  g_Count.store(0, std::memory_order_relaxed);
}

}  // namespace orl::bench

using orl::bench::Allocate;
using orl::bench::AllocateOrThrow;
using orl::bench::Release;

constexpr std::size_t kPlain = alignof(std::max_align_t);

void* operator new(std::size_t size) { return AllocateOrThrow(size, kPlain); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size, kPlain); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, kPlain); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, kPlain); }
void* operator new(std::size_t size, std::align_val_t a) { return AllocateOrThrow(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return AllocateOrThrow(size, static_cast<std::size_t>(a)); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(a));
}

// Every form of delete can share Release, because free accepts blocks from both malloc and
// posix_memalign; the size and alignment arguments are not needed.
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
