/*
 * Keeps a sweep's output folder: on opening it takes a lock, checks that the folder holds this
 * sweep or a smaller one, and repairs the tables; then it takes in finished runs and keeps
 * sweep.json current. The tables, not the counts in sweep.json, decide which runs are done:
 * recover_tables() scans them into byte spans and drops what belongs to no done run. Worker
 * threads call append_run() or append_failed_run() under one mutex, which guards the done flags,
 * counters and streams. close_session() ends appending, sorts complete tables and writes the last
 * record; the destructor releases the lock.
 */
#include "sweep/store/sweep_folder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unordered_map>

#include "observe/atomic_file.hpp"
#include "observe/json_within_limits.hpp"
#include "observe/network_csv_export.hpp"
#include "sweep/design/run_seeds.hpp"
#include "sweep/store/sweep_extension.hpp"
#include "sweep/store/sweep_rows.hpp"
#include "toolkit/csv_fields.hpp"
#include "toolkit/one_line_text.hpp"
#include "toolkit/regular_file.hpp"

namespace hm {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// A stretch of whole lines of one run (run -1: lines no run can claim, such
// as a line cut short by a crash).
struct Span {
  std::int64_t run;
  // Byte offsets in the file; `end` is one past the last byte and takes in the newline when there
  // is one.
  std::uint64_t begin;
  std::uint64_t end;
  std::int64_t lines;
  bool failed = false;  // a runs.csv row whose status is "failed"
};

struct TableScan {
  bool usable = false;  // false: missing, or cut short inside its header
  std::uint64_t header_end = 0;
  std::vector<Span> spans;
};

[[noreturn]] void file_fail(const fs::path& path, const std::string& reason) {
  throw FileError("cannot write '" + path.string() + "': " + reason);
}

std::string read_whole(const fs::path& path) {
  // Tested before opening, since opening a named pipe would wait for a writer.
  if (auto problem = not_regular_file(path.string())) throw SweepFolderError(*problem);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SweepFolderError("cannot read '" + path.string() + "': " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether a runs.csv line of the layout with status records a failed run.
bool failed_row(std::string_view line) {
  // One field beyond the status is asked for, so a row cut off right after its status does not
  // count as failed.
  std::vector<std::string_view> fields;
  split_csv_fields(line, fields, kRunsColumnsWithoutStatus + 2);
  return fields.size() == kRunsColumnsWithoutStatus + 2 && fields[kRunsColumnsWithoutStatus] == "failed";
}

// The run number a table line starts with, or -1 when the line does not have
// `columns` fields or its first field is not a run of this sweep.
std::int64_t line_run(std::string_view line, std::size_t columns, std::int64_t total) {
  if (csv_field_count(line) != columns) return -1;
  std::int64_t run = 0;
  std::size_t i = 0;
  // At most 12 digits are read, which cannot overflow 64 bits; a longer number then fails the
  // comma test below.
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && i < 12; ++i) run = run * 10 + (line[i] - '0');
  if (i == 0 || i >= line.size() || line[i] != ',') return -1;
  return run >= 1 && run <= total ? run : -1;
}

// Scans a table: its header must be `header` exactly. Consecutive lines of
// one run form one span when `merge` is set.
TableScan scan_table(const fs::path& path, const std::string& header, std::size_t columns, std::int64_t total,
                     bool merge) {
  TableScan scan;
  std::error_code ec;
  if (!fs::exists(path, ec)) return scan;
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) throw SweepFolderError("cannot read '" + path.string() + "': " + std::strerror(errno));
  std::string head(header.size(), '\0');
  const std::size_t got = std::fread(head.data(), 1, header.size(), in);
  head.resize(got);
  // A beginning of the right header means a crash while the file was created, so it may be
  // replaced; other content is refused instead of overwritten.
  if (got < header.size()) {
    std::fclose(in);
    if (header.compare(0, got, head) == 0) return scan;  // cut short while being created
    throw SweepFolderError("'" + path.string() + "' does not start with this sweep's header; move it away to go on");
  }
  if (head != header) {
    std::fclose(in);
    throw SweepFolderError("'" + path.string() + "' does not start with this sweep's header; move it away to go on");
  }
  scan.usable = true;
  scan.header_end = header.size();

  std::vector<char> buffer(1 << 20);
  std::string line;
  std::uint64_t offset = header.size();
  std::uint64_t line_begin = offset;
  // Every runs.csv layout but the old one has at least the status columns.
  const bool with_status = columns >= kRunsColumnsWithStatus && !merge;
  // Merges lines that touch: rows of runs 4, 4, 5, 4 give three spans, the first with 2 lines. It
  // reads `line` to find a failed row, so it must be called before line.clear().
  auto add = [&](std::int64_t run, std::uint64_t begin, std::uint64_t end) {
    if (merge && !scan.spans.empty() && scan.spans.back().run == run && scan.spans.back().end == begin) {
      scan.spans.back().end = end;
      ++scan.spans.back().lines;
    } else {
      scan.spans.push_back(Span{run, begin, end, 1, with_status && run > 0 && failed_row(line)});
    }
  };
  while (true) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
    if (n == 0) break;
    for (std::size_t i = 0; i < n; ++i) {
      if (buffer[i] == '\n') {
        add(line_run(line, columns, total), line_begin, offset + i + 1);
        line.clear();
        line_begin = offset + i + 1;
      } else {
        line.push_back(buffer[i]);
      }
    }
    offset += n;
  }
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) throw SweepFolderError("cannot read '" + path.string() + "'");
  // Bytes after the last newline become a span of run -1, so a row cut short is dropped on
  // recovery even if it looks whole.
  if (line_begin < offset) scan.spans.push_back(Span{-1, line_begin, offset, 1});  // line cut short
  return scan;
}

