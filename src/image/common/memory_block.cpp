// Large blocks: the decoded picture, the file's pieces, the stage's rows.
#include "common/memory_block.h"

#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace orl::bmp {

std::uint8_t* NewBlock(std::size_t bytes, bool hugePages) noexcept {
  auto* block = new (std::nothrow) std::uint8_t[bytes == 0 ? 1 : bytes];
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (block != nullptr && hugePages && bytes >= kHuge) {
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kHuge - 1);
    // Only advice: where the kernel declines, the block works as it is.
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
#else
  (void)hugePages;
#endif
  return block;
}

}  // namespace orl::bmp
