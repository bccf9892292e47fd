// The text of a sweep's two tables, CSV with a header row and reals as number
// text. series.csv is long: one row per run and step, with the columns run,
// replicate, the grid's parameters (grid order), step, then the kept series.
// runs.csv has one row per run: run, replicate, the 20 parameters in
// constructor order (`seed` is the run's model seed), entropy_seed, wall_seconds.
#pragma once

#include <string>

#include "sweep/run_plan.hpp"
#include "sweep/sweep_run.hpp"
#include "sweep/sweep_file.hpp"

namespace hm {

std::string series_table_header(const Sweep& sweep);
// All rows of one finished run, steps 1 to sweep.steps, in step order.
std::string series_table_rows(const Sweep& sweep, const PlannedRun& run, const RunResult& result);

std::string runs_table_header();
std::string runs_table_row(const PlannedRun& run, const RunResult& result);

}  // namespace hm
