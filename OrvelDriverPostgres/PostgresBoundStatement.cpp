/*
 * Runs one prepared PostgreSQL statement over many rows of values in libpq's pipeline mode,
 * without waiting for each answer. The first run() takes the link and enters the pipeline, and the
 * link stays held until leavePipeline() has read the outstanding answers. Errors therefore surface
 * late: they are kept in failure_ (a run the server refused) or broken_ (the connection) and
 * thrown by a later run() or by flush(). Callers must end with flush(), because the destructor
 * discards errors still waiting. Run numbers count from zero and restart whenever the kept errors
 * are taken.
 */
#include "OrvelDriverPostgres/PostgresBoundStatement.h"

#include <atomic>
#include <charconv>
#include <cstring>

namespace orvel {

namespace {

// Runs sent between two looks at the answers (and pushes of the send buffer), so the
// server works on the first rows while the next ones are encoded.
constexpr std::size_t kRunsBetweenReads = 64;

// Shared by all connections and threads of the process, so no two statements get the same name;
// the first is orvel_bound_1.
std::atomic<std::uint64_t> preparedCount{0};

// A statement given up inside a failed transaction cannot be deallocated until it ends.
void deallocate(PostgresDriverConnection::Link& link, PGconn* conn, const std::string& name) {
  // The server refuses DEALLOCATE in a failed transaction, so the name is left on the link for
  // later.
  if (PQtransactionStatus(conn) == PQTRANS_INERROR) {
    link.abandonedStatements.push_back(name);
    return;
  }
  // The outcome is ignored; the pointer only frees the result.
  PGresultPtr ignored(PQexec(conn, ("DEALLOCATE " + name).c_str()));
}

}  // namespace

std::unique_ptr<BoundStatement> PostgresBoundStatement::prepare(const std::shared_ptr<Link>& link,
                                                                const std::shared_ptr<PostgresCancelBox>& box,
                                                                const std::string& sql) {
  LinkUse use(*link);
  PGconn* conn = use.conn();
  std::string name = "orvel_bound_" + std::to_string(++preparedCount);
  StatementTicket ticket;
  box->begin(ticket);
  StatementScope scope{*box};
  PGresultPtr prepared(PQprepare(conn, name.c_str(), sql.c_str(), 0, nullptr));
  if (!prepared) throw statementError(*link, mapConnectionError(conn));
  if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) throw statementError(*link, mapResultError(prepared.get(), conn));
  // Preparing does not report the parameter count, so the statement is described to get it.
  PGresultPtr described(PQdescribePrepared(conn, name.c_str()));
  if (!described || PQresultStatus(described.get()) != PGRES_COMMAND_OK) {
    // The error is built before deallocate(), whose PQexec would overwrite the connection's
    // message. The statement already exists on the server by now, so it has to be given up here.
    DriverError error = statementError(*link, mapResultError(described.get(), conn));
    deallocate(*link, conn, name);
    throw error;
  }
  return std::make_unique<PostgresBoundStatement>(Passkey{}, link, box, std::move(name), PQnparams(described.get()),
                                                  link->connectionNumber);
}

PostgresBoundStatement::PostgresBoundStatement(Passkey, std::shared_ptr<Link> link,
                                               std::shared_ptr<PostgresCancelBox> box, std::string name,
                                               int parameters, std::uint64_t connectionNumber)
    : link_(std::move(link)),
      box_(std::move(box)),
      name_(std::move(name)),
      parameterCount_(parameters),
      connectionNumber_(connectionNumber) {
  // Sized once for the statement's life. encode() writes by index, which is why run() checks the
  // number of values first.
  const auto count = static_cast<std::size_t>(parameters);
  parameters_.textStarts.resize(count);
  parameters_.values.resize(count);
  parameters_.lengths.resize(count);
  parameters_.formats.resize(count);
}

