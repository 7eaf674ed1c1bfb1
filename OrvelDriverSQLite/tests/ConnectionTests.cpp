/*
 * Runs SQL against real SQLite files and checks what comes back: the sequence of events, the
 * cells, the errors and the state after a close. Most tests go through test::run, whose outcome
 * holds the events that arrived and an optional error, and compare either the short strings made
 * by shape or the cells themselves. queryAll and prepare are the other two routes; they report a
 * failure by throwing DriverError. The fixture gives each test its own database with an empty
 * table t, so tests may insert without regard to each other. The encoding and read-only suites
 * build their own files, since they need a UTF-16 database and an unwritable one.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "OrvelDriverKit/testing/BatchSizes.h"
#include "TestSupport.h"

using namespace orvel;
using test::shape;

namespace {

// googletest builds a new fixture object for each test, so folder, file and connection are not
// shared. Members go in reverse order of declaration: folder_ comes first so that it outlives the
// connection to a file inside it.
class SQLiteConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_.file("test.db");
    // The declared types matter below. INTEGER and BOOLEAN give their columns an affinity that
    // turns numeric text into a number, while BLOB gives none and leaves a value in the class it
    // was bound with.
    test::createDatabase(path_, "CREATE TABLE t(x INTEGER, flag BOOLEAN, data BLOB, note TEXT);");
    connection_ = SQLiteConnection::open(path_.string());
  }
  // Also runs after tests that have closed the connection themselves, so it relies on close being
  // repeatable.
  void TearDown() override { connection_->close(); }

  test::TempFolder folder_;
  std::filesystem::path path_;
  std::shared_ptr<SQLiteConnection> connection_;
};

// Yields 1 to `rows` in a column named x. The condition on the first SELECT is what makes 0 work:
// without it the seed row 1 would come out even when no rows are wanted. For 1 the seed appears
// and the recursion stops at once, as 1 < 1 is false.
std::string rowCountQuery(int rows) {
  return "WITH RECURSIVE c(x) AS (SELECT 1 WHERE " + std::to_string(rows) +
         " > 0 UNION ALL SELECT x + 1 FROM c WHERE x < " + std::to_string(rows) + ") SELECT x FROM c";
}

}  // namespace

namespace {
// The sizes of the batches of `events`, in order.
std::vector<std::size_t> batchSizes(const std::vector<ResultEvent>& events) {
  std::vector<std::size_t> sizes;
  for (const auto& e : events)
    if (e.kind() == ResultEvent::Kind::rows) sizes.push_back(e.rowBatch().size());
  return sizes;
}
}  // namespace

// The first batch holds at most 500 rows, later ones more; a batch also goes once it has waited
// a few milliseconds, so that a slow machine may cut any of them short.
TEST_F(SQLiteConnectionTest, RowsArriveInOrderInBatchesOfBoundedSize) {
  // One count needs several batches, one exactly fills the first batch's limit, and one is the
  // smallest result that has rows.
  for (int rows : {5234, 500, 1}) {
    auto outcome = test::run(*connection_, rowCountQuery(rows));
    EXPECT_FALSE(outcome.error) << rows;
    // The sizes are judged against the expected total, not compared with a fixed list, because
    // timing decides where a batch ends.
    EXPECT_TRUE(orvel::testing::batchesHold(batchSizes(outcome.events), static_cast<std::size_t>(rows)));
    EXPECT_EQ(shape(outcome.events).front(), "columns:x");
    EXPECT_EQ(shape(outcome.events).back(), "complete");
  }
  // A query without rows still announces its columns, and sends no empty batch between them and
  // the completion.
  EXPECT_EQ(shape(test::run(*connection_, rowCountQuery(0)).events), (std::vector<std::string>{"columns:x", "complete"}));
  // The rows come in order, one value per column.
  auto outcome = test::run(*connection_, rowCountQuery(5234));
  // Holds the value the next row must have, across batch borders. A lost, repeated or swapped row
  // stops the test at the first mismatch; after 5234 rows the counter stands one past the last
  // value, at 5235.
  std::int64_t expected = 1;
  for (const auto& e : outcome.events)
    if (e.kind() == ResultEvent::Kind::rows)
      for (const auto& row : e.rowBatch()) {
        ASSERT_EQ(row.size(), 1u);
        ASSERT_EQ(row[0], OrvelValue::fromInt(expected++));
      }
  EXPECT_EQ(expected, 5235);
}

// Rows that each take a while to make go on before a batch is full: 64 rows, each
// counting through 20,000, take well over the few milliseconds a batch may wait.
// Each batch comes as one block of the cells made on the reader's thread, which a store
// that keeps rows takes as it is (EncodedRows::takeCells); any other consumer has them
// copied out. Long texts read back whole from it.
TEST_F(SQLiteConnectionTest, RowsComeAsBlocksOfMadeCellsThatAStoreKeeps) {
  // Two of the three columns hold text past a cell's inline capacity (40 characters already are,
  // see CellsFollowTheStorageClass), so the block has to carry text that lives outside its cells.
  const std::string longText(300, 'x');
  auto outcome = test::run(*connection_, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3000) "
                                         "SELECT x, 'note ' || x || ' that is longer than a cell holds inline', '" +
                                             longText + "' FROM c");
  ASSERT_FALSE(outcome.error);
  std::int64_t next = 1;
  for (auto& event : outcome.events) {
    if (event.kind() != ResultEvent::Kind::rows) continue;
    ASSERT_TRUE(event.isEncoded());
    EncodedRows& batch = event.encodedBatch();
    // Read before takeCells, so that nothing below depends on what the batch reports once its
    // cells have been handed over.
    const std::size_t rows = batch.size();
    ASSERT_EQ(batch.width(), 3u);
    // The block is laid out row by row: column k of row r is at r * 3 + k, so the note of the
    // third row is cells[7]. From here on the block belongs to the caller.
    OrvelValue* cells = batch.takeCells();
    ASSERT_NE(cells, nullptr);
    for (std::size_t r = 0; r < rows; ++r, ++next) {
      ASSERT_EQ(cells[r * 3].intValue(), next);
      ASSERT_EQ(cells[r * 3 + 1].textValue(), "note " + std::to_string(next) + " that is longer than a cell holds inline");
      ASSERT_EQ(cells[r * 3 + 2].textValue(), longText);
    }
    // Giving the block back takes two steps in this order: destroy the values, which may hold text
    // outside the cell, then free the raw memory. delete[] would not match, as the block is
    // released with std::free.
    std::destroy_n(cells, rows * 3);
    std::free(cells);
  }
  // Also proves that batches came at all: had the loop found none, next would still be 1.
  EXPECT_EQ(next, 3001);
}

// The inner count refers to the outer i, which forces SQLite to run it again for each row; a
// subquery independent of i could be computed once and reused, and the rows would then come fast.
// For i = 1 it walks 20,000 numbers to count the 312 multiples of 64.
TEST_F(SQLiteConnectionTest, RowsThatComeSlowlyGoOnBeforeABatchIsFull) {
  auto outcome = test::run(*connection_,
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 64) "
                           "SELECT i, (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 20000) "
                           "SELECT count(*) FROM c WHERE x % 64 = i - 1) FROM n");
  EXPECT_FALSE(outcome.error);
  const auto sizes = batchSizes(outcome.events);
  // 64 rows would fit in a first batch of up to 500, so a second batch can only come from the time
  // limit.
  EXPECT_GE(sizes.size(), 2u);
  EXPECT_TRUE(orvel::testing::batchesHold(sizes, 64));
}

// A statement with columns yields columns, rows and a plain completion; one without yields only a
// completion with its number of changed rows. Text that holds just blanks or comments yields no
// group, also when it trails a real statement.
TEST_F(SQLiteConnectionTest, EachStatementYieldsItsOwnGroup) {
  struct Case {
    const char* sql;
    std::vector<std::string> shape;
  };
  const Case cases[] = {
      {"SELECT 1 AS a; SELECT 'x' AS b", {"columns:a", "rows:1", "complete", "columns:b", "rows:1", "complete"}},
      {"INSERT INTO t(x) VALUES (1), (2)", {"complete:2"}},
      // A statement that changes nothing does not repeat the figure of the INSERT before it.
      {"INSERT INTO t(x) VALUES (3), (4); CREATE TABLE u(y); UPDATE t SET x = x WHERE 0",
       {"complete:2", "complete:0", "complete:0"}},
      {"", {}},
      {"  -- only a comment\n /* and another */ ", {}},
      {"SELECT 1 AS a; -- trailing comment", {"columns:a", "rows:1", "complete"}},
  };
  for (const auto& c : cases) {
    // The cases share one connection and run in order, so the rows and the table u made by one are
    // there for those after it.
    auto outcome = test::run(*connection_, c.sql);
    // googletest evaluates the streamed message only when the expectation fails, which is exactly
    // when there is an error to dereference.
    EXPECT_FALSE(outcome.error) << c.sql << ": " << outcome.error->description();
    EXPECT_EQ(shape(outcome.events), c.shape) << c.sql;
  }
}

