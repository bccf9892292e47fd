/*
 * Decides whether one sweep extends another and moves a folder's tables over to the larger one.
 * extension_difference() cuts the new design down to what the old one has and compares the two;
 * when nothing differs, RunRenumbering maps old run numbers to new ones through a table of design
 * points. write_extended_tables() streams both tables through that map into files beside the
 * originals, which stay untouched until finish_extension() renames the new ones over them.
 * add_interventions_column() stands apart from this: it adds a column to series.csv without
 * renumbering.
 */
#include "sweep/store/sweep_extension.hpp"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <unordered_map>

#include "observe/atomic_file.hpp"
#include "sweep/design/run_plan.hpp"
#include "sweep/design/run_seeds.hpp"
#include "sweep/store/sweep_folder.hpp"
#include "toolkit/csv_fields.hpp"
#include "toolkit/whole_number.hpp"

namespace hm {
namespace {

namespace fs = std::filesystem;

// The parameter's kind says which member of the value counts. Reals are compared exactly, with no
// tolerance, so a grid value that moved by one bit is another value.
bool same_value(const ParameterInfo& info, ParameterValue a, ParameterValue b) {
  return info.kind == ParameterKind::whole ? a.whole == b.whole : a.real == b.real;
}

// Position matters: points that give the same parameters in another order do not match.
bool same_point(const DesignPoint& a, const DesignPoint& b) {
  if (a.values.size() != b.values.size()) return false;
  for (std::size_t k = 0; k < a.values.size(); ++k) {
    const auto& [info, value] = a.values[k];
    if (info != b.values[k].first || !same_value(*info, value, b.values[k].second)) return false;
  }
  return true;
}

std::string point_text(const DesignPoint& point) {
  std::string text;
  for (const auto& [info, value] : point.values) {
    text += (text.empty() ? "" : ", ") + std::string(info->name) + "=" + parameter_value_text(*info, value);
  }
  return "{" + text + "}";
}

// `here` with its design cut down to the values and points `there` has (in
// here's order), or nothing when `there` has one that `here` lacks.
Sweep reduced_design(const Sweep& there, const Sweep& here) {
  Sweep reduced = here;
  // Another kind of design or number of axes is returned uncut, so that the caller's comparison
  // still finds the difference.
  if (there.design != here.design || there.grid.size() != here.grid.size()) return reduced;
  for (std::size_t a = 0; a < here.grid.size(); ++a) {
    if (there.grid[a].parameter != here.grid[a].parameter) return reduced;
    const ParameterInfo& info = *here.grid[a].parameter;
    std::vector<ParameterValue> kept;
    // Walking here's values keeps here's order: {1, 2, 3} against {1, 3} there gives {1, 3}, but
    // {3, 2, 1} gives {3, 1}, which the caller then sees as a difference.
    for (const auto& value : here.grid[a].values) {
      for (const auto& old : there.grid[a].values) {
        if (same_value(info, old, value)) {
          kept.push_back(value);
          break;
        }
      }
    }
    reduced.grid[a].values = std::move(kept);
  }
  reduced.points.clear();
  for (const auto& point : here.points) {
    for (const auto& old : there.points) {
      if (same_point(old, point)) {
        reduced.points.push_back(point);
        break;
      }
    }
  }
  return reduced;
}

[[noreturn]] void read_fail(const fs::path& path, const std::string& reason) {
  throw SweepFolderError("cannot read '" + path.string() + "': " + reason);
}

// The run number a table line starts with.
std::int64_t leading_run(const std::string& line, std::size_t& comma, const fs::path& path) {
  comma = line.find(',');
  const std::optional<std::int64_t> run =
      comma == std::string::npos ? std::nullopt : read_whole(std::string_view(line).substr(0, comma));
  if (!run) read_fail(path, "a line does not start with a run number: " + line.substr(0, 40));
  return *run;
}

// Copies `path` to `out` line by line, each line (after the header, which
// must be `header_there`) passed through `edit`.
template <typename Edit>
void rewrite_lines(const fs::path& path, const std::string& header_there, const std::string& header_here,
                   const fs::path& out_path, Edit edit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) read_fail(path, std::strerror(errno));
  // The copy appears under out_path at commit(), so a line refused by `edit` leaves no
  // half-written table there.
  AtomicFile out(out_path);
  std::string line;
  if (!std::getline(in, line) || line + "\n" != header_there) {
    read_fail(path, "it does not start with the sweep's header");
  }
  out.write(header_here);
  while (std::getline(in, line)) {
    std::string edited = edit(line);
    edited.push_back('\n');
    out.write(edited);
  }
  if (in.bad()) read_fail(path, std::strerror(errno));
  out.commit();
}

}  // namespace