PostgresBoundStatement::~PostgresBoundStatement() {
  try {
    // Must come first, as PQexec does not work in pipeline mode.
    leavePipeline();
    LinkUse use(*link_);
    // Another number means the link has since reconnected, and the name belonged to the earlier
    // session.
    if (link_->connectionNumber == connectionNumber_) deallocate(*link_, use.conn(), name_);
  } catch (...) {
    // closed meanwhile: the server forgets the statement with the session
  }
}

// Fills the parallel arrays libpq takes. For 7, NULL, "ab" the buffer becomes 7, NUL, ab, NUL with
// starts 0, kNoText and 2. Byte values point into the row itself, so it must live until the send.
// An unusable value is returned, not thrown, so that run() can settle the pipeline first.
std::optional<DriverError> PostgresBoundStatement::encode(const Row& values) {
  static constexpr std::size_t kNoText = static_cast<std::size_t>(-1);
  Parameters& p = parameters_;
  p.texts.clear();
  const auto addText = [&](std::size_t at, std::string_view text) {
    p.textStarts[at] = p.texts.size();
    p.texts.append(text);
    p.texts.push_back('\0');
  };
  for (std::size_t i = 0; i < values.size(); ++i) {
    const OrvelValue& value = values[i];
    p.textStarts[i] = kNoText;
    p.values[i] = nullptr;
    p.lengths[i] = 0;
    p.formats[i] = 0;
    switch (value.kind()) {
      case OrvelValue::Kind::null:
        break;
      case OrvelValue::Kind::bytes: {
        const auto bytes = value.bytesValue();
        // A null pointer means SQL NULL to libpq, so empty bytes need a pointer to something.
        p.values[i] = bytes.empty() ? "" : reinterpret_cast<const char*>(bytes.data());
        p.lengths[i] = static_cast<int>(bytes.size());
        p.formats[i] = 1;
        break;
      }
      case OrvelValue::Kind::text:
      case OrvelValue::Kind::decimal:
      case OrvelValue::Kind::json: {
        const auto text = value.textValue();
        // libpq reads a text parameter up to its first NUL, so the rest would be lost silently.
        if (std::memchr(text.data(), '\0', text.size()))
          return DriverError::queryFailed("Value " + std::to_string(i + 1) +
                                          " holds a NUL character, which PostgreSQL texts cannot hold");
        addText(i, text);
        break;
      }
      case OrvelValue::Kind::int_:
      case OrvelValue::Kind::double_: {
        // Large enough for both: the longest 64-bit integer takes 20 characters and the longest
        // shortest-form double 24.
        char digits[32];
        const auto end = value.kind() == OrvelValue::Kind::int_
                             ? std::to_chars(digits, digits + sizeof digits, value.intValue()).ptr
                             : std::to_chars(digits, digits + sizeof digits, value.doubleValue()).ptr;
        addText(i, std::string_view(digits, static_cast<std::size_t>(end - digits)));
        break;
      }
      case OrvelValue::Kind::bool_:
        addText(i, value.boolValue() ? "true" : "false");
        break;
      default:
        addText(i, value.displayString().value_or(""));
    }
  }
  // Texts are placed once all are in, as appending may move them.
  for (std::size_t i = 0; i < values.size(); ++i)
    if (p.textStarts[i] != kNoText) p.values[i] = p.texts.data() + p.textStarts[i];
  return std::nullopt;
}

void PostgresBoundStatement::run(const Row& values) {
  if (static_cast<int>(values.size()) != parameterCount_)
    refuse(DriverError::queryFailed("The statement takes " + std::to_string(parameterCount_) + " values, not " +
                                    std::to_string(values.size())));
  if (auto refused = encode(values)) refuse(std::move(*refused));
  if (!use_) enterPipeline();
  PGconn* conn = use_->conn();
  // The final 1 asks for results in binary format. Sending does not wait for the server, so
  // success here says nothing about the run itself.
  if (!PQsendQueryPrepared(conn, name_.c_str(), parameterCount_, parameters_.values.data(), parameters_.lengths.data(),
                           parameters_.formats.data(), 1))
    refuse(statementError(*link_, mapConnectionError(conn)));
  if (++runs_ % kRunsBetweenReads == 0) readArrived();
  // The error thrown here may belong to an earlier run than the one just sent.
  if (failure_ || broken_) {
    leavePipeline();
    throwIfFailed();
  }
}

