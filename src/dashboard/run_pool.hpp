// RunPool: the runs one dashboard server holds, one per open tab beside the
// one built at start. Each run (RunSlot) has its own model, model thread and
// published copy (ModelRunner and SeriesFeed), so one tab's Reset or Start
// never touches another's. A run is known by two random names drawn from
// system entropy (never from a run's streams): its `id`, by which any page
// may watch it, and its `key`, which only the tab that made it holds and
// without which it cannot be controlled. At most one run is presented: other
// pages follow it read-only.
// The pool holds at most RunLimits::max_runs runs; a run that no live page
// watches and no request names for RunLimits::idle_seconds is freed (the run
// built at start excepted), by a thread of the pool that looks once a second.
// Invariants: size() <= max_runs; a freed run is never found again; a slot
// lives on while a request or stream still holds it, but is no longer stepped.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dashboard/model_runner.hpp"
#include "dashboard/run_limits.hpp"
#include "dashboard/series_feed.hpp"
#include "toolkit/error.hpp"

namespace hm::dashboard {

// Every run is in use (answered with 503); the message says what to do.
class PoolFull : public Error {
 public:
  explicit PoolFull(const std::string& message) : Error(ErrorKind::unavailable, message) {}
};

// The model's output lines of one run, passed on whole to a sink that runs
// share: collected on the run's model thread, handed over at every flush.
class SharedLines final : public LineSink {
 public:
  SharedLines(LineSink& target, std::mutex& target_mutex) : target_(target), target_mutex_(target_mutex) {}
  void write_line(std::string_view line) override;
  void flush() override;

 private:
  LineSink& target_;
  std::mutex& target_mutex_;
  std::vector<std::string> lines_;
};

struct RunSlot {
  RunSlot(std::string slot_id, std::string slot_key, std::size_t columns, LineSink& target, std::mutex& target_mutex,
          const std::function<std::unique_ptr<ModelRunner>(SeriesFeed&, LineSink&)>& make_runner);
  ~RunSlot();  // stops the model thread

  // Counts a request or a stream as use: the run is not idle.
  void touch();
  bool idle_for(std::chrono::seconds idle) const;

  const std::string id;
  const std::string key;
  SeriesFeed feed;
  SharedLines lines;
  std::unique_ptr<ModelRunner> runner;
  std::atomic<int> watchers{0};  // live streams of this run
  std::atomic<std::chrono::steady_clock::rep> last_used;
};

class RunPool {
 public:
  // `make_runner` builds a run's (not yet launched) runner on its feed and output;
  // `launch` builds its first model.
  using RunnerFactory = std::function<std::unique_ptr<ModelRunner>(SeriesFeed&, LineSink&)>;
  RunPool(RunLimits limits, std::size_t columns, LineSink& output, RunnerFactory make_runner,
          std::function<void(ModelRunner&)> launch);
  ~RunPool();  // stop()
  RunPool(const RunPool&) = delete;
  RunPool& operator=(const RunPool&) = delete;

  // A new run with its first model, never freed for being idle (the run
  // built at start, which requests without a run name address).
  std::shared_ptr<RunSlot> create_lasting();
  // A new run with its first model. Throws PoolFull when max_runs are held.
  std::shared_ptr<RunSlot> create();
  // nullptr when no run has that id (or key).
  std::shared_ptr<RunSlot> find_by_id(const std::string& id) const;
  std::shared_ptr<RunSlot> find_by_key(const std::string& key) const;

  // Presents `slot` (others follow it), or ends its presenting; presenting
  // one run ends another's.
  void present(const std::shared_ptr<RunSlot>& slot, bool on);
  std::string presented_id() const;  // empty: none

  std::size_t size() const;
  const RunLimits& limits() const { return limits_; }
  // Frees the runs idle longer than the limit; returns how many.
  std::size_t free_idle();
  // Ends every feed (their streams see `closed`) and the idle watcher.
  void close_feeds();
  void stop();

 private:
  std::shared_ptr<RunSlot> make(bool lasting);
  void watch_idle();

  const RunLimits limits_;
  const std::size_t columns_;
  LineSink& output_;
  std::mutex output_mutex_;
  const RunnerFactory make_runner_;
  const std::function<void(ModelRunner&)> launch_;

  // mutex_ guards runs_, lasting_, presented_ and stopping_.
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::string, std::shared_ptr<RunSlot>> runs_;  // by key
  std::string lasting_;                                   // key of the run that is never idle
  std::string presented_;                                 // id of the presented run
  bool stopping_ = false;
  std::thread watcher_;
};

// A name of `hex_digits` hexadecimal digits from system entropy.
std::string random_name(std::size_t hex_digits);

}  // namespace hm::dashboard
