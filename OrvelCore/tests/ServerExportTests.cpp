// A statement's rows exported as CSV on the real PostgreSQL server: the window's export
// (the driver's rows through the encoder) writes the file the server writes itself (COPY),
// byte for byte, for every value type the server road takes; on both roads a stop and a
// failure midway end the export as they end a query, and the session goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/ExportEngine.h"
#include "OrvelCore/QueryService.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverKit/testing/TestServerConfig.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelPlatform/Uuid.h"

using namespace orvel;
namespace fs = std::filesystem;

namespace {

// Runs one statement through several export calls on a live PostgreSQL session and compares the
// files they leave, byte for byte. The fixture gives each test its own session, scratch directory
// and table name; a test creates the table if it needs one, exports into the directory and reads
// the file back in binary, so that line endings and UTF-8 count as written. File names are fixed
// within the directory, so a result has to be read before the next export to the same name. The
// last two tests drive both roads from one table of functions and then query the same session
// again, to show that a cancelled or failed export leaves it usable.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Drains the stream although the rows are not wanted: a stream dropped early would send a cancel,
// and the statement might not run to its end.
void exec(const Session& on, const std::string& sql) {
  auto stream = on.connection->execute(sql);
  while (stream.next()) {
  }
}

class ServerExport : public ::testing::Test {
 protected:
  // Runs once before the first test, because the connection opened in SetUp needs the PostgreSQL
  // driver to be registered already.
  static void SetUpTestSuite() { DriverRegistry::registerDriver<PostgresDriver>(); }
  void SetUp() override {
    dir = fs::temp_directory_path() / ("orvel-export-" + Uuid::random().string());
    fs::create_directories(dir);
    session = manager.open(orvel::testing::testPostgresConfig("Export"), std::nullopt, false, false);
    // Switched off before any test sends a statement through the query service with this session.
    session.recordHistory = false;
    // The first eight characters of a UUID's text come before its first hyphen, so the name works
    // unquoted in SQL while runs sharing a server keep apart.
    table = "orvel_export_" + Uuid::random().string().substr(0, 8);
  }
  void TearDown() override {
    // IF EXISTS is needed because several tests only select from generated rows and never create
    // the table. The drop has to come before closeAll, as it uses the open session.
    exec(session, "DROP TABLE IF EXISTS " + table);
    manager.closeAll();
    fs::remove_all(dir);
  }

  // The encoder's file: the driver's rows through the query service and the encoder.
  std::string encoded(const std::string& sql, const ExportFormat& format) {
    auto stream = QueryService::execute(sql, session, std::nullopt, false, false);
    ExportEngine::exportStream(stream, dir / "encoded.csv", format);
    return contents(dir / "encoded.csv");
  }
  // The server's file: its own CSV (COPY), through the export engine.
  std::optional<std::string> serverWritten(const std::string& sql, const ExportFormat& format,
                                           std::vector<std::int64_t>* progress = nullptr) {
    // An empty result means the server's road refused the statement or format, which the caller
    // must tell apart from a file with no content. That is why this returns an optional and reads
    // the file only after a count has come back.
    const auto rows = ExportEngine::exportEngineCSV(sql, session, dir / "server.csv", format, [&](std::int64_t n) {
      if (progress) progress->push_back(n);
    });
    if (!rows) return std::nullopt;
    return contents(dir / "server.csv");
  }
  // Asks in two steps whether the server's road is open: the format must translate into engine
  // options, then the connection must accept the statement with them. The && keeps the empty
  // options from being dereferenced when the first step refuses.
  bool serverWrites(const std::string& sql, const ExportFormat& format) {
    auto options = ExportEngine::engineCSVOptions(format);
    return options && session.connection->engineCSV(sql, *options).has_value();
  }
  // Read to its end: a stream dropped early sends the server a cancel from a thread of its
  // own, which could still be connecting when the test process exits.
  bool answers() {
    auto stream = session.connection->execute("SELECT 41 + 1");
    bool answered = false;
    // The loop goes on after the answer has been seen, since events may still follow the rows and
    // the stream has to reach its end.
    while (auto event = stream.next())
      if (event->kind() == ResultEvent::Kind::rows) answered = event->rowBatch().at(0).at(0).intValue() == 42;
    return answered;
  }

  ConnectionManager manager;
  Session session;
  fs::path dir;
  std::string table;
};

}  // namespace

