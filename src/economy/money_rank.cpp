// Selection by money rank: a partial sort (nth_element) of the positions by
// money, ties by id, then the chosen positions back in list order.
#include "economy/money_rank.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace hm {

std::size_t money_rank_count(std::size_t households, double share) {
  if (households == 0) return 0;
  const double wanted = std::round(share * static_cast<double>(households));  // halves away from 0: up
  if (!(wanted >= 1)) return 1;
  if (wanted >= static_cast<double>(households)) return households;
  return static_cast<std::size_t>(wanted);
}

std::vector<std::size_t> households_by_money_rank(std::span<const Household> households, MoneyRank rank, double share) {
  std::vector<std::size_t> chosen(households.size());
  std::iota(chosen.begin(), chosen.end(), std::size_t{0});
  if (rank == MoneyRank::all) return chosen;
  const std::size_t count = money_rank_count(households.size(), share);
  const auto first = [&](std::size_t a, std::size_t b) {
    const double ma = households[a].m;
    const double mb = households[b].m;
    if (ma != mb) return rank == MoneyRank::top ? ma > mb : ma < mb;
    return households[a].unique_id < households[b].unique_id;
  };
  if (count < chosen.size()) {
    std::nth_element(chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(count), chosen.end(), first);
    chosen.resize(count);
  }
  std::sort(chosen.begin(), chosen.end());
  return chosen;
}

}  // namespace hm
