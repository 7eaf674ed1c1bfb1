#include "OrvelCore/CSVImporter.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "OrvelCore/GeneratedStatements.h"
#include "OrvelCore/QueryService.h"
#include "OrvelCore/RunLines.h"
#include "OrvelCore/SessionUnit.h"
#include "OrvelCore/StatementInterrupter.h"
#include "OrvelPlatform/CivilTime.h"
#include "OrvelPlatform/Error.h"
#include "OrvelPlatform/Stream.h"

namespace orvel {

namespace {

using Record = CSVParser::Record;
using Mapping = std::vector<CSVImporter::ColumnMapping>;

// The values a record gives the mapped columns, in mapping order. A zoned date and time
// bound for a column marked in `inUTC` is given as the same instant in UTC without a zone;
// every other field goes in as its text.
// `values` is filled anew (a row kept from one record to the next costs no allocation).
void fillValues(Row& values, const Record& record, const Mapping& mapping, bool treatEmptyAsNull,
                const std::vector<bool>& inUTC) {
  values.clear();
  values.reserve(mapping.size());
  for (std::size_t i = 0; i < mapping.size(); ++i) {
    const auto index = mapping[i].csvIndex;
    const bool present = index >= 0 && static_cast<std::size_t>(index) < record.fields.size();
    const std::string_view text = present ? std::string_view(record.fields[static_cast<std::size_t>(index)]) : "";
    if (text.empty() && treatEmptyAsNull) {
      values.push_back(OrvelValue::null());
    } else if (!inUTC[i]) {
      values.push_back(OrvelValue::text(text));
    } else if (auto utc = civil::zonedDateTimeAsUTC(text)) {
      values.push_back(OrvelValue::text(*utc));
    } else {
      values.push_back(OrvelValue::text(text));
    }
  }
}

Row valuesOf(const Record& record, const Mapping& mapping, bool treatEmptyAsNull, const std::vector<bool>& inUTC) {
  Row values;
  fillValues(values, record, mapping, treatEmptyAsNull, inUTC);
  return values;
}

// Per mapped column, whether the engine refuses a zone in its text: a date and time
// column of an engine whose timestamp literals take no offset. A file exported from an
// engine that shows instants with their zone ("...Z") then reads back as the same
// instant. The table's columns come from the catalogue; where it cannot be read,
// nothing is converted and the engine judges the texts itself.
std::vector<bool> zonelessColumns(const TableRef& table, const Mapping& mapping, const Session& session) {
  std::vector<bool> out(mapping.size(), false);
  if (session.dialect->timestampLiteralsTakeOffset()) return out;
  std::vector<ColumnInfo> columns;
  try {
    if (auto introspector = session.connection->introspector()) columns = introspector->tableDetail(table).columns;
  } catch (const std::exception&) {
    return out;
  }
  for (std::size_t i = 0; i < mapping.size(); ++i)
    for (const auto& column : columns)
      if (column.name == mapping[i].tableColumn) out[i] = session.dialect->isZonelessDateTimeType(column.declaredType);
  return out;
}

std::string columnList(const SQLDialect& dialect, const Mapping& mapping) {
  std::string columns;
  for (const auto& column : mapping) {
    if (!columns.empty()) columns += ", ";
    columns += dialect.quoteIdentifier(column.tableColumn);
  }
  return columns;
}

std::string insertHead(const SQLDialect& dialect, const TableRef& table, const Mapping& mapping) {
  return "INSERT INTO " + dialect.qualifiedName(table) + " (" + columnList(dialect, mapping) + ") VALUES";
}

// PostgreSQL's own bulk road, where it does what the INSERT would: COPY applies no
// rewrite rules, so a table with an INSERT rule keeps the INSERT. None elsewhere.
std::optional<std::string> copyLoad(const TableRef& table, const Mapping& mapping, const Session& session) {
  if (session.config.driver != DriverID::postgres) return std::nullopt;
  const SQLDialect& dialect = *session.dialect;
  const std::string target = dialect.qualifiedName(table);
  try {
    auto stream = session.connection->execute(
        "SELECT count(*) FROM pg_catalog.pg_rewrite WHERE ev_type = '3' AND ev_class = pg_catalog.to_regclass(" +
        dialect.literal(OrvelValue::text(target)) + ")");
    bool ruled = true;
    while (auto event = stream.next())
      if (event->kind() == ResultEvent::Kind::rows && !event->rowBatch().empty())
        ruled = event->rowBatch().front().at(0) != OrvelValue::fromInt(0);
    if (ruled) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // COPY's text format even where every column is a text: the server reads its lines
  // faster than the binary format's values, each of which goes through its own call.
  return "COPY " + target + " (" + columnList(dialect, mapping) + ") FROM STDIN";
}

// One import from BEGIN to COMMIT or ROLLBACK. add() takes the records in file order;
// a failure ends the import, and add() then returns false.
class Import {
 public:
  Import(const TableRef& into, const Mapping& mapping, bool treatEmptyAsNull, long long batchSize,
         const Session& session, StatementInterrupter& interrupter)
      : interrupter_(interrupter),
        mapping_(mapping),
        treatEmptyAsNull_(treatEmptyAsNull),
        session_(session),
        transactional_(session.capabilities.transactions),
        begin_(session.dialect->beginTransactionSQL()),
        head_(insertHead(*session.dialect, into, mapping)),
        batchSize_(batchSize >= 2 ? static_cast<std::size_t>(batchSize) : 1),
        inUTC_(zonelessColumns(into, mapping, session)),
        copy_(copyLoad(into, mapping, session)) {  // read before BEGIN, as a failed read would end the transaction
    // No other tab's statement runs on the connection inside the import's transaction.
    if (transactional_) unit_.emplace(session);
    if (transactional_) run(begin_);  // its failure is thrown to the caller
    std::string markers;
    for (std::size_t i = 1; i <= mapping.size(); ++i) markers += (i > 1 ? ", " : "") + session.dialect->parameterMarker(i);
    const std::string insert = head_ + " (" + markers + ")";
    try {
      bound_ = interrupter_.during([&] { return session.connection->prepare(insert); });
    } catch (const DriverError& error) {
      if (error.kind() != DriverError::Kind::unsupported) {
        fail(0, std::current_exception());
        return;
      }
      pending_.reserve(std::min(batchSize_, CSVImporter::kRecordsPerBatch));  // literal batches instead
      return;
    }
    // The prepared INSERT passes the danger gate once, as each literal batch does.
    if (!confirmed(insert)) {
      fail(0, std::make_exception_ptr(DriverError::cancelled()));
      return;
    }
    // The INSERT prepared has checked the table and columns; the engine's bulk road,
    // where there is one, then takes the rows in loads of many.
    if (copy_) {
      try {
        bound_ = session.connection->prepare(*copy_);
        flushEvery_ = std::max(batchSize_, CSVImporter::kRowsPerLoad);
      } catch (const DriverError&) {
        // the prepared INSERT stays
      }
    }
  }

  bool add(Record&& record) {
    if (failure_) return false;
    if (interrupter_.stopped()) {
      cancel();
      return false;
    }
    if (bound_) {
      sentLines_.add(record.line);
      try {
        fillValues(values_, record, mapping_, treatEmptyAsNull_, inUTC_);
        interrupter_.during([&] { bound_->run(values_); });
      } catch (const BoundRunError& error) {
        fail(lineOfRun(error.run()), std::current_exception());
        return false;
      } catch (...) {
        fail(record.line, std::current_exception());
        return false;
      }
      // A long load also ends once naming its records would take much memory.
      const bool loadFull = flushEvery_ > batchSize_ && sentLines_.jumps() >= CSVImporter::kRecordsPerBatch;
      if (sentLines_.size() >= flushEvery_ || loadFull) flushBound();
      return !failure_;
    }
    pending_.push_back(std::move(record));
    if (pending_.size() >= batchSize_) flushLiterals();
    return !failure_;
  }

  // A failure of the input itself (the file), not of a record.
  void failWith(std::int64_t line, std::string message) {
    if (failure_) return;
    rollback();
    failure_ = CSVImporter::Failure{line, std::move(message)};
  }

  CSVImporter::Result finish() {
    if (!failure_) bound_ ? flushBound() : flushLiterals();
    if (!failure_ && interrupter_.stopped()) cancel();  // a stop after the last batch still comes before COMMIT
    if (!failure_ && transactional_) {
      try {
        run("COMMIT");
      } catch (...) {
        bound_.reset();
        search(0, 0, 0, std::current_exception());
      }
    }
    bound_.reset();
    if (failure_) return {0, failure_};
    return {inserted_, std::nullopt};
  }

 private:
  // False when the statement needs the user's consent (a write on a production
  // connection) and the user refuses.
  bool confirmed(const std::string& sql) const {
    const DangerLevel level = QueryService::plan(sql, session_, std::nullopt).level;
    if (level.isSafe()) return true;
    const auto confirmer = QueryService::dangerConfirmer();
    return !confirmer || confirmer->confirm(level, sql);
  }

  void run(const std::string& sql) const { GeneratedStatements::run(sql, session_, true, false); }
  void quietly(const std::string& sql) const {
    if (transactional_) GeneratedStatements::runIgnoringFailure(sql, session_, true);
  }
  void rollback() {
    // A statement still prepared could keep the transaction busy; its runs still sent
    // are waited for, and a stop interrupts them.
    interrupter_.during([&] { bound_.reset(); });
    quietly("ROLLBACK");
  }
  void fail(std::int64_t line, const std::exception_ptr& error) {
    if (interrupter_.stopped()) return cancel();  // the error is the interrupt's
    rollback();
    failure_ = CSVImporter::Failure{line, errorDescription(error)};
  }
  void cancel() {
    rollback();
    failure_ = CSVImporter::Failure{0, DriverError::cancelled().description(), true};
  }

  // The line of a run counted since the last flush; 0 when the driver names none of them.
  std::int64_t lineOfRun(std::size_t run) const { return sentLines_.line(run); }

  // Waits until the runs a driver may still hold have gone in.
  void flushBound() {
    try {
      interrupter_.during([&] { bound_->flush(); });
    } catch (const BoundRunError& error) {
      fail(lineOfRun(error.run()), std::current_exception());
      return;
    } catch (...) {
      fail(0, std::current_exception());
      return;
    }
    inserted_ += static_cast<std::int64_t>(sentLines_.size());
    sentLines_.clear();
  }

  std::string literalInsert(std::size_t first, std::size_t last) const {
    std::string out = head_ + "\n  ";
    for (std::size_t i = first; i < last; ++i) {
      if (i > first) out += ",\n  ";
      out.push_back('(');
      const Row values = valuesOf(pending_[i], mapping_, treatEmptyAsNull_, inUTC_);
      for (std::size_t v = 0; v < values.size(); ++v) {
        if (v > 0) out += ", ";
        out += session_.dialect->literal(values[v]);
      }
      out.push_back(')');
    }
    return out;
  }

  void flushLiterals() {
    if (pending_.empty()) return;
    try {
      const std::string insert = literalInsert(0, pending_.size());
      interrupter_.during([&] { run(insert); });
      inserted_ += static_cast<std::int64_t>(pending_.size());
      pending_.clear();
    } catch (...) {
      search(0, pending_.size(), pending_.front().line, std::current_exception());
    }
  }

  // Tries the pending records of a failed run one at a time; the first rejected one is
  // named, else `fallbackLine` with the run's own error. Earlier batches are rolled back
  // first, so each record meets the table as it was.
  void search(std::size_t first, std::size_t last, std::int64_t fallbackLine, const std::exception_ptr& error) {
    if (interrupter_.stopped()) return cancel();
    quietly("ROLLBACK");
    quietly(begin_);
    for (std::size_t i = first; i < last; ++i) {
      try {
        run(literalInsert(i, i + 1));
      } catch (...) {
        quietly("ROLLBACK");
        failure_ = CSVImporter::Failure{pending_[i].line, errorDescription(std::current_exception())};
        return;
      }
    }
    quietly("ROLLBACK");
    failure_ = CSVImporter::Failure{fallbackLine, errorDescription(error)};
  }

  StatementInterrupter& interrupter_;
  const Mapping& mapping_;
  const bool treatEmptyAsNull_;
  const Session& session_;
  const bool transactional_;
  const std::string begin_;
  const std::string head_;
  const std::size_t batchSize_;
  std::size_t flushEvery_ = batchSize_;  // bound runs between two flushes
  const std::vector<bool> inUTC_;
  const std::optional<std::string> copy_;  // the engine's bulk load of these columns, if it has one
  std::optional<SessionUnit> unit_;  // from BEGIN to the end of the import, outliving bound_
  std::unique_ptr<BoundStatement> bound_;
  Row values_;                   // the bound run's values, kept for the next record
  std::vector<Record> pending_;  // literal batches only
  RunLines sentLines_;  // bound runs since the last flush, by line
  std::int64_t inserted_ = 0;
  std::optional<CSVImporter::Failure> failure_;
};

// Thrown inside the parser's callback when the import no longer wants records.
struct ImportEnded {};

// Throws when the file at `path` is no longer the one `check` describes; with
// `compareHead`, its first bytes are read again and compared as well.
void ensureUnchanged(const std::filesystem::path& path, const CSVImporter::FileCheck& check, bool compareHead) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  const auto modified = error ? std::filesystem::file_time_type{} : std::filesystem::last_write_time(path, error);
  bool same = !error && size == check.size && modified == check.modified;
  if (same && compareHead) {
    std::ifstream in(path, std::ios::binary);
    std::string head(check.head.size(), '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    same = in.gcount() == static_cast<std::streamsize>(head.size()) && head == check.head;
  }
  if (!same)
    throw std::runtime_error(path.filename().string() + " changed after it was opened; choose it again to import it");
}

}  // namespace

CSVImporter::Result CSVImporter::importRecords(const std::vector<CSVParser::Record>& records, const TableRef& into,
                                               const std::vector<ColumnMapping>& mapping, bool treatEmptyAsNull,
                                               long long batchSize, const Session& session, std::stop_token stop) {
  if (records.empty() || mapping.empty()) return {};
  StatementInterrupter interrupter(std::move(stop), session.connection);
  Import import(into, mapping, treatEmptyAsNull, batchSize, session, interrupter);
  for (const auto& record : records)
    if (!import.add(Record(record))) break;
  return import.finish();
}

CSVImporter::Result CSVImporter::importFile(const std::filesystem::path& path, char32_t delimiter, bool hasHeader,
                                            const TableRef& into, const std::vector<ColumnMapping>& mapping,
                                            bool treatEmptyAsNull, long long batchSize, const Session& session,
                                            const std::optional<FileCheck>& unchangedSince, std::stop_token stop) {
  if (mapping.empty()) return {};
  StatementInterrupter interrupter(std::move(stop), session.connection);
  // The parser runs ahead on its own thread by a few batches at most.
  auto batches = Stream<std::vector<Record>>::make([path, delimiter, hasHeader, unchangedSince](const auto& out) {
    if (unchangedSince) ensureUnchanged(path, *unchangedSince, true);
    std::vector<Record> batch;
    batch.reserve(kRecordsPerBatch);
    bool skip = hasHeader;
    try {
      CSVParser::parseFile(path, delimiter, [&](Record&& record) {
        if (std::exchange(skip, false)) return;
        batch.push_back(std::move(record));
        if (batch.size() < kRecordsPerBatch) return;
        if (!out.yield(std::move(batch))) throw ImportEnded{};
        batch = {};
        batch.reserve(kRecordsPerBatch);
      });
    } catch (const ImportEnded&) {
      return;
    }
    if (!batch.empty() && !out.yield(std::move(batch))) return;
    // Checked again once read, before the import can commit: a change while it was read
    // may have mixed two versions of the file.
    if (unchangedSince) ensureUnchanged(path, *unchangedSince, false);
  });
  batches.setCapacity(kBatchesAhead);

  std::optional<Import> import;
  try {
    while (auto batch = batches.next()) {
      if (!import) import.emplace(into, mapping, treatEmptyAsNull, batchSize, session, interrupter);
      for (auto& record : *batch)
        if (!import->add(std::move(record))) return import->finish();
      // The records were allocated on the parser's thread, in its allocator arena: freed
      // here, each would wait on that arena's lock while the parser allocates the next
      // ones. The parser frees them itself (here only once it has ended).
      std::function<void()> spent = [records = std::move(*batch)] {};
      batches.handBack(spent);
    }
  } catch (const DriverError&) {
    throw;  // the opening BEGIN
  } catch (const std::exception& error) {
    // The file could not be read or parsed.
    if (!import) return {0, Failure{0, error.what()}};
    import->failWith(0, error.what());
  }
  if (!import) return {};
  return import->finish();
}

}  // namespace orvel