// Three files are compared for each format: exportQuery's, the encoder's and the server's.
// Agreement between only two would not show which road the window's export follows or whether it
// matters.
TEST_F(ServerExport, TheServersFileIsTheEncodersForEveryValueType) {
  // The last column's name is odd "name, with a quote inside, so the header line needs CSV
  // escaping just as the values do.
  exec(session, "CREATE TABLE " + table +
                    " (id int4 PRIMARY KEY, b bool, s int2, i int8, r float4, d float8, n numeric, t text, "
                    "v varchar(20), c char(4), u uuid, j json, jb jsonb, dt date, tm time, tz timetz, iv interval, "
                    "ts timestamp, tt timestamptz, by bytea, \"odd \"\"name\" text)");
  // Edges of each type's text: special and long floats, the years a date or timestamp
  // cell holds and those it does not, texts that need quotes, long and empty bytes.
  exec(session, "INSERT INTO " + table + " VALUES "
                "(1, true, -32768, 9223372036854775807, 0.1, 0.1, 12345678901234567890.000100, 'plain', 'a,b', 'x', "
                "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '{\"a\": [1, 2]}', '{\"b\": \"c\", \"a\": 1}', '2026-12-27', "
                "'10:11:12.5', '10:11:12+05:30', '1 year 2 mons -3 days 04:05:06.5', '2026-12-27 10:11:12.123456', "
                "'2026-12-27 10:11:12.654321+03', '\\x00ff10', 'quote \" inside'),"
                "(2, false, 0, -1, -3.4e38, -0, -0.50, '', '', '', NULL, 'null', '[]', '0001-01-01', '00:00:00', "
                "'00:00:01.000001-08', '0 seconds', '0001-01-01 00:00:00', '9999-12-31 23:59:59.999999+00', '', "
                "'line\nbreak\r\nend'),"
                "(3, NULL, NULL, NULL, 'NaN', 'Infinity', 'NaN', NULL, NULL, NULL, NULL, NULL, NULL, 'infinity', NULL, "
                "NULL, '-1 day -00:00:01', 'infinity', '-infinity', NULL, NULL),"
                "(4, true, 7, 0, 1e15, 1e15, 0, 'tab\there', 'ü😀', 'ab', NULL, '\"s\"', '1.5', '9999-12-31', "
                "'23:59:59.999999', '24:00:00+00', '100 hours', '0002-03-04 05:06:07.891 BC', "
                "'12345-06-07 08:09:10+00', decode(repeat('ab', 70), 'hex'), ','),"
                "(5, false, 1, 1, 16777216, 1234567890123456.5, 1e-20, '\"', 'x', 'x', NULL, '1', '2', "
                "'2000-02-29', '12:00', '12:00-00:30:15', '1 mon', '1969-12-31 23:59:59.9995', "
                "'1970-01-01 00:00:00.0001+00', decode(repeat('cd', 64), 'hex'), '\\.'),"
                "(6, true, 2, 2, 1e-5, 9999999999999998, 123, 'x', 'y', 'z', NULL, '2', '3', '1970-01-01', "
                "'01:02:03', '01:02:03+14', '-2 years', '2262-04-11 23:47:16.854775', '1900-01-01 00:00:00+00', "
                "'\\x', 'NULL'),"
                "(7, false, 3, 3, 1.17549435e-38, 2.2250738585072014e-308, -7, 'y', 'z', 'w', NULL, '3', '4', "
                "'1999-12-31', '23:59:59', '00:00:00+00', '-1 mons +1 days', '2000-01-01 00:00:00.001', "
                "'2000-01-01 00:00:00.000999+00', '\\x41', ''),"
                "(8, true, 4, 4, 123456.79, 123456789012345.6, 0.000, 'z', 'w', 'v', NULL, '4', '5', '2024-02-29', "
                "'00:00:00.000001', '00:00:00.000001+00', '1 day 00:00:00.000001', '2024-01-01 00:00:01', "
                "'2024-01-01 00:00:01+00', '\\x4142', 'last'),"
                "(9, false, 5, 5, 1e20, 1e16, 1, 'a', 'b', 'c', NULL, '5', '6', '0044-03-15 BC', '00:00:01', "
                "'00:00:01+00', '1 sec', '-infinity', '0001-12-31 23:59:59.5+05 BC', '\\x43', 'x'),"
                "(10, true, 6, 6, 100, 1e-4, 2, 'b', 'c', 'd', NULL, '6', '7', '12345-01-02', '00:00:02', "
                "'00:00:02+00', '2 sec', '2024-01-01 00:00:03', '2024-01-01 00:00:03+00', '\\x44', 'y')");
  // ORDER BY makes the separate runs return the same row order, without which a byte comparison
  // means nothing. The closing semicolon stays in on purpose of the comparison: each road has to
  // accept a statement that carries one.
  const std::string sql = "SELECT * FROM " + table + " ORDER BY id;";
  struct Case {
    const char* name;
    ExportFormat format;
  };
  // The separator changes which values need quotes, for example 'a,b' in row 1 under a comma and
  // the tab in row 4 under a tab. Row 4 also holds ü😀, so the ASCII case compares what the roads
  // do with characters that encoding lacks.
  const Case cases[] = {{"CSV with header", ExportFormat::csv(",", true, TextEncoding::utf8)},
                        {"TSV without header", ExportFormat::csv("\t", false, TextEncoding::utf8)},
                        {"semicolons, ASCII", ExportFormat::csv(";", true, TextEncoding::ascii)}};
  for (const auto& c : cases) {
    std::vector<std::int64_t> progress, serverProgress;
    EXPECT_EQ(ExportEngine::exportQuery(sql, session, dir / "window.csv", c.format,
                                        [&](std::int64_t rows) { progress.push_back(rows); }),
              10)
        << c.name;
    const auto expected = contents(dir / "window.csv");
    EXPECT_EQ(expected, encoded(sql, c.format)) << c.name;
    // Ten rows must be reported by a single call carrying the total, not by a call for each row.
    EXPECT_EQ(progress, std::vector<std::int64_t>{10}) << c.name;
    const auto server = serverWritten(sql, c.format, &serverProgress);
    ASSERT_TRUE(server.has_value()) << c.name;
    EXPECT_EQ(*server, expected) << c.name;
    EXPECT_EQ(serverProgress, std::vector<std::int64_t>{10}) << c.name;
    // The dates and times no cell holds are written as the server writes them.
    for (const char* text : {"infinity", "-infinity", "0002-03-04 05:06:07.891 BC", "0044-03-15 BC", "12345-01-02",
                             "0001-12-31 18:59:59.5+00 BC"})
      EXPECT_NE(expected.find(text), std::string::npos) << c.name << ": " << text;
  }
}

