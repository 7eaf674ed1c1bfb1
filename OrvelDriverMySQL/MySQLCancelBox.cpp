#include "OrvelDriverMySQL/MySQLCancelBox.h"

#include <string>

#include "OrvelDriverMySQL/MySQLClient.h"
#include "OrvelPlatform/Task.h"

namespace orvel {

void MySQLCancelBox::setConnectionID(std::optional<std::uint64_t> id) {
  std::lock_guard guard(lock_);
  connectionID_ = id;
}

std::optional<std::uint64_t> MySQLCancelBox::connectionID() const {
  std::lock_guard guard(lock_);
  return connectionID_;
}

std::uint64_t MySQLCancelBox::beginStatement() {
  std::lock_guard guard(lock_);
  running_ = ++lastGeneration_;
  return running_;
}

void MySQLCancelBox::endStatement(std::uint64_t generation) {
  std::lock_guard guard(lock_);
  if (running_ == generation) running_ = 0;
}

std::uint64_t MySQLCancelBox::runningGeneration() const {
  std::lock_guard guard(lock_);
  return running_;
}

void MySQLCancelBox::cancel(std::uint64_t generation) {
  {
    std::lock_guard guard(lock_);
    if (!connectionID_ || running_ == 0 || (generation != 0 && generation != running_)) return;
    generation = running_;
  }
  runDetached([box = shared_from_this(), generation] { box->cancelNow(generation); });
}

bool MySQLCancelBox::cancelNow(std::uint64_t generation) {
  std::optional<std::uint64_t> id;
  {
    std::lock_guard guard(lock_);
    if (generation == 0) generation = running_;
    if (running_ == 0 || running_ != generation) return false;
    id = connectionID_;
  }
  if (!id) return false;
  MySQLHandle killer;
  try {
    killer = openMySQLSession(config_);
  } catch (const DriverError&) {
    return false;  // nobody to tell: the statement simply runs on
  }
  const std::string sql = "KILL QUERY " + std::to_string(*id);
  // Held while KILL QUERY travels: the statement cannot end and the next one cannot
  // start until the server has taken the kill, so it hits the statement it was meant for
  // or an idle session, where it is harmless.
  std::lock_guard guard(lock_);
  if (running_ != generation) return false;
  mysql_real_query(killer.get(), sql.data(), sql.size());
  return true;
}

}  // namespace orvel
