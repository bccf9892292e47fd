// The sweep summary for Python: a folder's summary.csv and report.html
// written as household-sweep writes them, and the text of summary.csv made
// from a long table's columns (the DataFrame household_model.sweep returns,
// or series.csv read back) by the same code, so the numbers are the
// program's digit for digit. The design points come from the sweep
// description when one is given; otherwise they are the distinct design
// values in order of their first run. Rows whose status is not "ok" name
// points but give no values. The run-level outcomes (outcomes.csv and
// outcomes_summary.csv) and the effects against a baseline (effects.csv, with
// effects_joint.csv and effects_test.csv) are
// made from the same rows by the same code, and so are the stylised facts
// (facts.csv), whose Hodrick-Prescott filter is exposed too.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "py_model.hpp"
#include "sweep/effect_bands.hpp"
#include "sweep/effect_table.hpp"
#include "sweep/folder_summary.hpp"
#include "sweep/outcome_table.hpp"
#include "sweep/stylised_facts.hpp"
#include "sweep/sweep_baseline.hpp"
#include "sweep/sweep_file.hpp"
#include "sweep/sweep_summary.hpp"
#include "toolkit/closest_name.hpp"
#include "toolkit/hp_filter.hpp"
#include "toolkit/one_line_text.hpp"

namespace hm::python {
namespace {

template <typename T>
using Column = py::array_t<T, py::array::c_style | py::array::forcecast>;

// One design column's values, read as its parameter's kind.
struct DesignColumn {
  const ParameterInfo* info;
  Column<std::int64_t> whole;
  Column<double> real;

