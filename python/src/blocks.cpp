// Large arrays' memory. A new block of memory costs its page faults and the system's
// clearing of every page, about as much as a decode into it: blocks of 1 MiB and
// more are mapped with 2 MiB pages where the system offers them, and the last few
// freed are kept, already in memory, for the next array of about their size (a folder
// of pictures of one size is read into the same pages again).
#include "native.h"

#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#define ORLPY_MAPPED 1
#endif

namespace orlpy {

#ifdef ORLPY_MAPPED
namespace {

constexpr std::size_t kSmall = std::size_t{1} << 20;    // below: NumPy's own memory
constexpr std::size_t kPage = std::size_t{2} << 20;     // a huge page
constexpr std::size_t kKept = 2;                         // freed blocks kept, at most
constexpr std::size_t kKeptBytes = std::size_t{512} << 20;

struct Block {
  void* data;
  std::size_t size;
};

// Never destroyed: the module's arrays may outlive static destruction at exit.
std::mutex& KeptLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::vector<Block>& Kept() {
  static auto* kept = new std::vector<Block>;
  return *kept;
}

Block Map(std::size_t size) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return {nullptr, 0};
#ifdef MADV_HUGEPAGE
  madvise(p, size, MADV_HUGEPAGE);
#endif
  return {p, size};
}

// A kept block that fits without wasting more than a quarter of it, else a new one.
Block Take(std::size_t bytes) {
  const std::size_t size = (bytes + kPage - 1) / kPage * kPage;
  {
    const std::lock_guard<std::mutex> lock(KeptLock());
    auto& kept = Kept();
    for (auto it = kept.begin(); it != kept.end(); ++it) {
      if (it->size >= size && it->size - size <= it->size / 4) {
        const Block b = *it;
        kept.erase(it);
        return b;
      }
    }
  }
  return Map(size);
}

void Give(Block b) {
  std::vector<Block> gone;
  {
    const std::lock_guard<std::mutex> lock(KeptLock());
    auto& kept = Kept();
    kept.push_back(b);
    std::size_t total = 0;
    for (const Block& k : kept) total += k.size;
    while (kept.size() > kKept || total > kKeptBytes) {
      total -= kept.front().size;
      gone.push_back(kept.front());
      kept.erase(kept.begin());
    }
  }
  for (const Block& g : gone) munmap(g.data, g.size);
}

}  // namespace

py::array NewArray(const py::dtype& dtype, const std::vector<py::ssize_t>& shape) {
  std::size_t bytes = static_cast<std::size_t>(dtype.itemsize());
  for (const py::ssize_t n : shape) bytes *= static_cast<std::size_t>(n);
  if (bytes < kSmall) return py::array(dtype, shape);
  const Block b = Take(bytes);
  if (b.data == nullptr) throw std::bad_alloc();
  auto* owned = new Block(b);
  const py::capsule owner(owned, [](void* p) {
    auto* block = static_cast<Block*>(p);
    Give(*block);
    delete block;
  });
  return py::array(dtype, shape, {}, b.data, owner);
}
#else
py::array NewArray(const py::dtype& dtype, const std::vector<py::ssize_t>& shape) { return py::array(dtype, shape); }
#endif

}  // namespace orlpy