// A result without rows announces no columns on the row road, so its export is empty
// there; the server's road holds its header line back until a row comes, and agrees.
TEST_F(ServerExport, AnEmptyResultIsAnEmptyFileOnBothRoads) {
  // The first column's name contains the separator and the format asks for a header, so a header
  // written by mistake would show up as text in the file.
  const std::string sql = "SELECT 1 AS \"a,b\", 'x' AS c WHERE false";
  const auto format = ExportFormat::csv(",", true, TextEncoding::utf8);
  // A refusal would fail here as well, because an empty optional does not equal an empty string.
  EXPECT_EQ(serverWritten(sql, format), "");
  EXPECT_EQ(encoded(sql, format), "");
  EXPECT_EQ(ExportEngine::exportQuery(sql, session, dir / "empty.csv", format), 0);
  EXPECT_EQ(contents(dir / "empty.csv"), "");
}

TEST_F(ServerExport, WhatTheServerCannotWriteGoesThroughTheEncoder) {
  exec(session, "CREATE TABLE " + table + " (id int4, a int4[], p point)");
  exec(session, "INSERT INTO " + table + " VALUES (1, '{1,2}', '(1,2)'), (2, NULL, NULL)");
  struct Case {
    const char* name;
    std::string sql;
    ExportFormat format;
  };
  // The last three cases return two columns, so they are not turned away merely for having one, as
  // the second case is. The UPDATE sets id to itself because it runs twice, once for the expected
  // file and once for the export, and must return the same rows both times.
  const Case cases[] = {
      {"an array column", "SELECT id, a FROM " + table + " ORDER BY id", ExportFormat::csv(",", true, TextEncoding::utf8)},
      {"one column", "SELECT id FROM " + table + " ORDER BY id", ExportFormat::csv(",", true, TextEncoding::utf8)},
      {"NULL as text", "SELECT id, id FROM " + table + " ORDER BY id",
       ExportFormat::csv(",", true, TextEncoding::utf8, "NULL")},
      {"UTF-16", "SELECT id, id FROM " + table + " ORDER BY id", ExportFormat::csv(",", true, TextEncoding::utf16)},
      {"a write", "UPDATE " + table + " SET id = id WHERE id > 0 RETURNING id, a", ExportFormat::csv(",", true, TextEncoding::utf8)},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(serverWrites(c.sql, c.format)) << c.name;
    EXPECT_FALSE(serverWritten(c.sql, c.format).has_value()) << c.name;
    // A refusal must come before the output file is created. The check works because no case in
    // this test gets as far as writing server.csv.
    EXPECT_FALSE(fs::exists(dir / "server.csv")) << c.name;
    const auto expected = encoded(c.sql, c.format);
    EXPECT_EQ(ExportEngine::exportQuery(c.sql, session, dir / "fallback.csv", c.format), 2) << c.name;
    EXPECT_EQ(contents(dir / "fallback.csv"), expected) << c.name;
  }
  EXPECT_TRUE(answers());
}

