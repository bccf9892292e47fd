// The sweep summary for Python: a folder's summary.csv and report.html
// written as household-sweep writes them, and the text of summary.csv made
// from a long table's columns (the DataFrame household_model.sweep returns,
// or series.csv read back) by the same code, so the numbers are the
// program's digit for digit: the rows are read through the reader of long
// tables that summarises series.csv (sweep/analysis/long_table.hpp), which places each
// row at its design point by its run number. The design points come from the
// sweep description when one is given; otherwise from the rows. Text design
// columns (variants, interventions) come as lists of str. Rows whose status
// is not "ok" are placed and checked but give no values. The run-level
// outcomes (outcomes.csv and outcomes_summary.csv), the effects against a
// baseline (effects.csv, with effects_joint.csv and effects_test.csv) and the
// stylised facts (facts.csv, whose Hodrick-Prescott filter is exposed too)
// are made from the same rows by the same code.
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
#include "sweep/analysis/effect_bands.hpp"
#include "sweep/analysis/effect_table.hpp"
#include "sweep/analysis/folder_summary.hpp"
#include "sweep/analysis/long_table.hpp"
#include "sweep/analysis/outcome_table.hpp"
#include "sweep/analysis/stylised_facts.hpp"
#include "sweep/analysis/sweep_summary.hpp"
#include "sweep/design/sweep_baseline.hpp"
#include "sweep/design/sweep_file.hpp"
#include "sweep/report/summary_files.hpp"
#include "toolkit/closest_name.hpp"
#include "toolkit/hp_filter.hpp"
#include "toolkit/one_line_text.hpp"

