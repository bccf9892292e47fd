/*
 * Builds runs, finds them by key or id, and frees them when idle or at the end. The map under
 * mutex_ decides which runs exist, while slow work (building a model, stopping a model thread) is
 * done with the lock released. Slots are shared pointers, so one taken out of the map stays valid
 * for whoever still holds it. A watcher thread sweeps for idle runs until stop() wakes and joins
 * it.
 */
#include "dashboard/run_pool.hpp"

#include <random>

namespace hm::dashboard {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// Each 32-bit word gives up to eight digits, lowest four bits first: 16 digits take two words, and
// a length that is no multiple of eight drops the rest of the last word.
std::string random_name(std::size_t hex_digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::random_device entropy;
  std::string name;
  while (name.size() < hex_digits) {
    std::uint32_t word = entropy();
    for (int i = 0; i < 8 && name.size() < hex_digits; ++i, word >>= 4) name.push_back(kDigits[word & 0xF]);
  }
  return name;
}

void SharedLines::write_line(std::string_view line) { lines_.emplace_back(line); }

// The shared lock is held for the whole batch, so lines of two runs do not mix within it. lines_
// has no lock of its own: write_line and flush must not run at the same time.
void SharedLines::flush() {
  if (lines_.empty()) return;
  std::lock_guard lock(target_mutex_);
  for (const std::string& line : lines_) target_.write_line(line);
  target_.flush();
  lines_.clear();
}

// `feed` and `lines` are declared before `runner`, so they exist when make_runner takes references
// to them and outlive the runner at destruction.
RunSlot::RunSlot(std::string slot_id, std::string slot_key, std::size_t columns, LineSink& target,
                 std::mutex& target_mutex,
                 const std::function<std::unique_ptr<ModelRunner>(SeriesFeed&, LineSink&)>& make_runner)
    : id(std::move(slot_id)), key(std::move(slot_key)), feed(columns), lines(target, target_mutex),
      runner(make_runner(feed, lines)), last_used(Clock::now().time_since_epoch().count()) {}

// Also runs after free_idle or stop has closed and shut down the same slot, so both calls must
// bear repeating.
RunSlot::~RunSlot() {
  feed.close();
  runner->shutdown();
}

void RunSlot::touch() { last_used = Clock::now().time_since_epoch().count(); }

// A live watcher outweighs the clock, however old last_used is. Without one, a limit of 600 s is
// met at exactly 600 s.
bool RunSlot::idle_for(std::chrono::seconds idle) const {
  if (watchers.load() > 0) return false;
  const Clock::time_point used{Clock::duration(last_used.load())};
  return Clock::now() - used >= idle;
}

RunPool::RunPool(RunLimits limits, std::size_t columns, LineSink& output, RunnerFactory make_runner,
                 std::function<void(ModelRunner&)> launch)
    : limits_(limits), columns_(columns), output_(output), make_runner_(std::move(make_runner)),
      launch_(std::move(launch)) {
  // Started in the body, when every member the thread uses has been initialized.
  watcher_ = std::thread([this] { watch_idle(); });
}

RunPool::~RunPool() { stop(); }

std::shared_ptr<RunSlot> RunPool::make(bool lasting) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) throw RunnerStopped("the server is stopping");
    if (runs_.size() >= limits_.max_runs) {
      throw PoolFull("every run this server may hold is in use (" + std::to_string(limits_.max_runs) + ", " +
                     kMaxRunsVariable + "); a run nobody watches is freed after " +
                     std::to_string(limits_.idle_seconds) + " s (" + kIdleSecondsVariable +
                     "). Close a tab you do not need, follow the presenter's run, or try again later.");
    }
  }
  auto slot =
      std::make_shared<RunSlot>(random_name(16), random_name(32), columns_, output_, output_mutex_, make_runner_);
  launch_(*slot->runner);
  // Declared after `slot`, so a throw below releases the lock before the slot's destructor stops
  // the model thread.
  std::lock_guard lock(mutex_);
  // Two tabs asking at once: the check above is made again with the model built.
  if (runs_.size() >= limits_.max_runs || stopping_) {
    throw PoolFull("every run this server may hold is in use (" + std::to_string(limits_.max_runs) + ", " +
                   kMaxRunsVariable + "); try again later.");
  }
  runs_[slot->key] = slot;
  if (lasting) lasting_ = slot->key;
  return slot;
}

std::shared_ptr<RunSlot> RunPool::create_lasting() { return make(true); }
std::shared_ptr<RunSlot> RunPool::create() { return make(false); }

std::shared_ptr<RunSlot> RunPool::find_by_key(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto found = runs_.find(key);
  return found == runs_.end() ? nullptr : found->second;
}

// The map is ordered by key, so an id needs a walk over all runs; max_runs bounds it.
std::shared_ptr<RunSlot> RunPool::find_by_id(const std::string& id) const {
  std::lock_guard lock(mutex_);
  for (const auto& [key, slot] : runs_) {
    if (slot->id == id) return slot;
  }
  return nullptr;
}

// The choice is made under the lock and the runners are told after it; `previous` keeps the other
// run alive in between. Ending the presenting of a run that is not the presented one leaves
// presented_ alone.
void RunPool::present(const std::shared_ptr<RunSlot>& slot, bool on) {
  std::shared_ptr<RunSlot> previous;
  {
    std::lock_guard lock(mutex_);
    if (!on) {
      if (presented_ == slot->id) presented_.clear();
    } else if (presented_ != slot->id) {
      for (const auto& [key, other] : runs_) {
        if (other->id == presented_) previous = other;
      }
      presented_ = slot->id;
    }
  }
  if (previous) previous->runner->set_presented(false);
  slot->runner->set_presented(on);
}

std::string RunPool::presented_id() const {
  std::lock_guard lock(mutex_);
  return presented_;
}

std::size_t RunPool::size() const {
  std::lock_guard lock(mutex_);
  return runs_.size();
}

std::size_t RunPool::free_idle() {
  std::vector<std::shared_ptr<RunSlot>> freed;
  {
    std::lock_guard lock(mutex_);
    const std::chrono::seconds idle(limits_.idle_seconds);
    for (auto it = runs_.begin(); it != runs_.end();) {
      if (it->first != lasting_ && it->second->idle_for(idle)) {
        // Must come before the move below, which leaves it->second empty.
        if (it->second->id == presented_) presented_.clear();
        freed.push_back(std::move(it->second));
        it = runs_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Stopped outside the lock: a model thread may be finishing a month.
  for (const auto& slot : freed) {
    slot->feed.close();
    slot->runner->shutdown();
  }
  return freed.size();
}

void RunPool::watch_idle() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, std::chrono::seconds(1));
    if (stopping_) break;
    // free_idle takes mutex_ itself, so holding it here would deadlock. An early wake merely
    // sweeps sooner.
    lock.unlock();
    free_idle();
    lock.lock();
  }
}

// The runs stay in the map and their runners are not stopped; that is left to stop().
void RunPool::close_feeds() {
  std::lock_guard lock(mutex_);
  for (const auto& [key, slot] : runs_) slot->feed.close();
}

// Can be called again, as the destructor does: the second call finds an empty map and no thread to
// join.
void RunPool::stop() {
  std::map<std::string, std::shared_ptr<RunSlot>> runs;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    runs.swap(runs_);
  }
  wake_.notify_all();
  // Joined without the lock, since the watcher needs mutex_ to see stopping_ and leave its loop.
  if (watcher_.joinable()) watcher_.join();
  for (const auto& [key, slot] : runs) {
    slot->feed.close();
    slot->runner->shutdown();
  }
}

}  // namespace hm::dashboard
