// Rule sets: named combinations of rule variants and parameter values, each
// with its meaning, in one table. `specified` is the model as specified (no
// variant, every parameter at its default); `adaptive` closes the economy's
// feedbacks with the mechanisms of docs/model.md section 8 and is stationary
// with fluctuations (docs/experiments.md, "A working economy"); `cycles`
// adds wages indexed to prices, whose cycle does not shrink with size.
// A rule set is applied to a Parameters value: its variants replace the
// value's variants and its settings are set by name, so a value set after it
// overrides it. What a run records is the expansion (its variants and every
// parameter), never the rule set's name, so a run stays reproducible however
// a later version changes the table.
// Invariants: names are unique; every variant named is in the variant table
// and every setting names a parameter (of the 20 or a variant parameter)
// with a value within its limits (a test applies every row).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "economy/parameters.hpp"

namespace hm {

struct RuleSetting {
  const char* parameter;
  const char* value;  // as household-run --set takes it
};

struct RuleSetInfo {
  const char* name;
  const char* meaning;  // one line
  std::span<const Variant> variants;
  std::span<const RuleSetting> settings;
};

// A rule set name that is not in the table.
class RuleSetError : public Error {
 public:
  explicit RuleSetError(const std::string& message) : Error(ErrorKind::parameter, message) {}
};

std::span<const RuleSetInfo> rule_set_table();
// nullptr when no rule set has exactly this name.
const RuleSetInfo* find_rule_set(std::string_view name);
// The rule set of that name; throws RuleSetError naming the known ones.
const RuleSetInfo& rule_set(std::string_view name);
// Sets the rule set's variants (replacing those of `params`) and its settings.
void apply_rule_set(Parameters& params, const RuleSetInfo& rules);
// Every rule set with its meaning, variants and settings, as
// `household-run --list-rules` prints.
std::string rule_sets_listing();

}  // namespace hm
