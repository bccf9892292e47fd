// The parameter and indicator tables as text for people: the short lists of
// household-run --help, the full listings of --list-parameters and
// --list-indicators, and the Markdown tables of docs/model.md. All of it is
// generated from parameter_table() and indicator_table(), so nothing here can
// disagree with the engine.
#pragma once

#include <string>

#include "economy/indicators.hpp"
#include "economy/parameters.hpp"

namespace hm {

// The default value as text ("1000", "0.019").
std::string parameter_default_text(const ParameterInfo& info);
// "sum of m over households", "share of households whose employed is true".
std::string indicator_formula(const IndicatorInfo& info);

// Two lines per parameter: name, kind, default and range; then its meaning.
std::string parameters_help();
// One line per indicator: label, formula and meaning.
std::string indicators_help();

// Every column of each table, one block per row.
std::string parameters_listing();
std::string indicators_listing();

// Markdown: the table, then the reasons for the limits (parameters) or what
// the rules make of the series (indicators).
std::string parameters_markdown();
std::string indicators_markdown();

}  // namespace hm
