#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "OrvelCore/ExportEngine.h"
#include "OrvelDriverSQLite/SQLiteDialect.h"
#include "SQLiteSessionFixture.h"

using namespace orvel;

namespace {

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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
  auto stream = streamOf({ResultEvent::rows({{OrvelValue::fromInt(1)}}), ResultEvent::columns({{"late", ""}}),
                          ResultEvent::rows({{OrvelValue::fromInt(2)}}), ResultEvent::complete({})});
  EXPECT_EQ(ExportEngine::exportStream(stream, file("x.ndjson"), ExportFormat::ndjson()), 2);
  EXPECT_EQ(contents(file("x.ndjson")), "{\"col0\":1}\n{\"col0\":2}\n");
}

TEST_F(ExportEngineTest, AQueryStreamIsWrittenBatchByBatch) {
  exec("CREATE TABLE n (v INTEGER, s TEXT)");
  exec("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1203) "
       "INSERT INTO n SELECT x, 'r' || x FROM c");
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
  for (auto at = sql.find("INSERT INTO"); at != std::string::npos; at = sql.find("INSERT INTO", at + 1)) ++statements;
  EXPECT_EQ(statements, 3u);
}

TEST_F(ExportEngineTest, AFailingStreamKeepsWhatWasWritten) {
  auto stream = streamOf({ResultEvent::columns({{"a", ""}}), ResultEvent::rows({{OrvelValue::fromInt(1)}})},
                         DriverError::queryFailed("boom"));
  EXPECT_THROW(ExportEngine::exportStream(stream, file("f.json"), ExportFormat::jsonArray()), DriverError);
  EXPECT_EQ(contents(file("f.json")), "[\n{\"a\":1}");  // no closing part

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
  EXPECT_EQ(contents(file("m.tsv")), "a\n\n\"\"\n");
  try {
    ExportEngine::exportRows({}, {}, dir / "missing" / "x.csv", ExportFormat::ndjson());
    FAIL() << "expected a failure";
  } catch (const std::filesystem::filesystem_error& error) {
    EXPECT_NE(std::string(error.what()).find("missing/x.csv"), std::string::npos) << error.what();
  }
}