std::string extension_difference(const Sweep& there, const Sweep& here) {
  // Equal sweeps pass before the panel test, so a folder with panels can still be resumed
  // unchanged.
  if (sweep_difference(there, here).empty()) return {};
  // Panels are kept per run number, which an extension changes.
  if (there.panel || here.panel) {
    return "panel (a sweep with agent panels cannot be extended; give the larger sweep a new folder)";
  }
  // Extra replicates are cut back before comparing; fewer replicates stay as they are and show up
  // as a difference.
  Sweep more = here;
  if (here.replicates > there.replicates) more.replicates = there.replicates;
  if (sweep_difference(there, reduced_design(there, more)).empty()) return {};
  // Not an extension. Name a field outside the design first, then the design.
  Sweep same_design = more;
  same_design.design = there.design;
  same_design.grid = there.grid;
  same_design.points = there.points;
  if (std::string difference = sweep_difference(there, same_design); !difference.empty()) return difference;
  if (there.design == DesignKind::points && here.design == DesignKind::points) {
    std::size_t at = 0;  // next point of `here` to look at
    // One forward walk suffices because order must be kept. With A, B there and B, A here, A is
    // found at index 1, the walk goes on from index 2, and B is reported as point 2.
    for (std::size_t i = 0; i < there.points.size(); ++i) {
      while (at < here.points.size() && !same_point(there.points[i], here.points[at])) ++at;
      if (at == here.points.size()) {
        return "point " + std::to_string(i + 1) + " (" + point_text(there.points[i]) +
               " there, not among the points here in this order)";
      }
      ++at;
    }
  }
  return sweep_difference(there, more);
}

RunRenumbering::RunRenumbering(const Sweep& there, const Sweep& here)
    : replicates_there_(there.replicates), replicates_here_(here.replicates),
      point_(static_cast<std::size_t>(there.design_points()), 0) {
  if (there.design == DesignKind::grid) {
    // Each axis: value index there -> value index here; points in mixed radix, last axis fastest.
    std::vector<std::vector<std::int64_t>> index(there.grid.size());
    for (std::size_t a = 0; a < there.grid.size(); ++a) {
      const ParameterInfo& info = *there.grid[a].parameter;
      // The search ends because the precondition puts each old value on here's axis.
      for (const auto& old : there.grid[a].values) {
        std::int64_t found = 0;
        while (!same_value(info, here.grid[a].values[static_cast<std::size_t>(found)], old)) ++found;
        index[a].push_back(found);
      }
    }
    for (std::size_t point = 0; point < point_.size(); ++point) {
      std::int64_t rest = static_cast<std::int64_t>(point);
      std::int64_t mapped = 0;
      std::int64_t scale = 1;
      // Peels off the last axis first: `rest` is read in the old sizes and `mapped` is built in
      // the new ones. With {1, 3} x {10, 20} there and {1, 2, 3} x {10, 20, 30} here, old point 3
      // has last index 3 % 2 = 1, which maps to 1 and adds 1; scale becomes 3, rest becomes 1, and
      // value 3 maps to index 2, adding 6: new point 7.
      for (std::size_t a = there.grid.size(); a-- > 0;) {
        const auto size = static_cast<std::int64_t>(there.grid[a].values.size());
        mapped += index[a][static_cast<std::size_t>(rest % size)] * scale;
        scale *= static_cast<std::int64_t>(here.grid[a].values.size());
        rest /= size;
      }
      point_[point] = mapped;
    }
  } else if (there.design == DesignKind::points) {
    std::unordered_map<std::uint64_t, std::vector<std::int64_t>> by_key;  // point text's hash -> points here
    for (std::int64_t j = 0; j < here.design_points(); ++j) {
      by_key[fnv1a64(design_point_text(here.point_parameters(j)))].push_back(j);
    }
    for (std::size_t point = 0; point < point_.size(); ++point) {
      const std::string text = design_point_text(there.point_parameters(static_cast<std::int64_t>(point)));
      // Different texts can share a hash, so the full text decides.
      for (const std::int64_t j : by_key[fnv1a64(text)]) {
        if (design_point_text(here.point_parameters(j)) == text) point_[point] = j;
      }
    }
  }
}

// With 2 replicates there and 3 here, run 4 is point 1, replicate 2; if that point keeps index 1,
// the new number is 1 * 3 + 2 = 5.
std::int64_t RunRenumbering::operator()(std::int64_t run) const {
  const RunPlace there = run_place(run, replicates_there_);
  return point_[static_cast<std::size_t>(there.point)] * replicates_here_ + there.replicate;
}

