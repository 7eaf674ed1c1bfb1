#include "OrvelDriverPostgres/PostgresCancelBox.h"

#include <poll.h>

#include "OrvelDriverPostgres/PostgresRawConnection.h"
#include "OrvelPlatform/Task.h"

namespace orvel {

namespace {

using Clock = std::chrono::steady_clock;

// Sends `pid` to pg_cancel_backend on `conn` and waits for the answer until `deadline`;
// a server that does not answer by then is left alone (the connection is dropped after).
void cancelBackend(PGconn* conn, std::uint32_t pid, Clock::time_point deadline) {
  const char value[4] = {static_cast<char>(pid >> 24), static_cast<char>(pid >> 16), static_cast<char>(pid >> 8),
                         static_cast<char>(pid)};
  const char* values[1] = {value};
  const int lengths[1] = {4};
  const int formats[1] = {1};
  const Oid types[1] = {23};  // int4
  if (PQsetnonblocking(conn, 1) != 0 ||
      !PQsendQueryParams(conn, "SELECT pg_cancel_backend($1)", 1, types, values, lengths, formats, 1))
    return;
  for (;;) {
    const int flushing = PQflush(conn);
    if (flushing < 0) return;
    if (flushing == 0) {
      if (!PQconsumeInput(conn)) return;
      while (!PQisBusy(conn)) {
        PGresultPtr result(PQgetResult(conn));
        if (!result) return;  // answered
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return;
    pollfd socket{PQsocket(conn), static_cast<short>(POLLIN | (flushing == 1 ? POLLOUT : 0)), 0};
    if (::poll(&socket, 1, static_cast<int>(left)) < 0) return;
  }
}

}  // namespace

std::optional<std::int32_t> PostgresCancelBox::backendPID() const {
  const std::int32_t pid = backendPID_.load();
  if (pid == 0) return std::nullopt;
  return pid;
}

void PostgresCancelBox::setBackendPID(std::optional<std::int32_t> pid) { backendPID_.store(pid.value_or(0)); }

bool PostgresCancelBox::begin(StatementTicket& ticket, const std::stop_token& stop) {
  std::lock_guard guard(lock_);
  if (stop.stop_requested()) return false;
  running_.store(++lastGeneration_);
  ticket.generation.store(lastGeneration_);
  // A stop asked just now may have looked for a running statement before this one was
  // marked: then it does not start.
  if (stop.stop_requested()) {
    running_.store(0);
    return false;
  }
  return true;
}

void PostgresCancelBox::end() {
  std::lock_guard guard(lock_);
  running_.store(0);
}

std::optional<Clock::time_point> PostgresCancelBox::stopAskedAt() const {
  const std::uint64_t running = running_.load();
  // Generations only grow, so a mark left by an ended statement never matches a later one.
  if (running == 0 || stoppedGeneration_.load() != running) return std::nullopt;
  return Clock::time_point(Clock::duration(stopAskedAt_.load()));
}

void PostgresCancelBox::cancel(const StatementTicket& ticket) {
  const std::uint64_t generation = ticket.generation.load();
  if (generation == 0 || generation != running_.load()) return;
  startCancel(generation);
}

void PostgresCancelBox::cancelRunning() {
  const std::uint64_t running = running_.load();
  if (running != 0) startCancel(running);
}

void PostgresCancelBox::startCancel(std::uint64_t generation) {
  if (backendPID_.load() == 0) return;
  if (stoppedGeneration_.load() != generation) {
    // The time first: whoever sees the generation sees its time.
    stopAskedAt_.store(Clock::now().time_since_epoch().count());
    stoppedGeneration_.store(generation);
  }
  // One cancel on its way per statement: a stop asked again meanwhile would only wait
  // behind it.
  if (cancelling_.exchange(generation) == generation) return;
  runDetached([self = shared_from_this(), generation] { self->sendCancel(generation); });
}

void PostgresCancelBox::sendCancel(std::uint64_t generation) {
  struct Done {
    std::atomic<std::uint64_t>& cancelling;
    std::uint64_t generation;
    ~Done() { cancelling.compare_exchange_strong(generation, 0); }
  } done{cancelling_, generation};
  PGconnPtr conn;
  try {
    conn = makeRawConnection(config_);  // gives up after the connect time-out
  } catch (...) {
    return;  // nothing to report to: the statement simply runs on
  }
  const auto deadline = Clock::now() + config_.timeouts.connect;
  std::lock_guard guard(lock_);
  const std::int32_t pid = backendPID_.load();
  if (running_.load() != generation || pid == 0) return;
  cancelBackend(conn.get(), static_cast<std::uint32_t>(pid), deadline);
}

}  // namespace orvel
