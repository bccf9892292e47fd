// SeriesFeed: what the live pages are shown, published by the model thread and
// read by any number of page streams. It holds a copy of the current run's
// indicator rows (one row per month, one column per series label), the run
// state and the rendered text of the text elements. It never touches the model,
// so a page stream, however slow, never holds up stepping.
// The copy is kept in blocks of kBlockRows rows that are filled once and never
// moved: memory grows with the months and nothing more (no doubling, no copy
// while growing), a new run gives every block back, and a snapshot (for a
// download) shares the blocks it covers instead of copying them.
// Invariants: every column has `rows` values; `version` grows with every change;
// a new run empties the columns; a value, once written, never changes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace hm::dashboard {

struct RunState {
  std::uint64_t run = 0;                    // 1 for the first model, +1 at every reset
  std::int64_t households = 0;              // init_households of the current model
  std::string entropy_seed;                 // decimal seed of the current run's entropy stream
  std::int64_t month = 0;                   // the model's step count
  bool running = false;                     // stepping continuously
  std::optional<double> months_per_second;  // empty: as fast as possible
  std::optional<std::int64_t> until;        // the month a continuous run stops at
  std::uint64_t sequence = 0;               // grows with every published change: newer states have larger ones
  std::string note;                         // why the run stopped, when the page should say so (else empty)
  // What the run was built with and is given, as household-run takes it: every
  // parameter not at its default as NAME=VALUE (table order), the rule
  // variants' names, and the interventions' texts in the order they apply.
  std::vector<std::string> settings;
  std::vector<std::string> variants;
  std::vector<std::string> interventions;
  bool presented = false;  // other pages may follow this run read-only
  bool compare = false;    // a twin without the run's interventions is stepped beside it
  // Measures (economy/measure_table.hpp) recorded and published after the
  // run's columns (and its baseline's): how many, all of the table or none.
  std::size_t measure_columns = 0;
};

inline constexpr std::size_t kBlockRows = 4096;

// kBlockRows rows of every column: column c, row r at values[c * kBlockRows + r].
struct SeriesBlock {
  explicit SeriesBlock(std::size_t columns) : values(new double[columns * kBlockRows]) {}
  std::unique_ptr<double[]> values;
};

// The first rows() rows of one run as they were when taken; later months and
// later runs do not change it.
class SeriesSnapshot {
 public:
  std::uint64_t run() const { return run_; }
  std::size_t rows() const { return rows_; }
  std::size_t columns() const { return columns_; }
  // REQUIRES: column < columns(), row < rows().
  double value(std::size_t column, std::size_t row) const {
    return blocks_[row / kBlockRows]->values[column * kBlockRows + row % kBlockRows];
  }

 private:
  friend class SeriesFeed;
  std::uint64_t run_ = 0;
  std::size_t rows_ = 0;
  std::size_t columns_ = 0;
  std::vector<std::shared_ptr<const SeriesBlock>> blocks_;
};

// Where one reader is in the feed.
struct FeedCursor {
  std::uint64_t run = 0;
  std::size_t rows = 0;
  std::uint64_t state_version = 0;
  std::uint64_t text_version = 0;
  std::uint64_t seen_version = 0;
};

// What changed since a cursor.
struct FeedUpdate {
  bool closed = false;
  bool new_run = false;                           // the reader must drop everything it holds
  std::optional<RunState> state;                  // when the run state changed
  std::optional<std::vector<std::string>> texts;  // when a rendered text changed
  std::size_t first_row = 0;                      // 0-based row of columns[*][0]
  std::vector<std::vector<double>> columns;       // new rows, one vector per label
  // Of the columns, the last `measure_columns` are measures, and the
  // `baseline_columns` before them the paired baseline's (RunState).
  std::size_t baseline_columns = 0;
  std::size_t measure_columns = 0;
  bool more = false;  // rows remain beyond this update
};

class SeriesFeed {
 public:
  explicit SeriesFeed(std::size_t column_count);

  // Writer side (the model thread). A run's rows have the feed's column count,
  // or `columns` when given (a run with a paired baseline has more).
  void begin_run(const RunState& state, std::vector<std::string> texts);
  void begin_run(const RunState& state, std::vector<std::string> texts, std::size_t columns);
  void append_row(std::span<const double> row);
  void set_state(const RunState& state);
  void set_texts(std::vector<std::string> texts);  // publishes only a change
  // Ends every wait; readers see `closed`.
  void close();

  // Reader side (any thread).
  RunState state() const;
  // True when something changed after `cursor` (or the feed closed) within `timeout`.
  bool wait(const FeedCursor& cursor, std::chrono::milliseconds timeout) const;
  // True when the run state changed after `cursor` (or the feed closed) within
  // `timeout`; lets a stream that is gathering months send a stop at once.
  bool wait_for_state(const FeedCursor& cursor, std::chrono::milliseconds timeout) const;
  // Everything after `cursor`, at most `max_rows` rows, and moves the cursor past it.
  FeedUpdate read(FeedCursor& cursor, std::size_t max_rows) const;
  // Every row of the current run so far.
  SeriesSnapshot snapshot() const;
  // The bytes the current run's copy takes.
  std::size_t bytes_held() const;

 private:
  void changed();  // REQUIRES: mutex_ held

  // mutex_ guards every field below; held only to copy in or out.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_cv_;
  bool closed_ = false;
  std::uint64_t version_ = 0;
  RunState state_;
  std::uint64_t state_version_ = 0;
  std::vector<std::string> texts_;
  std::uint64_t text_version_ = 0;
  const std::size_t base_columns_;
  std::size_t column_count_;  // of the current run
  std::vector<std::shared_ptr<SeriesBlock>> blocks_;
  std::size_t rows_ = 0;
};

}  // namespace hm::dashboard