// Copies [begin, end) of the file open as `fd` into `out`.
void copy_range(int fd, const fs::path& source, std::uint64_t begin, std::uint64_t end, AtomicFile& out) {
  std::vector<char> buffer(1 << 20);
  // pread() may return less than asked, so the loop goes on from what it got; a file that ends
  // early counts as an error.
  while (begin < end) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end - begin));
    const ssize_t got = ::pread(fd, buffer.data(), want, static_cast<off_t>(begin));
    if (got <= 0) throw SweepFolderError("cannot read '" + source.string() + "': " + std::strerror(errno));
    out.write(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    begin += static_cast<std::uint64_t>(got);
  }
}

// Writes `header` and the spans in `order` to a new file that replaces `path`.
void rewrite_table(const fs::path& path, const std::string& header, const std::vector<Span>& spans,
                   const std::vector<std::size_t>& order) {
  // The old file stays readable through `fd` while its replacement is written, so spans can be
  // copied in another order than they have on disk.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw SweepFolderError("cannot read '" + path.string() + "': " + std::strerror(errno));
  try {
    AtomicFile out(path);
    out.write(header);
    for (std::size_t i : order) copy_range(fd, path, spans[i].begin, spans[i].end, out);
    out.commit();
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}

// Keeps the spans marked in `keep` and drops the rest: by cutting the file
// short when everything dropped comes after everything kept (the usual case
// after a crash), otherwise by writing the kept spans to a new file.
void keep_spans(const fs::path& path, const std::string& header, const TableScan& scan, const std::vector<bool>& keep) {
  // A missing table, or one cut short in its header, starts again as a bare header.
  if (!scan.usable) {
    write_file_atomically(path, header);
    return;
  }
  std::uint64_t kept_end = scan.header_end;
  bool dropped_before_kept = false;
  bool dropped_any = false;
  // Notes whether a kept span follows a dropped one. Keep, keep, drop can be cut at the end of the
  // second span; keep, drop, keep leaves a hole and needs the rewrite.
  for (std::size_t i = 0; i < scan.spans.size(); ++i) {
    if (keep[i]) {
      kept_end = scan.spans[i].end;
      dropped_before_kept = dropped_before_kept || dropped_any;
    } else {
      dropped_any = true;
    }
  }
  if (!dropped_any) return;
  if (!dropped_before_kept) {
    std::error_code ec;
    fs::resize_file(path, kept_end, ec);
    if (ec) file_fail(path, ec.message());
    return;
  }
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < scan.spans.size(); ++i) {
    if (keep[i]) order.push_back(i);
  }
  rewrite_table(path, header, scan.spans, order);
}