void PostgresBoundStatement::flush() {
  leavePipeline();
  throwIfFailed();
}

void PostgresBoundStatement::enterPipeline() {
  use_.emplace(*link_);
  try {
    PGconn* conn = use_->conn();
    if (!PQenterPipelineMode(conn)) throw statementError(*link_, mapConnectionError(conn));
  } catch (...) {
    // A set use_ means the pipeline is open, so it must be cleared when entering fails.
    // box_->begin() comes after this point, which keeps it paired with the end() in
    // leavePipeline().
    use_.reset();
    throw;
  }
  box_->begin(ticket_);
}

void PostgresBoundStatement::readArrived() {
  PGconn* conn = use_->conn();
  if (PQflush(conn) < 0 || !PQconsumeInput(conn)) {
    if (!broken_) broken_ = statementError(*link_, mapConnectionError(conn));
    return;
  }
  // Takes only answers that are complete, so it never waits. The count limits the loop because
  // PQgetResult also returns null when nothing is outstanding, which would be counted as another
  // answer.
  while (answered_ < runs_ && !PQisBusy(conn)) {
    PGresultPtr result(PQgetResult(conn));
    if (!result) {
      ++answered_;  // the end of one run's answer
      continue;
    }
    note(result.get());
  }
}

void PostgresBoundStatement::note(const PGresult* result) {
  if (PQresultStatus(result) != PGRES_FATAL_ERROR || failure_) return;
  // answered_ is the number of the failing run: with runs 0 to 2 answered it is 3. Only the first
  // failure is kept.
  failure_.emplace(statementError(*link_, mapResultError(result, use_->conn())), answered_);
}

void PostgresBoundStatement::leavePipeline() {
  if (!use_) return;
  PGconn* conn = link_->conn.get();  // the held link keeps it
  if (!conn) {
    broken_ = DriverError::notConnected();
  } else if (!PQpipelineSync(conn)) {
    if (!broken_) broken_ = statementError(*link_, mapConnectionError(conn));
  } else {
    // All results must be read before the pipeline can be left. Two successful runs give result,
    // null, result, null, then the sync.
    for (;;) {
      PGresultPtr result(PQgetResult(conn));
      if (!result) {
        if (answered_ == runs_) break;  // no sync will come: the connection broke
        ++answered_;
        continue;
      }
      if (PQresultStatus(result.get()) == PGRES_PIPELINE_SYNC) break;
      note(result.get());
    }
    // Runs left unanswered with no error noted mean the connection failed.
    if (answered_ < runs_ && !failure_ && !broken_) broken_ = statementError(*link_, mapConnectionError(conn));
  }
  if (conn && !PQexitPipelineMode(conn) && !broken_) broken_ = statementError(*link_, mapConnectionError(conn));
  box_->end();
  use_.reset();
}

void PostgresBoundStatement::throwIfFailed() {
  // Everything is cleared before throwing, so the statement can be run again. A failed run goes
  // before a broken connection because it says which run it was.
  auto failure = std::exchange(failure_, std::nullopt);
  auto broken = std::exchange(broken_, std::nullopt);
  runs_ = 0;
  answered_ = 0;
  if (failure) throw *failure;
  if (broken) throw *broken;
}

// This run cannot go; an earlier one that failed is named first.
void PostgresBoundStatement::refuse(DriverError error) {
  // Saved first, as throwIfFailed() resets the count. With five runs sent, the refused sixth is
  // reported as run 5.
  const std::size_t run = runs_;
  leavePipeline();
  throwIfFailed();
  throw BoundRunError(std::move(error), run);
}

}  // namespace orvel