void write_extended_tables(const fs::path& dir, const Sweep& there, const Sweep& here, RunsLayout layout) {
  const RunRenumbering renumber(there, here);
  const std::int64_t total_there = there.total_runs();
  const std::size_t columns_there = there.design_columns().size();
  const auto columns_here = here.design_columns();

  const fs::path series = dir / "series.csv";
  // A run's lines normally follow one another, so the prefix is rebuilt when the run changes. 0 is
  // no run number, which forces a build at the first line.
  std::int64_t prefix_run = 0;
  std::string prefix;  // run, replicate and design values here, each followed by a comma
  std::vector<std::string_view> fields;
  rewrite_lines(series, series_table_header(there), series_table_header(here), dir / "series.csv.extended",
                [&](const std::string& line) {
                  std::size_t comma = 0;
                  const std::int64_t run = leading_run(line, comma, series);
                  if (run < 1 || run > total_there) {
                    read_fail(series, "run " + std::to_string(run) + " is not a run of the sweep");
                  }
                  // Skip run, replicate and the old design values: the rest of the line is kept.
                  split_csv_fields(line, fields, 3 + columns_there);
                  if (fields.size() < 3 + columns_there) {
                    read_fail(series, "a line has too few fields: " + line.substr(0, 40));
                  }
                  // fields.back() is a view into `line`, so its start marks the first byte to
                  // keep; the bytes from there on are copied without parsing the numbers again.
                  const auto rest = static_cast<std::size_t>(fields.back().data() - line.data());
                  if (run != prefix_run) {
                    const PlannedRun planned = plan_run(here, renumber(run));
                    prefix = std::to_string(planned.run) + "," + std::to_string(planned.replicate) + ",";
                    for (std::size_t c = 0; c < columns_here.size(); ++c) {
                      prefix += columns_here[c].cell_text(planned.design_values[c]) + ",";
                    }
                    prefix_run = run;
                  }
                  return prefix + line.substr(rest);
                });

  const fs::path runs = dir / "runs.csv";
  // The layout stays as it was found, and of each row only the leading run number changes.
  rewrite_lines(runs, runs_table_header(layout), runs_table_header(layout), dir / "runs.csv.extended",
                [&](const std::string& line) {
                  std::size_t comma = 0;
                  const std::int64_t run = leading_run(line, comma, runs);
                  if (run < 1 || run > total_there) {
                    read_fail(runs, "run " + std::to_string(run) + " is not a run of the sweep");
                  }
                  return std::to_string(renumber(run)) + line.substr(comma);
                });
}

bool add_interventions_column(const fs::path& dir, const Sweep& sweep) {
  const std::string old_header = series_header_without_interventions(sweep);
  const fs::path series = dir / "series.csv";
  std::ifstream in(series, std::ios::binary);
  std::string line;
  // Nothing to do when this sweep has no older header, the file is missing, its header has no
  // newline yet, or it starts with another header. The file is then left alone.
  if (old_header.empty() || !in || !std::getline(in, line) || in.eof() || line + "\n" != old_header) return false;
  // The columns before the new one: run, replicate and the other design columns.
  const std::size_t before = 2 + sweep.design_columns().size() - 1;
  AtomicFile out(series);
  out.write(series_table_header(sweep));
  std::vector<std::string_view> fields;
  // getline() sets eof when the text ran out before a newline, which is how the cut-short last
  // line is left out.
  while (std::getline(in, line) && !in.eof()) {
    std::size_t comma = 0;
    const std::int64_t run = leading_run(line, comma, series);
    if (run < 1 || run > sweep.total_runs())
      read_fail(series, "run " + std::to_string(run) + " is not a run of the sweep");
    // `at`: the comma after the columns before the new one.
    split_csv_fields(line, fields, before + 1);
    if (fields.size() < before + 1) read_fail(series, "a line has too few fields: " + line.substr(0, 40));
    // The field after the gap starts one past the comma. For "7,1,0.5,12" with three columns
    // before, it starts at 8, so `at` is 7 and the schedule goes in between "7,1,0.5," and ",12".
    const auto at = static_cast<std::size_t>(fields.back().data() - line.data()) - 1;
    std::string edited = line.substr(0, at + 1);
    edited += schedule_text(sweep.own_interventions(run_place(run, sweep.replicates).point));
    edited += line.substr(at);
    edited.push_back('\n');
    out.write(edited);
  }
  if (in.bad()) read_fail(series, std::strerror(errno));
  out.commit();
  return true;
}

void finish_extension(const fs::path& dir) {
  for (const char* table : {"series.csv", "runs.csv"}) {
    const fs::path pending = dir / (std::string(table) + ".extended");
    std::error_code ec;
    // A table whose pending file is gone was renamed before a crash, so repeating this call
    // finishes what is left.
    if (!fs::exists(pending, ec)) continue;
    fs::rename(pending, dir / table, ec);
    if (ec) throw FileError("cannot write '" + (dir / table).string() + "': " + ec.message());
  }
}

void drop_unfinished_extension(const fs::path& dir) {
  for (const char* table : {"series.csv.extended", "runs.csv.extended"}) {
    std::error_code ec;
    fs::remove(dir / table, ec);
    if (ec) throw FileError("cannot remove '" + (dir / table).string() + "': " + ec.message());
  }
}

}  // namespace hm
