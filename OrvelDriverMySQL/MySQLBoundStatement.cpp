// MySQLDriverConnection's prepared statements: runs held as columns of values and sent
// as one array per bulk request (MariaDB's array binding), so a thousand rows cost one
// round trip. The server runs an array as one statement: when it fails, nothing of it
// stays, and its rows are sent again one by one to learn which row the server rejects.
#include <cstring>

#include "OrvelDriverMySQL/MySQLDriverConnection.h"

namespace orvel {

namespace {

// Held rows beyond this size go out at once, well below the smallest packet limit
// servers ship with.
constexpr std::size_t kMostBytesPerArray = std::size_t{1} << 20;

// How a column's values travel in one array; every non-null value of an array's column
// must travel alike.
enum class Carrier { none, text, bytes, integer, real, flag };

Carrier carrierOf(const OrvelValue& value) {
  switch (value.kind()) {
    case OrvelValue::Kind::null: return Carrier::none;
    case OrvelValue::Kind::bytes: return Carrier::bytes;
    case OrvelValue::Kind::int_: return Carrier::integer;
    case OrvelValue::Kind::double_: return Carrier::real;
    case OrvelValue::Kind::bool_: return Carrier::flag;
    default: return Carrier::text;
  }
}

// The held values of one parameter, one entry per row in every vector.
struct HeldColumn {
  Carrier carrier = Carrier::none;
  std::string bytes;  // texts and blobs, one after another
  std::vector<std::size_t> starts;
  std::vector<unsigned long> lengths;
  std::vector<char*> pointers;  // into `bytes`, set just before sending
  std::vector<long long> integers;
  std::vector<double> reals;
  std::vector<signed char> flags;
  std::vector<char> indicators;

  // Adds one row's value; returns the bytes it holds.
  std::size_t add(const OrvelValue& value) {
    const Carrier kind = carrierOf(value);
    if (kind != Carrier::none) carrier = kind;
    indicators.push_back(kind == Carrier::none ? STMT_INDICATOR_NULL : STMT_INDICATOR_NONE);
    std::string_view data;
    std::string display;
    if (kind == Carrier::bytes) {
      const auto raw = value.bytesValue();
      data = std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size());
    } else if (kind == Carrier::text) {
      const auto k = value.kind();
      if (k == OrvelValue::Kind::text || k == OrvelValue::Kind::decimal || k == OrvelValue::Kind::json) {
        data = value.textValue();
      } else {
        display = value.displayString().value_or("");
        data = display;
      }
    }
    starts.push_back(bytes.size());
    bytes.append(data);
    lengths.push_back(static_cast<unsigned long>(data.size()));
    integers.push_back(kind == Carrier::integer ? value.intValue() : 0);
    reals.push_back(kind == Carrier::real ? value.doubleValue() : 0);
    flags.push_back(kind == Carrier::flag && value.boolValue() ? 1 : 0);
    return data.size() + sizeof(long long);
  }

  void clear() {
    carrier = Carrier::none;
    bytes.clear();
    starts.clear();
    lengths.clear();
    pointers.clear();
    integers.clear();
    reals.clear();
    flags.clear();
    indicators.clear();
  }

  // Rows first .. first+count of this column, as the library reads a column-wise array.
  MYSQL_BIND bind(std::size_t first) {
    MYSQL_BIND b;
    std::memset(&b, 0, sizeof b);
    b.u.indicator = &indicators[first];
    switch (carrier) {
      case Carrier::integer:
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = &integers[first];
        break;
      case Carrier::real:
        b.buffer_type = MYSQL_TYPE_DOUBLE;
        b.buffer = &reals[first];
        break;
      case Carrier::flag:
        b.buffer_type = MYSQL_TYPE_TINY;
        b.buffer = &flags[first];
        break;
      default:
        b.buffer_type = carrier == Carrier::bytes ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
        b.buffer = &pointers[first];
        b.length = &lengths[first];
    }
    return b;
  }
};

// MariaDB servers take arrays of rows in one request; MySQL's own do not.
bool bulkRequestsSupported(MYSQL* mysql) {
  unsigned long capabilities = 0, extended = 0;
  if (mariadb_get_infov(mysql, MARIADB_CONNECTION_SERVER_CAPABILITIES, &capabilities) ||
      mariadb_get_infov(mysql, MARIADB_CONNECTION_EXTENDED_SERVER_CAPABILITIES, &extended))
    return false;
  return !(capabilities & CLIENT_MYSQL) && (extended & (MARIADB_CLIENT_STMT_BULK_OPERATIONS >> 32));
}

}  // namespace

