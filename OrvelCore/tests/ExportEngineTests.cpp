/*
 * Writes result streams and in-memory rows to files and checks the bytes, the returned row count
 * and what is left after a failure. Streams come from three sources: a fixed list of events, a
 * query against the fixture's SQLite session, and a producer that yields while the export reads.
 * The large test compares each file with text built separately in memory. The last one measures
 * how far a fast producer gets ahead of a slow export, through counters shared between the two.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <iterator>

#include "OrvelCore/ExportEngine.h"
#include "OrvelDriverSQLite/SQLiteDialect.h"
#include "SQLiteSessionFixture.h"

using namespace orvel;

namespace {

std::string contents(const std::filesystem::path& path) {
  // Binary mode keeps line breaks and zero bytes as they are on disk. A file that cannot be opened
  // reads as empty text.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// All events are queued before anyone reads. The stream then ends either normally or with the
// given error, which the reader meets after the events.
Stream<ResultEvent> streamOf(std::vector<ResultEvent> events, std::optional<DriverError> error = std::nullopt) {
  auto [stream, out] = Stream<ResultEvent>::makeWithContinuation();
  for (auto& event : events) out.yield(std::move(event));
  if (error)
    out.fail(*error);
  else
    out.finish();
  return std::move(stream);
}

}  // namespace

class ExportEngineTest : public orvel::testing::SQLiteSessionTest {
 protected:
  std::filesystem::path file(const char* name) { return dir / name; }
};

TEST_F(ExportEngineTest, AnEmptyStreamStillMakesAWholeDocument) {
  struct Case {
    ExportFormat format;
    std::string bytes;
  };
  // JSON needs its brackets and UTF-16 its mark even without rows, while the other formats give an
  // empty file. The cases share one file name, so the empty ones must also replace the two bytes
  // left by the UTF-16 case.
  const std::vector<Case> cases = {
      {ExportFormat::jsonArray(), "[]"},
      {ExportFormat::csv(",", true, TextEncoding::utf16), "\xFF\xFE"},
      {ExportFormat::csv(",", true, TextEncoding::utf8), ""},
      {ExportFormat::ndjson(), ""},
      {ExportFormat::sqlInsert({std::nullopt, "t"}, session.dialect, 10, std::nullopt), ""},
  };
  for (const auto& c : cases) {
    auto stream = streamOf({});
    EXPECT_EQ(ExportEngine::exportStream(stream, file("empty"), c.format), 0);
    EXPECT_EQ(contents(file("empty")), c.bytes);
  }
}

TEST_F(ExportEngineTest, RowsBeforeColumnsAndLaterColumnEventsAreHandled) {
  // The first row comes before any column names, so its cell is called col0. The columns event
  // that follows does not rename anything: the second row is col0 as well, and the document keeps
  // one set of names.
  auto stream = streamOf({ResultEvent::rows({{OrvelValue::fromInt(1)}}), ResultEvent::columns({{"late", ""}}),
                          ResultEvent::rows({{OrvelValue::fromInt(2)}}), ResultEvent::complete({})});
  EXPECT_EQ(ExportEngine::exportStream(stream, file("x.ndjson"), ExportFormat::ndjson()), 2);
  EXPECT_EQ(contents(file("x.ndjson")), "{\"col0\":1}\n{\"col0\":2}\n");
}

TEST_F(ExportEngineTest, AQueryStreamIsWrittenBatchByBatch) {
  exec("CREATE TABLE n (v INTEGER, s TEXT)");
  // 1203 is not a multiple of 500, so the SQL export further down has to end with a batch that is
  // not full.
  exec("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1203) "
       "INSERT INTO n SELECT x, 'r' || x FROM c");
  // The export must replace an existing file, not append to it.
  std::ofstream(file("n.csv")) << "old content that must go";
  auto stream = QueryService::execute("SELECT v, s FROM n ORDER BY v", session, std::nullopt, false, false);
  EXPECT_EQ(ExportEngine::exportStream(stream, file("n.csv"), ExportFormat::csv(",", true, TextEncoding::utf8)), 1203);
  const auto text = contents(file("n.csv"));
  EXPECT_TRUE(text.starts_with("v,s\n1,r1\n2,r2\n"));
  EXPECT_TRUE(text.ends_with("1203,r1203\n"));

  auto again = QueryService::execute("SELECT v FROM n", session, std::nullopt, false, false);
  EXPECT_EQ(ExportEngine::exportStream(again, file("n.sql"),
                                       ExportFormat::sqlInsert({std::nullopt, "n"}, session.dialect, 500, std::nullopt)),
            1203);  // rows, not statements
  const auto sql = contents(file("n.sql"));
  std::size_t statements = 0;
  // Counts statements by their opening words, each search starting one character after the last
  // hit.
  for (auto at = sql.find("INSERT INTO"); at != std::string::npos; at = sql.find("INSERT INTO", at + 1)) ++statements;
  // 500 + 500 + 203 rows.
  EXPECT_EQ(statements, 3u);
}

TEST_F(ExportEngineTest, AFailingStreamKeepsWhatWasWritten) {
  // The error arrives after a row was already encoded. It is passed on to the caller, and the row
  // stays in the file, where the absent "]" shows that the document is incomplete.
  auto stream = streamOf({ResultEvent::columns({{"a", ""}}), ResultEvent::rows({{OrvelValue::fromInt(1)}})},
                         DriverError::queryFailed("boom"));
  EXPECT_THROW(ExportEngine::exportStream(stream, file("f.json"), ExportFormat::jsonArray()), DriverError);
  EXPECT_EQ(contents(file("f.json")), "[\n{\"a\":1}");  // no closing part

  // The call to execute stands outside EXPECT_THROW, so the error for the unknown table has to
  // come through the stream, when the export reads it.
  auto failing = QueryService::execute("SELECT nope FROM nowhere", session, std::nullopt, false, false);
  EXPECT_THROW(ExportEngine::exportStream(failing, file("g.csv"), ExportFormat::csv(",", true, TextEncoding::utf8)),
               DriverError);
}

TEST_F(ExportEngineTest, InMemoryRowsAndUnwritablePaths) {
  EXPECT_EQ(ExportEngine::exportRows({{"a", ""}}, {}, file("m.json"), ExportFormat::jsonArray()), 0);
  EXPECT_EQ(contents(file("m.json")), "[]");
  EXPECT_EQ(ExportEngine::exportRows({{"a", ""}}, {{OrvelValue::null()}, {OrvelValue::text("")}}, file("m.tsv"),
                                     ExportFormat::csv("\t", true, TextEncoding::utf8)),
            2);
  // The NULL row is an empty line and the empty text is "", in a file with a header.
  EXPECT_EQ(contents(file("m.tsv")), "a\n\n\"\"\n");
  try {
    // The export does not create the directory. The message is checked for the path, which
    // EXPECT_THROW alone could not do.
    ExportEngine::exportRows({}, {}, dir / "missing" / "x.csv", ExportFormat::ndjson());
    FAIL() << "expected a failure";
  } catch (const std::filesystem::filesystem_error& error) {
    EXPECT_NE(std::string(error.what()).find("missing/x.csv"), std::string::npos) << error.what();
  }
}

namespace {

// Rows of every kind of cell, with texts that need quoting, long texts and NULLs.
std::vector<Row> mixedRows(int count) {
  std::vector<Row> rows;
  rows.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // The sum is negative for the counts used here: it starts at -1.3e15 microseconds, about 41
    // years before 1970, so dates before the epoch with fractions of a second are covered.
    const auto at = Instant(std::chrono::microseconds(1'700'000'000'000'000LL + i * 1'234'567LL - 3'000'000'000'000'000LL));
    // Each cell depends on i alone, so every call gives the same rows. The different divisors mix
    // the cases: quoting every 5th row, NULL every 3rd, 0 to 3 bytes, empty text except every 7th.
    // Days stop at 28 so that each date exists in its month.
    rows.push_back({OrvelValue::fromInt(i - 5000), OrvelValue::fromDouble(i / 7.0),
                    OrvelValue::text(i % 5 == 0 ? "a, \"quoted\"\nline " + std::to_string(i) : "plain" + std::to_string(i)),
                    i % 3 == 0 ? OrvelValue::null() : OrvelValue::text(std::string(30 + i % 40, 'x')),
                    OrvelValue::timestamp(at, i % 2 == 0), OrvelValue::date({1990 + i % 50, 1 + i % 12, 1 + i % 28}),
                    OrvelValue::decimal(std::to_string(i) + ".25"), OrvelValue::fromBool(i % 2 == 1),
                    OrvelValue::bytes(std::string(static_cast<std::size_t>(i % 4), '\x7F')), OrvelValue::text(i % 7 ? "" : "\xC3\xA9t\xC3\xA9")});
  }
  return rows;
}

// One name for each of the ten cells of a mixedRows row, in the same order.
const std::vector<ColumnMeta> kMixedColumns = {{"i", ""}, {"f", ""}, {"t", ""}, {"long", ""}, {"ts", ""},
                                               {"d", ""}, {"n", ""}, {"b", ""}, {"bytes", ""}, {"u", ""}};

// The file as the encoder's own per-row texts make it: begin, every encode(), end.
std::string rowByRow(const ExportFormat& format, const std::vector<Row>& rows) {
  auto encoder = ExportEngine::makeEncoder(format);
  std::string out = encoder->begin(kMixedColumns).value_or("");
  for (const auto& row : rows) out += encoder->encode(row);
  return out + encoder->end().value_or("");
}

}  // namespace

TEST_F(ExportEngineTest, ALargeResultIsWrittenByteForByteAsRowByRowEncodingMakesIt) {
  const auto rows = mixedRows(40'000);  // several megabytes: more than one write
  // The CSV text as quoting rules alone make it, independently of the encoders.
  CSVRowEncoder quoting(",", true, TextEncoding::utf8);
  std::string expectedCSV = "i,f,t,long,ts,d,n,b,bytes,u\n";
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0) expectedCSV += ',';
      std::string text;
      // When appendExportText returns false nothing is added and the field stays empty. An empty
      // text does go through field, which keeps it apart from NULL.
      if (row[c].appendExportText(text)) expectedCSV += quoting.field(text);
    }
    expectedCSV += '\n';
  }
  const std::vector<ExportFormat> formats = {ExportFormat::csv(",", true, TextEncoding::utf8),
                                             ExportFormat::csv("\t", false, TextEncoding::utf16, "\\N"),
                                             ExportFormat::ndjson(), ExportFormat::jsonArray()};
  for (std::size_t f = 0; f < formats.size(); ++f) {
    // Index 0 must stay the comma CSV with a header, as expectedCSV is built for exactly that
    // format. The others are compared with their encoder's own row texts.
    const std::string expected = f == 0 ? expectedCSV : rowByRow(formats[f], rows);
    EXPECT_EQ(ExportEngine::exportRows(kMixedColumns, rows, file("rows.out"), formats[f]), 40'000);
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text.
    EXPECT_TRUE(contents(file("rows.out")) == expected) << "in-memory rows, format " << f;

    // The same rows through a stream whose producer runs ahead on its own thread.
    auto stream = Stream<ResultEvent>::make([&](const Stream<ResultEvent>::Continuation& out) {
      out.yield(ResultEvent::columns(kMixedColumns));
      // The last batch may be shorter, so its end is limited to the number of rows. The lambda
      // refers to rows by reference, which outlives the stream.
      for (std::size_t at = 0; at < rows.size(); at += kRowBatchSize)
        out.yield(ResultEvent::rows({rows.begin() + static_cast<std::ptrdiff_t>(at),
                                     rows.begin() + static_cast<std::ptrdiff_t>(std::min(rows.size(), at + kRowBatchSize))}));
      out.yield(ResultEvent::complete({}));
    });
    EXPECT_EQ(ExportEngine::exportStream(stream, file("stream.out"), formats[f]), 40'000);
    EXPECT_TRUE(contents(file("stream.out")) == expected) << "stream, format " << f;
  }
  // The file is reused for each format, so what is left comes from the last one, the JSON array.
  EXPECT_EQ(contents(file("rows.out")).substr(0, 2), "[\n");
}

TEST_F(ExportEngineTest, AStreamBeingExportedHoldsNoMoreThanItsCapacity) {
  // A producer far faster than the file: with the export's capacity it runs at most a
  // few batches ahead of the rows written.
  std::atomic<std::int64_t> yielded{0}, written{0}, furthestAhead{0};
  auto stream = Stream<ResultEvent>::make([&](const Stream<ResultEvent>::Continuation& out) {
    out.yield(ResultEvent::columns({{"v", ""}}));
    for (int batch = 0; batch < 200; ++batch) {
      std::vector<Row> rows(kRowBatchSize, Row{OrvelValue::fromInt(batch)});
      // yield returns false when the stream takes no more events, and the producer then stops.
      if (!out.yield(ResultEvent::rows(std::move(rows)))) return;
      yielded += static_cast<std::int64_t>(kRowBatchSize);
      // The producer starts at once, before the export has given the stream its capacity:
      // it goes on once the first rows are written, when the capacity is in force.
      for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
           batch == 0 && written.load() == 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::yield();
      // Reading the maximum and storing it are two steps, which works because the producer alone
      // writes furthestAhead.
      furthestAhead = std::max(furthestAhead.load(), yielded.load() - written.load());
    }
  });
  EXPECT_EQ(ExportEngine::exportStream(stream, file("slow.csv"), ExportFormat::csv(",", true, TextEncoding::utf8),
                                       [&](std::int64_t rows) {
                                         // The callback receives the running total of rows, so it
                                         // is stored, not added. The pause after it makes the
                                         // export the slower side.
                                         written = rows;
                                         std::this_thread::sleep_for(std::chrono::microseconds(200));
                                       }),
            200 * static_cast<std::int64_t>(kRowBatchSize));
  // The capacity plus the batch being written and the one being yielded.
  EXPECT_LE(furthestAhead.load(), static_cast<std::int64_t>((ExportEngine::kStreamCapacity + 2) * kRowBatchSize));
}
