// The sweep summary for Python: a folder's summary.csv and report.html
// written as household-sweep writes them, and the text of summary.csv made
// from a long table's columns (the DataFrame household_model.sweep returns,
// or series.csv read back) by the same code, so the numbers are the
// program's digit for digit: the rows are read through the reader of long
// tables that summarises series.csv (sweep/long_table.hpp), which places each
// row at its design point by its run number. The design points come from the
// sweep description when one is given; otherwise from the rows. Text design
// columns (variants, interventions) come as lists of str. Rows whose status
// is not "ok" are placed and checked but give no values. The run-level outcomes (outcomes.csv and
// outcomes_summary.csv) and the effects against a baseline (effects.csv) are
// made from the same rows by the same code.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "py_model.hpp"
#include "sweep/effect_table.hpp"
#include "sweep/folder_summary.hpp"
#include "sweep/long_table.hpp"
#include "sweep/outcome_table.hpp"
#include "sweep/sweep_baseline.hpp"
#include "sweep/sweep_file.hpp"
#include "sweep/sweep_summary.hpp"
#include "toolkit/closest_name.hpp"
#include "toolkit/one_line_text.hpp"

namespace hm::python {
namespace {

template <typename T>
using Column = py::array_t<T, py::array::c_style | py::array::forcecast>;

// The rows of a long table's columns through the one reader of long tables
// (sweep/long_table.hpp): each row placed at its design point by its run
// number, its replicate and design values checked against that point. The
// points are those of the sweep (its canonical text) when given, else those
// the rows name.
LongTableReader read_columns(const std::optional<std::string>& sweep_text, const std::vector<std::string>& design,
                             const std::vector<std::string>& labels, const Column<std::int64_t>& runs,
                             const Column<std::int64_t>& replicates, const Column<std::int64_t>& steps,
                             const std::vector<py::object>& design_values, const Column<double>& values,
                             const Column<bool>& ok, const char* who) {
  const std::string prefix = std::string(who) + ": ";
  const py::ssize_t rows = runs.size();
  if (steps.size() != rows || ok.size() != rows || replicates.size() != rows || values.ndim() != 2 ||
      values.shape(0) != rows || values.shape(1) != static_cast<py::ssize_t>(labels.size()) ||
      design_values.size() != design.size()) {
    throw py::value_error(prefix + "the columns differ in length");
  }
  // Each design column's values, read as its factor's kind: numbers or texts.
  std::vector<DesignFactor> factors;
  std::vector<std::vector<FactorValue>> cells(design.size());
  for (std::size_t c = 0; c < design.size(); ++c) {
    const std::optional<DesignFactor> factor = DesignFactor::named(design[c]);
    if (!factor) {
      throw py::value_error(prefix + "the column '" + one_line_text(design[c]) +
                            "' between replicate and step is not a parameter of the model, nor variants or "
                            "interventions (the design columns)");
    }
    factors.push_back(*factor);
    auto& column = cells[c];
    column.resize(static_cast<std::size_t>(rows));
    if (factor->is_text()) {
      const auto texts = design_values[c].cast<std::vector<std::string>>();
      if (static_cast<py::ssize_t>(texts.size()) != rows)
        throw py::value_error(prefix + "the columns differ in length");
      for (py::ssize_t row = 0; row < rows; ++row) column[static_cast<std::size_t>(row)].text = texts[row];
    } else if (factor->parameter()->kind == ParameterKind::whole) {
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
  auto row_failed = [&](py::ssize_t row, const std::string& reason) {
    return py::value_error(prefix + "row " + std::to_string(row) + ": " + one_line_text(reason));
  };

  std::optional<LongTableReader> reader;
  try {
    if (sweep_text) {
      const Sweep sweep = parse_sweep(*sweep_text);
      std::vector<std::string> names;
      for (const DesignFactor& factor : sweep.design_columns()) names.emplace_back(factor.name());
      if (names != design) throw py::value_error(prefix + "the table's design columns are not the sweep's");
      if (sweep.columns() != labels)
        throw py::value_error(prefix + "the table's series are not the sweep's kept series");
      reader.emplace(LongTableReader::for_sweep(sweep, "the sweep",
                                                "the table does not belong to that sweep (runs are placed by number)"));
    } else {
      // The runs, each with its first row; months up to the last one given.
      std::map<std::int64_t, py::ssize_t> first_row;
      std::int64_t months = 0;
      for (py::ssize_t row = 0; row < rows; ++row) {
        first_row.emplace(runs.at(row), row);
        if (ok.at(row)) months = std::max(months, steps.at(row));
      }
      std::vector<LongTableReader::RunKey> keys;
      for (const auto& [run, row] : first_row) {
        LongTableReader::RunKey key{run, replicates.at(row), {}};
        for (const auto& column : cells) key.design.push_back(column[static_cast<std::size_t>(row)]);
        keys.push_back(std::move(key));
      }
      reader.emplace(LongTableReader::from_rows(factors, labels, months, keys));
    }
  } catch (const SummaryError& error) {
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
      point = reader->place(run, replicates.at(row));
      for (std::size_t c = 0; c < cells.size(); ++c) {
        reader->check_value(run, point, c, cells[c][static_cast<std::size_t>(row)]);
      }
      if (ok.at(row)) reader->add(run, point, steps.at(row), std::span<const double>(values.data(row, 0), series));
    } catch (const SummaryError& error) {
      throw row_failed(row, error.what());
    }
  }
  return std::move(*reader);
}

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
  try {
    const OutcomeTables tables = outcome_tables(builder, request, reader.replicate_of());
    return py::make_tuple(tables.runs, tables.summary);
  } catch (const SummaryError& error) {
    throw py::value_error("outcomes: " + one_line_text(error.what()));
  }
}

// effects.csv from a long table's columns (as above, with each row's
// replicate), through the code household-sweep uses: the baseline is
// `baseline_text` (a point number or an object of design values, as the
// sweep file's "baseline" field takes them) or, without it, the sweep's.
std::string effects_table_text(const std::optional<std::string>& sweep_text, const std::vector<std::string>& design,
                               const std::vector<std::string>& labels, const Column<std::int64_t>& runs,
                               const Column<std::int64_t>& replicates, const Column<std::int64_t>& steps,
                               const std::vector<py::object>& design_values, const Column<double>& values,
                               const Column<bool>& ok, const std::optional<std::string>& baseline_text) {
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
  const LongTableReader reader =
      read_columns(sweep_text, design, labels, runs, replicates, steps, design_values, values, ok, "effects");
  const SummaryBuilder& builder = reader.builder();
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
  try {
    return effects_csv(effect_table(builder, baseline, reader.replicate_of()));
  } catch (const SummaryError& error) {
    throw py::value_error("effects: " + one_line_text(error.what()));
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
  m.def("effects_csv", &effects_table_text, py::arg("sweep_text"), py::arg("design"), py::arg("labels"),
        py::arg("runs"), py::arg("replicates"), py::arg("steps"), py::arg("design_values"), py::arg("values"),
        py::arg("ok"), py::arg("baseline"),
        "The text of effects.csv from a long table's columns, as summary_csv takes them, with each row's\n"
        "replicate and the baseline as JSON text (a point number or an object of design values; None: the\n"
        "sweep's). ValueError names what cannot be computed.");
}

}  // namespace hm::python
