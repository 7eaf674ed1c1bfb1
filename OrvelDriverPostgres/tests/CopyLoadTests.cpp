// Rows loaded through COPY ... FROM STDIN as a BoundStatement (prepare of a COPY text).
#include <gtest/gtest.h>

#include "OrvelDriverKit/testing/BoundRuns.h"
#include "TestServer.h"

namespace orvel {
namespace {

// There are no placeholders: the values of a run fill the listed columns in order, so a row needs
// seven cells.
const std::string kLoad = "COPY pg_temp.loaded (id, t, b, i, n, d, f) FROM STDIN";

// The table is temporary, so each caller starts with an empty one and must read it back on this
// same connection.
std::shared_ptr<PostgresDriverConnection> connectWithTable() {
  auto connection = test::connect(test::plainConfig());
  connection->queryAll(
      "CREATE TEMP TABLE loaded (id int PRIMARY KEY, t text, b bytea, i bigint, n numeric, d float8, f boolean)");
  return connection;
}

OrvelValue loadedCount(PostgresDriverConnection& connection) {
  return test::scalar(connection, "SELECT count(*) FROM pg_temp.loaded");
}

TEST(PostgresCopyLoad, EveryKindOfValueArrivesAsABoundOneWould) {
  auto connection = connectWithTable();
  const std::vector<Row> rows = orvel::testing::rowsOfEveryKind();
  {
    auto load = connection->prepare(kLoad);
    for (const auto& row : rows) load->run(row);
    load->flush();
    // The runs after a flush are a load of their own.
    load->run({OrvelValue::fromInt(5), OrvelValue::text("tab\tcr\rlf\n\\N"), OrvelValue::null(), OrvelValue::null(),
               OrvelValue::null(), OrvelValue::null(), OrvelValue::null()});
    // Needed for the fifth row to stay: a load destroyed without a flush leaves nothing, as a
    // later test checks.
    load->flush();
  }
  auto back = connection->queryAll("SELECT id, t, b, i, n, d, f FROM pg_temp.loaded ORDER BY id");
  ASSERT_EQ(back.size(), 5u);
  EXPECT_EQ(back[0], rows[0]);
  EXPECT_EQ(back[1], rows[1]);
  EXPECT_EQ(back[2], rows[2]);
  // Spelled out instead of compared with rows[3], because a value read back takes the type of its
  // column, such as a double for d.
  EXPECT_EQ(back[3], (Row{OrvelValue::fromInt(4), OrvelValue::text("7"), OrvelValue::null(), OrvelValue::fromInt(42),
                          OrvelValue::decimal("2.5"), OrvelValue::fromDouble(1000), OrvelValue::fromBool(true)}));
  // In COPY's text format a tab separates fields, a line feed ends a row and \N stands for NULL,
  // so this text survives only if it is escaped on the way. The C++ literal \\N is a backslash and
  // an N.
  EXPECT_EQ(back[4].at(1), OrvelValue::text("tab\tcr\rlf\n\\N"));
}

// `bad`: which of the runs after the first flush the server refuses, and how.
TEST(PostgresCopyLoad, TheRejectedRowIsNamedByItsRunAndNothingOfItsLoadStays) {
  // The two duplicates break the primary key on id, while x cannot be read as an int at all.
  const struct {
    std::size_t bad;
    const char* id;  // the bad run's id
    const char* message;
  } cases[] = {{0, "1000", "duplicate key"}, {150, "7", "duplicate key"}, {299, "x", "invalid input syntax"}};
  auto connection = connectWithTable();
  for (const auto& c : cases) {
    // ROLLBACK also takes back the load flushed before the refused one, so every case starts from
    // an empty table.
    connection->queryAll("BEGIN");
    auto load = connection->prepare("COPY pg_temp.loaded (id) FROM STDIN");
    const auto [failed, message] = orvel::testing::runsWithOneRefused(*load, c.bad, c.id);
    ASSERT_EQ(failed, c.bad) << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    load.reset();
    connection->queryAll("ROLLBACK");
    EXPECT_EQ(loadedCount(*connection), OrvelValue::fromInt(0));
  }
}

TEST(PostgresCopyLoad, AValueTheServerCannotTakeEndsTheLoadAtItsRun) {
  auto connection = connectWithTable();
  auto load = connection->prepare("COPY pg_temp.loaded (id, t) FROM STDIN");
  load->run({OrvelValue::fromInt(1), OrvelValue::text("fine")});
  try {
    load->run({OrvelValue::fromInt(2), OrvelValue::text(std::string("a\0b", 3))});
    FAIL() << "a NUL went into a text";
  } catch (const BoundRunError& e) {
    EXPECT_EQ(e.run(), 1u);
    EXPECT_NE(e.message().find("NUL"), std::string::npos) << e.message();
  }
  // None of that load went in; the connection is free, and the next load goes in.
  EXPECT_EQ(loadedCount(*connection), OrvelValue::fromInt(0));
  // The same statement is used again after its failure; a count of 1 afterwards shows that the row
  // with id 1 was not carried over.
  load->run({OrvelValue::fromInt(3), OrvelValue::text("next")});
  load->flush();
  EXPECT_EQ(loadedCount(*connection), OrvelValue::fromInt(1));
}

TEST(PostgresCopyLoad, ALoadLeftUnflushedOrIntoNoTableLeavesNothing) {
  auto connection = connectWithTable();
  {
    auto load = connection->prepare(kLoad);
    load->run({OrvelValue::fromInt(1), OrvelValue::null(), OrvelValue::null(), OrvelValue::null(), OrvelValue::null(),
               OrvelValue::null(), OrvelValue::null()});
  }
  EXPECT_EQ(loadedCount(*connection), OrvelValue::fromInt(0));
  // Unlike the INSERT, preparing a COPY into a missing table succeeds; the error comes with the
  // first run.
  auto nowhere = connection->prepare("COPY pg_temp.nowhere (id) FROM STDIN");
  EXPECT_THROW(nowhere->run({OrvelValue::fromInt(1)}), DriverError);
  EXPECT_NO_THROW(nowhere->flush());  // nothing was started
  EXPECT_EQ(loadedCount(*connection), OrvelValue::fromInt(0));
}

// The binary format, for columns that read text alone: each value as its text's bytes,
// no escapes; a rejected row and a refused value are named as in the text format.
TEST(PostgresCopyLoad, TextColumnsTakeTheBinaryFormatAlike) {
  auto connection = test::connect(test::plainConfig());
  // Both columns are text types, and varchar(5) gives the server a length to enforce further down.
  connection->queryAll("CREATE TEMP TABLE texts (t text, v varchar(5))");
  const std::string load = "COPY pg_temp.texts (t, v) FROM STDIN (FORMAT binary)";
  {
    auto texts = connection->prepare(load);
    texts->run({OrvelValue::text("tab\tcr\rlf\n\\N ü😀"), OrvelValue::text("")});
    texts->run({OrvelValue::null(), OrvelValue::fromInt(42)});
    // The bytes h and i are 0x68 and 0x69, so the text column receives \x6869; the boolean is
    // spelled true.
    texts->run({OrvelValue::bytes("hi"), OrvelValue::fromBool(true)});
    texts->flush();
  }
  EXPECT_EQ(connection->queryAll("SELECT t, v FROM pg_temp.texts ORDER BY v"),
            (std::vector<Row>{{OrvelValue::text("tab\tcr\rlf\n\\N ü😀"), OrvelValue::text("")},
                              {OrvelValue::null(), OrvelValue::text("42")},
                              {OrvelValue::text("\\x6869"), OrvelValue::text("true")}}));
  connection->queryAll("TRUNCATE pg_temp.texts");
  auto texts = connection->prepare(load);
  texts->run({OrvelValue::text("a"), OrvelValue::text("fits")});
  // Eight characters against a limit of five: run accepts the row, and the server's refusal
  // surfaces at flush.
  texts->run({OrvelValue::text("b"), OrvelValue::text("too long")});
  try {
    texts->flush();
    FAIL() << "a value longer than its column went in";
  } catch (const BoundRunError& e) {
    EXPECT_EQ(e.run(), 1u);
    EXPECT_NE(e.message().find("too long"), std::string::npos) << e.message();
  }
  texts->run({OrvelValue::text("c"), OrvelValue::text("ok")});
  // This row is refused by run itself, and the valid row c before it goes with the load, so the
  // count stays 0.
  EXPECT_THROW(texts->run({OrvelValue::text(std::string("a\0b", 3)), OrvelValue::null()}), BoundRunError);
  EXPECT_EQ(test::scalar(*connection, "SELECT count(*) FROM pg_temp.texts"), OrvelValue::fromInt(0));
}

}  // namespace
}  // namespace orvel