// Rewrites a table so that its spans come in increasing run order, unless they already do.
void order_table(const fs::path& path, const std::string& header, std::size_t columns, std::int64_t total) {
  const TableScan scan = scan_table(path, header, columns, total, true);
  bool ordered = true;
  // Spans of one run that lie apart, as in 1, 2, 1, fail this test, and the stable sort brings
  // them together in file order.
  for (std::size_t i = 1; i < scan.spans.size() && ordered; ++i) ordered = scan.spans[i - 1].run < scan.spans[i].run;
  if (ordered) return;
  std::vector<std::size_t> order(scan.spans.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&scan](std::size_t a, std::size_t b) { return scan.spans[a].run < scan.spans[b].run; });
  rewrite_table(path, header, scan.spans, order);
}

std::FILE* open_append(const fs::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (!file) file_fail(path, std::strerror(errno));
  return file;
}

// Flushing hands the rows to the system, so they outlive a crash of this process, and a write
// error shows at this run and not at a later one.
void append_flushed(std::FILE* file, const fs::path& path, std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0) {
    file_fail(path, std::strerror(errno));
  }
}

std::size_t series_columns(const Sweep& sweep) { return 3 + sweep.design_columns().size() + sweep.columns().size(); }

// The layout of an existing runs.csv: the old one (no status) or one with
// interventions or variants when the file starts with that header; a file that is
// missing or holds less than a header has the layout this sweep's new one
// would (`fresh`); anything else is read as the layout with status.
RunsLayout existing_runs_layout(const fs::path& path, RunsLayout fresh) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fresh;
  std::string head;
  std::getline(in, head);
  if (!in || in.eof()) return fresh;  // no whole header line yet
  head.push_back('\n');
  for (const RunsLayout layout : {RunsLayout::without_status, RunsLayout::with_interventions, RunsLayout::with_variants,
                                  RunsLayout::with_interventions_and_variants}) {
    if (head == runs_table_header(layout)) return layout;
  }
  // An unknown header also ends up here; scan_table() then refuses the file because the header
  // does not match.
  return RunsLayout::with_status;
}

// Refuses a folder whose runs were seeded by another scheme than this version's.
void check_seed_scheme(const fs::path& dir, const Json& record) {
  if (!record.contains("seed_scheme")) {
    throw SweepFolderError("'" + dir.string() +
                           "' was made by an older version of household-sweep whose run seeds differ from this "
                           "version's (its sweep.json records no seed_scheme), so it cannot be resumed; give a new "
                           "--out folder");
  }
  if (record["seed_scheme"] != kSeedScheme) {
    throw SweepFolderError("'" + dir.string() + "' was made with the seed scheme " +
                           one_line_text(record["seed_scheme"].dump()) + " and this version uses " +
                           std::to_string(kSeedScheme) + ", so its runs' seeds differ; give a new --out folder");
  }
}

}  // namespace

