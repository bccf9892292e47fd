/*
 * Reads a sweep folder back from disk and computes its summary tables, refusing a folder whose
 * tables disagree with its sweep.json. summarise_folder() works in a fixed order: sweep.json gives
 * the sweep, runs.csv then gives the set of runs that went well, and only those runs' rows of
 * series.csv go into a LongTableReader. The reader's builder feeds each table computed at the end,
 * so the check for missing months has to come before them. Problems with a file as a whole are
 * mostly thrown as SweepFolderError, those of a row as SummaryError with the path and line.
 */
#include "sweep/analysis/folder_summary.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unordered_set>
#include <vector>

#include "economy/variant_table.hpp"
#include "observe/json_within_limits.hpp"
#include "sweep/analysis/long_table.hpp"
#include "sweep/design/run_plan.hpp"
#include "sweep/store/sweep_folder.hpp"
#include "sweep/store/sweep_rows.hpp"
#include "toolkit/csv_fields.hpp"
#include "toolkit/regular_file.hpp"
#include "toolkit/whole_number.hpp"

namespace hm {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Tests the kind of file before opening it, since opening something like a named pipe could block.
// An empty file comes back as empty text, which the JSON parser then rejects.
std::string read_record(const fs::path& path) {
  if (auto problem = not_regular_file(path.string())) throw SweepFolderError(*problem);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw SweepFolderError("cannot read '" + path.string() + "': " + std::strerror(errno) +
                           " (a sweep folder holds the sweep.json household-sweep writes)");
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A field that is absent or not a string reads as empty text rather than an error. contains() has
// to come first: operator[] on a const object must not be given a missing key.
std::string text_field(const Json& record, const char* name) {
  return record.contains(name) && record[name].is_string() ? record[name].get<std::string>() : std::string();
}

// The first line of a table, with its newline ("" for an empty file).
std::string header_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SweepFolderError("cannot read '" + path.string() + "': " + std::strerror(errno));
  std::string header;
  // getline() reaches the end of the file only when the line had no newline, so the newline is put
  // back just where the file had one and a header cut short stays different from a whole one.
  if (std::getline(in, header) && !in.eof()) header.push_back('\n');
  return header;
}

// Calls `line` with each complete line after the header (with its 1-based
// line number); a last line without its newline was cut short and is skipped.
template <typename Line>
void for_each_row(const fs::path& path, Line line) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SweepFolderError("cannot read '" + path.string() + "': " + std::strerror(errno));
  std::string text;
  std::getline(in, text);
  for (std::int64_t number = 2; std::getline(in, text) && !in.eof(); ++number) line(number, text);
  // A read error ends the loop just as the end of the file does; without this test a half-read
  // table would pass for a shorter one.
  if (in.bad()) throw SweepFolderError("cannot read '" + path.string() + "'");
}

// The fields of a line (toolkit/csv_fields.hpp).
void split(std::string_view line, std::vector<std::string_view>& fields, std::size_t most) {
  split_csv_fields(line, fields, most);
}

bool parse(std::string_view text, std::int64_t& value) {
  const std::optional<std::int64_t> read = read_whole(text);
  if (read) value = *read;
  return read.has_value();
}

// The whole field must be the number: "1.5x" fails on its tail and " 1.5" on its leading space,
// which from_chars does not skip. `value` may have been changed even when this returns false, so
// callers use it only on true.
bool parse(std::string_view text, double& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Adds the path and line to a reason. As it does not return, callers can go on to use the fields
// they have just tested.
[[noreturn]] void bad_line(const fs::path& path, std::int64_t line, const std::string& reason) {
  throw SummaryError("'" + path.string() + "' line " + std::to_string(line) + ": " + reason);
}

// Whether a table's field holds the parameter value `expected` (compared as
// numbers, so that any round-trip spelling of the value matches).
bool holds_value(std::string_view field, const ParameterInfo& info, ParameterValue expected) {
  if (info.kind == ParameterKind::whole) {
    std::int64_t whole = 0;
    return parse(field, whole) && whole == expected.whole;
  }
  double real = 0.0;
  // Exact equality is intended, with no tolerance: "0.1", "0.10" and "1e-1" read as the same
  // double, while "0.1000001" is another value.
  return parse(field, real) && real == expected.real;
}

// A row whose run sits at another design point or replicate than the one the
// folder's sweep.json gives that run: the record and the tables disagree, so
// labelling the run with the record's values would mislabel it.
[[noreturn]] void mismatched_run(const fs::path& path, std::int64_t line, std::int64_t run, const std::string& column,
                                 std::string_view there, const std::string& expected) {
  bad_line(path, line,
           "run " + std::to_string(run) + " has " + column + "=" + std::string(there) + ", but sweep.json gives run " +
               std::to_string(run) + " " + column + "=" + expected +
               "; the tables do not belong to the sweep that sweep.json describes");
}

// Checks a row's replicate field against the run's replicate in the sweep.
void check_replicate(const fs::path& path, std::int64_t line, std::int64_t run, std::int64_t replicates,
                     std::string_view field) {
  // The run number alone fixes the replicate, so the field is a cross-check and is not used to
  // place the run.
  const std::int64_t expected = run_place(run, replicates).replicate;
  std::int64_t replicate = 0;
  if (!parse(field, replicate) || replicate != expected) {
    mismatched_run(path, line, run, "replicate", field, std::to_string(expected));
  }
}

}  // namespace

