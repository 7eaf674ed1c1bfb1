/*
 * Chooses the statements by the session's driver and turns the text cells of their rows into named
 * numbers. PostgreSQL gives its figures as columns, so only the first row of each statement is
 * read; MySQL gives a name and a value per row, so its rows are gathered into a map first. Both
 * ways pass their cells through the same strict parser, and a cell that is missing or does not
 * parse drops only the metrics built on it.
 */
#include "OrvelGraph/RuntimeHealthHarvester.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <map>

#include "OrvelGraph/StatementRows.h"

namespace orvel {

namespace {

std::optional<double> numberCell(const TextRow& row, const std::string& name) {
  auto it = row.find(name);
  if (it == row.end()) return std::nullopt;
  return RuntimeHealthHarvester::number(it->second);
}

// The first row of the statement, or none when it gave no row or failed.
std::optional<TextRow> firstRow(const char* sql, const Session& session) {
  auto rows = StatementRows::read(sql, session);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

}  // namespace

std::optional<double> RuntimeHealthHarvester::number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // strtod skips leading white space by itself, so the end check below would let " 5" through
  // without this.
  switch (text.front()) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
      return std::nullopt;
    default:
      break;
  }
  // Created once on first use and kept for the whole run. With it "0.5" parses the same even when
  // the process locale writes a decimal comma.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
  std::string copy(text);  // strtod needs the terminator
  char* end = nullptr;
  double value = strtod_l(copy.c_str(), &end, cLocale);
  // The parse must use up the whole text: "12" gives 12, while "12ms" stops at the m and gives
  // none.
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

std::vector<RuntimeMetric> RuntimeHealthHarvester::harvest(const Session& session) {
  switch (session.config.driver) {
    case DriverID::postgres: return harvestPostgres(session);
    case DriverID::mysql: return harvestMySQL(session);
    default: return {};
  }
}

std::vector<RuntimeMetric> RuntimeHealthHarvester::harvestPostgres(const Session& session) {
  std::vector<RuntimeMetric> metrics;
  if (auto row = firstRow(postgresCacheStatement, session)) {
    auto hit = numberCell(*row, "hit");
    auto read = numberCell(*row, "read");
    // The sum must be above zero, or counters still at zero would divide by zero. 90 hits and 10
    // reads give 0.9.
    if (hit && read && *hit + *read > 0) metrics.push_back({"cache_hit_ratio", *hit / (*hit + *read)});
  }
  if (auto row = firstRow(postgresConnectionStatement, session)) {
    if (auto connections = numberCell(*row, "connections")) metrics.push_back({"connection_count", *connections});
    if (auto limit = numberCell(*row, "max_connections")) metrics.push_back({"max_connections", *limit});
  }
  if (auto row = firstRow(postgresDeadTupleStatement, session))
    if (auto dead = numberCell(*row, "dead")) metrics.push_back({"dead_tuple_count", *dead});
  return metrics;
}

std::vector<RuntimeMetric> RuntimeHealthHarvester::harvestMySQL(const Session& session) {
  std::map<std::string, std::string> status;
  for (const auto& row : StatementRows::read(mysqlStatusStatement, session)) {
    auto name = row.find("Variable_name");
    auto value = row.find("Value");
    if (name != row.end() && value != row.end()) status.insert_or_assign(name->second, value->second);
  }
  auto variable = [&](const char* name) -> std::optional<double> {
    auto it = status.find(name);
    return it == status.end() ? std::nullopt : number(it->second);
  };
  std::vector<RuntimeMetric> metrics;
  if (auto connected = variable("Threads_connected")) metrics.push_back({"connection_count", *connected});
  auto requests = variable("Innodb_buffer_pool_read_requests");
  auto reads = variable("Innodb_buffer_pool_reads");
  // Here the misses are part of the requests, unlike the separate PostgreSQL counters, so they are
  // subtracted: 1000 requests with 50 reads give 0.95.
  if (requests && reads && *requests > 0) metrics.push_back({"cache_hit_ratio", (*requests - *reads) / *requests});
  return metrics;
}

}  // namespace orvel