std::string utc_time_text() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  ::gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// Opens the folder in a fixed order: lock it, read sweep.json, finish or drop an extension,
// compare the sweeps, extend if needed, recover the tables, check the recorded seeds, write the
// record, open the tables for appending. The lock comes before the steps that rewrite files. done_
// has one slot more than there are runs, so a run number indexes it directly and slot 0 stays
// unused.
SweepFolder::SweepFolder(fs::path dir, const Sweep& sweep, std::string program_version, int jobs, bool retry_failed)
    : dir_(std::move(dir)), sweep_(sweep), program_version_(std::move(program_version)), jobs_(jobs),
      retry_failed_(retry_failed), total_(sweep.total_runs()),
      done_(static_cast<std::size_t>(sweep.total_runs()) + 1, false) {
  session_started_ = utc_time_text();
  std::error_code ec;
  if (fs::exists(dir_, ec) && !fs::is_directory(dir_, ec)) {
    throw SweepFolderError("'" + dir_.string() + "' exists and is not a folder");
  }
  // A link to nothing, a loop of links or a folder that cannot be made is
  // refused with the reason, as for household-run's folder outputs.
  try {
    check_output_folder(dir_, {}, FolderMissing::make);
  } catch (const FileError& error) {
    throw SweepFolderError(error.what());
  }
  fs::create_directories(dir_, ec);
  if (ec) throw SweepFolderError("cannot create the folder '" + dir_.string() + "': " + ec.message());

  const fs::path lock_path = dir_ / ".lock";
  // The lock belongs to the open descriptor and goes when it is closed, also when the process
  // dies, so the .lock file left in the folder blocks nobody. O_CLOEXEC keeps started programs
  // from inheriting it.
  lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock_fd_ < 0) throw SweepFolderError("cannot write '" + lock_path.string() + "': " + std::strerror(errno));
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock_fd_);
    lock_fd_ = -1;
    throw SweepFolderError("'" + dir_.string() + "' is in use by another sweep session (its lock is held)");
  }

  // A constructor that throws runs no destructor, so the handlers at the end must close the
  // streams and the lock themselves.
  try {
    check_folder_tables(dir_);
    const fs::path record = dir_ / "sweep.json";
    if (fs::exists(record, ec)) {
      Json existing;
      try {
        existing = parse_json_within<Json>(read_whole(record), JsonLimits{kMaxSweepJsonDepth, true});
      } catch (const JsonLimitError&) {
        throw SweepFolderError("'" + record.string() + "' is not a sweep record (" +
                               "nested too deep or with a repeated key); move it away to go on");
      } catch (const Json::exception&) {
        throw SweepFolderError("'" + record.string() + "' is not a sweep record (not JSON); move it away to go on");
      }
      if (!existing.is_object() || !existing.contains("sweep")) {
        throw SweepFolderError("'" + record.string() + "' is not a sweep record (no \"sweep\"); move it away to go on");
      }
      check_seed_scheme(dir_, existing);
      // A committed extension whose tables were not all renamed yet is finished
      // first; the files of one never committed are dropped.
      if (existing.contains("extending") && existing["extending"] == true) {
        finish_extension(dir_);
      } else {
        drop_unfinished_extension(dir_);
      }
      Sweep there;
      try {
        there = parse_sweep(existing["sweep"].dump());
      } catch (const SweepError& error) {
        throw SweepFolderError("'" + record.string() + "' holds a sweep that cannot be read: " + error.what());
      }
      const std::string difference = extension_difference(there, sweep_);
      if (!difference.empty()) {
        throw SweepFolderError("'" + dir_.string() + "' holds a different sweep: " + difference +
                               " (a folder can gain replicates, points and grid values, keeping those it has in "
                               "their order); give another --out folder, or remove this one to start over");
      }
      if (existing.contains("started") && existing["started"].is_string()) started_ = existing["started"];
      if (existing.contains("finished") && existing["finished"].is_string()) finished_ = existing["finished"];
      if (existing.contains("sessions") && existing["sessions"].is_array())
        previous_sessions_ = existing["sessions"].dump();
      if (!sweep_difference(there, sweep_).empty()) extend(there);
    } else if (fs::exists(dir_ / "series.csv", ec) || fs::exists(dir_ / "runs.csv", ec)) {
      throw SweepFolderError("'" + dir_.string() +
                             "' holds series.csv or runs.csv but no sweep.json, so it cannot be resumed; "
                             "give another --out folder");
    }
    if (started_.empty()) started_ = session_started_;

    recover_tables(sweep_);
    check_recorded_runs();
    // Taken as a base line, so that this session's own counts can be had by subtraction.
    done_before_ = done_count_;
    failed_before_ = failed_count_;
    // A finish time stands for a complete folder; with runs missing again, for example failed ones
    // to retry, it no longer holds.
    if (done_count_ != total_) finished_.clear();
    write_record(false);
    series_ = open_append(dir_ / "series.csv");
    runs_ = open_append(dir_ / "runs.csv");
  } catch (const FileError& error) {
    // Nothing has run yet: the folder cannot hold the sweep.
    if (series_) std::fclose(series_);
    if (runs_) std::fclose(runs_);
    ::close(lock_fd_);
    throw SweepFolderError(error.what());
  } catch (...) {
    if (series_) std::fclose(series_);
    if (runs_) std::fclose(runs_);
    ::close(lock_fd_);
    throw;
  }
}

