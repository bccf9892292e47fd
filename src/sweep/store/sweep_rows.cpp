/*
 * Turns planned runs and their results into the CSV text of runs.csv and series.csv, and checks a
 * recorded runs row against the run it should describe. Both row writers for runs.csv and the
 * check build on the same identity prefix, so a row written from a plan can later be compared with
 * it as text. RunsLayout decides which columns follow that prefix, and the header, the column
 * count and the rows must agree on it. The functions keep no state and touch no files; they return
 * strings.
 */
#include "sweep/store/sweep_rows.hpp"

#include "economy/variant_table.hpp"
#include "toolkit/csv_fields.hpp"
#include "toolkit/number_text.hpp"
#include "toolkit/one_line_text.hpp"

namespace hm {
namespace {

// run, replicate, the 20 parameters and the entropy seed, each followed by a comma.
std::string run_identity_fields(const PlannedRun& run) {
  // The closing comma matters to runs_row_mismatch, which compares this text as a prefix: without
  // it a seed of 12 would match a row holding 123.
  std::string out = std::to_string(run.run) + "," + std::to_string(run.replicate) + ",";
  for (const auto& info : parameter_table()) {
    out.append(parameter_text(run.params, info));
    out.push_back(',');
  }
  out.append(std::to_string(run.entropy_seed));
  out.push_back(',');
  return out;
}

// The columns after the message that this layout has: the run's
// interventions, then its variants.
void append_run_design(std::string& out, const PlannedRun& run, RunsLayout layout) {
  // Same order as in runs_table_header; changing one without the other would put values under the
  // wrong names.
  if (runs_have_interventions(layout)) {
    out.push_back(',');
    out.append(schedule_text(run.interventions));
  }
  if (runs_have_variants(layout)) {
    out.push_back(',');
    out.append(variant_set_text(run.params.variants));
  }
}

}  // namespace

std::string runs_row_mismatch(const PlannedRun& run, std::string_view row) {
  const std::string expected = run_identity_fields(run);
  // substr stops at the end of a short row, so a truncated row compares unequal. An empty result
  // means the row matches.
  if (row.substr(0, expected.size()) == expected) return "";
  // The identity columns come first in every layout, so this shortest header names them whatever
  // layout the row has.
  const std::string header = runs_table_header(RunsLayout::without_status);
  std::vector<std::string_view> wants, gots, names;
  split_csv_fields(expected, wants);
  split_csv_fields(row, gots);
  split_csv_fields(header, names);
  for (std::size_t i = 0; i + 1 < wants.size(); ++i) {  // the last is empty: the fields end with a comma
    const std::string_view got = i < gots.size() ? gots[i] : std::string_view{};
    if (wants[i] != got) {
      // Cutting the recorded value at 40 characters keeps a damaged row from flooding the message.
      const std::string_view name = i < names.size() ? names[i] : std::string_view{};
      return std::string(name) + "=" + std::string(got.substr(0, 40)) + " where the sweep gives " +
             std::string(wants[i]);
    }
  }
  // Reached when the fields agree but the text does not, as when a row ends right after the seed,
  // without its comma.
  return "the row does not start with the run's fields";
}

std::string series_table_header(const Sweep& sweep) {
  std::string out = "run,replicate";
  for (const DesignFactor& factor : sweep.design_columns()) {
    out.push_back(',');
    out.append(factor.name());
  }
  out.append(",step");
  for (const auto& label : sweep.columns()) {
    out.push_back(',');
    out.append(label);
  }
  out.push_back('\n');
  return out;
}

std::string series_header_without_interventions(const Sweep& sweep) {
  const auto columns = sweep.design_columns();
  // Only a last column of interventions can be left out; otherwise the empty result says there is
  // no such header.
  if (columns.empty() || columns.back().kind() != FactorKind::interventions) return {};
  std::string out = "run,replicate";
  for (std::size_t c = 0; c + 1 < columns.size(); ++c) out.append(",").append(columns[c].name());
  out.append(",step");
  for (const auto& label : sweep.columns()) out.append(",").append(label);
  out.push_back('\n');
  return out;
}

std::string series_table_rows(const Sweep& sweep, const PlannedRun& run, const RunResult& result) {
  // These cells are the same in every row of the run, so they are built once. design_values must
  // follow the order of design_columns.
  std::string prefix = std::to_string(run.run) + "," + std::to_string(run.replicate);
  const auto columns = sweep.design_columns();
  for (std::size_t c = 0; c < columns.size(); ++c) {
    prefix.push_back(',');
    prefix.append(columns[c].cell_text(run.design_values[c]));
  }
  prefix.push_back(',');
  std::string out;
  // An estimate only: 100 steps, a 12-byte prefix and 3 series reserve 100 * (12 + 8 + 60) = 8000
  // bytes, and longer text still fits.
  out.reserve(static_cast<std::size_t>(sweep.steps) * (prefix.size() + 8 + 20 * result.series.size()));
  for (std::int64_t step = 0; step < sweep.steps; ++step) {
    out.append(prefix);
    // Steps are written from 1 while the series are indexed from 0; each series needs at least
    // sweep.steps values.
    out.append(std::to_string(step + 1));
    for (const auto& series : result.series) {
      out.push_back(',');
      append_number_text(out, series[static_cast<std::size_t>(step)]);
    }
    out.push_back('\n');
  }
  return out;
}

// Never gives without_status, since that layout has no place for a failed run.
RunsLayout runs_layout_for(const Sweep& sweep) {
  if (sweep.has_variants()) {
    return sweep.has_interventions() ? RunsLayout::with_interventions_and_variants : RunsLayout::with_variants;
  }
  return sweep.has_interventions() ? RunsLayout::with_interventions : RunsLayout::with_status;
}

bool runs_have_interventions(RunsLayout layout) {
  return layout == RunsLayout::with_interventions || layout == RunsLayout::with_interventions_and_variants;
}

bool runs_have_variants(RunsLayout layout) {
  return layout == RunsLayout::with_variants || layout == RunsLayout::with_interventions_and_variants;
}

std::size_t runs_columns(RunsLayout layout) {
  if (layout == RunsLayout::without_status) return kRunsColumnsWithoutStatus;
  // With both interventions and variants this is two more than kRunsColumnsWithStatus.
  return kRunsColumnsWithStatus + (runs_have_interventions(layout) ? 1 : 0) + (runs_have_variants(layout) ? 1 : 0);
}

std::string runs_table_header(RunsLayout layout) {
  std::string out = "run,replicate";
  for (const auto& info : parameter_table()) {
    out.push_back(',');
    out.append(info.name);
  }
  out.append(",entropy_seed,wall_seconds");
  if (layout != RunsLayout::without_status) out.append(",status,message");
  if (runs_have_interventions(layout)) out.append(",interventions");
  if (runs_have_variants(layout)) out.append(",variants");
  out.push_back('\n');
  return out;
}

std::string runs_table_row(const PlannedRun& run, const RunResult& result, RunsLayout layout) {
  std::string out = run_identity_fields(run);
  append_number_text(out, result.wall_seconds);
  // The second comma opens an empty message field, so an ok row has as many columns as a failed
  // one.
  if (layout != RunsLayout::without_status) out.append(",ok,");
  append_run_design(out, run, layout);
  out.push_back('\n');
  return out;
}

std::string failed_run_row(const PlannedRun& run, double wall_seconds, std::string_view message, RunsLayout layout) {
  std::string out = run_identity_fields(run);
  append_number_text(out, wall_seconds);
  // Written whatever the layout, so callers must pass one that has the status columns.
  out.append(",failed,");
  // The message is flattened first because csv_field does not quote for a line break, and each run
  // must stay on one line.
  out.append(csv_field(one_line(message)));
  append_run_design(out, run, layout);
  out.push_back('\n');
  return out;
}

std::string one_line(std::string_view message) { return one_line_field(message); }

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    // Inner quotes are doubled: a "b", c becomes "a ""b"", c".
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace hm
