#include "OrvelDriverPostgres/PostgresCopyLoad.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <string_view>

namespace orvel {

namespace {

// Rows are sent in pieces of about this size, so the server parses one piece while the
// next is written.
constexpr std::size_t kPieceBytes = 256 * 1024;

bool startsWithWord(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != word[i]) return false;
  return true;
}

// Appends `text` as a COPY text-format field: backslash, tab, newline and carriage
// return escaped, everything else as it is.
void appendField(std::string& out, std::string_view text) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char* escaped = c == '\\' ? "\\\\" : c == '\t' ? "\\t" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : nullptr;
    if (!escaped) continue;
    out.append(text.substr(from, i - from));
    out.append(escaped);
    from = i + 1;
  }
  out.append(text.substr(from));
}

// The row the server names in a COPY error ("COPY t, line 12, column c: ..."), counted
// from 1; 0 when it names none.
std::size_t lineOfError(const PGresult* result) {
  const char* context = PQresultErrorField(result, PG_DIAG_CONTEXT);
  if (!context) return 0;
  const std::string_view text(context);
  const auto copy = text.find("COPY ");
  if (copy == std::string_view::npos) return 0;
  const auto at = text.find(", line ", copy);
  if (at == std::string_view::npos) return 0;
  std::size_t line = 0;
  const char* first = text.data() + at + 7;
  std::from_chars(first, text.data() + text.size(), line);
  return line;
}

}  // namespace

bool PostgresCopyLoad::isCopyFromStdin(const std::string& sql) {
  std::string_view text(sql);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  constexpr std::string_view tail = "FROM STDIN";
  return startsWithWord(text, "COPY ") && text.size() > tail.size() &&
         startsWithWord(text.substr(text.size() - tail.size()), tail);
}

PostgresCopyLoad::PostgresCopyLoad(std::shared_ptr<Link> link, std::shared_ptr<PostgresCancelBox> box, std::string sql)
    : link_(std::move(link)), box_(std::move(box)), sql_(std::move(sql)) {
  pending_.reserve(kPieceBytes + 4096);
}

PostgresCopyLoad::~PostgresCopyLoad() {
  try {
    if (use_) finish("the load was abandoned");
  } catch (...) {
    // closed meanwhile: the server ends the COPY with the session
  }
}

std::optional<DriverError> PostgresCopyLoad::encode(const Row& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) pending_.push_back('\t');
    const OrvelValue& value = values[i];
    switch (value.kind()) {
      case OrvelValue::Kind::null:
        pending_.append("\\N");
        break;
      case OrvelValue::Kind::bytes: {
        static constexpr char kHex[] = "0123456789abcdef";
        pending_.append("\\\\x");  // bytea's hex input, its backslash escaped
        for (const auto byte : value.bytesValue()) {
          pending_.push_back(kHex[static_cast<unsigned char>(byte) >> 4]);
          pending_.push_back(kHex[static_cast<unsigned char>(byte) & 0xF]);
        }
        break;
      }
      case OrvelValue::Kind::text:
      case OrvelValue::Kind::decimal:
      case OrvelValue::Kind::json: {
        const auto text = value.textValue();
        if (std::memchr(text.data(), '\0', text.size()))
          return DriverError::queryFailed("Value " + std::to_string(i + 1) +
                                          " holds a NUL character, which PostgreSQL texts cannot hold");
        appendField(pending_, text);
        break;
      }
      case OrvelValue::Kind::int_:
      case OrvelValue::Kind::double_: {
        char digits[32];
        const auto end = value.kind() == OrvelValue::Kind::int_
                             ? std::to_chars(digits, digits + sizeof digits, value.intValue()).ptr
                             : std::to_chars(digits, digits + sizeof digits, value.doubleValue()).ptr;
        pending_.append(digits, static_cast<std::size_t>(end - digits));
        break;
      }
      case OrvelValue::Kind::bool_:
        pending_.append(value.boolValue() ? "true" : "false");
        break;
      default:
        appendField(pending_, value.displayString().value_or(""));
    }
  }
  pending_.push_back('\n');
  return std::nullopt;
}

void PostgresCopyLoad::start() {
  use_.emplace(*link_);
  try {
    PGconn* conn = use_->conn();
    box_->begin(ticket_);
    PGresultPtr started(PQexec(conn, sql_.c_str()));
    if (!started || PQresultStatus(started.get()) != PGRES_COPY_IN) {
      DriverError error = statementError(*link_, mapResultError(started.get(), conn));
      // Whatever else the text held is read to its end before the connection is given back.
      while (PGresultPtr(PQgetResult(conn))) {
      }
      throw error;
    }
  } catch (...) {
    box_->end();
    use_.reset();
    throw;
  }
}

void PostgresCopyLoad::run(const Row& values) {
  if (!use_) start();
  const std::size_t rowStart = pending_.size();
  if (auto refused = encode(values)) {
    pending_.resize(rowStart);
    const std::size_t run = runs_;
    send();
    finish("a value could not be sent");
    if (failure_ || broken_) throwFailure();  // a row before it was rejected first
    runs_ = 0;
    throw BoundRunError(std::move(*refused), run);
  }
  ++runs_;
  if (pending_.size() >= kPieceBytes && !send()) {
    finish(nullptr);
    throwFailure();
  }
}

bool PostgresCopyLoad::send() {
  if (pending_.empty()) return true;
  PGconn* conn = link_->conn.get();  // the held link keeps it
  // The server's answer to a rejected row is read only when the COPY ends: the rows
  // after it still go, and the server drops them.
  const bool sent = conn && PQputCopyData(conn, pending_.data(), static_cast<int>(pending_.size())) == 1;
  pending_.clear();
  return sent;
}

void PostgresCopyLoad::flush() {
  if (!use_) return;
  const bool sent = send();
  finish(nullptr);
  if (failure_ || broken_) throwFailure();
  if (!sent) throw DriverError::queryFailed("The server ended the COPY early");
  runs_ = 0;
}

void PostgresCopyLoad::note(const PGresult* result, bool abandoning) {
  if (PQresultStatus(result) != PGRES_FATAL_ERROR || failure_ || broken_) return;
  const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  // An abandoned COPY ends with an error of its own (57014), which names no row's fault.
  if (abandoning && state && std::string_view(state) == "57014") return;
  DriverError error = statementError(*link_, mapResultError(result, use_->conn()));
  const std::size_t line = lineOfError(result);
  if (line >= 1 && line <= runs_) {
    failure_.emplace(std::move(error), line - 1);
  } else if (!abandoning) {
    broken_ = std::move(error);
  }
}

void PostgresCopyLoad::finish(const char* abandon) {
  PGconn* conn = link_->conn.get();
  bool ended = false;
  if (!conn) {
    broken_ = DriverError::notConnected();
  } else {
    PQputCopyEnd(conn, abandon);  // fails when the server already ended the COPY: its answer says why
    while (PGresultPtr result{PQgetResult(conn)}) {
      ended = true;
      note(result.get(), abandon != nullptr);
    }
    if (!ended && !abandon && !failure_ && !broken_) broken_ = statementError(*link_, mapConnectionError(conn));
  }
  pending_.clear();
  box_->end();
  use_.reset();
}

void PostgresCopyLoad::throwFailure() {
  auto failure = std::exchange(failure_, std::nullopt);
  auto broken = std::exchange(broken_, std::nullopt);
  runs_ = 0;
  if (failure) throw *failure;
  if (broken) throw *broken;
  throw DriverError::queryFailed("The server ended the COPY early");
}

}  // namespace orvel
