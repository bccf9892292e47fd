// Storefront: what a day's shopping reads and writes of one firm (its price,
// money, stock and demand seen), 32 bytes, two to a cache line. The goods
// market copies them out of the firm records when a day's shopping starts
// and back when it ends, so that the visits read one small dense array
// instead of one cache line in each of the large firm records: at a million
// households (a hundred thousand firms) that is 3.2 MB instead of lines
// strewn over 32 MB, and most visits find their firm in the caches and its
// page in the TLB. The copies are exact, so results do not depend on them.
// Invariant: while a DayStorefronts is alive its storefronts hold the live
// p, m, inv and d of every firm, and only they are read or written for them;
// the firm records get m, inv and d back when it ends (p is read only).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "economy/agents.hpp"

namespace hm {

struct alignas(32) Storefront {
  double p;          // price per unit; read only while shopping
  double m;          // money
  std::int64_t inv;  // units in stock
  std::int64_t d;    // demand seen
};

// Opens one day's storefronts over `firms` in `fronts` (storage reused from
// day to day) and writes them back to the firms when it goes out of scope,
// however the day's shopping ends.
class DayStorefronts {
 public:
  DayStorefronts(std::span<Firm> firms, std::vector<Storefront>& fronts);
  ~DayStorefronts();
  DayStorefronts(const DayStorefronts&) = delete;
  DayStorefronts& operator=(const DayStorefronts&) = delete;

  std::span<const Storefront> all() const { return fronts_; }

 private:
  std::span<Firm> firms_;
  std::vector<Storefront>& fronts_;
};

}  // namespace hm