// `facts` asks for the stylised facts even when the sweep itself does not; passing false does not
// suppress those the sweep asks for.
FolderSummary summarise_folder(const fs::path& dir, bool facts) {
  FolderSummary summary;
  summary.dir = dir;
  const fs::path record_path = dir / "sweep.json";
  check_folder_tables(dir);
  Json record;
  try {
    record = parse_json_within<Json>(read_record(record_path), JsonLimits{kMaxSweepJsonDepth, true});
  } catch (const JsonLimitError&) {
    throw SweepFolderError("'" + record_path.string() +
                           "' is not a sweep record (nested too deep or with a repeated key)");
  } catch (const Json::exception&) {
    throw SweepFolderError("'" + record_path.string() + "' is not a sweep record (not JSON)");
  }
  if (!record.is_object() || !record.contains("sweep")) {
    throw SweepFolderError("'" + record_path.string() + "' is not a sweep record (no \"sweep\")");
  }
  try {
    // The nested object is turned back into text because parse_sweep() takes text. Its SweepError
    // is rethrown below with the record's path.
    summary.sweep = parse_sweep(record["sweep"].dump());
  } catch (const SweepError& error) {
    throw SweepFolderError("'" + record_path.string() + "' holds a sweep that cannot be read: " + error.what());
  }
  // Only the JSON value true stops the summary; a record without the key passes. Until the
  // renumbering is finished, a run number in the tables need not mean the run that this sweep
  // gives it.
  if (record.contains("extending") && record["extending"] == true) {
    throw SweepFolderError("'" + record_path.string() +
                           "' records a larger sweep whose renumbering of the tables is not finished; run that sweep "
                           "on the folder again to finish it, then summarise");
  }
  summary.version = text_field(record, "version");
  summary.started = text_field(record, "started");
  summary.finished = text_field(record, "finished");
  const Sweep& sweep = summary.sweep;
  const std::int64_t total = sweep.total_runs();

  // The runs that went well, by their runs.csv rows (the first row of a run counts).
  const fs::path runs_path = dir / "runs.csv";
  const std::string runs_header = header_of(runs_path);
  // with_status doubles as the result when no known header matches, so the test after the loop
  // compares that header itself before accepting it.
  RunsLayout layout = RunsLayout::with_status;
  for (const RunsLayout known : {RunsLayout::without_status, RunsLayout::with_interventions, RunsLayout::with_variants,
                                 RunsLayout::with_interventions_and_variants}) {
    if (runs_header == runs_table_header(known)) layout = known;
  }
  const bool with_interventions = runs_have_interventions(layout);
  const bool with_variants = runs_have_variants(layout);
  const bool with_status = layout != RunsLayout::without_status;
  if (layout == RunsLayout::with_status && runs_header != runs_table_header(RunsLayout::with_status)) {
    throw SweepFolderError("'" + runs_path.string() + "' does not start with the header of a sweep's runs.csv");
  }
  // `seen` holds each run that has had a row, `ok` those that count as done. series.csv is
  // filtered by `ok`, so runs.csv must be read to its end first.
  std::unordered_set<std::int64_t> seen;
  std::unordered_set<std::int64_t> ok;
  std::vector<std::string_view> fields;
  for_each_row(runs_path, [&](std::int64_t number, const std::string& row) {
    // The interventions and variants columns, last, never hold a comma: the
    // message before them may.
    std::string_view line = row;
    // Cuts the last field off `line` and returns it, so calls must go from right to left: variants
    // first, then interventions. On a row ending in ",A,B" the first call gives B and the second
    // A, and what remains ends with the message.
    const auto last_field = [&](const char* column) {
      const std::size_t comma = line.rfind(',');
      if (comma == std::string_view::npos)
        bad_line(runs_path, number, std::string("a row has no ") + column + " field");
      const std::string_view field = line.substr(comma + 1);
      line = line.substr(0, comma);
      return field;
    };
    std::string_view variants;
    if (with_variants) variants = last_field("variants");
    std::string_view schedule;
    if (with_interventions) schedule = last_field("interventions");
    split(line, fields, kRunsColumnsWithStatus);
    std::int64_t run = 0;
    // The range is tested before the number is used to look up a design point.
    if (!parse(fields[0], run) || run < 1 || run > total) {
      bad_line(runs_path, number, "the run must be a number from 1 to " + std::to_string(total));
    }
    // Later rows of a run are skipped whole, their status included: a run recorded first as failed
    // and then as ok stays failed, and is counted once.
    if (!seen.insert(run).second) return;
    // The run's parameters must be those sweep.json gives its design point.
    if (fields.size() < kRunsColumnsWithoutStatus) {
      bad_line(runs_path, number, "a row has at least " + std::to_string(kRunsColumnsWithoutStatus) + " fields");
    }
    check_replicate(runs_path, number, run, sweep.replicates, fields[1]);
    const std::int64_t point = run_place(run, sweep.replicates).point;
    const Parameters params = sweep.point_parameters(point);
    const auto table = parameter_table();
    // Parameter p of the table sits in column 2 + p, after run and replicate, so the order of
    // parameter_table() is part of the file's format.
    for (std::size_t p = 0; p < table.size(); ++p) {
      const ParameterInfo& info = table[p];
      if (std::string_view(info.name) == "seed") continue;  // each run's own, derived
      if (!holds_value(fields[2 + p], info, parameter_value(params, info))) {
        mismatched_run(runs_path, number, run, info.name, fields[2 + p], parameter_text(params, info));
      }
    }
    // Its seeds must be those sweep.json's entropy_seed derives for the run.
    if (const std::string mismatch = runs_row_mismatch(plan_run(sweep, run), row); !mismatch.empty()) {
      bad_line(runs_path, number,
               "run " + std::to_string(run) + " has " + mismatch +
                   " (from sweep.json's entropy_seed and the run's design point); the tables do not belong to the "
                   "sweep that sweep.json describes");
    }
    if (!with_status) {
      ok.insert(run);  // the layout made before runs could fail
      return;
    }
    // The schedule and the variants are compared as text, so the column must match the spelling
    // schedule_text() and variant_set_text() produce, not merely mean the same.
    const std::string planned = schedule_text(sweep.point_interventions(point));
    if (with_interventions && schedule != planned) {
      mismatched_run(runs_path, number, run, "interventions", schedule, planned);
    }
    const std::string planned_variants = variant_set_text(params.variants);
    if (with_variants && variants != planned_variants) {
      mismatched_run(runs_path, number, run, "variants", variants, planned_variants);
    }
    // The interventions and variants have been cut off by now, so each layout with a status must
    // leave the same count here.
    if (fields.size() != kRunsColumnsWithStatus) {
      bad_line(runs_path, number, "a row has " + std::to_string(kRunsColumnsWithStatus) + " fields");
    }
    // Counting from 0, the number of columns without a status is also the index of the status.
    const std::string_view status = fields[kRunsColumnsWithoutStatus];
    if (status == "ok") {
      ok.insert(run);
    } else if (status == "failed") {
      ++summary.runs_failed;
    } else {
      bad_line(runs_path, number, "the status must be ok or failed");
    }
  });
  summary.runs_ok = static_cast<std::int64_t>(ok.size());

  // Their series rows, placed at their points by run number.
  const fs::path series_path = dir / "series.csv";
  LongTableReader reader = LongTableReader::for_sweep(
      sweep, "sweep.json", "the tables do not belong to the sweep that sweep.json describes");
  const std::vector<std::string> kept = sweep.columns();
  const std::size_t labels = kept.size();
  // A folder written before a sweep's own interventions were a design column
  // has series.csv without it; its rows are read without that column.
  std::size_t columns = sweep.design_columns().size();
  const std::string series_header = header_of(series_path);
  if (series_header != series_table_header(sweep)) {
    // The test for empty comes first so that an empty series.csv is refused even if
    // series_header_without_interventions() gives empty text.
    if (series_header.empty() || series_header != series_header_without_interventions(sweep)) {
      throw SweepFolderError("'" + series_path.string() + "' does not start with this sweep's header");
    }
    // The loop over the design cells then ends one column earlier, which takes the absent column
    // to be the last of them.
    --columns;
  }
  // The 3 are run, replicate and step. With 2 design columns and 4 series a row has 3 + 2 + 4 = 9
  // fields: the design values at 2 and 3, the step at 4 and the series from 5 on.
  const std::size_t width = 3 + columns + labels;
  std::vector<double> values(labels);
  for_each_row(series_path, [&](std::int64_t number, const std::string& line) {
    // A first short split reads only the run number, so rows of failed or unlisted runs are
    // dropped without splitting or checking the rest of them.
    split(line, fields, 2);
    std::int64_t run = 0;
    if (!parse(fields[0], run) || !ok.count(run)) return;
    // The limit is one above the width so that a row with extra fields shows up as too long.
    split(line, fields, width + 1);
    if (fields.size() != width) {
      bad_line(series_path, number,
               "a row has " + std::to_string(width) + " fields, this one " + std::to_string(fields.size()));
    }
    // The row's replicate and design values must be those sweep.json gives the run.
    check_replicate(series_path, number, run, sweep.replicates, fields[1]);
    std::int64_t step = 0;
    std::size_t point = 0;
    // The reader's errors do not know the file's line, so they are caught and rethrown through
    // bad_line(). place() has to come before check_cell(), which needs the point it returns.
    try {
      point = reader.place(run, run_place(run, sweep.replicates).replicate);
      for (std::size_t c = 0; c < columns; ++c) reader.check_cell(run, point, c, fields[2 + c]);
    } catch (const SummaryError& error) {
      bad_line(series_path, number, error.what());
    }
    if (!parse(fields[2 + columns], step)) bad_line(series_path, number, "the step is not a whole number");
    for (std::size_t s = 0; s < labels; ++s) {
      if (!parse(fields[3 + columns + s], values[s])) {
        bad_line(series_path, number, "the value of \"" + kept[s] + "\" is not a number");
      }
    }
    try {
      reader.add(run, point, step, values);
    } catch (const SummaryError& error) {
      bad_line(series_path, number, error.what());
    }
  });
  const SummaryBuilder& builder = reader.builder();
  // A run counts as done once all its months are in series.csv (they are
  // written before its runs.csv row); one with months missing was cut out.
  std::vector<std::int64_t> done(ok.begin(), ok.end());
  // The set has no fixed order; sorting makes the error below name the lowest incomplete run, the
  // same one each time.
  std::sort(done.begin(), done.end());
  for (const std::int64_t run : done) {
    const std::int64_t given = builder.months_given(run);
    // With 120 months in the sweep, a done run with 118 of them is refused here instead of being
    // averaged with months missing. Failed runs are not looked at, as their rows were not read.
    if (given < sweep.steps) {
      throw SummaryError("'" + series_path.string() + "' holds " + std::to_string(given) + " of the " +
                         std::to_string(sweep.steps) + " months of run " + std::to_string(run) + " (month " +
                         std::to_string(builder.first_missing_month(run)) +
                         " is missing), which runs.csv records as done; the table was cut or edited");
    }
  }
  summary.table = builder.table();
  if (sweep.outcomes) summary.outcomes = outcome_tables(builder, *sweep.outcomes, reader.replicate_of());
  // Effects, bands and tests exist only for a sweep with a baseline. Both calls get the same
  // builder, baseline and replicate_of, so the joint bands rest on the same pairs as the effects.
  if (sweep.baseline) {
    const auto baseline = static_cast<std::size_t>(*sweep.baseline);
    const auto replicate_of = reader.replicate_of();
    summary.effects = effect_table(builder, baseline, replicate_of);
    const auto from_of = [&sweep, baseline](std::size_t point) {
      return first_differing_month(sweep, point, baseline);
    };
    // Seeding from the sweep's own entropy_seed makes a second summary of the folder repeat the
    // same resamples.
    const EffectBandOptions options{sweep.entropy_seed, kEffectBandDraws};
    summary.bands = effect_bands(builder, baseline, replicate_of, from_of, options);
    summary.tests = summary.bands->tests;
  }
  if (sweep.facts || facts) {
    // The sweep's own burn-in wins even when the caller also asks for facts; the default, worked
    // out from the number of months, serves only a sweep that has none.
    const std::int64_t burn_in = sweep.facts ? sweep.facts->burn_in : default_facts_burn_in(sweep.steps);
    summary.facts = stylised_facts(builder, burn_in);
  }
  return summary;
}

}  // namespace hm
