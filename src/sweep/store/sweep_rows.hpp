// The text of a sweep's two tables, CSV with a header row and reals as number
// text. series.csv is long: one row per run and step, with the columns run,
// replicate, the design's columns (Sweep::design_columns(), their cells as
// design_factor.hpp writes them), step, then the kept series. runs.csv has one row per run: run, replicate, the 20
// parameters in constructor order (`seed` is the run's model seed), entropy_seed, wall_seconds, status ("ok" or
// "failed") and message (empty for a run that went well; otherwise one line, control characters and backslashes
// escaped, quoted as CSV when it holds a comma or a double quote). Folders made before runs could fail have runs.csv
// without the last two columns (the old layout); their rows keep that layout. A sweep with interventions adds a last
// column, interventions: the run's schedule as schedule_text() writes it (texts joined by ';', empty for none; never a
// comma, so never quoted). A sweep with rule variants adds a last column, variants: the run's as variant_set_text()
// writes them (names joined by '+', "none" for none; never a comma), after interventions when the sweep has both.
#pragma once

#include <string>
#include <string_view>

#include "sweep/design/run_plan.hpp"
#include "sweep/design/sweep_file.hpp"
#include "sweep/store/run_result.hpp"
#include "toolkit/field_count.hpp"

namespace hm {

enum class RunsLayout {
  with_status,
  without_status,
  with_interventions,
  with_variants,
  with_interventions_and_variants
};

// The parameters' columns: one per row of the parameter table, which covers
// every member of Parameters but the variants and the variants' own
// parameters (parameters.cpp asserts it).
inline constexpr std::size_t kRunsParameterColumns = field_count<Parameters>() - 1 - kVariantParameterCount;
// run and replicate, the parameters, then entropy_seed and wall_seconds.
inline constexpr std::size_t kRunsColumnsWithoutStatus = 2 + kRunsParameterColumns + 2;
inline constexpr std::size_t kRunsColumnsWithStatus = kRunsColumnsWithoutStatus + 2;
inline constexpr std::size_t kRunsColumnsWithInterventions = kRunsColumnsWithStatus + 1;
// Whether rows of this layout end with the interventions or variants column.
bool runs_have_interventions(RunsLayout layout);
bool runs_have_variants(RunsLayout layout);
// The layout a new runs.csv of this sweep has.
RunsLayout runs_layout_for(const Sweep& sweep);
std::size_t runs_columns(RunsLayout layout);

std::string series_table_header(const Sweep& sweep);
// The header series.csv had before a sweep's own interventions were a design
// column: that of a sweep with an interventions column, without it ("" for
// any other sweep). Folders written then are read, and resumed after
// add_interventions_column() (sweep_extension.hpp) gives them the column.
std::string series_header_without_interventions(const Sweep& sweep);
// All rows of one finished run, steps 1 to sweep.steps, in step order.
std::string series_table_rows(const Sweep& sweep, const PlannedRun& run, const RunResult& result);

std::string runs_table_header(RunsLayout layout = RunsLayout::with_status);
std::string runs_table_row(const PlannedRun& run, const RunResult& result, RunsLayout layout = RunsLayout::with_status);
// The row of a run that failed (not in the layout without status).
std::string failed_run_row(const PlannedRun& run, double wall_seconds, std::string_view message,
                           RunsLayout layout = RunsLayout::with_status);

// Empty when `row` (a runs.csv line) starts with the run's own fields (run,
// replicate, the 20 parameters with its derived seed, its entropy seed);
// otherwise the first that differs, "entropy_seed=12 where the sweep gives 11".
std::string runs_row_mismatch(const PlannedRun& run, std::string_view row);
// A message as one line: toolkit/one_line_text.hpp's one_line_field().
std::string one_line(std::string_view message);
// A CSV field: quoted (inner quotes doubled) when it holds a comma or a quote.
std::string csv_field(std::string_view text);

}  // namespace hm
