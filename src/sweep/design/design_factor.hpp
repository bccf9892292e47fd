// A design factor: one thing a sweep's points may differ in, and the one
// place that knows its forms. A factor is
//   a parameter       (its name; a number, as the parameter table says),
//   the rule variants ("variants"; the names joined by '+', "none" for none),
//   the interventions ("interventions"; a point's own schedule, the texts
//                      "MONTH:ACTION" joined by ';', empty for none).
// Each factor has a JSON form (a number; a list of variant names; a list of
// intervention texts), as the sweep file's points and "baseline" give it; a
// cell text, as series.csv, summary.csv, outcomes.csv and effects.csv write
// it in the factor's design column (the same text the sweep's canonical
// form and the seeds read); and an application to a run's parameters and
// interventions. A further kind of factor is one more enumerator and one more
// case in each member of DesignFactor.
// Invariants: a factor's cell text never holds a comma, a quote or a line
// break, so a design column is never quoted; equal values have equal cell
// texts, and for text factors (variants, interventions) the cell text is the
// value: two such values are equal exactly when their texts are.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "economy/interventions.hpp"
#include "economy/parameters.hpp"
#include "economy/variant_table.hpp"

namespace hm {

// One parameter value; `whole` is meaningful for whole parameters, `real` for real ones.
struct ParameterValue {
  std::int64_t whole = 0;
  double real = 0.0;
};

enum class FactorKind { parameter, variants, interventions };

// A factor's value at a design point: `number` for a parameter, `text` (the
// canonical cell text) for the others.
struct FactorValue {
  ParameterValue number;
  std::string text;
};

class DesignFactor {
 public:
  static DesignFactor of_parameter(const ParameterInfo& info) { return DesignFactor(FactorKind::parameter, &info); }
  static DesignFactor variants() { return DesignFactor(FactorKind::variants, nullptr); }
  static DesignFactor interventions() { return DesignFactor(FactorKind::interventions, nullptr); }
  // The factor a design column named `name` holds: a parameter of the
  // table, "variants" or "interventions"; nothing for any other name.
  static std::optional<DesignFactor> named(std::string_view name);

  FactorKind kind() const { return kind_; }
  // The design column's name.
  const char* name() const;
  // The parameter (kind parameter), else nullptr.
  const ParameterInfo* parameter() const { return parameter_; }
  // Whether the column holds text rather than numbers.
  bool is_text() const { return kind_ != FactorKind::parameter; }

  // The factor's value for a run with these parameters, whose design point
  // adds `own` interventions to the base's.
  FactorValue value_of(const Parameters& params, const std::vector<Intervention>& own) const;
  // The cell text of a value: whole numbers in decimal, reals as number text.
  std::string cell_text(const FactorValue& value) const;
  // A cell read back: nothing when a parameter's cell is not a number of its
  // kind. Text cells are taken as they are.
  std::optional<FactorValue> read_cell(std::string_view cell) const;
  // Whether two values are the same (parameters compared as numbers).
  bool same(const FactorValue& a, const FactorValue& b) const;
  // The value given in JSON form at `field`. Throws SweepError naming the
  // field: a value of the wrong kind, an unknown variant, an intervention
  // that cannot be read.
  FactorValue from_json(const nlohmann::ordered_json& value, const std::string& field) const;
  // The value's JSON form, which from_json() reads back to the same value.
  nlohmann::ordered_json to_json(const FactorValue& value) const;
  // Sets the factor of a run to `value`: the parameter, the variants, or the
  // point's own interventions (which follow the base's in `schedule`).
  void apply(const FactorValue& value, Parameters& params, std::vector<Intervention>& own) const;

  friend bool operator==(const DesignFactor&, const DesignFactor&) = default;

 private:
  DesignFactor(FactorKind kind, const ParameterInfo* parameter) : kind_(kind), parameter_(parameter) {}
  FactorKind kind_;
  const ParameterInfo* parameter_;
};

// The JSON forms of the variants and of a list of interventions, read (the
// readers from_json() uses). Throw SweepError naming `field`.
VariantSet variants_from_json(const nlohmann::ordered_json& value, const std::string& field);
std::vector<Intervention> interventions_from_json(const nlohmann::ordered_json& value, const std::string& field);

// The names of `factors`, joined by ", " (for messages).
std::string factor_names(const std::vector<DesignFactor>& factors);

}  // namespace hm
