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

// The text a value that is not itself a text goes as, read by the column type's input:
// numbers in their decimal form, bytes in bytea's hex form.
std::string textOf(const OrvelValue& value) {
  switch (value.kind()) {
    case OrvelValue::Kind::bytes: {
      static constexpr char kHex[] = "0123456789abcdef";
      std::string out = "\\x";
      for (const auto byte : value.bytesValue()) {
        out.push_back(kHex[static_cast<unsigned char>(byte) >> 4]);
        out.push_back(kHex[static_cast<unsigned char>(byte) & 0xF]);
      }
      return out;
    }
    case OrvelValue::Kind::int_:
    case OrvelValue::Kind::double_: {
      char digits[32];
      const auto end = value.kind() == OrvelValue::Kind::int_
                           ? std::to_chars(digits, digits + sizeof digits, value.intValue()).ptr
                           : std::to_chars(digits, digits + sizeof digits, value.doubleValue()).ptr;
      return std::string(digits, static_cast<std::size_t>(end - digits));
    }
    case OrvelValue::Kind::bool_:
      return value.boolValue() ? "true" : "false";
    default:
      return value.displayString().value_or("");
  }
}

constexpr std::string_view kTextTail = "FROM STDIN";
constexpr std::string_view kBinaryTail = "FROM STDIN (FORMAT BINARY)";

// `sql` without the blanks that end it, when it is COPY ... and ends with `tail`.
bool isCopyEndingWith(std::string_view text, std::string_view tail) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return startsWithWord(text, "COPY ") && text.size() > tail.size() &&
         startsWithWord(text.substr(text.size() - tail.size()), tail);
}

// Big-endian, as the binary format has its integers.
void appendInt16(std::string& out, std::int16_t value) {
  const auto v = static_cast<std::uint16_t>(value);
  const char bytes[2] = {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
  out.append(bytes, 2);
}

void appendInt32(std::string& out, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xFF),
                         static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
  out.append(bytes, 4);
}

}  // namespace

bool PostgresCopyLoad::isCopyFromStdin(const std::string& sql) {
  return isCopyEndingWith(sql, kTextTail) || isCopyEndingWith(sql, kBinaryTail);
}

PostgresCopyLoad::PostgresCopyLoad(std::shared_ptr<Link> link, std::shared_ptr<PostgresCancelBox> box, std::string sql)
    : link_(std::move(link)), box_(std::move(box)), sql_(std::move(sql)), binary_(isCopyEndingWith(sql_, kBinaryTail)) {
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
  if (binary_) appendInt16(pending_, static_cast<std::int16_t>(values.size()));
  std::string other;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const OrvelValue& value = values[i];
    if (value.isNull()) {
      if (binary_) {
        appendInt32(pending_, -1);
      } else {
        if (i > 0) pending_.push_back('\t');
        pending_.append("\\N");
      }
      continue;
    }
    std::string_view text;
    switch (value.kind()) {
      case OrvelValue::Kind::text:
      case OrvelValue::Kind::decimal:
      case OrvelValue::Kind::json:
        text = value.textValue();
        break;
      default:
        other = textOf(value);
        text = other;
    }
    if (std::memchr(text.data(), '\0', text.size()))
      return DriverError::queryFailed("Value " + std::to_string(i + 1) +
                                      " holds a NUL character, which PostgreSQL texts cannot hold");
    if (binary_) {
      appendInt32(pending_, static_cast<std::int32_t>(text.size()));
      pending_.append(text);
    } else {
      if (i > 0) pending_.push_back('\t');
      appendField(pending_, text);
    }
  }
  if (!binary_) pending_.push_back('\n');
  return std::nullopt;
}

void PostgresCopyLoad::start() {
  use_.emplace(*link_);
  try {
    PGconn* conn = use_->conn();
    box_->begin(ticket_);
    PGresultPtr started(PQexec(conn, sql_.c_str()));
    if (started && PQresultStatus(started.get()) == PGRES_COPY_IN && binary_) {
      // The binary format's signature, no flags, no header extension.
      pending_.append("PGCOPY\n\377\r\n\0", 11);
      appendInt32(pending_, 0);
      appendInt32(pending_, 0);
    }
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
  if (binary_) appendInt16(pending_, -1);  // the binary format's trailer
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
