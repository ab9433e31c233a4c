// Run-length coding of palette indices (RLE8, RLE4), the shortest stream for each
// chunk of a row.
//
// A stream is a sequence of runs. An encoded run (n, v) is n pixels, 1 to 255, of
// one index (RLE8) or alternating between the two nibbles of v (RLE4): it costs 2
// bytes. An absolute run (0, n, ...) is n pixels, 3 to 255, stored one a byte
// (RLE8) or two a byte (RLE4), padded to an even number of bytes: 2 + 2 * ceil(n /
// 2) bytes (RLE8), 2 + 2 * ceil(n / 4) (RLE4). RLE4 absolute runs are kept to an
// even n, 4 to 254: readers that count whole bytes of two pixels misread odd ones.
//
// cost[y], the fewest bytes for the first y pixels, is found left to right, each
// from the best run that ends at y. An encoded run can start anywhere in the
// longest stretch before y that one run holds, at most 255 back: a sliding-window
// minimum of cost over that stretch. An absolute run from x to y costs cost[x] + 2
// + 2 * ceil((y - x) / k) (k = 2 or 4), which for the x of one residue modulo k is
// cost[x] - 2 * floor(x / k) plus a term of y and the residues only: per residue, a
// sliding-window minimum over the x from y - 255 to y - 3 answers in constant time.
// The whole is linear in the pixels.
#include <algorithm>
#include <cstring>
#include <new>

#include "encode/rle_coder.h"

namespace orl::bmp {
namespace {

constexpr std::uint32_t kAbsolute = 0x80000000u;  // in choice_: the run is absolute
constexpr std::size_t kMaxRun = 255;
constexpr std::size_t kQueue = 256;  // one window's entries of one residue fit

// A queue of positions whose keys rise from front to back: the front is the
// window's minimum.
struct MinQueue {
  std::uint32_t* slots;
  std::size_t head = 0, tail = 0;

