#include "OrvelDriverMySQL/MySQLCancelBox.h"

#include <string>
#include <thread>

#include "OrvelDriverMySQL/MySQLClient.h"
#include "OrvelPlatform/Task.h"

namespace orvel {

void MySQLCancelBox::setConnectionID(std::optional<std::uint64_t> id) { connectionID_.store(id.value_or(0)); }

std::optional<std::uint64_t> MySQLCancelBox::connectionID() const {
  const std::uint64_t id = connectionID_.load();
  if (id == 0) return std::nullopt;
  return id;
}

std::uint64_t MySQLCancelBox::beginStatement() {
  std::lock_guard guard(lock_);
  running_.store(++lastGeneration_);
  return lastGeneration_;
}

std::uint64_t MySQLCancelBox::beginStatement(const std::stop_token& stop) {
  std::lock_guard guard(lock_);
  if (stop.stop_requested()) return 0;
  running_.store(++lastGeneration_);
  if (stop.stop_requested()) {
    running_.store(0);
    return 0;
  }
  return lastGeneration_;
}

void MySQLCancelBox::endStatement(std::uint64_t generation) {
  std::lock_guard guard(lock_);
  std::uint64_t expected = generation;
  running_.compare_exchange_strong(expected, 0);
}

std::uint64_t MySQLCancelBox::runningGeneration() const { return running_.load(); }

void MySQLCancelBox::noteStop(std::uint64_t generation) {
  if (stoppedGeneration_.load() == generation) return;
  // The time first: whoever sees the generation sees its time.
  stopAskedAt_.store(std::chrono::steady_clock::now().time_since_epoch().count());
  stoppedGeneration_.store(generation);
}

std::optional<std::chrono::steady_clock::time_point> MySQLCancelBox::stopAskedAt() const {
  const std::uint64_t running = running_.load();
  // Generations only grow, so a mark left by an ended statement never matches a later one.
  if (running == 0 || stoppedGeneration_.load() != running) return std::nullopt;
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(stopAskedAt_.load()));
}

void MySQLCancelBox::cancel(std::uint64_t generation) {
  const std::uint64_t running = running_.load();
  if (connectionID_.load() == 0 || running == 0 || (generation != 0 && generation != running)) return;
  noteStop(running);
  runDetached([box = shared_from_this(), running] { box->cancelNow(running); });
}

bool MySQLCancelBox::cancelNow(std::uint64_t generation) {
  if (generation == 0) generation = running_.load();
  if (generation == 0 || running_.load() != generation) return false;
  const auto id = connectionID();
  if (!id) return false;
  noteStop(generation);
  // One kill on its way per statement: it is sent again for as long as the statement
  // runs, so a stop asked again meanwhile would only wait behind it on the lock.
  if (killing_.exchange(generation) == generation) return false;
  struct Done {
    std::atomic<std::uint64_t>& killing;
    std::uint64_t generation;
    ~Done() { killing.compare_exchange_strong(generation, 0); }
  } done{killing_, generation};
  MySQLHandle killer;
  try {
    killer = openMySQLSession(config_);
  } catch (const DriverError&) {
    return false;  // nobody to tell: the statement simply runs on
  }
  const std::string sql = "KILL QUERY " + std::to_string(*id);
  // The server drops a kill that reaches the session before the statement has begun
  // there (between a prepared statement's PREPARE and EXECUTE, say): each command starts
  // unkilled. So the kill is sent again while the same statement still runs, a few
  // times, a moment apart.
  for (int attempt = 0; attempt < kKillAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kKillInterval);
    // Held while KILL QUERY travels: the statement cannot end and the next one cannot
    // start until the server has taken the kill, so it hits the statement it was meant
    // for or an idle session, where it is harmless.
    std::lock_guard guard(lock_);
    if (running_.load() != generation) return attempt > 0;
    if (mysql_real_query(killer.get(), sql.data(), sql.size())) return attempt > 0;
  }
  return true;
}

}  // namespace orvel