  ParameterValue at(py::ssize_t row) const {
    ParameterValue value;
    if (info->kind == ParameterKind::whole) {
      value.whole = whole.at(row);
    } else {
      value.real = real.at(row);
    }
    return value;
  }
};

std::string values_key(const std::vector<const ParameterInfo*>& infos, const std::vector<ParameterValue>& values) {
  std::string key;
  for (std::size_t c = 0; c < infos.size(); ++c) {
    if (c) key += ", ";
    key += std::string(infos[c]->name) + "=" + parameter_value_text(*infos[c], values[c]);
  }
  return key;
}

SummaryBuilder builder_from_columns(const std::optional<std::string>& sweep_text,
                                    const std::vector<std::string>& design, const std::vector<std::string>& labels,
                                    const Column<std::int64_t>& runs, const Column<std::int64_t>& steps,
                                    const std::vector<py::array>& design_values, const Column<double>& values,
                                    const Column<bool>& ok) {
  const py::ssize_t rows = runs.size();
  if (steps.size() != rows || ok.size() != rows || values.ndim() != 2 || values.shape(0) != rows ||
      values.shape(1) != static_cast<py::ssize_t>(labels.size()) || design_values.size() != design.size()) {
    throw py::value_error("summarise: the columns differ in length");
  }
  std::vector<DesignColumn> columns;
  std::vector<const ParameterInfo*> infos;
  for (std::size_t c = 0; c < design.size(); ++c) {
    const ParameterInfo* info = find_parameter(design[c]);
    if (!info) {
      throw py::value_error("summarise: the column '" + design[c] +
                            "' between replicate and step is not a parameter of the model");
    }
    infos.push_back(info);
    DesignColumn column{info, {}, {}};
    if (info->kind == ParameterKind::whole) {
      column.whole = Column<std::int64_t>::ensure(design_values[c]);
    } else {
      column.real = Column<double>::ensure(design_values[c]);
    }
    if ((info->kind == ParameterKind::whole ? column.whole.size() : column.real.size()) != rows) {
      throw py::value_error("summarise: the column '" + design[c] + "' cannot be read as numbers");
    }
    columns.push_back(std::move(column));
  }
  auto row_values = [&](py::ssize_t row) {
    std::vector<ParameterValue> out;
    for (const auto& column : columns) out.push_back(column.at(row));
    return out;
  };

  SummaryShape shape;
  std::unordered_map<std::string, std::size_t> point_of_key;
  if (sweep_text) {
    const Sweep sweep = parse_sweep(*sweep_text);
    shape = summary_shape(sweep);
    std::vector<std::string> names;
    for (const ParameterInfo* info : shape.columns) names.emplace_back(info->name);
    if (names != design) throw py::value_error("summarise: the table's design columns are not the sweep's");
    if (shape.series != labels) throw py::value_error("summarise: the table's series are not the sweep's kept series");
    for (std::size_t point = 0; point < shape.points.size(); ++point) {
      point_of_key.emplace(values_key(infos, shape.points[point]), point);
    }
  } else {
    // Points in order of their first run; months up to the last one given.
    shape.columns = infos;
    shape.series = labels;
    std::map<std::int64_t, py::ssize_t> first_row;  // run -> a row of it
    for (py::ssize_t row = 0; row < rows; ++row) {
      first_row.emplace(runs.at(row), row);
      if (ok.at(row)) shape.steps = std::max(shape.steps, steps.at(row));
    }
    for (const auto& [run, row] : first_row) {
      std::vector<ParameterValue> point = row_values(row);
      if (point_of_key.emplace(values_key(infos, point), shape.points.size()).second) {
        shape.points.push_back(std::move(point));
      }
    }
  }

  SummaryBuilder builder(shape);
  const auto series = static_cast<py::ssize_t>(labels.size());
  for (py::ssize_t row = 0; row < rows; ++row) {
    if (!ok.at(row)) continue;
    const std::string key = values_key(infos, row_values(row));
    const auto found = point_of_key.find(key);
    if (found == point_of_key.end()) {
      throw py::value_error("summarise: row " + std::to_string(row) + " (" + key +
                            ") is not a design point of the sweep");
    }
    try {
      builder.add_row(runs.at(row), found->second, steps.at(row),
                      std::span<const double>(values.data(row, 0), static_cast<std::size_t>(series)));
    } catch (const SummaryError& error) {
      throw py::value_error("summarise: row " + std::to_string(row) + ": " + error.what());
    }
  }
  return builder;
}

std::string summary_table_text(const std::optional<std::string>& sweep_text, const std::vector<std::string>& design,
                               const std::vector<std::string>& labels, const Column<std::int64_t>& runs,
                               const Column<std::int64_t>& steps, const std::vector<py::array>& design_values,
                               const Column<double>& values, const Column<bool>& ok) {
  return summary_csv(builder_from_columns(sweep_text, design, labels, runs, steps, design_values, values, ok).table());
}

// outcomes.csv and outcomes_summary.csv from a long table's columns (as above,
// with each row's replicate), through the code household-sweep uses.
py::tuple outcome_tables_text(const std::optional<std::string>& sweep_text, const std::vector<std::string>& design,
                              const std::vector<std::string>& labels, const Column<std::int64_t>& runs,
                              const Column<std::int64_t>& steps, const std::vector<py::array>& design_values,
                              const Column<double>& values, const Column<bool>& ok,
                              const Column<std::int64_t>& replicates, std::int64_t burn_in,
                              const std::vector<std::string>& series) {
  if (replicates.size() != runs.size()) throw py::value_error("outcomes: the columns differ in length");
  const SummaryBuilder builder =
      builder_from_columns(sweep_text, design, labels, runs, steps, design_values, values, ok);
  const std::int64_t steps_held = builder.shape().steps;
  if (burn_in < 0 || burn_in >= steps_held) {
    throw py::value_error("outcomes: burn_in must be from 0 to " + std::to_string(steps_held - 1) +
                          " (the months less one), got " + std::to_string(burn_in));
  }
  OutcomeRequest request;
  request.burn_in = burn_in;
  std::vector<std::string_view> known(labels.begin(), labels.end());
  for (const auto& name : series) {
    if (std::find(labels.begin(), labels.end(), name) == labels.end()) {
      throw py::key_error("outcomes: the table has no series '" + one_line_text(name) + "'" +
                          did_you_mean(one_line_text(name), known, "'"));
    }
    if (std::find(request.series.begin(), request.series.end(), name) != request.series.end()) {
      throw py::value_error("outcomes: the series '" + one_line_text(name) + "' is named twice");
    }
    request.series.push_back(name);
  }
  std::map<std::int64_t, std::int64_t> replicate_of_run;
  for (py::ssize_t row = 0; row < runs.size(); ++row) replicate_of_run.emplace(runs.at(row), replicates.at(row));
  try {
    const OutcomeTables tables =
        outcome_tables(builder, request, [&replicate_of_run](std::int64_t run) { return replicate_of_run.at(run); });
    return py::make_tuple(tables.runs, tables.summary);
  } catch (const SummaryError& error) {
    throw py::value_error("outcomes: " + one_line_text(error.what()));
  }
}

// What the joint bands and tests are made from: the rows, the baseline and
// each run's replicate; with the sweep's text, the sweep too. The rows are
// read and the baseline found as effects_table_text() does.
struct EffectInputs {
  std::optional<Sweep> sweep;
  SummaryBuilder builder;
  std::size_t baseline = 0;
  std::map<std::int64_t, std::int64_t> replicate_of_run;