// close_session() sets the streams to null, so they are closed once. A session that ends without
// it gets no last record here; the next opening recovers from the tables.
SweepFolder::~SweepFolder() {
  if (series_) std::fclose(series_);
  if (runs_) std::fclose(runs_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

// Moves the folder from `there` to the larger sweep. recover_tables() must run first: it finds
// layout_ and removes unfinished rows, so that write_extended_tables() meets whole rows of known
// runs. A crash before the commit leaves the old folder; after one that follows the commit, the
// next opening finishes the renames.
void SweepFolder::extend(const Sweep& there) {
  // The tables as they stand, with the runs in flight dropped, hold done runs of `there` only.
  recover_tables(there);
  finished_.clear();
  write_extended_tables(dir_, there, sweep_, layout_);
  write_record(false, true);  // the commit: from here on the folder holds the extended sweep
  finish_extension(dir_);
  // The summary and report of the smaller sweep no longer describe the folder.
  for (const char* stale : {"summary.csv", "report.html", "outcomes.csv", "outcomes_summary.csv", "effects.csv"}) {
    std::error_code ec;
    fs::remove(dir_ / stale, ec);
  }
  // The flags were set under the old run numbers; the constructor's own recover_tables() call sets
  // them again for the new ones.
  done_.assign(done_.size(), false);
  done_count_ = 0;
  failed_count_ = 0;
}

// Brings both tables back to a state where they agree: it finds the done runs, then drops the rows
// of the others. It works for the sweep passed in, which during an extension is the smaller one;
// done_ is sized for the larger, so its run numbers fit.
void SweepFolder::recover_tables(const Sweep& sweep) {
  const fs::path series_path = dir_ / "series.csv";
  const fs::path runs_path = dir_ / "runs.csv";
  const std::int64_t total = sweep.total_runs();
  add_interventions_column(dir_, sweep);  // a folder written before they were a design column
  const std::string series_header = series_table_header(sweep);
  layout_ = existing_runs_layout(runs_path, runs_layout_for(sweep));
  const std::string runs_header = runs_table_header(layout_);
  const TableScan series = scan_table(series_path, series_header, series_columns(sweep), total, true);
  // Not merged, so that duplicate rows and failed ones can be judged one by one.
  const TableScan runs = scan_table(runs_path, runs_header, runs_columns(layout_), total, false);

  std::unordered_map<std::int64_t, std::int64_t> rows;
  for (const auto& span : series.spans) {
    if (span.run > 0) rows[span.run] += span.lines;
  }
  std::unordered_map<std::int64_t, std::size_t> first_row;
  for (std::size_t i = 0; i < runs.spans.size(); ++i) {
    if (runs.spans[i].run > 0) first_row.emplace(runs.spans[i].run, i);
  }
  // A run is done when its row says it failed (it has no series rows), or
  // when its row says ok and series.csv holds all its steps.
  std::vector<bool> failed(done_.size(), false);
  for (const auto& [run, index] : first_row) {
    if (runs.spans[index].failed) {
      // Left undone, the run loses its row below and comes up in missing_runs().
      if (retry_failed_) continue;
      failed[static_cast<std::size_t>(run)] = true;
      done_[static_cast<std::size_t>(run)] = true;
      ++done_count_;
      ++failed_count_;
      continue;
    }
    const auto found = rows.find(run);
    // With 12 steps, a run whose append broke off after 8 rows has 8 != 12 and is made again.
    if (found != rows.end() && found->second == sweep.steps) {
      done_[static_cast<std::size_t>(run)] = true;
      ++done_count_;
    }
  }

  std::vector<bool> keep_series(series.spans.size());
  for (std::size_t i = 0; i < series.spans.size(); ++i) {
    const std::int64_t run = series.spans[i].run;
    keep_series[i] = run > 0 && done_[static_cast<std::size_t>(run)] && !failed[static_cast<std::size_t>(run)];
  }
  std::vector<bool> keep_runs(runs.spans.size());
  for (std::size_t i = 0; i < runs.spans.size(); ++i) {
    const std::int64_t run = runs.spans[i].run;
    keep_runs[i] = run > 0 && done_[static_cast<std::size_t>(run)] && first_row[run] == i;
  }
  keep_spans(series_path, series_header, series, keep_series);
  keep_spans(runs_path, runs_header, runs, keep_runs);
}

// Rebuilds the plan of the recorded runs and compares it with their rows, so that edited seeds or
// tables are caught before new runs are added to them. It needs the layout_ and the repaired
// tables that recover_tables() leaves.
void SweepFolder::check_recorded_runs() const {
  const fs::path runs_path = dir_ / "runs.csv";
  std::error_code ec;
  if (!fs::exists(runs_path, ec)) return;
  const std::string text = read_whole(runs_path);
  std::size_t begin = text.find('\n');
  for (std::int64_t line = 2; begin != std::string::npos && begin + 1 < text.size(); ++line) {
    const std::size_t end = text.find('\n', begin + 1);
    const std::string_view row = std::string_view(text).substr(begin + 1, end - begin - 1);
    begin = end;
    const std::int64_t run = line_run(row, runs_columns(layout_), total_);
    if (run < 1) continue;
    const std::string mismatch = runs_row_mismatch(plan_run(sweep_, run), row);
    if (mismatch.empty()) continue;
    throw SweepFolderError("'" + runs_path.string() + "' line " + std::to_string(line) + ": run " +
                           std::to_string(run) + " has " + one_line_text(mismatch) +
                           " (from sweep.json's entropy_seed and the run's design point); the folder's seeds or "
                           "tables were edited, so its runs are not this sweep's: give another --out folder");
  }
}

std::vector<std::int64_t> SweepFolder::missing_runs() const {
  std::lock_guard lock(mutex_);
  std::vector<std::int64_t> missing;
  for (std::int64_t run = 1; run <= total_; ++run) {
    if (!done_[static_cast<std::size_t>(run)]) missing.push_back(run);
  }
  return missing;
}

std::int64_t SweepFolder::runs_done() const {
  std::lock_guard lock(mutex_);
  return done_count_;
}

// May be called from several threads. A run out of range, already done or arriving after
// close_session() is ignored without a word. Series rows are written before the runs.csv row,
// which acts as the commit: a crash between the two leaves rows without a runs.csv row, and the
// next opening drops them and makes the run again.
void SweepFolder::append_run(std::int64_t run, std::string_view series_rows, std::string_view runs_row) {
  std::lock_guard lock(mutex_);
  if (run < 1 || run > total_ || done_[static_cast<std::size_t>(run)] || closed_) return;
  append_flushed(series_, dir_ / "series.csv", series_rows);
  append_flushed(runs_, dir_ / "runs.csv", runs_row);
  done_[static_cast<std::size_t>(run)] = true;
  ++done_count_;
  note_run_in_record();
}

bool SweepFolder::append_failed_run(std::int64_t run, std::string_view runs_row) {
  std::lock_guard lock(mutex_);
  if (run < 1 || run > total_ || done_[static_cast<std::size_t>(run)] || closed_) return false;
  // This layout cannot tell a failed run from a good one, so no row is written: the failure is
  // counted for the session and the run stays missing.
  if (layout_ == RunsLayout::without_status) {
    ++failed_unrecorded_;
    write_record(false);
    return false;
  }
  append_flushed(runs_, dir_ / "runs.csv", runs_row);
  done_[static_cast<std::size_t>(run)] = true;
  ++done_count_;
  ++failed_count_;
  note_run_in_record();
  return true;
}

std::int64_t SweepFolder::runs_failed() const {
  std::lock_guard lock(mutex_);
  return failed_count_;
}

std::int64_t SweepFolder::runs_failed_unrecorded() const {
  std::lock_guard lock(mutex_);
  return failed_unrecorded_;
}

// Calling it again does nothing. Both streams are closed before either result is tested, so an
// error on the first does not leave the second open.
void SweepFolder::close_session() {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  closed_ = true;
  const bool series_ok = std::fclose(series_) == 0;
  const bool runs_ok = std::fclose(runs_) == 0;
  series_ = runs_ = nullptr;
  if (!series_ok) file_fail(dir_ / "series.csv", std::strerror(errno));
  if (!runs_ok) file_fail(dir_ / "runs.csv", std::strerror(errno));
  // Sorting waits until no run is missing; until then new rows stay in the order in which they
  // were appended. A finish time from an earlier session is kept.
  if (done_count_ == total_) {
    order_tables();
    if (finished_.empty()) finished_ = utc_time_text();
  }
  write_record(true);
}

void SweepFolder::order_tables() {
  order_table(dir_ / "series.csv", series_table_header(sweep_), series_columns(sweep_), total_);
  order_table(dir_ / "runs.csv", runs_table_header(layout_), runs_columns(layout_), total_);
}

// Rebuilds sweep.json from the current state and replaces it whole. Once workers run, callers hold
// mutex_, since the counters are read here.
void SweepFolder::write_record(bool session_finished, bool extending) {
  Json record = Json::object();
  record["program"] = "household-sweep";
  record["version"] = program_version_;
  record["seed_scheme"] = kSeedScheme;
  if (extending) record["extending"] = true;
  record["sweep"] = Json::parse(canonical_sweep_json(sweep_));
  record["total_runs"] = total_;
  record["runs_done"] = done_count_;
  record["runs_failed"] = failed_count_;
  record["started"] = started_;
  record["finished"] = finished_.empty() ? Json(nullptr) : Json(finished_);
  // Starts from the earlier sessions as read at opening and adds this one last, so rewriting the
  // record many times still gives one entry for this session.
  Json sessions = previous_sessions_.empty() ? Json::array() : Json::parse(previous_sessions_);
  Json session = Json::object();
  session["started"] = session_started_;
  session["finished"] = session_finished ? Json(utc_time_text()) : Json(nullptr);
  session["version"] = program_version_;
  session["jobs"] = jobs_;
  session["runs_done"] = done_count_ - done_before_;
  // Failures without a row count for the session but not in the folder's total above, which counts
  // recorded ones.
  session["runs_failed"] = failed_count_ - failed_before_ + failed_unrecorded_;
  sessions.push_back(std::move(session));
  record["sessions"] = std::move(sessions);
  const std::string text = record.dump(2) + "\n";
  write_file_atomically(dir_ / "sweep.json", text);
  record_bytes_ = text.size();
  record_written_ = std::chrono::steady_clock::now();
}

// A record above the size limit is written from here at most once a second, since a single run
// would otherwise rewrite the whole file. Counts skipped now appear in the next write, at the
// latest in close_session(); a crash before that loses no run, because opening recounts the
// tables.
void SweepFolder::note_run_in_record() {
  if (record_bytes_ > kRecordEveryRunBytes &&
      std::chrono::steady_clock::now() - record_written_ < std::chrono::seconds(1)) {
    return;
  }
  write_record(false);
}

void check_folder_tables(const std::filesystem::path& dir) {
  for (const char* name :
       {"sweep.json", "runs.csv", "series.csv", "runs.csv.extended", "series.csv.extended", "design.json"}) {
    if (auto problem = not_regular_file((dir / name).string())) throw SweepFolderError(*problem);
  }
}

// Run 7 gives dir/panels/run-7. The name holds the run number, which is why extension_difference()
// refuses sweeps with panels.
std::filesystem::path panel_folder(const std::filesystem::path& dir, std::int64_t run) {
  return dir / "panels" / ("run-" + std::to_string(run));
}

}  // namespace hm
