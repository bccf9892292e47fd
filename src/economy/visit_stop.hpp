// When a shopper stops visiting suppliers: once the units bought are no
// longer below 95% of the day's demand, tested in double precision as
// purchased / demand < 0.95. stop_quantity(demand) is the smallest whole
// number of units for which that test fails, so the visit loop compares
// whole numbers instead of dividing. Daily demands are small (a few units), so
// those below kStopTableSize come from a table made at compile time by the
// same double arithmetic; larger ones are worked out on the spot.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace hm {

// REQUIRES: demand > 0.
constexpr std::int64_t stop_quantity_worked_out(std::int64_t demand) {
  const auto demand_real = static_cast<double>(demand);
  std::int64_t q = std::max<std::int64_t>(0, static_cast<std::int64_t>(0.95 * demand_real) - 1);
  while (static_cast<double>(q) / demand_real < 0.95) ++q;
  return q;
}

constexpr std::int64_t kStopTableSize = 1024;

constexpr auto kStopQuantities = [] {
  std::array<std::int32_t, kStopTableSize> table{};
  for (std::int64_t demand = 1; demand < kStopTableSize; ++demand) {
    table[demand] = static_cast<std::int32_t>(stop_quantity_worked_out(demand));
  }
  return table;
}();

// 0 for a demand of 0 or less: such a shopper wants nothing and stops at once.
inline std::int64_t stop_quantity(std::int64_t demand) {
  if (demand <= 0) return 0;
  if (demand < kStopTableSize) return kStopQuantities[static_cast<std::size_t>(demand)];
  return stop_quantity_worked_out(demand);
}

}  // namespace hm