// The durations count from a common start rather than per statement, so they may not shrink from
// one completion to the next. Equal values pass, since two statements may end within one tick of
// the clock.
TEST_F(SQLiteConnectionTest, DurationsGrowAcrossTheStatementsOfOneText) {
  auto outcome = test::run(*connection_, "SELECT 1; SELECT 2; SELECT 3");
  std::vector<std::chrono::nanoseconds> durations;
  for (const auto& e : outcome.events)
    if (e.kind() == ResultEvent::Kind::complete) durations.push_back(e.stats().duration);
  ASSERT_EQ(durations.size(), 3u);
  EXPECT_LE(durations[0], durations[1]);
  EXPECT_LE(durations[1], durations[2]);
}

TEST_F(SQLiteConnectionTest, AFailingStatementStopsTheTextAndKeepsEarlierChanges) {
  auto outcome = test::run(*connection_,
                           "INSERT INTO t(x) VALUES (1); INSERT INTO missing VALUES (2); INSERT INTO t(x) VALUES (3)");
  // The failing statement leaves no event of its own; it shows only as the outcome's error.
  EXPECT_EQ(shape(outcome.events), std::vector<std::string>{"complete:1"});
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->kind(), DriverError::Kind::queryFailed);
  EXPECT_EQ(outcome.error->description(), "Query failed (1): no such table: missing");

  // The text is not checked as a whole before it runs: the first statement delivers its full group
  // although the second does not even parse.
  auto syntax = test::run(*connection_, "SELECT 1 AS a; SELEC 2");
  EXPECT_EQ(shape(syntax.events), (std::vector<std::string>{"columns:a", "rows:1", "complete"}));
  ASSERT_TRUE(syntax.error);
  EXPECT_EQ(syntax.error->code(), SQLITE_ERROR);

  // Shows both halves of the rule in one cell. It would be NULL if the first INSERT had been
  // undone, and "1,3" if the one after the failure had run.
  EXPECT_EQ(connection_->queryAll("SELECT group_concat(x) FROM t"), std::vector<Row>{{OrvelValue::text("1")}});
}

