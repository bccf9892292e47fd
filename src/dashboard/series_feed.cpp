/*
 * Publishes a run's rows, state and texts under one mutex and hands each reader what its cursor
 * has not seen. Every change raises version_ and wakes the waiters; state and texts have counters
 * of their own, so read() copies them only when they changed. Rows need no counter, since the
 * cursor's row count says where to go on. A reader alternates wait() and read() with the same
 * cursor.
 */
#include "dashboard/series_feed.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace hm::dashboard {

SeriesFeed::SeriesFeed(std::size_t column_count) : base_columns_(column_count), column_count_(column_count) {}

void SeriesFeed::changed() {
  ++version_;
  changed_cv_.notify_all();
}

void SeriesFeed::begin_run(const RunState& state, std::vector<std::string> texts) {
  begin_run(state, std::move(texts), base_columns_);
}

// REQUIRES: state.run differs from the run before; read() resets a cursor on that difference
// alone.
void SeriesFeed::begin_run(const RunState& state, std::vector<std::string> texts, std::size_t columns) {
  // Swapped out under the lock, freed after it: a long run's blocks take a while to give back.
  std::vector<std::shared_ptr<SeriesBlock>> old_blocks;
  {
    std::lock_guard lock(mutex_);
    state_ = state;
    ++state_version_;
    texts_ = std::move(texts);
    ++text_version_;
    old_blocks.swap(blocks_);
    rows_ = 0;
    column_count_ = columns;
    changed();
  }
}

void SeriesFeed::append_row(std::span<const double> row) {
  std::lock_guard lock(mutex_);
  if (row.size() != column_count_) throw std::invalid_argument("SeriesFeed::append_row: wrong row width");
  // Row 4095 is the last of the first block; row 4096 gives 0 and opens the second.
  const std::size_t at = rows_ % kBlockRows;
  if (at == 0) blocks_.push_back(std::make_shared<SeriesBlock>(column_count_));
  // Readers only read rows below rows_, so this row is written before any reader may see it.
  double* values = blocks_.back()->values.get();
  // Each column lies in one stretch of the block: column 2 at row 10 is value 2 * 4096 + 10 =
  // 8202.
  for (std::size_t i = 0; i < row.size(); ++i) values[i * kBlockRows + at] = row[i];
  ++rows_;
  // state_version_ stays as it is, so a new month does not resend the whole state or wake
  // wait_for_state.
  state_.month = static_cast<std::int64_t>(rows_);
  changed();
}

void SeriesFeed::set_state(const RunState& state) {
  std::lock_guard lock(mutex_);
  state_ = state;
  ++state_version_;
  changed();
}

void SeriesFeed::set_texts(std::vector<std::string> texts) {
  std::lock_guard lock(mutex_);
  // Returns before changed(), so equal texts wake nobody.
  if (texts == texts_) return;
  texts_ = std::move(texts);
  ++text_version_;
  changed();
}

void SeriesFeed::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed();
}

RunState SeriesFeed::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

// Once the feed is closed this returns true at once on every call, so a reader must stop on
// `closed`.
bool SeriesFeed::wait(const FeedCursor& cursor, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_cv_.wait_for(lock, timeout, [&] { return closed_ || version_ != cursor.seen_version; });
}

bool SeriesFeed::wait_for_state(const FeedCursor& cursor, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_cv_.wait_for(
      lock, timeout, [&] { return closed_ || cursor.run != state_.run || cursor.state_version != state_version_; });
}

FeedUpdate SeriesFeed::read(FeedCursor& cursor, std::size_t max_rows) const {
  FeedUpdate update;
  std::lock_guard lock(mutex_);
  update.closed = closed_;
  if (cursor.run != state_.run) {
    update.new_run = true;
    // Zeroing the cursor makes the new run's state, texts and rows from 0 all count as unseen.
    cursor = FeedCursor{};
    cursor.run = state_.run;
  }
  if (cursor.state_version != state_version_) {
    update.state = state_;
    cursor.state_version = state_version_;
  }
  if (cursor.text_version != text_version_) {
    update.texts = texts_;
    cursor.text_version = text_version_;
  }
  const std::size_t first = std::min(cursor.rows, rows_);
  // Bounded by the rows left, so a huge max_rows cannot overflow the sum. From row 4000 of 5000
  // with max_rows 500, this call gives 4000 to 4499 and sets `more`; the next gives the rest.
  const std::size_t last = first + std::min(max_rows, rows_ - first);
  update.first_row = first;
  update.columns.assign(column_count_, {});
  for (std::size_t c = 0; c < column_count_; ++c) {
    std::vector<double>& column = update.columns[c];
    column.reserve(last - first);
    for (std::size_t row = first; row < last; ++row) {
      column.push_back(blocks_[row / kBlockRows]->values[c * kBlockRows + row % kBlockRows]);
    }
  }
  cursor.rows = last;
  update.more = last < rows_;
  update.measure_columns = state_.measure_columns;
  update.baseline_columns = state_.compare ? base_columns_ : 0;
  // Only a reader that has everything may sleep until the next change.
  if (!update.more) cursor.seen_version = version_;
  return update;
}

// Copies block pointers, not values. The last block may still be filling, but rows_ keeps the
// snapshot to rows already written.
SeriesSnapshot SeriesFeed::snapshot() const {
  SeriesSnapshot snapshot;
  std::lock_guard lock(mutex_);
  snapshot.run_ = state_.run;
  snapshot.rows_ = rows_;
  snapshot.columns_ = column_count_;
  snapshot.blocks_.assign(blocks_.begin(), blocks_.end());
  return snapshot;
}

// Counts whole blocks: a single row of 10 columns already takes 10 * 4096 doubles. Blocks kept
// alive only by snapshots of earlier runs are not included.
std::size_t SeriesFeed::bytes_held() const {
  std::lock_guard lock(mutex_);
  return blocks_.size() * (sizeof(SeriesBlock) + column_count_ * kBlockRows * sizeof(double));
}

}  // namespace hm::dashboard
