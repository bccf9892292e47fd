/*
 * Builds the header and row text of both tables as strings and leaves writing them to the caller.
 * A header and its rows are tied together only by walking the same lists in the same order: the
 * grid and the kept series for one table, parameter_table() for the other. A column added to one
 * function therefore needs its match in the other.
 */
#include "sweep/sweep_rows.hpp"

#include "toolkit/number_text.hpp"

namespace hm {

std::string series_table_header(const Sweep& sweep) {
  std::string out = "run,replicate";
  for (const auto& axis : sweep.grid) {
    out.push_back(',');
    out.append(axis.parameter->name);
  }
  out.append(",step");
  for (const auto& label : sweep.series) {
    out.push_back(',');
    out.append(label);
  }
  out.push_back('\n');
  return out;
}

std::string series_table_rows(const Sweep& sweep, const PlannedRun& run, const RunResult& result) {
  // The cells that stay the same over a run's steps are formatted once; with an empty grid, run 3
  // and replicate 1 give "3,1,".
  std::string prefix = std::to_string(run.run) + "," + std::to_string(run.replicate);
  for (std::size_t a = 0; a < sweep.grid.size(); ++a) {
    prefix.push_back(',');
    prefix.append(parameter_value_text(*sweep.grid[a].parameter, run.grid_values[a]));
  }
  prefix.push_back(',');
  std::string out;
  // Only an estimate that saves regrowth; longer cells still fit.
  out.reserve(static_cast<std::size_t>(sweep.steps) * (prefix.size() + 8 + 20 * result.series.size()));
  for (std::int64_t step = 0; step < sweep.steps; ++step) {
    out.append(prefix);
    out.append(std::to_string(step + 1));
    for (const auto& series : result.series) {
      out.push_back(',');
      // Unchecked index: each series must hold at least sweep.steps values.
      append_number_text(out, series[static_cast<std::size_t>(step)]);
    }
    out.push_back('\n');
  }
  return out;
}

std::string runs_table_header() {
  std::string out = "run,replicate";
  for (const auto& info : parameter_table()) {
    out.push_back(',');
    out.append(info.name);
  }
  out.append(",entropy_seed,wall_seconds\n");
  return out;
}

std::string runs_table_row(const PlannedRun& run, const RunResult& result) {
  std::string out = std::to_string(run.run) + "," + std::to_string(run.replicate);
  for (const auto& info : parameter_table()) {
    out.push_back(',');
    out.append(parameter_text(run.params, info));
  }
  out.push_back(',');
  out.append(std::to_string(run.entropy_seed));
  out.push_back(',');
  append_number_text(out, result.wall_seconds);
  out.push_back('\n');
  return out;
}

}  // namespace hm