// The kind of a cell comes from the stored value, not from the declared column type: a BOOLEAN
// column gives the integer 1, and text that looks like a date stays text.
TEST_F(SQLiteConnectionTest, CellsFollowTheStorageClass) {
  // Without a column list the values fill x, flag, data and note in that order. X'' is an empty
  // blob, which must come back as empty bytes; SQLite's C API returns a null pointer for its
  // content, so only the value's type tells it from NULL.
  ASSERT_FALSE(test::run(*connection_, "INSERT INTO t VALUES (1, 1, X'', 'a')").error);
  struct Case {
    const char* sql;
    OrvelValue expected;
  };
  const Case cases[] = {
      {"SELECT data FROM t", OrvelValue::bytes("")},
      {"SELECT X'00FF'", OrvelValue::bytes(std::string_view("\x00\xff", 2))},
      {"SELECT flag FROM t", OrvelValue::fromInt(1)},
      {"SELECT 2.5", OrvelValue::fromDouble(2.5)},
      {"SELECT NULL", OrvelValue::null()},
      {"SELECT '2024-01-02'", OrvelValue::text("2024-01-02")},
      {"SELECT ''", OrvelValue::text("")},
      // Past the inline capacity of a cell, in a shared block.
      {"SELECT printf('%.40c', 'x')", OrvelValue::text(std::string(40, 'x'))},
      {"SELECT CAST(printf('%.40c', 'y') AS BLOB)", OrvelValue::bytes(std::string(40, 'y'))},
      // Every byte of a TEXT value counts, an embedded NUL included.
      {"SELECT 'a' || char(0) || 'b'", OrvelValue::text(std::string_view("a\0b", 3))},
      {"SELECT CAST(X'61FF62' AS TEXT)", OrvelValue::text("a\xEF\xBF\xBD" "b")},
  };
  for (const auto& c : cases) {
    auto outcome = test::run(*connection_, c.sql);
    ASSERT_FALSE(outcome.error) << c.sql;
    EXPECT_EQ(test::onlyCell(outcome), c.expected) << c.sql;
  }
  // Checks the length on its own: a text cut at its embedded NUL would have size 1 instead of 3.
  auto nul = test::onlyCell(test::run(*connection_, "SELECT 'a' || char(0) || 'b'"));
  EXPECT_EQ(nul.textValue().size(), 3u);
}

