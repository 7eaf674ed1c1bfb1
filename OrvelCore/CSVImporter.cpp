#include "OrvelCore/CSVImporter.h"

#include "OrvelCore/GeneratedStatements.h"

namespace orvel {

namespace {

struct InsertBuilder {
  const SQLDialect& dialect;
  const std::vector<CSVImporter::ColumnMapping>& mapping;
  bool treatEmptyAsNull;
  std::string head;

  InsertBuilder(const SQLDialect& d, const TableRef& table, const std::vector<CSVImporter::ColumnMapping>& m,
                bool emptyAsNull)
      : dialect(d), mapping(m), treatEmptyAsNull(emptyAsNull) {
    std::string columns;
    for (const auto& column : mapping) {
      if (!columns.empty()) columns += ", ";
      columns += dialect.quoteIdentifier(column.tableColumn);
    }
    head = "INSERT INTO " + dialect.qualifiedName(table) + " (" + columns + ") VALUES\n  ";
  }

  std::string tuple(const CSVParser::Record& record) const {
    std::string out = "(";
    for (std::size_t i = 0; i < mapping.size(); ++i) {
      if (i > 0) out += ", ";
      const auto index = mapping[i].csvIndex;
      const bool present = index >= 0 && static_cast<std::size_t>(index) < record.fields.size();
      const std::string& text = present ? record.fields[static_cast<std::size_t>(index)] : std::string();
      out += dialect.literal(text.empty() && treatEmptyAsNull ? OrvelValue::null() : OrvelValue::text(text));
    }
    return out + ")";
  }

  std::string statement(const std::vector<CSVParser::Record>& records, std::size_t begin, std::size_t end) const {
    std::string out = head;
    for (std::size_t i = begin; i < end; ++i) {
      if (i > begin) out += ",\n  ";
      out += tuple(records[i]);
    }
    return out;
  }
};

}  // namespace

CSVImporter::Result CSVImporter::importRecords(const std::vector<CSVParser::Record>& records, const TableRef& into,
                                               const std::vector<ColumnMapping>& mapping, bool treatEmptyAsNull,
                                               long long batchSize, const Session& session) {
  if (records.empty() || mapping.empty()) return {};
  const InsertBuilder builder(*session.dialect, into, mapping, treatEmptyAsNull);
  const std::size_t size = batchSize >= 2 ? static_cast<std::size_t>(batchSize) : 1;
  const bool transactional = session.capabilities.transactions;
  const std::string begin = session.dialect->beginTransactionSQL();

  auto run = [&](const std::string& sql) { GeneratedStatements::run(sql, session, true, false); };
  auto quietly = [&](const std::string& sql) {
    if (transactional) GeneratedStatements::runIgnoringFailure(sql, session, true);
  };
  // Tries the records of a failed run one at a time; the first rejected one is named,
  // else the run's first record with the run's own error.
  auto search = [&](std::size_t first, std::size_t last, std::int64_t fallbackLine,
                    const std::exception_ptr& error) -> Result {
    quietly("ROLLBACK");
    quietly(begin);
    for (std::size_t i = first; i < last; ++i) {
      try {
        run(builder.statement(records, i, i + 1));
      } catch (...) {
        quietly("ROLLBACK");
        return {0, Failure{records[i].line, GeneratedStatements::describe(std::current_exception())}};
      }
    }
    quietly("ROLLBACK");
    return {0, Failure{fallbackLine, GeneratedStatements::describe(error)}};
  };

  if (transactional) run(begin);
  for (std::size_t first = 0; first < records.size(); first += size) {
    const std::size_t last = std::min(records.size(), first + size);
    try {
      run(builder.statement(records, first, last));
    } catch (...) {
      return search(first, last, records[first].line, std::current_exception());
    }
  }
  if (transactional) {
    try {
      run("COMMIT");
    } catch (...) {
      return search(0, 0, 0, std::current_exception());
    }
  }
  return {static_cast<std::int64_t>(records.size()), std::nullopt};
}

}  // namespace orvel
