#include "OrvelDriverPostgres/PostgresCancelBox.h"

#include "OrvelDriverPostgres/PostgresRawConnection.h"
#include "OrvelPlatform/Task.h"

namespace orvel {

std::optional<std::int32_t> PostgresCancelBox::backendPID() const {
  std::lock_guard guard(lock_);
  return backendPID_;
}

void PostgresCancelBox::setBackendPID(std::optional<std::int32_t> pid) {
  std::lock_guard guard(lock_);
  backendPID_ = pid;
}

bool PostgresCancelBox::begin(StatementTicket& ticket, const std::stop_token& stop) {
  std::lock_guard guard(lock_);
  if (stop.stop_requested()) return false;
  running_ = true;
  stopAskedAt_.reset();
  ticket.generation = ++generation_;
  return true;
}

void PostgresCancelBox::end() {
  std::lock_guard guard(lock_);
  running_ = false;
  stopAskedAt_.reset();
}

std::optional<std::chrono::steady_clock::time_point> PostgresCancelBox::stopAskedAt() const {
  std::lock_guard guard(lock_);
  return stopAskedAt_;
}

void PostgresCancelBox::cancel(const StatementTicket& ticket) {
  std::optional<std::uint64_t> generation;
  {
    std::lock_guard guard(lock_);
    if (!backendPID_ || !ticket.generation || !running_ || *ticket.generation != generation_) return;
    generation = ticket.generation;
    if (!stopAskedAt_) stopAskedAt_ = std::chrono::steady_clock::now();
  }
  startCancel(*generation);
}

void PostgresCancelBox::cancelRunning() {
  std::optional<std::uint64_t> generation;
  {
    std::lock_guard guard(lock_);
    if (!backendPID_ || !running_) return;
    generation = generation_;
    if (!stopAskedAt_) stopAskedAt_ = std::chrono::steady_clock::now();
  }
  startCancel(*generation);
}

void PostgresCancelBox::startCancel(std::uint64_t generation) {
  runDetached([self = shared_from_this(), generation] { self->sendCancel(generation); });
}

void PostgresCancelBox::sendCancel(std::uint64_t generation) {
  PGconnPtr conn;
  try {
    conn = makeRawConnection(config_);
  } catch (...) {
    return;  // nothing to report to: the statement simply runs on
  }
  std::lock_guard guard(lock_);
  if (!running_ || generation_ != generation || !backendPID_) return;
  const auto pid = static_cast<std::uint32_t>(*backendPID_);
  const char value[4] = {static_cast<char>(pid >> 24), static_cast<char>(pid >> 16), static_cast<char>(pid >> 8),
                         static_cast<char>(pid)};
  const char* values[1] = {value};
  const int lengths[1] = {4};
  const int formats[1] = {1};
  const Oid types[1] = {23};  // int4
  PGresultPtr ignored(PQexecParams(conn.get(), "SELECT pg_cancel_backend($1)", 1, types, values, lengths, formats, 1));
}

}  // namespace orvel