// A TEXT that is no UTF-8 is shown with U+FFFD, and its bytes stay with the cell for what
// writes it back; a text that is UTF-8 carries nothing more.
TEST_F(SQLiteConnectionTest, ATextThatIsNoUTF8KeepsItsBytes) {
  struct Case {
    std::string sql;
    std::string shown;
    // Empty when the text is valid UTF-8 and what is shown is already what is stored.
    std::optional<std::string> stored;
  };
  // In the second case C3 opens a two-byte sequence that never ends, so three stored bytes are
  // shown as five: 'a', NUL and the three bytes of U+FFFD. The third case makes 30 letters from 60
  // hex digits and adds a stray 80, to cover a long text. In the last one C3 is followed by A9, a
  // complete character, so nothing is replaced.
  const Case cases[] = {
      {"SELECT CAST(X'61FF62' AS TEXT)", "a\xEF\xBF\xBD" "b", std::string("a\xFF" "b")},
      {"SELECT CAST(X'6100C3' AS TEXT)", std::string("a\0\xEF\xBF\xBD", 5), std::string("a\0\xC3", 3)},
      {"SELECT CAST(X'" + std::string(60, '7') + "80' AS TEXT)", std::string(30, 'w') + "\xEF\xBF\xBD",
       std::string(30, 'w') + "\x80"},
      {"SELECT 'caf\xC3\xA9'", "caf\xC3\xA9", std::nullopt},
  };
  for (const auto& c : cases) {
    auto outcome = test::run(*connection_, c.sql);
    ASSERT_FALSE(outcome.error) << c.sql;
    const auto cell = test::onlyCell(outcome);
    EXPECT_EQ(cell.kind(), OrvelValue::Kind::text) << c.sql;
    EXPECT_EQ(cell.textValue(), c.shown) << c.sql;
    EXPECT_EQ(cell.displayString(), c.shown) << c.sql;
    EXPECT_EQ(cell.storedTextBytes(), c.stored) << c.sql;
  }
}

