// CSV import of 200,000 rows of ten columns into PostgreSQL and MariaDB (the servers of
// scripts/test-services), the runs interleaved, each from an empty table: ours through
// the engines' bulk roads (PostgreSQL: COPY FROM STDIN; MariaDB: arrays of rows per bulk
// request), and through multi-row INSERT texts with every value a literal (the road of
// drivers without prepared statements); beside psql's \copy of the same file, and the
// mariadb client loading the same rows, as the multi-row INSERTs of a dump and as LOAD
// DATA LOCAL INFILE. Prints wall and CPU time, peak memory, the ratios round by round and
// the goals: at most 0.8x psql's \copy, at most 1.0x the mariadb client's INSERTs, and
// memory that does not grow with the file.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchSupport.h"
#include "CSVBenchFile.h"
#include "OrvelCore/CSVImporter.h"
#include "OrvelCore/ConnectionManager.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverMySQL/MySQLDriver.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelPlatform/Memory.h"

using namespace orvel;
namespace fs = std::filesystem;

namespace {

// ORVEL_BENCH_IMPORT_ROWS sets another count, to see that memory stays flat as files grow.
const long kRows = [] {
  const char* rows = std::getenv("ORVEL_BENCH_IMPORT_ROWS");
  return rows && *rows ? std::max(1L, std::atol(rows)) : 200'000L;
}();
constexpr long long kRowsPerBatch = 500;
// The most memory an import may add while it runs, in MB, whatever the file's size (the
// 200,000 rows are a file of 19 MB).
constexpr double kFlatMB = 24;

// The session's connection as a driver without prepared statements answers.
class LiteralsOnly final : public DriverConnection {
 public:
  explicit LiteralsOnly(std::shared_ptr<DriverConnection> inner) : inner_(std::move(inner)) {}
  Stream<ResultEvent> execute(std::string sql) override { return inner_->execute(std::move(sql)); }
  void cancelCurrentQuery() override { inner_->cancelCurrentQuery(); }
  void setDatabase(const std::string& name) override { inner_->setDatabase(name); }
  std::shared_ptr<Introspector> introspector() override { return inner_->introspector(); }
  bool ping() override { return inner_->ping(); }
  void close() override { inner_->close(); }

 private:
  std::shared_ptr<DriverConnection> inner_;
};

std::vector<Row> rows(const Session& session, const std::string& sql) {
  auto stream = session.connection->execute(sql);
  std::vector<Row> out;
  while (auto event = stream.next())
    if (event->kind() == ResultEvent::Kind::rows) out.insert(out.end(), event->rowBatch().begin(), event->rowBatch().end());
  return out;
}

void check(const Session& session, const std::string& name, const CSVImporter::Result* result) {
  const auto n = rows(session, "SELECT COUNT(*) FROM bench_import").at(0).at(0).intValue();
  if ((result && (result->failure || result->insertedRows != kRows)) || n != kRows) {
    std::fprintf(stderr, "ServerCSVImportBench: %s imported %lld rows%s\n", name.c_str(), static_cast<long long>(n),
                 result && result->failure ? (": " + result->failure->message).c_str() : "");
    std::exit(1);
  }
}

}  // namespace