class MySQLDriverConnection::Bound final : public BoundStatement {
 public:
  Bound(std::shared_ptr<MySQLDriverConnection> owner, MySQLStatementHandle stmt, std::size_t parameters)
      : owner_(std::move(owner)), stmt_(std::move(stmt)), columns_(parameters) {}
  ~Bound() override {
    SessionUse session(*owner_);
    stmt_.reset();  // after close too: the library has let go of the session by then
  }

  void run(const Row& values) override {
    if (values.size() != columns_.size()) {
      send();
      throw BoundRunError(DriverError::queryFailed("The statement takes " + std::to_string(columns_.size()) +
                                                   " values, not " + std::to_string(values.size())),
                          sent_);
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
      const Carrier kind = carrierOf(values[i]);
      if (kind != Carrier::none && columns_[i].carrier != Carrier::none && columns_[i].carrier != kind) {
        send();  // an array carries one kind of value per column
        break;
      }
    }
    for (std::size_t i = 0; i < values.size(); ++i) heldBytes_ += columns_[i].add(values[i]);
    ++held_;
    if (heldBytes_ >= kMostBytesPerArray) send();
  }

  void flush() override {
    send();
    sent_ = 0;
  }

 private:
  // Sends the held rows as one array; when the server refuses it, row by row up to the
  // first it rejects. Throws BoundRunError.
  void send() {
    if (held_ == 0) return;
    for (auto& column : columns_) {
      column.pointers.resize(held_);
      for (std::size_t row = 0; row < held_; ++row) column.pointers[row] = column.bytes.data() + column.starts[row];
    }
    std::optional<BoundRunError> failure;
    if (auto refused = execute(0, held_)) {
      if (held_ == 1 || refused->kind() != DriverError::Kind::queryFailed) {
        failure.emplace(std::move(*refused), sent_);
      } else {
        for (std::size_t row = 0; row < held_ && !failure; ++row)
          if (auto rejected = execute(row, 1)) failure.emplace(std::move(*rejected), sent_ + row);
      }
    }
    sent_ += held_;
    held_ = 0;
    heldBytes_ = 0;
    for (auto& column : columns_) column.clear();
    if (failure) {
      sent_ = 0;
      throw *failure;
    }
  }

  // Runs rows first .. first+count; the reason when the server refuses them.
  std::optional<DriverError> execute(std::size_t first, std::size_t count) {
    MySQLDriverConnection& owner = *owner_;
    SessionUse session(owner);
    if (owner.isClosed_ || !owner.mysql_) return DriverError::notConnected();
    std::vector<MYSQL_BIND> binds;
    binds.reserve(columns_.size());
    for (auto& column : columns_) binds.push_back(column.bind(first));
    auto size = static_cast<unsigned int>(count);
    MYSQL_STMT* stmt = stmt_.get();
    if (mysql_stmt_attr_set(stmt, STMT_ATTR_ARRAY_SIZE, &size) || mysql_stmt_bind_param(stmt, binds.data()))
      return mapMySQLError(stmt);
    const std::uint64_t statement = owner.cancelBox_->beginStatement();
    const bool failed = mysql_stmt_execute(stmt) != 0;
    owner.cancelBox_->endStatement(statement);
    if (!failed) return std::nullopt;
    return owner.isClosed_ ? DriverError::notConnected() : mapMySQLError(stmt);
  }

  const std::shared_ptr<MySQLDriverConnection> owner_;
  MySQLStatementHandle stmt_;
  std::vector<HeldColumn> columns_;
  std::size_t held_ = 0;       // rows held, not yet sent
  std::size_t heldBytes_ = 0;
  std::size_t sent_ = 0;       // runs sent since the last flush
};

std::unique_ptr<BoundStatement> MySQLDriverConnection::prepare(const std::string& sql) {
  if (isClosed_) throw DriverError::notConnected();
  SessionUse session(*this);
  if (isClosed_ || !mysql_) throw DriverError::notConnected();
  MySQLStatementHandle stmt(mysql_stmt_init(mysql_.get()));
  if (!stmt) throw mapMySQLError(mysql_.get());
  const std::uint64_t statement = cancelBox_->beginStatement();  // preparing may wait for a lock
  const bool refused = mysql_stmt_prepare(stmt.get(), sql.data(), sql.size()) != 0;
  cancelBox_->endStatement(statement);
  if (refused) {
    if (isUnsupportedPreparedStatement(mysql_stmt_errno(stmt.get())))
      throw DriverError::unsupported("this statement as a prepared statement");
    throw mapMySQLError(stmt.get());
  }
  if (!bulkRequestsSupported(mysql_.get())) throw DriverError::unsupported("arrays of bound values on this server");
  const std::size_t parameters = mysql_stmt_param_count(stmt.get());
  return std::make_unique<Bound>(shared_from_this(), std::move(stmt), parameters);
}

}  // namespace orvel
