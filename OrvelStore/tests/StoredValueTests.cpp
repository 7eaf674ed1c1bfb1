// Stored forms, error texts and the sqlite-vec loading.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "OrvelStore/OrvelStore.h"
#include "OrvelStore/Vec0Extension.h"
#include "TestSupport.h"
#include "OrvelPlatform/testing/ScopedEnvironment.h"

namespace orvel {
namespace {

using namespace std::chrono;
using test::dateAt;

TEST(StoredValue, DateTextIsUTCWithMillisecondsTruncated) {
  auto date = dateAt(1234) + microseconds(999);  // 12:00:01.234999
  EXPECT_EQ(storedDateText(date), "2024-03-01 12:00:01.234");
  EXPECT_EQ(storedDateText(StoreDate{}), "1970-01-01 00:00:00.000");
  // Times before 1970 must round down: one millisecond before the epoch is second -1 with 999 ms,
  // not second 0 with -1 ms.
  EXPECT_EQ(storedDateText(StoreDate{} - milliseconds(1)), "1969-12-31 23:59:59.999");
}

TEST(StoredValue, ParsesSQLiteDateTexts) {
  struct Case {
    const char* text;
    // No value means that the text must be refused.
    std::optional<std::int64_t> msFromBase;  // from 2024-03-01 12:00:00 UTC
  };
  // Without a zone the text is read as UTC, and a bare date is midnight, 12 hours before the base.
  // Offsets are taken off: 14:00+02:00 and 11:30-00:30 are both 12:00 UTC. Trailing text or month
  // 13 fails the whole parse.
  const Case cases[] = {
      {"2024-03-01 12:00:00.000", 0},
      {"2024-03-01 12:00:01.5", 1500},
      {"2024-03-01T12:00:01.234567", 1234},
      {"2024-03-01 12:00", 0},
      {"2024-03-01 12:00:07", 7000},
      {"2024-03-01", -12 * 3600 * 1000},
      {"2024-03-01 12:00:00Z", 0},
      {"2024-03-01 14:00:00+02:00", 0},
      {"2024-03-01T11:30:00-00:30", 0},
      {"2024-03-01 12:00:00 x", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parseStoredDate(c.text);
    if (!c.msFromBase) {
      EXPECT_FALSE(parsed) << c.text;
      continue;
    }
    ASSERT_TRUE(parsed) << c.text;
    // Both sides are cut to milliseconds, so the case with six fraction digits (.234567) is
    // compared as 234 ms.
    EXPECT_EQ(floor<milliseconds>(*parsed), floor<milliseconds>(dateAt(*c.msFromBase))) << c.text;
  }
}

TEST(StoredValue, DecodesEachFormOrFailsNamingTheColumn) {
  auto id = Uuid::random();
  // A UUID is written as its 16 raw bytes, but decoding also takes the text form in either letter
  // case.
  auto blob = storedValue(id);
  ASSERT_TRUE(std::holds_alternative<StoreBlob>(blob));
  EXPECT_EQ(std::get<StoreBlob>(blob).bytes.size(), 16u);
  EXPECT_EQ(decodeStored<Uuid>(blob, "id"), id);
  EXPECT_EQ(decodeStored<Uuid>(DatabaseValue{id.uppercaseString()}, "id"), id);
  EXPECT_EQ(decodeStored<Uuid>(DatabaseValue{id.string()}, "id"), id);
  // A plain number is read as seconds since 1970, with fractions kept: 60 is one minute and 1.5 is
  // 1500 ms.
  EXPECT_EQ(decodeStored<StoreDate>(DatabaseValue{std::int64_t{60}}, "d"), StoreDate(seconds(60)));
  EXPECT_EQ(decodeStored<StoreDate>(DatabaseValue{1.5}, "d"), StoreDate(milliseconds(1500)));
  // The number need not be 1 to be true: 2 decodes as true and 0.0 as false.
  EXPECT_TRUE(decodeStored<bool>(DatabaseValue{std::int64_t{2}}, "b"));
  EXPECT_FALSE(decodeStored<bool>(DatabaseValue{0.0}, "b"));
  // Null is a value just for an optional type; the plain string further down must throw on it.
  EXPECT_EQ(decodeStored<std::optional<std::string>>(DatabaseValue{}, "t"), std::nullopt);

  try {
    // Three bytes cannot be a UUID, so decoding must fail and name the column it was given.
    decodeStored<Uuid>(DatabaseValue{StoreBlob{{1, 2, 3}}}, "profileID");
    FAIL() << "decoded a 3-byte UUID";
  } catch (const StoreError& e) {
    EXPECT_EQ(e.kind(), StoreError::Kind::decoding);
    EXPECT_NE(e.description().find("`profileID`"), std::string::npos) << e.description();
  }
  EXPECT_THROW(decodeStored<std::string>(DatabaseValue{}, "sql"), StoreError);
  // 1 << 40 does not fit a 32-bit int. Its low 32 bits are all zero, so a silent cut would give
  // port 0 instead of an error.
  EXPECT_THROW(decodeStored<int>(DatabaseValue{std::int64_t{1} << 40}, "port"), StoreError);
}

TEST(StoreErrorText, NamesCodeMessageAndTrimmedStatementButNoArguments) {
  OrvelStore store(":memory:");
  auto id = Uuid::random();
  // The literal sits in a bound argument. The exact text expected below shows question marks in
  // its place, so user SQL does not reach the error message.
  QueryHistoryEntry entry{id, std::nullopt, "select 'secret-literal'", dateAt(0), 1, "success", {}, {}};
  store.record(entry);
  try {
    // The second insert repeats the id and must fail; the entry is otherwise unchanged.
    store.record(entry);
    FAIL() << "duplicate id was accepted";
  } catch (const StoreError& e) {
    // 19 is SQLite's primary code for a constraint failure, without the extended bits that say
    // which kind.
    EXPECT_EQ(e.primaryResultCode(), 19);
    EXPECT_EQ(e.description(),
              "SQLite error 19: UNIQUE constraint failed: query_history.id - while executing `INSERT INTO "
              "\"query_history\" (\"id\", \"profileID\", \"sql\", \"startedAt\", \"durationMS\", \"status\", "
              "\"rowCount\", \"errorMessage\", \"typedSQL\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`");
  }
  // Blanks and semicolons are trimmed from both ends of the statement, not just from its tail.
  EXPECT_EQ(StoreError::sqlite(5, "database is locked", "  ;DELETE FROM t;; \n").description(),
            "SQLite error 5: database is locked - while executing `DELETE FROM t`");
  // The primary code is the low byte: 267 is 256 + 11, so 11 is shown. Without a statement the
  // "while executing" part is left out.
  EXPECT_EQ(StoreError::sqlite(267, "x").description(), "SQLite error 11: x");
}

TEST(Vec0Loading, EnvironmentPathIsTheOnlyCandidateWhenSet) {
  // The variable must stay set until the store below is opened, so this object lives to the end of
  // the test.
  const orvel::test::ScopedEnvironment vec0("DIZUVAD_VEC0_PATH", "/nonexistent/vec0.so");
  auto candidates = vec0Candidates();
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0], "/nonexistent/vec0.so");
  try {
    OrvelStore store(":memory:");
    FAIL() << "opened without the extension";
  } catch (const StoreError& e) {
    // The description stays general; the path that was tried is found in detail().
    EXPECT_EQ(e.description(), "SQLite error 1: sqlite-vec extension failed to initialize");
    EXPECT_NE(e.detail().find("/nonexistent/vec0.so"), std::string::npos);
  }
}

TEST(Vec0Loading, AFileThatIsNoExtensionFailsWithThePartsError) {
  test::TempDir dir;
  // The file exists but holds plain text, so loading fails on its content and not on a missing
  // path. The description is the same as for a missing file.
  auto bogus = dir.file("vec0.so");
  { std::FILE* f = std::fopen(bogus.c_str(), "w"); std::fputs("not a library", f); std::fclose(f); }
  const orvel::test::ScopedEnvironment vec0("DIZUVAD_VEC0_PATH", bogus);
  try {
    OrvelStore store(dir.file("store.sqlite"));
    FAIL() << "opened with a bogus extension";
  } catch (const StoreError& e) {
    EXPECT_EQ(e.description(), "SQLite error 1: sqlite-vec extension failed to initialize");
  }
}

TEST(Vec0Loading, EveryStoreConnectionHasTheVectorTables) {
  test::TempDir dir;
  OrvelStore first(dir.file("store.sqlite"));
  // A second connection to the same file needs the extension loaded for itself, or its query on
  // the vector table would fail.
  OrvelStore second(dir.file("store.sqlite"));
  // The blob is the raw bytes of the floats, 1536 * 4 = 6144. The count has to match the dimension
  // of the embedding column, since sqlite-vec refuses other lengths.
  std::vector<float> vector(1536, 0.5f);
  StoreBlob blob{{reinterpret_cast<const std::uint8_t*>(vector.data()),
             reinterpret_cast<const std::uint8_t*>(vector.data()) + vector.size() * sizeof(float)}};
  // sqlite-vec refuses INSERT OR REPLACE on an existing key: a save is DELETE then INSERT.
  for (int i = 0; i < 2; ++i)
    first.dbQueue().write([&](StoreDatabase& db) {
      // The first round deletes nothing and the second replaces the row of the first. Both
      // statements share one write transaction, so no reader sees the key missing in between.
      db.execute("DELETE FROM ai_message_embedding WHERE messageKey = ?", {storedValue("T#1")});
      db.execute("INSERT INTO ai_message_embedding(messageKey, embedding) VALUES (?, ?)", {storedValue("T#1"), blob});
    });
  // k is the most neighbours to return, so 256 still yields the single stored row. The query
  // vector equals the stored one, hence distance 0.
  auto rows = test::queryRaw(second,
                             "SELECT messageKey, distance FROM ai_message_embedding WHERE embedding MATCH ? AND k = ? "
                             "ORDER BY distance",
                             {blob, storedValue(256)});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].get<std::string>("messageKey"), "T#1");
  EXPECT_EQ(rows[0].get<double>("distance"), 0.0);
  auto version = test::queryRaw(second, "SELECT vec_version()");
  // This pins the sqlite-vec version: moving to another one means changing this text as well.
  EXPECT_EQ(version.at(0).get<std::string>("vec_version()"), "v0.1.9");
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

TEST(DatabaseQueueTransactions, ReadsRefuseWritesAndAFailedWriteRollsBack) {
  OrvelStore store(":memory:");
  // The table is empty, so the DELETE would change nothing; it is refused for being a write inside
  // read().
  EXPECT_THROW(store.dbQueue().read([](StoreDatabase& db) { db.execute("DELETE FROM query_history"); }), StoreError);
  auto entry = QueryHistoryEntry{Uuid::random(), std::nullopt, "select 1", test::dateAt(0), 1, "success", {}, {}};
  EXPECT_THROW(store.dbQueue().write([&](StoreDatabase& db) {
    // The insert has already succeeded when the exception is thrown, so the empty history below
    // can come only from a rollback. The exception must also reach the caller with its own type.
    insertRecord(db, entry);
    throw std::runtime_error("give up");
  }),
               std::runtime_error);
  EXPECT_TRUE(store.history(std::nullopt, {}, {}, {}, 10).empty());
  store.record(entry);  // the connection is usable again: writes are allowed after a read
  EXPECT_EQ(store.history(std::nullopt, {}, {}, {}, 10).size(), 1u);
}

}  // namespace
}  // namespace orvel
