// Large arrays that are read at random positions (agents, constraint cells,
// the day's shopping order) are asked to live on 2 MiB pages where the
// system allows it, so that random access costs a cache miss and not also a
// page-table walk. Purely advisory: results never depend on it.
#pragma once

#include <cstddef>
#include <vector>

namespace hm {

// Advises the kernel to back [data, data + bytes) with huge pages. No effect
// on small ranges or where the system does not support it.
void advise_huge_pages(const void* data, std::size_t bytes);

// Reserves room for `count` elements and advises huge pages before any of
// them is touched (the kernel picks the page size when a page is first written).
template <class T>
void reserve_on_huge_pages(std::vector<T>& v, std::size_t count) {
  v.reserve(count);
  advise_huge_pages(v.data(), count * sizeof(T));
}

}  // namespace hm