  std::int64_t replicate_of(std::int64_t run) const { return replicate_of_run.at(run); }
};

// The rows of a long table's columns (as above, with each row's replicate)
// and the baseline: `baseline_text` (a point number or an object of design
// values, as the sweep file's "baseline" field takes them) or, without it,
// the sweep's. `who` begins the messages.
EffectInputs effect_inputs(const std::string& who, const std::optional<std::string>& sweep_text,
                           const std::vector<std::string>& design, const std::vector<std::string>& labels,
                           const Column<std::int64_t>& runs, const Column<std::int64_t>& steps,
                           const std::vector<py::array>& design_values, const Column<double>& values,
                           const Column<bool>& ok, const Column<std::int64_t>& replicates,
                           const std::optional<std::string>& baseline_text) {
  if (replicates.size() != runs.size()) throw py::value_error(who + ": the columns differ in length");
  std::optional<Sweep> sweep;
  if (sweep_text) {
    sweep = parse_sweep(*sweep_text);
    if (!sweep->common_random_numbers) {
      throw py::value_error(
          who +
          ": the table's sweep has no common random numbers, so a scenario's runs and the baseline's do not "
          "share their seeds; run it with \"common_random_numbers\": true");
    }
  }
  EffectInputs inputs{
      sweep, builder_from_columns(sweep_text, design, labels, runs, steps, design_values, values, ok), 0, {}};
  const SummaryShape& shape = inputs.builder.shape();
  if (baseline_text) {
    try {
      inputs.baseline = find_baseline_point(*baseline_text, shape.columns, shape.points.size(),
                                            [&shape](std::size_t point) { return shape.points[point]; });
    } catch (const SweepError& error) {
      throw py::value_error(who + ": " + one_line_text(error.what()));
    }
  } else if (sweep && sweep->baseline) {
    inputs.baseline = static_cast<std::size_t>(*sweep->baseline);
  } else {
    throw py::value_error(
        who +
        ": give baseline= (a design point's number, from 1, or a dict of its design values); the table's "
        "sweep names none");
  }
  if (shape.points.size() < 2) throw py::value_error(who + ": the table has one design point; nothing to compare");
  for (py::ssize_t row = 0; row < runs.size(); ++row) inputs.replicate_of_run.emplace(runs.at(row), replicates.at(row));
  return inputs;
}

// effects.csv from a long table's columns (as above, with each row's
// replicate), through the code household-sweep uses: the baseline is
// `baseline_text` (a point number or an object of design values, as the
// sweep file's "baseline" field takes them) or, without it, the sweep's.
std::string effects_table_text(const std::optional<std::string>& sweep_text, const std::vector<std::string>& design,
                               const std::vector<std::string>& labels, const Column<std::int64_t>& runs,
                               const Column<std::int64_t>& steps, const std::vector<py::array>& design_values,
                               const Column<double>& values, const Column<bool>& ok,
                               const Column<std::int64_t>& replicates,
                               const std::optional<std::string>& baseline_text) {
  if (replicates.size() != runs.size()) throw py::value_error("effects: the columns differ in length");
  std::optional<std::int64_t> sweep_baseline;
  if (sweep_text) {
    const Sweep sweep = parse_sweep(*sweep_text);
    if (!sweep.common_random_numbers) {
      throw py::value_error(
          "effects: the table's sweep has no common random numbers, so a scenario's runs and the baseline's do not "
          "share their seeds; run it with \"common_random_numbers\": true");
    }
    sweep_baseline = sweep.baseline;
  }
  const SummaryBuilder builder =
      builder_from_columns(sweep_text, design, labels, runs, steps, design_values, values, ok);
  const SummaryShape& shape = builder.shape();
  std::size_t baseline = 0;
  if (baseline_text) {
    try {
      baseline = find_baseline_point(*baseline_text, shape.columns, shape.points.size(),
                                     [&shape](std::size_t point) { return shape.points[point]; });
    } catch (const SweepError& error) {
      throw py::value_error("effects: " + one_line_text(error.what()));
    }
  } else if (sweep_baseline) {
    baseline = static_cast<std::size_t>(*sweep_baseline);
  } else {
    throw py::value_error(
        "effects: give baseline= (a design point's number, from 1, or a dict of its design values); the table's "
        "sweep names none");
  }
  if (shape.points.size() < 2) throw py::value_error("effects: the table has one design point; nothing to compare");
  std::map<std::int64_t, std::int64_t> replicate_of_run;
  for (py::ssize_t row = 0; row < runs.size(); ++row) replicate_of_run.emplace(runs.at(row), replicates.at(row));
  try {
    return effects_csv(
        effect_table(builder, baseline, [&replicate_of_run](std::int64_t run) { return replicate_of_run.at(run); }));
  } catch (const SummaryError& error) {
    throw py::value_error("effects: " + one_line_text(error.what()));
  }
}

// facts.csv from a long table's columns (as above), through the code
// household-sweep uses. Without a burn-in, the sweep's (when its text asks for
// facts), else half the months the table holds.
std::string facts_table_text(const std::optional<std::string>& sweep_text, const std::vector<std::string>& design,
                             const std::vector<std::string>& labels, const Column<std::int64_t>& runs,
                             const Column<std::int64_t>& steps, const std::vector<py::array>& design_values,
                             const Column<double>& values, const Column<bool>& ok,
                             const std::optional<std::int64_t>& burn_in) {
  const SummaryBuilder builder =
      builder_from_columns(sweep_text, design, labels, runs, steps, design_values, values, ok);
  const std::int64_t steps_held = builder.shape().steps;
  std::int64_t months = default_facts_burn_in(steps_held);
  if (burn_in) {
    months = *burn_in;
  } else if (sweep_text) {
    if (const Sweep sweep = parse_sweep(*sweep_text); sweep.facts) months = sweep.facts->burn_in;
  }
  if (months < 0 || months >= steps_held) {
    throw py::value_error("stylised_facts: burn_in must be from 0 to " + std::to_string(steps_held - 1) +
                          " (the months less one), got " + std::to_string(months));
  }
  try {
    return facts_csv(stylised_facts(builder, months));
  } catch (const SummaryError& error) {
    throw py::value_error("stylised_facts: " + one_line_text(error.what()));
  }
}

// A scenario's first month: `given` when set, else the first month its runs
// can differ from the baseline's (the sweep's, when known; else month 1).
std::function<std::int64_t(std::size_t)> first_month_of(const EffectInputs& inputs, std::optional<std::int64_t> given) {
  return [&inputs, given](std::size_t point) -> std::int64_t {
    if (given) return *given;
    if (inputs.sweep) return first_differing_month(*inputs.sweep, point, inputs.baseline);
    return 1;
  };
}

// The bootstrap's seed: `given`, else the sweep's entropy_seed, else 0.
EffectBandOptions band_options(const EffectInputs& inputs, std::optional<std::uint64_t> seed, std::int64_t draws) {
  return EffectBandOptions{seed ? *seed : (inputs.sweep ? inputs.sweep->entropy_seed : 0), draws};
}

// effects_joint.csv from a long table's columns (as effects_table_text takes them).
std::string effects_joint_text(const std::optional<std::string>& sweep_text, const std::vector<std::string>& design,
                               const std::vector<std::string>& labels, const Column<std::int64_t>& runs,
                               const Column<std::int64_t>& steps, const std::vector<py::array>& design_values,
                               const Column<double>& values, const Column<bool>& ok,
                               const Column<std::int64_t>& replicates, const std::optional<std::string>& baseline_text,
                               std::optional<std::int64_t> from, std::optional<std::uint64_t> seed,
                               std::int64_t draws) {
  const EffectInputs inputs = effect_inputs("effects", sweep_text, design, labels, runs, steps, design_values, values,
                                            ok, replicates, baseline_text);
  try {
    return effects_joint_csv(effect_bands(
        inputs.builder, inputs.baseline, [&inputs](std::int64_t run) { return inputs.replicate_of(run); },
        first_month_of(inputs, from), band_options(inputs, seed, draws)));
  } catch (const SummaryError& error) {
    throw py::value_error("effects: " + one_line_text(error.what()));
  }
}

// effects_test.csv over months `from` (None: each scenario's first month) to
// `to` (None: the last) from a long table's columns.
std::string effects_test_text(const std::optional<std::string>& sweep_text, const std::vector<std::string>& design,
                              const std::vector<std::string>& labels, const Column<std::int64_t>& runs,
                              const Column<std::int64_t>& steps, const std::vector<py::array>& design_values,
                              const Column<double>& values, const Column<bool>& ok,
                              const Column<std::int64_t>& replicates, const std::optional<std::string>& baseline_text,
                              std::optional<std::int64_t> from, std::optional<std::int64_t> to,
                              std::optional<std::uint64_t> seed, std::int64_t draws) {
  const EffectInputs inputs = effect_inputs("effects_test", sweep_text, design, labels, runs, steps, design_values,
                                            values, ok, replicates, baseline_text);
  const std::int64_t last = inputs.builder.shape().steps;
  try {
    const EffectBandOptions options = band_options(inputs, seed, draws);
    const std::vector<EffectTest> tests = effect_tests(
        inputs.builder, inputs.baseline, [&inputs](std::int64_t run) { return inputs.replicate_of(run); },
        first_month_of(inputs, from), [to, last](std::size_t) { return to ? *to : last; }, options);
    std::vector<std::size_t> scenarios;
    for (std::size_t point = 0; point < inputs.builder.shape().points.size(); ++point) {
      if (point != inputs.baseline) scenarios.push_back(point);
    }
    return effects_test_csv(inputs.builder.shape(), scenarios, tests, options.draws);
  } catch (const SummaryError& error) {
    throw py::value_error("effects_test: " + one_line_text(error.what()));
  }
}

}  // namespace

void bind_summary(py::module_& m) {
  m.def(
      "write_sweep_summary",
      [](const std::string& dir) {
        py::gil_scoped_release release;
        try {
          write_summary_files(dir);
        } catch (const SummaryError& error) {
          throw py::value_error(one_line_text(error.what()));
        }
      },
      py::arg("dir"),
      "Writes DIR/summary.csv and DIR/report.html (and the outcome and effect tables the sweep asks for) from\n"
      "the runs the sweep folder DIR holds, as household-sweep\n"
      "does when a sweep ends. OSError for a folder without a sweep or a file that cannot be written,\n"
      "ValueError for a row that cannot be summarised.");
  m.def("summary_csv", &summary_table_text, py::arg("sweep_text"), py::arg("design"), py::arg("labels"),
        py::arg("runs"), py::arg("steps"), py::arg("design_values"), py::arg("values"), py::arg("ok"),
        "The text of summary.csv from a long table's columns: the sweep's canonical text (or None to take the\n"
        "points from the table), the design column names, the series labels, then per row the run, the step,\n"
        "the design values (one array per column), the series values (rows x labels) and whether the run went\n"
        "well. ValueError names a row that cannot be summarised.");
  m.def("outcomes_csv", &outcome_tables_text, py::arg("sweep_text"), py::arg("design"), py::arg("labels"),
        py::arg("runs"), py::arg("steps"), py::arg("design_values"), py::arg("values"), py::arg("ok"),
        py::arg("replicates"), py::arg("burn_in"), py::arg("series"),
        "The texts of outcomes.csv and outcomes_summary.csv from a long table's columns, as summary_csv takes\n"
        "them, with each row's replicate, the burn-in and the series to describe. ValueError or KeyError names\n"
        "what cannot be computed.");
  m.def("facts_csv", &facts_table_text, py::arg("sweep_text"), py::arg("design"), py::arg("labels"), py::arg("runs"),
        py::arg("steps"), py::arg("design_values"), py::arg("values"), py::arg("ok"), py::arg("burn_in"),
        "The text of facts.csv from a long table's columns, as summary_csv takes them, with the burn-in (None:\n"
        "the sweep's facts burn-in, else half the months). ValueError names what cannot be computed.");
  m.def(
      "hp_filter",
      [](const Column<double>& values, double lambda) {
        if (values.ndim() != 1) throw py::value_error("hp_filter: the series must be one-dimensional");
        if (!(lambda >= 0.0) || !std::isfinite(lambda)) {
          throw py::value_error("hp_filter: lamb must be a finite number from 0, got " + std::to_string(lambda));
        }
        const std::span<const double> series(values.data(), static_cast<std::size_t>(values.size()));
        for (const double x : series) {
          if (!std::isfinite(x)) throw py::value_error("hp_filter: the series holds a value that is not finite");
        }
        const std::vector<double> trend = hp_trend(series, lambda);
        py::array_t<double> cycle_out(static_cast<py::ssize_t>(trend.size()));
        py::array_t<double> trend_out(static_cast<py::ssize_t>(trend.size()));
        for (std::size_t i = 0; i < trend.size(); ++i) {
          cycle_out.mutable_at(static_cast<py::ssize_t>(i)) = series[i] - trend[i];
          trend_out.mutable_at(static_cast<py::ssize_t>(i)) = trend[i];
        }
        return py::make_tuple(cycle_out, trend_out);
      },
      py::arg("values"), py::arg("lamb") = kMonthlyHpLambda,
      "The Hodrick-Prescott (1997) cycle and trend of a series, (cycle, trend), as statsmodels' hpfilter\n"
      "returns them: the trend solves (I + lamb D'D) trend = values exactly (a banded solve).");
  m.def("effects_csv", &effects_table_text, py::arg("sweep_text"), py::arg("design"), py::arg("labels"),
        py::arg("runs"), py::arg("steps"), py::arg("design_values"), py::arg("values"), py::arg("ok"),
        py::arg("replicates"), py::arg("baseline"),
        "The text of effects.csv from a long table's columns, as summary_csv takes them, with each row's\n"
        "replicate and the baseline as JSON text (a point number or an object of design values; None: the\n"
        "sweep's). ValueError names what cannot be computed.");
  m.def("effects_joint_csv", &effects_joint_text, py::arg("sweep_text"), py::arg("design"), py::arg("labels"),
        py::arg("runs"), py::arg("steps"), py::arg("design_values"), py::arg("values"), py::arg("ok"),
        py::arg("replicates"), py::arg("baseline"), py::arg("from_month"), py::arg("seed"), py::arg("draws"),
        "The text of effects_joint.csv from a long table's columns, as effects_csv takes them, with the first\n"
        "month of every scenario's window (None: where its runs first differ from the baseline's), the\n"
        "bootstrap's seed (None: the sweep's entropy_seed, else 0) and its draws.");
  m.def("effects_test_csv", &effects_test_text, py::arg("sweep_text"), py::arg("design"), py::arg("labels"),
        py::arg("runs"), py::arg("steps"), py::arg("design_values"), py::arg("values"), py::arg("ok"),
        py::arg("replicates"), py::arg("baseline"), py::arg("from_month"), py::arg("to_month"), py::arg("seed"),
        py::arg("draws"),
        "The text of effects_test.csv for months from_month to to_month (None: each scenario's first month;\n"
        "the last), as effects_joint_csv takes the rest.");
}

}  // namespace hm::python