  bool Empty() const { return head == tail; }
  std::uint32_t Front() const { return slots[head % kQueue]; }
  std::uint32_t Back() const { return slots[(tail - 1) % kQueue]; }
  void PopFront() { ++head; }
  void PopBack() { --tail; }
  void PushBack(std::uint32_t x) { slots[tail++ % kQueue] = x; }
};

}  // namespace

bool RleCoder::Prepare(std::size_t n) noexcept {
  if (n <= capacity_) return ok_;
  cost_.reset(new (std::nothrow) std::uint32_t[n + 1]);
  choice_.reset(new (std::nothrow) std::uint32_t[n + 1]);
  if (!window_) window_.reset(new (std::nothrow) std::uint32_t[5 * kQueue]);
  ok_ = cost_ && choice_ && window_;
  capacity_ = ok_ ? n : 0;
  return ok_;
}

namespace {

// The plan for one chunk, with the pixels per absolute-run byte pair known when
// compiled (the divisions become shifts).
template <unsigned kBits>
std::uint64_t PlanChunk(const std::uint8_t* p, std::size_t n, std::uint32_t* cost, std::uint32_t* choice,
                        std::uint32_t* window) {
  constexpr std::size_t k = kBits == 8 ? 2 : 4;  // pixels per 2 bytes of an absolute run
  MinQueue queue[4] = {{window}, {window + kQueue}, {window + 2 * kQueue}, {window + 3 * kQueue}};
  MinQueue encoded{window + 4 * kQueue};
  // The key of x in its residue's queue.
  const auto key = [cost](std::size_t x) {
    return static_cast<std::int64_t>(cost[x]) - 2 * static_cast<std::int64_t>(x / k);
  };
  cost[0] = 0;
  std::size_t stretch = 0;  // where the longest stretch one encoded run can hold, ending at y, starts
  for (std::size_t y = 1; y <= n; ++y) {
    // The stretch ending at pixel y - 1: equal pixels (RLE8), pixels equal to the
    // one two before (RLE4).
    if constexpr (kBits == 8) {
      if (y >= 2 && p[y - 1] != p[y - 2]) stretch = y - 1;
    } else {
      if (y >= 3 && p[y - 1] != p[y - 3]) stretch = y - 2;
    }
    const std::size_t from = std::max(stretch, y > kMaxRun ? y - kMaxRun : 0);
    while (!encoded.Empty() && cost[encoded.Back()] >= cost[y - 1]) encoded.PopBack();
    encoded.PushBack(static_cast<std::uint32_t>(y - 1));
    while (encoded.Front() < from) encoded.PopFront();
    std::uint32_t best = cost[encoded.Front()] + 2;
    std::uint32_t how = static_cast<std::uint32_t>(y - encoded.Front());

    if (y >= 3) {
      const std::size_t x = y - 3;
      MinQueue& q = queue[x % k];
      while (!q.Empty() && q.Front() + kMaxRun < y) q.PopFront();
      while (!q.Empty() && key(q.Back()) >= key(x)) q.PopBack();
      q.PushBack(static_cast<std::uint32_t>(x));
    }
    // An absolute run that ends in a stretch one encoded run holds, 3 pixels into
    // it (RLE8) or 5 (RLE4), is never shorter than the same run cut before the
    // stretch's last 3 or 4 pixels and an encoded run of those: only the queues'
    // upkeep is needed there.
    constexpr std::size_t kInside = kBits == 8 ? 3 : 5;
    if (y >= 3 && y - stretch < kInside) {
      // RLE4 absolute runs are of an even number of pixels (some readers take an
      // odd one's last byte for padding): only the residues of y's parity.
      constexpr std::size_t kStep = kBits == 8 ? 1 : 2;
      for (std::size_t r = kBits == 8 ? 0 : (y & 1); r < k; r += kStep) {
        MinQueue& w = queue[r];
        while (!w.Empty() && w.Front() + kMaxRun < y) w.PopFront();
        if (w.Empty()) continue;
        const std::size_t start = w.Front();
        const std::size_t length = y - start;
        const auto c = static_cast<std::uint32_t>(cost[start] + 2 + 2 * ((length + k - 1) / k));
        const bool better = c < best;
        best = better ? c : best;
        how = better ? static_cast<std::uint32_t>(length) | kAbsolute : how;
      }
    }
    cost[y] = best;
    choice[y] = how;
  }
  return cost[n];
}

}  // namespace

std::uint64_t RleCoder::Plan(const std::uint8_t* p, std::size_t n) noexcept {
  return bits_ == 8 ? PlanChunk<8>(p, n, cost_.get(), choice_.get(), window_.get())
                    : PlanChunk<4>(p, n, cost_.get(), choice_.get(), window_.get());
}

std::uint64_t RleCoder::Size(const std::uint8_t* indices, std::size_t n) noexcept {
  if (n == 0) return 0;
  return Plan(indices, n);
}

std::uint64_t RleCoder::Code(const std::uint8_t* p, std::size_t n, Sink& sink) noexcept {
  if (n == 0) return 0;
  const std::uint64_t total = Plan(p, n);
  // Back from the end, each run's start gets the position where it ends; cost_ is
  // free for that now.
  std::uint32_t* next = cost_.get();
  for (std::size_t y = n; y > 0;) {
    const std::size_t x = y - (choice_[y] & ~kAbsolute);
    next[x] = static_cast<std::uint32_t>(y);
    y = x;
  }
  std::uint8_t* out = sink.Reserve(static_cast<std::size_t>(total));
  if (out == nullptr) return total;
  std::uint8_t* d = out;
  for (std::size_t x = 0; x < n;) {
    const std::size_t y = next[x];
    const auto length = static_cast<std::uint8_t>(y - x);
    if ((choice_[y] & kAbsolute) == 0) {
      *d++ = length;
      if (bits_ == 8) {
        *d++ = p[x];
      } else {
        *d++ = static_cast<std::uint8_t>(p[x] << 4 | (length > 1 ? p[x + 1] : 0));
      }
    } else {
      *d++ = 0;
      *d++ = length;
      std::size_t bytes;
      if (bits_ == 8) {
        std::memcpy(d, p + x, length);
        bytes = length;
      } else {
        bytes = (length + 1u) / 2;
        for (std::size_t i = 0; i < bytes; ++i) {
          const std::size_t a = x + 2 * i;
          d[i] = static_cast<std::uint8_t>(p[a] << 4 | (a + 1 < y ? p[a + 1] : 0));
        }
      }
      d += bytes;
      if (bytes & 1) *d++ = 0;
    }
    x = y;
  }
  sink.Commit(static_cast<std::size_t>(d - out));
  return total;
}

}  // namespace orl::bmp