namespace hm::python {
namespace {

// Turns columns handed over from Python into the texts of a sweep's result tables, and binds the
// functions that do so. The table functions share one path: read_columns checks the columns, gives
// the design values their kinds and feeds the rows one by one to a LongTableReader, from whose
// builder the table is then made. The effect functions take that path through effect_inputs, which
// also settles the baseline point. Two bindings stand apart: one summarises a folder on disk, the
// other filters a single series. A SummaryError reaches Python as a ValueError with its text on
// one line.
template <typename T>
using Column = py::array_t<T, py::array::c_style | py::array::forcecast>;

// The rows of a long table's columns through the one reader of long tables
// (sweep/analysis/long_table.hpp): each row placed at its design point by its run
// number, its replicate and design values checked against that point. The
// points are those of the sweep (its canonical text) when given, else those
// the rows name.
LongTableReader read_columns(const std::optional<std::string>& sweep_text, const std::vector<std::string>& design,
                             const std::vector<std::string>& labels, const Column<std::int64_t>& runs,
                             const Column<std::int64_t>& replicates, const Column<std::int64_t>& steps,
                             const std::vector<py::object>& design_values, const Column<double>& values,
                             const Column<bool>& ok, const char* who) {
  // `who` is the name the caller goes by in messages, so one reader serves several Python
  // functions and each error still starts with the right one.
  const std::string prefix = std::string(who) + ": ";
  const py::ssize_t rows = runs.size();
  // Every later loop indexes all columns by the row count of `runs`, so unequal lengths must stop
  // here. `values` has to be rows x labels: with 600 rows and 3 labels only the shape (600, 3)
  // passes. The length of each design column is checked below, once its kind is known.
  if (steps.size() != rows || ok.size() != rows || replicates.size() != rows || values.ndim() != 2 ||
      values.shape(0) != rows || values.shape(1) != static_cast<py::ssize_t>(labels.size()) ||
      design_values.size() != design.size()) {
    throw py::value_error(prefix + "the columns differ in length");
  }
  // Each design column's values, read as its factor's kind: numbers or texts.
  std::vector<DesignFactor> factors;
  // Indexed by design column first, then by row: cells[c][row].
  std::vector<std::vector<FactorValue>> cells(design.size());
  for (std::size_t c = 0; c < design.size(); ++c) {
    // The kind of a column comes from its name alone, not from the Python type of its values, so a
    // name that is no design factor cannot be read at all.
    const std::optional<DesignFactor> factor = DesignFactor::named(design[c]);
    if (!factor) {
      throw py::value_error(prefix + "the column '" + one_line_text(design[c]) +
                            "' between replicate and step is not a parameter of the model, nor variants or "
                            "interventions (the design columns)");
    }
    factors.push_back(*factor);
    auto& column = cells[c];
    column.resize(static_cast<std::size_t>(rows));
    // The kind decides which member of FactorValue is filled: text, number.whole or number.real.
    // The others keep their defaults. parameter() is dereferenced only after text factors are
    // ruled out.
    if (factor->is_text()) {
      const auto texts = design_values[c].cast<std::vector<std::string>>();
      if (static_cast<py::ssize_t>(texts.size()) != rows)
        throw py::value_error(prefix + "the columns differ in length");
      for (py::ssize_t row = 0; row < rows; ++row) column[static_cast<std::size_t>(row)].text = texts[row];
    } else if (factor->parameter()->kind == ParameterKind::whole) {
      // ensure() gives an empty handle when the conversion fails, and clears the Python error,
      // where a cast would throw. The test below can therefore name the column in its message.
      const auto numbers = Column<std::int64_t>::ensure(design_values[c]);
      if (!numbers || numbers.size() != rows) {
        throw py::value_error(prefix + "the column '" + design[c] + "' cannot be read as numbers");
      }
      for (py::ssize_t row = 0; row < rows; ++row) column[static_cast<std::size_t>(row)].number.whole = numbers.at(row);
    } else {
      const auto numbers = Column<double>::ensure(design_values[c]);
      if (!numbers || numbers.size() != rows) {
        throw py::value_error(prefix + "the column '" + design[c] + "' cannot be read as numbers");
      }
      for (py::ssize_t row = 0; row < rows; ++row) column[static_cast<std::size_t>(row)].number.real = numbers.at(row);
    }
  }
  // Builds the exception and leaves the throw to the caller. The row number counts from 0, as the
  // arrays do.
  auto row_failed = [&](py::ssize_t row, const std::string& reason) {
    return py::value_error(prefix + "row " + std::to_string(row) + ": " + one_line_text(reason));
  };

  // Empty until one of the two branches below builds it, so that both can sit in the same try
  // block.
  std::optional<LongTableReader> reader;
  try {
    if (sweep_text) {
      const Sweep sweep = parse_sweep(*sweep_text);
      std::vector<std::string> names;
      for (const DesignFactor& factor : sweep.design_columns()) names.emplace_back(factor.name());
      // Names are compared in order, not as a set: a table with the same design columns in another
      // order is refused. Cells are later checked by column position, so a swapped pair would be
      // compared with the wrong factor. The same holds for the series labels in the next test.
      if (names != design) throw py::value_error(prefix + "the table's design columns are not the sweep's");
      if (sweep.columns() != labels)
        throw py::value_error(prefix + "the table's series are not the sweep's kept series");
      reader.emplace(LongTableReader::for_sweep(sweep, "the sweep",
                                                "the table does not belong to that sweep (runs are placed by number)"));
    } else {
      // The runs, each with its first row; months up to the last one given.
      std::map<std::int64_t, py::ssize_t> first_row;
      // Only rows marked ok count towards the length, so the step of a failed run cannot stretch
      // the table. With ok rows up to step 120 and a failed row at step 500, months is 120. It
      // stays 0 when no row is ok.
      std::int64_t months = 0;
      for (py::ssize_t row = 0; row < rows; ++row) {
        // emplace leaves an existing key alone, so the first row of a run wins. Runs 3, 3, 1, 3 in
        // rows 0 to 3 give {1: row 2, 3: row 0}, and the map hands the keys on in ascending run
        // order whatever the order of the rows.
        first_row.emplace(runs.at(row), row);
        if (ok.at(row)) months = std::max(months, steps.at(row));
      }
      std::vector<LongTableReader::RunKey> keys;
      for (const auto& [run, row] : first_row) {
        // The first row speaks for its run: its replicate and design values make the key. Later
        // rows of the same run are held against it by place() and check_value() in the loop below.
        LongTableReader::RunKey key{run, replicates.at(row), {}};
        for (const auto& column : cells) key.design.push_back(column[static_cast<std::size_t>(row)]);
        keys.push_back(std::move(key));
      }
      reader.emplace(LongTableReader::from_rows(factors, labels, months, keys));
    }
  } catch (const SummaryError& error) {
    // Both error types become a ValueError here, since a sweep text that does not parse and a
    // table that does not fit are both faults of the arguments. The py::value_error thrown inside
    // the block is neither type and passes through unchanged.
    throw py::value_error(prefix + one_line_text(error.what()));
  } catch (const SweepError& error) {
    throw py::value_error(prefix + one_line_text(error.what()));
  }

  const auto series = static_cast<std::size_t>(labels.size());
  for (py::ssize_t row = 0; row < rows; ++row) {
    // Every row's place and design values are checked, a failed run's too.
    const std::int64_t run = runs.at(row);
    std::size_t point = 0;
    try {
      // place() comes first because the checks and the adding both need the design point it
      // returns.
      point = reader->place(run, replicates.at(row));
      for (std::size_t c = 0; c < cells.size(); ++c) {
        reader->check_value(run, point, c, cells[c][static_cast<std::size_t>(row)]);
      }
      // The c_style layout keeps a row's values side by side, so the span from (row, 0) covers the
      // whole row without a copy. With 3 labels, row 2 starts at element 6 and the span holds
      // elements 6 to 8.
      if (ok.at(row)) reader->add(run, point, steps.at(row), std::span<const double>(values.data(row, 0), series));
    } catch (const SummaryError& error) {
      // The first row that fails ends the whole read. No partly filled reader leaves this
      // function.
      throw row_failed(row, error.what());
    }
  }
  // *reader is an lvalue, so without the move the return would ask for a copy of everything
  // gathered.
  return std::move(*reader);
}

// Needs no options beyond the columns: read_columns has already grouped the rows by design point,
// and the builder's table only has to be written out as text.
std::string summary_table_text(const std::optional<std::string>& sweep_text, const std::vector<std::string>& design,
                               const std::vector<std::string>& labels, const Column<std::int64_t>& runs,
                               const Column<std::int64_t>& replicates, const Column<std::int64_t>& steps,
                               const std::vector<py::object>& design_values, const Column<double>& values,
                               const Column<bool>& ok) {
  const LongTableReader reader =
      read_columns(sweep_text, design, labels, runs, replicates, steps, design_values, values, ok, "summarise");
  return summary_csv(reader.builder().table());
}

// outcomes.csv and outcomes_summary.csv from a long table's columns (as above,
// with each row's replicate), through the code household-sweep uses.
py::tuple outcome_tables_text(const std::optional<std::string>& sweep_text, const std::vector<std::string>& design,
                              const std::vector<std::string>& labels, const Column<std::int64_t>& runs,
                              const Column<std::int64_t>& replicates, const Column<std::int64_t>& steps,
                              const std::vector<py::object>& design_values, const Column<double>& values,
                              const Column<bool>& ok, std::int64_t burn_in, const std::vector<std::string>& series) {
  const LongTableReader reader =
      read_columns(sweep_text, design, labels, runs, replicates, steps, design_values, values, ok, "outcomes");
  const SummaryBuilder& builder = reader.builder();
  const std::int64_t steps_held = builder.shape().steps;
  // At least one month must remain after the burn-in. For a table of 120 months, 0 to 119 pass and
  // 120 is refused. The check has to follow the read, since the number of months is known only
  // from the builder.
  if (burn_in < 0 || burn_in >= steps_held) {
    throw py::value_error("outcomes: burn_in must be from 0 to " + std::to_string(steps_held - 1) +
                          " (the months less one), got " + std::to_string(burn_in));
  }
  OutcomeRequest request;
  request.burn_in = burn_in;
  // Views into `labels`, used for the suggestion in the error below. They stay valid because the
  // caller's vector outlives this call.
  std::vector<std::string_view> known(labels.begin(), labels.end());
  for (const auto& name : series) {
    // Names must match a label exactly. An unknown one raises KeyError, unlike the other refusals
    // here, which are ValueError.
    if (std::find(labels.begin(), labels.end(), name) == labels.end()) {
      throw py::key_error("outcomes: the table has no series '" + one_line_text(name) + "'" +
                          did_you_mean(one_line_text(name), known, "'"));
    }
    // Compared with the names accepted so far, so the second mention is the one refused. The
    // request keeps the order in which the caller named the series.
    if (std::find(request.series.begin(), request.series.end(), name) != request.series.end()) {
      throw py::value_error("outcomes: the series '" + one_line_text(name) + "' is named twice");
    }
    request.series.push_back(name);
  }
  try {
    const OutcomeTables tables = outcome_tables(builder, request, reader.replicate_of());
    // The order is part of the interface: the text for single runs first, the summary second.
    return py::make_tuple(tables.runs, tables.summary);
  } catch (const SummaryError& error) {
    throw py::value_error("outcomes: " + one_line_text(error.what()));
  }
}

// What the effect tables need: the rows through the one reader, the sweep
// when known and the baseline point (`baseline_text`, a point number or an
// object of design values as the sweep file's "baseline" takes them, or
// without it the sweep's).
struct EffectInputs {
  // Empty when the caller gave no sweep text. first_month_of and band_options test it before they
  // fall back to values of their own.
  std::optional<Sweep> sweep;
  LongTableReader reader;
  // An index into shape().points, counted from 0, while the design point numbers that users give
  // count from 1.
  std::size_t baseline = 0;
};

// Checks the seeds' rule, reads the rows, finds the baseline and makes sure there is something to
// compare, in that order. The baseline can only be looked up after the read, because without a
// sweep the design points come from the rows.
EffectInputs effect_inputs(const char* who, const std::optional<std::string>& sweep_text,
                           const std::vector<std::string>& design, const std::vector<std::string>& labels,
                           const Column<std::int64_t>& runs, const Column<std::int64_t>& replicates,
                           const Column<std::int64_t>& steps, const std::vector<py::object>& design_values,
                           const Column<double>& values, const Column<bool>& ok,
                           const std::optional<std::string>& baseline_text) {
  const std::string prefix = std::string(who) + ": ";
  std::optional<Sweep> sweep;
  if (sweep_text) {
    sweep = parse_sweep(*sweep_text);
    // Effects pair a scenario's run with the baseline's run of the same replicate, which needs
    // shared seeds. This is tested before the rows are read, so an unsuitable sweep fails early.
    // Without a sweep text nothing tells how the runs were seeded, and the test is skipped.
    if (!sweep->common_random_numbers) {
      throw py::value_error(
          prefix +
          "the table's sweep has no common random numbers, so a scenario's runs and the baseline's do not "
          "share their seeds; run it with \"common_random_numbers\": true");
    }
  }
  // Filled by position, so the order must follow the members of EffectInputs. The sweep is copied,
  // not moved, because the local one is still asked for its baseline below.
  EffectInputs inputs{
      sweep, read_columns(sweep_text, design, labels, runs, replicates, steps, design_values, values, ok, who), 0};
  // Refers into inputs.reader, so it may be used only while `inputs` is in place, that is, up to
  // the return.
  const SummaryShape& shape = inputs.reader.builder().shape();
  if (baseline_text) {
    try {
      // The lookup gets the points through a callback instead of a list. The lambda holds `shape`
      // by reference, which is enough because it is used only during this call.
      inputs.baseline = find_baseline_point(*baseline_text, shape.columns, shape.points.size(),
                                            [&shape](std::size_t point) { return shape.points[point]; });
    } catch (const SweepError& error) {
      throw py::value_error(prefix + one_line_text(error.what()));
    }
  } else if (sweep && sweep->baseline) {
    // Reached only without a baseline argument: one given by the caller takes precedence over the
    // sweep's own.
    inputs.baseline = static_cast<std::size_t>(*sweep->baseline);
  } else {
    throw py::value_error(
        prefix +
        "give baseline= (a design point's number, from 1, or a dict of its design values); the table's sweep "
        "names none");
  }
  // With a single point, that point is the baseline itself and no scenario is left.
  if (shape.points.size() < 2) throw py::value_error(prefix + "the table has one design point; nothing to compare");
  return inputs;
}

// effects.csv from a long table's columns (as above), through the code
// household-sweep uses.
std::string effects_table_text(const std::optional<std::string>& sweep_text, const std::vector<std::string>& design,
                               const std::vector<std::string>& labels, const Column<std::int64_t>& runs,
                               const Column<std::int64_t>& replicates, const Column<std::int64_t>& steps,
                               const std::vector<py::object>& design_values, const Column<double>& values,
                               const Column<bool>& ok, const std::optional<std::string>& baseline_text) {
  // Keeps the sweep, the reader and the baseline together for the whole call, as the builder and
  // the replicates used below belong to the reader inside it.
  const EffectInputs inputs = effect_inputs("effects", sweep_text, design, labels, runs, replicates, steps,
                                            design_values, values, ok, baseline_text);
  try {
    return effects_csv(effect_table(inputs.reader.builder(), inputs.baseline, inputs.reader.replicate_of()));
  } catch (const SummaryError& error) {
    throw py::value_error("effects: " + one_line_text(error.what()));
  }
}

// facts.csv from a long table's columns (as above), through the code
// household-sweep uses. Without a burn-in, the sweep's (when its text asks for
// facts), else half the months the table holds.
std::string facts_table_text(const std::optional<std::string>& sweep_text, const std::vector<std::string>& design,
                             const std::vector<std::string>& labels, const Column<std::int64_t>& runs,
                             const Column<std::int64_t>& replicates, const Column<std::int64_t>& steps,
                             const std::vector<py::object>& design_values, const Column<double>& values,
                             const Column<bool>& ok, const std::optional<std::int64_t>& burn_in) {
  const LongTableReader reader =
      read_columns(sweep_text, design, labels, runs, replicates, steps, design_values, values, ok, "stylised_facts");
  const SummaryBuilder& builder = reader.builder();
  const std::int64_t steps_held = builder.shape().steps;
  // The default is set first and then overridden: an explicit burn_in wins, next the sweep's facts
  // setting, and the default remains when neither exists.
  std::int64_t months = default_facts_burn_in(steps_held);
  if (burn_in) {
    months = *burn_in;
  } else if (sweep_text) {
    // The text is parsed a second time because read_columns does not hand back its Sweep. A sweep
    // that asks for no facts leaves the default in place.
    if (const Sweep sweep = parse_sweep(*sweep_text); sweep.facts) months = sweep.facts->burn_in;
  }
  // Applies to the burn-in from any of the three sources, so a sweep's own setting is also held
  // against the months in the table. With 240 months, 239 is the largest that passes.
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
  // The closure keeps a reference to `inputs`, not a copy, so the function returned must not
  // outlive it. Both callers pass it straight into a call while their `inputs` is still a local. A
  // given month applies to every scenario alike, while the sweep's answer depends on the point.
  return [&inputs, given](std::size_t point) -> std::int64_t {
    if (given) return *given;
    if (inputs.sweep) return first_differing_month(*inputs.sweep, point, inputs.baseline);
    return 1;
  };
}

// The bootstrap's seed: `given`, else the sweep's entropy_seed, else 0.
EffectBandOptions band_options(const EffectInputs& inputs, std::optional<std::uint64_t> seed, std::int64_t draws) {
  // Tests whether a seed was given, not whether it is nonzero: seed 0 overrides a sweep whose
  // entropy_seed is 42, while None takes the 42.
  return EffectBandOptions{seed ? *seed : (inputs.sweep ? inputs.sweep->entropy_seed : 0), draws};
}

// effects_joint.csv from a long table's columns (as effects_table_text takes them).
std::string effects_joint_text(const std::optional<std::string>& sweep_text, const std::vector<std::string>& design,
                               const std::vector<std::string>& labels, const Column<std::int64_t>& runs,
                               const Column<std::int64_t>& replicates, const Column<std::int64_t>& steps,
                               const std::vector<py::object>& design_values, const Column<double>& values,
                               const Column<bool>& ok, const std::optional<std::string>& baseline_text,
                               std::optional<std::int64_t> from, std::optional<std::uint64_t> seed,
                               std::int64_t draws) {
  // Uses the same name as effects_table_text, so errors from either table start with "effects: ".
  const EffectInputs inputs = effect_inputs("effects", sweep_text, design, labels, runs, replicates, steps,
                                            design_values, values, ok, baseline_text);
  try {
    return effects_joint_csv(effect_bands(inputs.reader.builder(), inputs.baseline, inputs.reader.replicate_of(),
                                          first_month_of(inputs, from), band_options(inputs, seed, draws)));
  } catch (const SummaryError& error) {
    throw py::value_error("effects: " + one_line_text(error.what()));
  }
}

// effects_test.csv over months `from` (None: each scenario's first month) to
// `to` (None: the last) from a long table's columns.
std::string effects_test_text(const std::optional<std::string>& sweep_text, const std::vector<std::string>& design,
                              const std::vector<std::string>& labels, const Column<std::int64_t>& runs,
                              const Column<std::int64_t>& replicates, const Column<std::int64_t>& steps,
                              const std::vector<py::object>& design_values, const Column<double>& values,
                              const Column<bool>& ok, const std::optional<std::string>& baseline_text,
                              std::optional<std::int64_t> from, std::optional<std::int64_t> to,
                              std::optional<std::uint64_t> seed, std::int64_t draws) {
  const EffectInputs inputs = effect_inputs("effects_test", sweep_text, design, labels, runs, replicates, steps,
                                            design_values, values, ok, baseline_text);
  const SummaryBuilder& builder = inputs.reader.builder();
  const std::int64_t last = builder.shape().steps;
  try {
    const EffectBandOptions options = band_options(inputs, seed, draws);
    // Each scenario has its own window. The start may differ from point to point, while the end
    // lambda ignores its argument and gives every scenario the same month. With to = None on a
    // table of 120 months, each window ends at 120.
    const std::vector<EffectTest> tests = effect_tests(
        builder, inputs.baseline, inputs.reader.replicate_of(), first_month_of(inputs, from),
        [to, last](std::size_t) { return to ? *to : last; }, options);
    // The points other than the baseline, ascending: with 4 points and baseline 1 the list is 0,
    // 2, 3.
    std::vector<std::size_t> scenarios;
    for (std::size_t point = 0; point < builder.shape().points.size(); ++point) {
      if (point != inputs.baseline) scenarios.push_back(point);
    }
    // Takes the draws from the same options the tests ran with, so the table cannot state another
    // number.
    return effects_test_csv(builder.shape(), scenarios, tests, options.draws);
  } catch (const SummaryError& error) {
    throw py::value_error("effects_test: " + one_line_text(error.what()));
  }
}

}  // namespace

// The py::arg names are the keywords Python callers use, and their order must follow the
// parameters of the C++ function behind each binding. Optional parameters accept None through
// pybind11/stl.h.
void bind_summary(py::module_& m) {
  m.def(
      "write_sweep_summary",
      [](const std::string& dir) {
        // Lets other Python threads run during the file work. Nothing in this scope may touch a
        // Python object: `dir` is already a C++ string, and py::value_error is a plain C++
        // exception that becomes a Python one only after the lock is taken back on leaving the
        // scope.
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
  // Runs with the GIL held, unlike write_sweep_summary, because read_columns works on Python
  // arrays and lists throughout.
  m.def("summary_csv", &summary_table_text, py::arg("sweep_text"), py::arg("design"), py::arg("labels"),
        py::arg("runs"), py::arg("replicates"), py::arg("steps"), py::arg("design_values"), py::arg("values"),
        py::arg("ok"),
        "The text of summary.csv from a long table's columns: the sweep's canonical text (or None to take the\n"
        "points from the table), the design column names, the series labels, then per row the run, the step,\n"
        "the design values (one array per column), the series values (rows x labels) and whether the run went\n"
        "well. ValueError names a row that cannot be summarised.");
  m.def("outcomes_csv", &outcome_tables_text, py::arg("sweep_text"), py::arg("design"), py::arg("labels"),
        py::arg("runs"), py::arg("replicates"), py::arg("steps"), py::arg("design_values"), py::arg("values"),
        py::arg("ok"), py::arg("burn_in"), py::arg("series"),
        "The texts of outcomes.csv and outcomes_summary.csv from a long table's columns, as summary_csv takes\n"
        "them, with each row's replicate, the burn-in and the series to describe. ValueError or KeyError names\n"
        "what cannot be computed.");
  m.def("facts_csv", &facts_table_text, py::arg("sweep_text"), py::arg("design"), py::arg("labels"), py::arg("runs"),
        py::arg("replicates"), py::arg("steps"), py::arg("design_values"), py::arg("values"), py::arg("ok"),
        py::arg("burn_in"),
        "The text of facts.csv from a long table's columns, as summary_csv takes them, with the burn-in (None:\n"
        "the sweep's facts burn-in, else half the months). ValueError names what cannot be computed.");
  m.def(
      "hp_filter",
      [](const Column<double>& values, double lambda) {
        if (values.ndim() != 1) throw py::value_error("hp_filter: the series must be one-dimensional");
        // Written as a negated >= so that NaN, for which every comparison is false, is refused
        // too. Zero is allowed: the equation then reduces to trend = values, and the cycle is 0
        // throughout.
        if (!(lambda >= 0.0) || !std::isfinite(lambda)) {
          throw py::value_error("hp_filter: lamb must be a finite number from 0, got " + std::to_string(lambda));
        }
        // A view of the array's own buffer, valid while `values` lives. The one-dimensional test
        // above makes size() the length of the series.
        const std::span<const double> series(values.data(), static_cast<std::size_t>(values.size()));
        for (const double x : series) {
          // The trend solves one linear system over the whole series, so a single NaN could spread
          // far beyond its own month.
          if (!std::isfinite(x)) throw py::value_error("hp_filter: the series holds a value that is not finite");
        }
        const std::vector<double> trend = hp_trend(series, lambda);
        py::array_t<double> cycle_out(static_cast<py::ssize_t>(trend.size()));
        py::array_t<double> trend_out(static_cast<py::ssize_t>(trend.size()));
        for (std::size_t i = 0; i < trend.size(); ++i) {
          // The cycle is what the trend leaves over, so the two add up to the series again, apart
          // from rounding: a value of 103.0 with trend 101.5 gives a cycle of 1.5.
          cycle_out.mutable_at(static_cast<py::ssize_t>(i)) = series[i] - trend[i];
          trend_out.mutable_at(static_cast<py::ssize_t>(i)) = trend[i];
        }
        return py::make_tuple(cycle_out, trend_out);
      },
      py::arg("values"), py::arg("lamb") = kMonthlyHpLambda,
      "The Hodrick-Prescott (1997) cycle and trend of a series, (cycle, trend), as statsmodels' hpfilter\n"
      "returns them: the trend solves (I + lamb D'D) trend = values exactly (a banded solve).");
  // The baseline arrives as text, so a point number and a set of design values can share one
  // parameter. find_baseline_point tells them apart.
  m.def("effects_csv", &effects_table_text, py::arg("sweep_text"), py::arg("design"), py::arg("labels"),
        py::arg("runs"), py::arg("replicates"), py::arg("steps"), py::arg("design_values"), py::arg("values"),
        py::arg("ok"), py::arg("baseline"),
        "The text of effects.csv from a long table's columns, as summary_csv takes them, with each row's\n"
        "replicate and the baseline as JSON text (a point number or an object of design values; None: the\n"
        "sweep's). ValueError names what cannot be computed.");
  // None for from_month and seed arrives as an empty optional, which first_month_of and
  // band_options then resolve.
  m.def("effects_joint_csv", &effects_joint_text, py::arg("sweep_text"), py::arg("design"), py::arg("labels"),
        py::arg("runs"), py::arg("replicates"), py::arg("steps"), py::arg("design_values"), py::arg("values"),
        py::arg("ok"), py::arg("baseline"), py::arg("from_month"), py::arg("seed"), py::arg("draws"),
        "The text of effects_joint.csv from a long table's columns, as effects_csv takes them, with the first\n"
        "month of every scenario's window (None: where its runs first differ from the baseline's), the\n"
        "bootstrap's seed (None: the sweep's entropy_seed, else 0) and its draws.");
  m.def("effects_test_csv", &effects_test_text, py::arg("sweep_text"), py::arg("design"), py::arg("labels"),
        py::arg("runs"), py::arg("replicates"), py::arg("steps"), py::arg("design_values"), py::arg("values"),
        py::arg("ok"), py::arg("baseline"), py::arg("from_month"), py::arg("to_month"), py::arg("seed"),
        py::arg("draws"),
        "The text of effects_test.csv for months from_month to to_month (None: each scenario's first month;\n"
        "the last), as effects_joint_csv takes the rest.");
}

}  // namespace hm::python
