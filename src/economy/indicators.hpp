// Indicators: the one table of the sixteen indicator series, in collection
// order: label, population, field, statistic, meaning, what the rules make of
// the series (a flat or straight line is often the rules at work, not a
// fault), and the reporter that computes it. The model's data collector, the
// series labels, the runner's help, the Python package, sweep files and
// docs/model.md are all built from or checked against this table.
// Reporters only read the model; a statistic over an empty population is
// never asked for (the parameter limits keep both populations non-empty).
// Each indicator also carries the range its values can take whatever the
// draws (`lowest`, `highest`; -/+infinity where the rules set no bound), so
// that a summary's interval can be cut to values the series can have.
// Invariant: lowest <= highest, and every value a run records lies in
// [lowest, highest] (checked over whole runs by the tests).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/data_collector.hpp"

namespace hm {

class MacroModel;

enum class Population { households, firms };
// sum: from 0, left to right in id order; mean: exact, rounded once;
// share: the fraction of agents whose (boolean) field is true.
enum class Statistic { sum, mean, minimum, maximum, share };

struct IndicatorInfo {
  const char* label;  // exact, the key of the series
  Population population;
  const char* field;
  Statistic statistic;
  const char* meaning;     // one line
  const char* properties;  // how the rules shape the series
  double (*report)(const MacroModel&);
  double lowest;   // the least value the rules allow, or -infinity
  double highest;  // the most, or +infinity
};

// The sixteen indicators in collection order.
std::span<const IndicatorInfo> indicator_table();
// nullptr when no indicator has exactly this label.
const IndicatorInfo* find_indicator(std::string_view label);
// The table's reporters as the data collector takes them, in collection order.
std::vector<std::pair<std::string, DataCollector<MacroModel>::Reporter>> indicator_reporters();
// "unknown series label \"LABEL\"", with the closest labels when there are any.
std::string unknown_indicator_message(std::string_view label);

const char* population_text(Population population);  // "households", "firms"
const char* statistic_text(Statistic statistic);     // "sum", "mean", "minimum", "maximum", "share"

}  // namespace hm
