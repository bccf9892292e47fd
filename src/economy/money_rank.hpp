// Households chosen by money rank: the top or the bottom share of all
// households ordered by their money m, as interventions select them
// (household_money@top0.1*=0.9). Owns how a share becomes a number of
// households and how ties are ordered.
// Invariants: the number chosen is the share times the number of households
// rounded to the nearest whole number (halves up), at least one and at most
// all; among households with equal money the one with the lower id ranks
// first, for the top as for the bottom, so a selection depends on the money
// and the ids alone and draws nothing.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "economy/agents.hpp"

namespace hm {

enum class MoneyRank {
  all,    // every household
  top,    // the households with the most money
  bottom  // the households with the least money
};

// How many of `households` the share names. REQUIRES: 0 < share <= 1.
std::size_t money_rank_count(std::size_t households, double share);

// The positions in `households` of those the rank and share name, in list
// (id) order. MoneyRank::all names every household whatever the share.
std::vector<std::size_t> households_by_money_rank(std::span<const Household> households, MoneyRank rank, double share);

}  // namespace hm