namespace {

// The window's road and the server's, as one export call each.
struct Road {
  const char* name;
  std::function<std::optional<std::int64_t>(const std::string&, const Session&, const fs::path&, const ExportFormat&,
                                            const ExportEngine::Progress&, std::stop_token)>
      run;
};
// Both entries take the same arguments in the same order, so a test can loop over them and hold
// each road to the same expectations.
const Road kRoads[] = {
    {"the window's", [](const std::string& sql, const Session& on, const fs::path& path, const ExportFormat& format,
                        const ExportEngine::Progress& progress, std::stop_token stop) -> std::optional<std::int64_t> {
       return ExportEngine::exportQuery(sql, on, path, format, progress, stop);
     }},
    {"the server's", [](const std::string& sql, const Session& on, const fs::path& path, const ExportFormat& format,
                        const ExportEngine::Progress& progress, std::stop_token stop) {
       return ExportEngine::exportEngineCSV(sql, on, path, format, progress, stop);
     }},
};

}  // namespace

TEST_F(ServerExport, AStopMidwayCancelsTheStatementAndKeepsWhatWasWritten) {
  // The series in the select list streams (in FROM the server would gather it first).
  const std::string sql = "SELECT g, 'row ' || g FROM (SELECT generate_series(1, 50000000) AS g) AS s";
  const auto format = ExportFormat::csv(",", true, TextEncoding::utf8);
  // Checked first because a refusing server road returns an empty optional instead of throwing,
  // which the loop below would report as a stopped export that returned.
  ASSERT_TRUE(serverWrites(sql, format));
  for (const auto& road : kRoads) {
    // Each road gets a fresh source, since a stop once requested cannot be taken back and would
    // end the second export at its start.
    std::stop_source stop;
    std::int64_t heard = 0;
    const auto started = std::chrono::steady_clock::now();
    try {
      road.run(sql, session, dir / "stopped.csv", format,
               [&](std::int64_t rows) {
                 // Recorded before the stop is requested, so the check after the export can prove
                 // that rows had been counted by then.
                 heard = rows;
                 stop.request_stop();  // as the Stop button does from another thread
               },
               stop.get_token());
      ADD_FAILURE() << road.name << ": a stopped export returns";
    } catch (const DriverError& e) {
      EXPECT_EQ(e.kind(), DriverError::Kind::cancelled) << road.name << ": " << e.description();
    }
    // The limit tells a real cancel from an export that works through the 50 million rows before
    // it notices the stop.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << road.name;
    EXPECT_GT(heard, 0) << road.name;
    const auto written = contents(dir / "stopped.csv");
    // PostgreSQL names the unaliased expression column ?column?. The file must begin with the
    // header and the first rows, so what was written before the stop is neither removed nor
    // emptied.
    EXPECT_TRUE(written.starts_with("g,?column?\n1,row 1\n2,row 2\n")) << road.name << ": " << written.substr(0, 80);
    EXPECT_TRUE(answers()) << road.name;
  }
}

TEST_F(ServerExport, AFailureMidwayIsTheServersAndTheRowsBeforeItStay) {
  // The divisor reaches zero at g = 300000, with 299999 good rows before it. Integer division
  // truncates, so g = 1 gives 100000 / -299999 = 0 and the file opens with 1,0.
  const std::string sql = "SELECT g, 100000 / (g - 300000) FROM generate_series(1, 400000) g";
  const auto format = ExportFormat::csv(",", false, TextEncoding::utf8);
  ASSERT_TRUE(serverWrites(sql, format));
  for (const auto& road : kRoads) {
    std::int64_t heard = 0;
    try {
      // The empty braces pass a stop token without a source, which can never ask for a stop, so
      // only the server's error can end this export.
      road.run(sql, session, dir / "failed.csv", format, [&](std::int64_t rows) { heard = rows; }, {});
      ADD_FAILURE() << road.name << ": the division by zero fails the export";
    } catch (const DriverError& e) {
      EXPECT_EQ(e.kind(), DriverError::Kind::queryFailed) << road.name;
      EXPECT_NE(e.description().find("division by zero"), std::string::npos) << road.name << ": " << e.description();
    }
    // Progress has to arrive before the failure, so the series must be long enough for a report
    // among its good rows. The upper bound holds because the row at 300000 is never produced.
    EXPECT_GT(heard, 0) << road.name;
    EXPECT_LT(heard, 300000) << road.name;
    EXPECT_TRUE(contents(dir / "failed.csv").starts_with("1,0\n2,0\n")) << road.name;
    EXPECT_TRUE(answers()) << road.name;
  }
}