TEST(SQLiteConnectionEncoding, TextsOfAUTF16DatabaseArriveAsUTF8) {
  test::TempFolder folder;
  const auto path = folder.file("utf16.db");
  test::createDatabase(path,
                       "PRAGMA encoding = 'UTF-16le'; CREATE TABLE t(note TEXT);"
                       "INSERT INTO t VALUES ('caf\xC3\xA9'), (''), ('" + std::string(30, 'w') + "');");
  auto connection = SQLiteConnection::open(path.string());
  EXPECT_EQ(connection->queryAll("SELECT note FROM t ORDER BY rowid"),
            (std::vector<Row>{{OrvelValue::text("caf\xC3\xA9")}, {OrvelValue::text("")},
                              {OrvelValue::text(std::string(30, 'w'))}}));
  connection->close();
}

// The table is empty, so this also shows that the column event does not wait for a first row.
TEST_F(SQLiteConnectionTest, ColumnNamesAndDeclaredTypes) {
  auto outcome = test::run(*connection_, "SELECT x, note, x + 1, 1 AS \"\" FROM t");
  ASSERT_FALSE(outcome.error);
  ASSERT_FALSE(outcome.events.empty());
  // Only a plain column has a declared type; an expression gets an empty one and its own text as
  // name. A column with an empty name is called after its position counted from zero, so the
  // fourth becomes col3.
  const std::vector<ColumnMeta> expected = {
      {"x", "INTEGER"}, {"note", "TEXT"}, {"x + 1", ""}, {"col3", ""}};
  EXPECT_EQ(outcome.events.front().columnList(), expected);
}

TEST_F(SQLiteConnectionTest, QueryAllBindsTexts) {
  ASSERT_FALSE(test::run(*connection_, "INSERT INTO t(x, note) VALUES (1, 'it''s'), (2, 'b')").error);
  // Texts are bound to the question marks in order. The bound "it's" has a single quote, while the
  // literal in the INSERT above needs it doubled.
  EXPECT_EQ(connection_->queryAll("SELECT x FROM t WHERE note = ? OR note = ? ORDER BY x", {"it's", "b"}),
            (std::vector<Row>{{OrvelValue::fromInt(1)}, {OrvelValue::fromInt(2)}}));
  // Reaching ADD_FAILURE means that nothing was thrown. The message has the same form as the error
  // in the outcome of test::run.
  try {
    connection_->queryAll("SELECT * FROM nowhere");
    ADD_FAILURE();
  } catch (const DriverError& e) {
    EXPECT_EQ(e.description(), "Query failed (1): no such table: nowhere");
  }
}