int main() {
  orvel::memory::configureAllocator();  // as the application does
  DriverRegistry::registerDriver<PostgresDriver>();
  DriverRegistry::registerDriver<MySQLDriver>();
  // A folder of this run's own: runs of other checkouts may share the machine.
  auto dir = fs::temp_directory_path() / ("orvel-server-csv-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  auto csv = dir / "rows.csv";
  bench::writeCSV(csv, kRows);
  const double fileMB = static_cast<double>(fs::file_size(csv)) / (1024.0 * 1024.0);
  const auto mapping = bench::csvMapping();
  const TableRef table{std::nullopt, "bench_import"};
  const std::string columns = " (c0 TEXT, c1 TEXT, c2 TEXT, c3 TEXT, c4 TEXT, c5 TEXT, c6 TEXT, c7 TEXT, c8 TEXT, c9 TEXT)";

  ConnectionManager manager;
  const Session postgres = manager.open(bench::postgresConfig(), std::nullopt, false, false);
  const Session mariadb = manager.open(bench::mysqlConfig(), std::nullopt, false, false);
  for (const Session* s : {&postgres, &mariadb}) {
    rows(*s, "DROP TABLE IF EXISTS bench_import");
    rows(*s, "CREATE TABLE bench_import" + columns);
  }
  const auto literalsOf = [](Session session) {
    session.connection = std::make_shared<LiteralsOnly>(session.connection);
    return session;
  };
  const Session postgresLiterals = literalsOf(postgres);
  const Session mariadbLiterals = literalsOf(mariadb);

  // An empty table before the clock starts, the count checked after it stops.
  const auto ours = [&](const char* name, const Session& session) {
    return bench::Series{name, [&, name] {
                           rows(session, "TRUNCATE TABLE bench_import");
                           CSVImporter::Result result;
                           auto sample = bench::measure([&] {
                             result = CSVImporter::importFile(csv, U',', true, table, mapping, true, kRowsPerBatch,
                                                              session);
                           });
                           check(session, name, &result);
                           return sample;
                         }};
  };
  bench::Series pgBound = ours("PostgreSQL import (COPY)", postgres);
  bench::Series pgLiterals = ours("PostgreSQL literal batches", postgresLiterals);
  bench::Series myBound = ours("MariaDB import (bulk arrays)", mariadb);
  bench::Series myLiterals = ours("MariaDB literal batches", mariadbLiterals);
  const std::string psql = "psql \"" + bench::psqlConnection() + "\" -q -v ON_ERROR_STOP=1 -c " +
                           "\"\\copy bench_import FROM '" + csv.string() + "' WITH (FORMAT csv, HEADER)\"";
  bench::Series pgCopy{"psql \\copy", [&] {
                         rows(postgres, "TRUNCATE TABLE bench_import");
                         auto sample = bench::runCommand(psql);
                         check(postgres, "psql", nullptr);
                         return sample;
                       }};
  // The same rows as a dump writes them: multi-row INSERTs of about 1 MB each.
  const auto dump = dir / "rows.sql";
  {
    std::ifstream in(csv);
    std::ofstream out(dump);
    std::string line;
    std::getline(in, line);  // the header
    std::string statement;
    while (std::getline(in, line)) {
      statement += statement.empty() ? "INSERT INTO bench_import VALUES (" : ",(";
      const auto records = CSVParser::parse(line + "\n", U',');
      for (const auto& field : records.at(0).fields) {
        if (statement.back() != '(') statement += ',';
        statement += mariadb.dialect->literal(OrvelValue::text(field));
      }
      statement += ')';
      if (statement.size() > 1'000'000) out << std::exchange(statement, {}) << ";\n";
    }
    if (!statement.empty()) out << statement << ";\n";
  }
  const std::string client = "mariadb --local-infile=1 -h " + bench::env("DIZUVAD_TEST_MYSQL_HOST") + " -P " +
                             bench::env("DIZUVAD_TEST_MYSQL_PORT") + " -u " + bench::env("DIZUVAD_TEST_MYSQL_USER") +
                             " -p" + bench::env("DIZUVAD_TEST_MYSQL_PASSWORD") + " " +
                             bench::env("DIZUVAD_TEST_MYSQL_DATABASE");
  const auto mariadbClient = [&](const char* name, std::string command) {
    return bench::Series{name, [&, name, command] {
                           rows(mariadb, "TRUNCATE TABLE bench_import");
                           auto sample = bench::runCommand(command);
                           check(mariadb, name, nullptr);
                           return sample;
                         }};
  };
  bench::Series myClient = mariadbClient("mariadb client INSERTs", client + " < '" + dump.string() + "'");
  bench::Series myLoadData = mariadbClient(
      "mariadb client LOAD DATA", client + " -e \"LOAD DATA LOCAL INFILE '" + csv.string() +
                                      "' INTO TABLE bench_import FIELDS TERMINATED BY ',' OPTIONALLY ENCLOSED BY '\\\"'"
                                      " LINES TERMINATED BY '\\n' IGNORE 1 LINES\"");

  std::printf("CSV import into servers, %ld rows x 10 columns, file %.1f MB, %lld rows per batch, interleaved runs:\n",
              kRows, fileMB, kRowsPerBatch);
  const auto all = bench::selected({&pgCopy, &pgBound, &pgLiterals, &myClient, &myLoadData, &myBound, &myLiterals});
  bench::interleave(all, bench::turns(5));
  for (auto* s : all) bench::summary(*s);
  bench::compare(pgBound, pgCopy);
  bench::compare(pgLiterals, pgCopy);
  bench::compare(myBound, myClient);
  bench::compare(myBound, myLoadData);
  bench::compare(myLiterals, myClient);
  bench::Goals goals;
  goals.ratio(pgBound, pgCopy, 0.8);
  goals.ratio(myBound, myClient, 1.0);
  // Memory stays flat: a few batches of records are held, whatever the file's size.
  for (auto* s : {&pgBound, &myBound})
    if (!s->samples.empty()) goals.atMost(s->name + " peak memory", s->maxPeak(), kFlatMB, " MB");
  for (const Session* s : {&postgres, &mariadb}) rows(*s, "DROP TABLE bench_import");
  manager.closeAll();
  fs::remove_all(dir);
  return goals.verdict();
}
