// The pages of a compressed picture's rows made present beside its decode, so that
// the decode's writes do not wait for page faults one at a time.
#include "parallel/pages_ahead.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "output/convert.h"
#include "parallel/threads.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace orl::bmp {

struct PagesAhead::State {
  const std::uint8_t* first;
  std::ptrdiff_t step;
  std::size_t rowBytes;
  int height;
  int rowsPerChunk;
  unsigned chunks;
  std::atomic<unsigned> next{0};
  std::atomic<bool> stop{false};

  // The lowest and highest byte of the chunk's rows, plus one.
  void Range(unsigned c, std::uintptr_t& lo, std::uintptr_t& hi) const {
    const int a = static_cast<int>(c) * rowsPerChunk, b = std::min(height, a + rowsPerChunk) - 1;
    const auto p = reinterpret_cast<std::uintptr_t>(first + static_cast<std::ptrdiff_t>(a) * step);
    const auto q = reinterpret_cast<std::uintptr_t>(first + static_cast<std::ptrdiff_t>(b) * step);
    lo = std::min(p, q);
    hi = std::max(p, q) + rowBytes;
  }

#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  // Beside the decode: the pages are made present and writable as they are, never
  // written, so the decode's own writes cannot be undone.
  static void Populate(void* s) {
    auto& self = *static_cast<State*>(s);
    constexpr std::uintptr_t kPage = 4096;
    for (unsigned c; !self.stop.load(std::memory_order_relaxed) &&
                     (c = self.next.fetch_add(1, std::memory_order_relaxed)) < self.chunks;) {
      std::uintptr_t lo = 0, hi = 0;
      self.Range(c, lo, hi);
      lo &= ~(kPage - 1);
      hi = (hi + kPage - 1) & ~(kPage - 1);
      // A kernel without it (before 5.14) says EINVAL: the decode faults its pages itself.
      if (::madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_POPULATE_WRITE) != 0)
        self.stop.store(true, std::memory_order_relaxed);
    }
  }
  static constexpr bool kBeside = true;
#else
  static void Populate(void*) {}
  static constexpr bool kBeside = false;
#endif

  // Before the decode: one byte a page of every row is written (every byte of the
  // rows is written by the decode after it, and nothing outside them is touched).
  void Touch(unsigned c) const {
    constexpr std::size_t kPage = 4096;
    const int a = static_cast<int>(c) * rowsPerChunk, b = std::min(height, a + rowsPerChunk);
    for (int r = a; r < b; ++r) {
      auto* row = const_cast<std::uint8_t*>(first + static_cast<std::ptrdiff_t>(r) * step);
      const std::size_t skew = reinterpret_cast<std::uintptr_t>(row) & (kPage - 1);
      row[0] = 0;
      for (std::size_t x = kPage - skew; x < rowBytes; x += kPage) row[x] = 0;
    }
  }
};

PagesAhead::PagesAhead(const OutputPlan& plan, unsigned threads) noexcept {
  if (threads <= 1 || plan.height <= 0 || plan.width <= 0) return;
  state_ = new (std::nothrow) State;
  if (state_ == nullptr) return;
  State& s = *state_;
  s.first = plan.first;
  s.step = plan.step;
  s.rowBytes = static_cast<std::size_t>(plan.width) * FormatBytes(plan.format);
  s.height = plan.height;
  // Chunks of about 2 MiB, a huge page.
  const std::size_t span = static_cast<std::size_t>(plan.step < 0 ? -plan.step : plan.step);
  s.rowsPerChunk = static_cast<int>(std::clamp<std::size_t>((std::size_t{2} << 20) / std::max<std::size_t>(span, 1), 1,
                                                            static_cast<std::size_t>(plan.height)));
  s.chunks = static_cast<unsigned>((plan.height + s.rowsPerChunk - 1) / s.rowsPerChunk);
  if (State::kBeside) {
    helpers_ = new (std::nothrow) Helpers(threads - 1, State::Populate, state_);
  } else {
    auto touch = [&s](unsigned c) { s.Touch(c); };
    RunJobs(s.chunks, threads, touch);
  }
}

PagesAhead::~PagesAhead() {
  if (state_ != nullptr) state_->stop.store(true, std::memory_order_relaxed);
  delete helpers_;
  delete state_;
}

}  // namespace orl::bmp
