/*
 * Trims a range to whole 2 MiB blocks and passes them to madvise, ignoring its result.
 */
#include "toolkit/huge_pages.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace hm {

void advise_huge_pages(const void* data, std::size_t bytes) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (bytes < 2 * kHuge) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  // Start rounds up and end rounds down: 5 MiB starting at 1 MiB advises 2 to 6 MiB.
  const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (start + bytes) & ~(kHuge - 1);
  if (last > first) {
#ifdef MADV_HUGEPAGE
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
  }
}

}  // namespace hm
