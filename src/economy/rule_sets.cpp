// The rule sets' table and how one is applied.
#include "economy/rule_sets.hpp"

#include <array>
#include <vector>

#include "toolkit/closest_name.hpp"

namespace hm {
namespace {

// The size is written by hand: a list longer than it does not compile, but a shorter one is
// silently filled with the enumerator of value zero, so change the two together.
constexpr std::array<Variant, 11> kAdaptiveVariants{
    Variant::unit_labour_cost,           Variant::monthly_demand,
    Variant::closing_vacancies,          Variant::vacancy_wages,
    Variant::money_consumption,          Variant::gated_price_moves,
    Variant::gated_quantity_rewiring,    Variant::firm_reserve,
    Variant::adaptive_reservation_wages, Variant::steady_start,
    Variant::prices_find_band,
};

// The adaptive list with indexed_wages added at the end. It is spelled out again rather than
// derived, so a change to kAdaptiveVariants has to be repeated here to keep cycles equal to
// adaptive plus indexation.
constexpr std::array<Variant, 12> kCyclesVariants{
    Variant::unit_labour_cost,           Variant::monthly_demand,
    Variant::closing_vacancies,          Variant::vacancy_wages,
    Variant::money_consumption,          Variant::gated_price_moves,
    Variant::gated_quantity_rewiring,    Variant::firm_reserve,
    Variant::adaptive_reservation_wages, Variant::steady_start,
    Variant::prices_find_band,           Variant::indexed_wages,
};

// The adaptive settings plus indexation. Values are text because apply_rule_set hands them to
// set_parameter by name.
constexpr std::array<RuleSetting, 6> kCyclesSettings{{
    {"phi_min", "1.025"},
    {"phi_max", "1.15"},
    {"reserve_share", "0.1"},
    {"wage_cut", "0.02"},
    {"start_money", "1.5"},
    {"indexation", "1"},
}};

constexpr std::array<RuleSetting, 5> kAdaptiveSettings{{
    {"phi_min", "1.025"},
    {"phi_max", "1.15"},
    {"reserve_share", "0.1"},
    {"wage_cut", "0.02"},
    {"start_money", "1.5"},
}};

// The rows hold spans over the arrays above, which have static storage, so the views stay valid
// for the whole program. The meanings restate settings in prose (reserve_share 0.1 as 10%,
// wage_cut 0.02 as 2% a month) and must be edited with them.
const std::array<RuleSetInfo, 3> kTable{{
    {.name = "specified",
     .meaning = "the model as specified: no rule variant, every parameter at its default",
     .variants = {},
     .settings = {}},
    {.name = "adaptive",
     .meaning = "every rule variant, prices a mark-up of 1.025 to 1.15 on unit labour cost, a reserve of 10% of "
                "the wage bill, reservation wages cut 2% a month out of work, households starting with 1.5 "
                "months of wages: stationary, with unemployment near 4.6% that fluctuates",
     .variants = kAdaptiveVariants,
     .settings = kAdaptiveSettings},
    {.name = "cycles",
     .meaning = "adaptive with wages fully indexed to the month's price inflation: a wage-price cycle of about "
                "18 years whose unemployment swings (sd near 8 points) do not shrink with the economy's size",
     .variants = kCyclesVariants,
     .settings = kCyclesSettings},
}};

}  // namespace

std::span<const RuleSetInfo> rule_set_table() { return kTable; }

const RuleSetInfo* find_rule_set(std::string_view name) {
  for (const auto& info : kTable) {
    if (name == info.name) return &info;
  }
  return nullptr;
}

// Falls through to building the error only when the lookup gives nullptr.
const RuleSetInfo& rule_set(std::string_view name) {
  if (const RuleSetInfo* info = find_rule_set(name)) return *info;
  std::vector<std::string_view> names;
  std::string known;
  for (const auto& info : kTable) {
    names.emplace_back(info.name);
    known += (known.empty() ? "" : ", ") + std::string(info.name);
  }
  const std::string suggestion = did_you_mean(name, names);
  // A close match replaces the list of known names in the message; the list appears only when
  // there is no suggestion.
  throw RuleSetError("unknown rule set '" + std::string(name) + "'" +
                     (suggestion.empty() ? " (the rule sets are " + known + ")" : suggestion));
}

// Parameters the rule set does not name keep the value they already have in `params`: applying
// cycles and then adaptive to the same value leaves indexation at 1. Start from defaults to get
// exactly the listed set.
void apply_rule_set(Parameters& params, const RuleSetInfo& rules) {
  VariantSet variants;
  for (Variant v : rules.variants) variants.add(v);
  params.variants = variants;
  for (const RuleSetting& setting : rules.settings) set_parameter(params, setting.parameter, setting.value);
}

std::string rule_sets_listing() {
  std::string text;
  for (const auto& info : kTable) {
    if (!text.empty()) text += "\n";
    text += std::string(info.name) + "\n";
    text += "  meaning:    " + std::string(info.meaning) + "\n";
    // Collected into a VariantSet as apply_rule_set does, so the listing shows the set a run would
    // get.
    VariantSet variants;
    for (Variant v : info.variants) variants.add(v);
    text += "  variants:   " + variant_set_text(variants) + "\n";
    std::string settings;
    for (const RuleSetting& setting : info.settings) {
      if (!settings.empty()) settings += ' ';
      settings.append(setting.parameter).append("=").append(setting.value);
    }
    // A rule set without settings, such as specified, prints "defaults" here.
    text += "  parameters: " + (settings.empty() ? std::string("defaults") : settings) + "\n";
  }
  return text;
}

}  // namespace hm