TEST_F(SQLiteConnectionTest, APreparedStatementBindsValuesOfEveryKind) {
  auto insert = connection_->prepare("INSERT INTO t(x, flag, data, note) VALUES (?, ?, ?, ?)");
  // The count is in microseconds; its last six digits, 123456, return as the fraction of the
  // timestamp text expected below.
  const auto at = Instant(std::chrono::microseconds(1'709'647'629'123'456LL));
  // Booleans are stored as 1 and 0, and JSON, dates, UUIDs and timestamps as text. Empty bytes
  // must stay a blob and not turn into NULL.
  const std::vector<Row> rows = {
      {OrvelValue::fromInt(-7), OrvelValue::fromBool(true), OrvelValue::bytes(std::string_view("\x00\xff", 2)),
       OrvelValue::text(std::string_view("a\0b", 3))},
      {OrvelValue::fromDouble(2.5), OrvelValue::fromBool(false), OrvelValue::null(),
       OrvelValue::text(std::string(40, 'L'))},
      {OrvelValue::decimal("12.50"), OrvelValue::null(), OrvelValue::bytes(""), OrvelValue::timestamp(at, true)},
      {OrvelValue::text("not a number"), OrvelValue::json("{\"a\":1}"), OrvelValue::date({2024, 3, 5}),
       OrvelValue::uuid(*Uuid::parse("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"))},
  };
  // One statement serves all rows, so each run has to replace the four values of the run before.
  for (const auto& row : rows) insert->run(row);
  const auto t = [](std::string_view s) { return OrvelValue::text(s); };
  // typeof is asked next to each value because it reports what SQLite stored, after affinity. "not
  // a number" stays text in the INTEGER column as it cannot be converted, and 2.5 stays real as it
  // would lose its fraction.
  EXPECT_EQ(connection_->queryAll("SELECT typeof(x), x, typeof(flag), flag, typeof(data), data, typeof(note), note "
                                  "FROM t ORDER BY rowid"),
            (std::vector<Row>{
                {t("integer"), OrvelValue::fromInt(-7), t("integer"), OrvelValue::fromInt(1), t("blob"),
                 OrvelValue::bytes(std::string_view("\x00\xff", 2)), t("text"), t(std::string_view("a\0b", 3))},
                {t("real"), OrvelValue::fromDouble(2.5), t("integer"), OrvelValue::fromInt(0), t("null"),
                 OrvelValue::null(), t("text"), t(std::string(40, 'L'))},
                // A decimal is its text; the column's affinity makes it a number.
                {t("real"), OrvelValue::fromDouble(12.5), t("null"), OrvelValue::null(), t("blob"), OrvelValue::bytes(""),
                 t("text"), t("2024-03-05T14:07:09.123456Z")},
                {t("text"), t("not a number"), t("text"), t("{\"a\":1}"), t("text"), t("2024-03-05"), t("text"),
                 t("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11")},
            }));
}

TEST_F(SQLiteConnectionTest, APreparedStatementReportsFailuresAndOutlivesClose) {
  try {
    connection_->prepare("INSERT INTO nowhere VALUES (?)");
    ADD_FAILURE();
  } catch (const DriverError& e) {
    EXPECT_EQ(e.description(), "Query failed (1): no such table: nowhere");
  }
  ASSERT_FALSE(test::run(*connection_, "CREATE TABLE u(k INTEGER PRIMARY KEY)").error);
  auto insert = connection_->prepare("INSERT INTO u VALUES (?)");
  insert->run({OrvelValue::fromInt(1)});
  try {
    // The same key again breaks the primary key. This failure comes from running the statement,
    // whereas the one above comes from preparing it.
    insert->run({OrvelValue::fromInt(1)});
    ADD_FAILURE();
  } catch (const DriverError& e) {
    EXPECT_NE(e.description().find("UNIQUE"), std::string::npos) << e.description();
  }
  insert->run({OrvelValue::fromInt(2)});  // usable again after a failure
  EXPECT_THROW(insert->run({}), DriverError);  // too few values
  // Keys 1 and 2 are in, and the failed runs added nothing. Had the empty row been bound as NULL,
  // SQLite would have picked a key by itself and the count would be 3.
  EXPECT_EQ(connection_->queryAll("SELECT COUNT(*) FROM u"), (std::vector<Row>{{OrvelValue::fromInt(2)}}));
  // The statement is still alive here. sqlite3_close refuses to close while a statement is not
  // finalised, so this order is the hard one for the connection.
  connection_->close();
  try {
    insert->run({OrvelValue::fromInt(3)});
    ADD_FAILURE();
  } catch (const DriverError& e) {
    EXPECT_EQ(e.kind(), DriverError::Kind::notConnected);
  }
  EXPECT_THROW(connection_->prepare("SELECT 1"), DriverError);
  insert.reset();  // finalised after the close
}

// Even "main", the name of the database that is open, is refused, so callers must not use
// setDatabase to confirm the current one.
TEST_F(SQLiteConnectionTest, SetDatabaseIsUnsupported) {
  for (const char* name : {"main", "other", ""}) {
    try {
      connection_->setDatabase(name);
      ADD_FAILURE() << name;
    } catch (const DriverError& e) {
      EXPECT_EQ(e.description(), "Unsupported: SQLite has a single database per connection");
    }
  }
}

TEST_F(SQLiteConnectionTest, CloseEndsEverything) {
  EXPECT_TRUE(connection_->ping());
  connection_->close();
  // A second close must pass quietly; TearDown adds a third.
  connection_->close();
  EXPECT_FALSE(connection_->ping());
  // After the close test::run still returns normally, with no events and the error in the outcome,
  // while queryAll throws.
  auto outcome = test::run(*connection_, "SELECT 1");
  EXPECT_TRUE(outcome.events.empty());
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->description(), "Not connected");
  EXPECT_THROW(connection_->queryAll("SELECT 1"), DriverError);
}

// On Linux a removed file stays usable through a handle that is already open. A true ping
// therefore says that the connection is open, not that its path still exists.
TEST_F(SQLiteConnectionTest, PingDoesNotTouchTheFile) {
  std::filesystem::remove(path_);
  EXPECT_TRUE(connection_->ping());
}

// The file is made unwritable for this process: root ignores permission bits, so as root
// the file gets the immutable attribute (opening it for writing then fails with EPERM);
// otherwise mode 0444 is enough.
class UnwritableFile {
 public:
  // Does not throw when the change fails; the caller has to check ok() before relying on the file
  // being unwritable.
  explicit UnwritableFile(const std::filesystem::path& path) : path_(path) {
    if (geteuid() != 0) {
      ok_ = chmod(path.c_str(), 0444) == 0;
      return;
    }
    ok_ = setImmutable(true);
  }
  // An immutable file cannot be deleted, not even by root, so the attribute must go before the
  // folder is removed. Mode 0444 needs no undoing, since deleting a file depends on the
  // permissions of its directory.
  ~UnwritableFile() {
    if (geteuid() == 0) setImmutable(false);
  }
  bool ok() const { return ok_; }

 private:
  bool setImmutable(bool on) {
    // Read-only access is enough to change the attributes, and it is the only access still granted
    // when the immutable attribute has to be cleared.
    const int fd = ::open(path_.c_str(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    // The current flags are read first so that the file's other attributes survive. If reading
    // fails, the short circuit below skips the write, which would otherwise wipe them.
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
  }
  std::filesystem::path path_;
  bool ok_ = false;
};

TEST(SQLiteConnectionReadOnly, AnUnwritableFileOpensReadOnly) {
  test::TempFolder folder;
  const auto path = folder.file("ro.db");
  test::createDatabase(path, "CREATE TABLE t(x); INSERT INTO t VALUES (1);");
  // Made after the content is written and after the folder is declared, so that it is destroyed
  // before the folder.
  UnwritableFile guard(path);
  ASSERT_TRUE(guard.ok()) << "cannot make the file unwritable (immutable attribute needs CAP_LINUX_IMMUTABLE and "
                             "a file system that supports it)";
  // Tries a real open for writing instead of relying on the mode: a process with extra
  // capabilities may write in spite of 0444, and the test would then prove nothing.
  const int fd = ::open(path.c_str(), O_RDWR);
  if (fd >= 0) ::close(fd);
  ASSERT_LT(fd, 0) << "the file is still writable";

  auto connection = SQLiteConnection::open(path.string());
  auto read = test::run(*connection, "SELECT x FROM t");
  ASSERT_FALSE(read.error);
  EXPECT_EQ(test::onlyCell(read), OrvelValue::fromInt(1));
  // Opening raised no error, so the restriction first shows at a write. The 8 in the message is
  // SQLITE_READONLY.
  auto write = test::run(*connection, "INSERT INTO t VALUES (2)");
  ASSERT_TRUE(write.error);
  EXPECT_EQ(write.error->kind(), DriverError::Kind::queryFailed);
  EXPECT_EQ(write.error->description(), "Query failed (8): attempt to write a readonly database");
  EXPECT_TRUE(connection->ping()) << "a failed write leaves the connection open";
  connection->close();
}
