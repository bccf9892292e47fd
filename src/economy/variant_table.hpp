// Rule variants: named, opt-in alternatives to some of the firms' rules, and
// the one table that describes them (name, meaning, the rules each replaces,
// the fields it makes live, the draws it makes). A run uses a VariantSet,
// carried in its Parameters; the empty set is the model as specified, byte
// for byte, and is what every run uses unless variants are asked for.
// Everything that names, lists, records or reads back a variant goes through
// this table (household-run --variant and --list-variants, the run identity
// and checkpoint, sweep files, the Python package, docs/model.md).
// Invariants: a VariantSet holds only variants of the table; names are unique
// and listed in table order; any combination of variants is allowed unless
// variant_combination_problem() names a reason (none is refused today).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/error.hpp"

namespace hm {

enum class Variant : std::uint8_t {
  unit_labour_cost,
  monthly_demand,
  closing_vacancies,
  vacancy_wages,
  money_consumption,
  gated_price_moves,
  gated_quantity_rewiring,
  firm_reserve,
  adaptive_reservation_wages,
  steady_start,
  prices_find_band,
  income_consumption,
  firm_exit,
  indexed_wages,
};

// The number of variants in the table (the table checks it at compile time).
inline constexpr unsigned kVariantCount = 14;

// A set of variants, as a bit per table entry.
class VariantSet {
 public:
  constexpr VariantSet() = default;
  constexpr bool has(Variant v) const { return (bits_ & bit(v)) != 0; }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr void add(Variant v) { bits_ |= bit(v); }
  constexpr std::uint32_t bits() const { return bits_; }
  // The set of bits() (bits beyond the table's variants are dropped).
  static constexpr VariantSet from_bits(std::uint64_t bits) {
    VariantSet set;
    set.bits_ = static_cast<std::uint32_t>(bits & kAllBits);
    return set;
  }
  friend constexpr bool operator==(VariantSet, VariantSet) = default;

 private:
  static constexpr std::uint32_t bit(Variant v) { return std::uint32_t{1} << static_cast<unsigned>(v); }
  static constexpr std::uint64_t kAllBits = (std::uint64_t{1} << kVariantCount) - 1;
  static_assert(kVariantCount <= 32, "a VariantSet holds a bit per variant in 32 bits");
  std::uint32_t bits_ = 0;
};

struct VariantInfo {
  Variant variant;
  const char* name;
  const char* meaning;     // one line
  const char* replaces;    // the rules it replaces or changes
  const char* makes_live;  // the fields it makes live
  const char* draws;       // the draws it makes beyond the rule it replaces
};

// A variant name, a list of names or a combination that cannot be used; the
// message names the problem in one line.
class VariantError : public Error {
 public:
  explicit VariantError(const std::string& message) : Error(ErrorKind::parameter, message) {}
};

// The variants in table order.
std::span<const VariantInfo> variant_table();
const VariantInfo& variant_info(Variant v);
// nullptr when no variant has exactly this name.
const VariantInfo* find_variant(std::string_view name);
// "unknown variant 'NAME'", with the closest known names when there are any.
std::string unknown_variant_message(std::string_view name);

// The set named by `names`, in any order. Throws VariantError for an unknown
// name, a name given twice or a combination that is refused.
VariantSet variant_set(std::span<const std::string> names);
// The names of the set's variants, in table order.
std::vector<std::string> variant_names(VariantSet set);
// The names joined with "+" ("unit_labour_cost+monthly_demand"), or "none".
std::string variant_set_text(VariantSet set);

// Every variant with its meaning, the rules it replaces, the fields it makes
// live and its draws, as `household-run --list-variants` prints.
std::string variants_listing();
// One line per variant: name and meaning, for a usage text.
std::string variants_help();

// Empty when the combination can run; otherwise why it makes no sense.
std::string variant_combination_problem(VariantSet set);

}  // namespace hm
