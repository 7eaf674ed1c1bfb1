#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "OrvelDriverKit/SpentRows.h"
#include "OrvelDriverKit/testing/BatchSizes.h"
#include "OrvelDriverKit/testing/MadeInParts.h"

#include "TestServer.h"

namespace orvel {
namespace {

using test::collect;
using Kind = ResultEvent::Kind;

TEST(PostgresStreaming, TenThousandRowsInBatchesOfBoundedSize) {
  auto connection = test::connect(test::plainConfig());
  auto c = collect(connection->execute("SELECT generate_series(1,10000)"));
  EXPECT_EQ(c.columnEvents, 1);
  EXPECT_EQ(c.order.front(), Kind::columns);
  EXPECT_EQ(c.order.back(), Kind::complete);
  EXPECT_EQ(c.columns, (std::vector<ColumnMeta>{{"generate_series", "INTEGER"}}));
  EXPECT_TRUE(testing::batchesHold(c.batchSizes, 10000));
  EXPECT_GE(c.batchSizes.size(), 5u);
  ASSERT_EQ(c.rows.size(), 10000u);
  EXPECT_EQ(c.rows.front()[0], OrvelValue::fromInt(1));
  EXPECT_EQ(c.rows.back()[0], OrvelValue::fromInt(10000));
  EXPECT_EQ(c.completeEvents, 1);
  ASSERT_TRUE(c.stats);
  EXPECT_FALSE(c.stats->rowsAffected);
  EXPECT_GT(c.stats->duration.count(), 0);
}

// A batch kept as the server sent it may be made a few rows at a time, in any order (as a
// grid reads the rows it shows): every row reads as the whole batch made at once reads it,
// over NULLs, empty and long texts and cells of fixed and varying widths.
TEST(PostgresStreaming, RowsKeptAsSentMadeInPartsReadAsTheWholeBatchDoes) {
  auto connection = test::connect(test::plainConfig());
  auto read = testing::readInParts(connection->execute(
      "SELECT g, CASE WHEN g % 3 = 0 THEN NULL ELSE repeat('x', g % 40) END, g * 1.5::numeric, "
      "timestamptz '2024-01-01' + g * interval '1 second', g % 2 = 0, CASE WHEN g % 5 = 0 THEN '' END "
      "FROM generate_series(1, 3000) g"));
  EXPECT_GT(read.keptAsSent, 0u) << "no batch came as the server sent it";
  EXPECT_EQ(read.readOtherwise, 0u);
  EXPECT_EQ(read.rows, 3000u);
}

// Rows are copied off the connection and made into values on a thread of their own; over
// many batches, through a consumer that lets one event wait at a time, every row keeps its
// place and its values (NULLs, short and long texts, decimals).
TEST(PostgresStreaming, ManyBatchesThroughAConsumerHoldingOneEventKeepTheirOrderAndValues) {
  auto connection = test::connect(test::plainConfig());
  auto stream = connection->execute(
      "SELECT g, CASE WHEN g % 3 = 0 THEN NULL ELSE 'row ' || g END, repeat('y', g % 40), g * 0.5 "
      "FROM generate_series(1, 5200) g");
  stream.setCapacity(1);
  test::Collected c;
  test::collect(stream, c);
  EXPECT_TRUE(testing::batchesHold(c.batchSizes, 5200));
  EXPECT_GE(c.batchSizes.size(), 3u);
  ASSERT_EQ(c.rows.size(), 5200u);
  for (int g = 1; g <= 5200; ++g) {
    const Row& row = c.rows[static_cast<std::size_t>(g - 1)];
    ASSERT_EQ(row.size(), 4u);
    EXPECT_EQ(row[0], OrvelValue::fromInt(g)) << g;
    EXPECT_EQ(row[1], g % 3 == 0 ? OrvelValue::null() : OrvelValue::text("row " + std::to_string(g))) << g;
    EXPECT_EQ(row[2], OrvelValue::text(std::string(static_cast<std::size_t>(g % 40), 'y'))) << g;
    EXPECT_EQ(row[3], OrvelValue::decimal(std::to_string(g / 2) + (g % 2 ? ".5" : ".0"))) << g;
  }
  EXPECT_EQ(c.completeEvents, 1);
}

// Rows of large values go out in smaller batches than 500, so that they are not held as
// copied wire rows and as values for a whole batch; each value arrives whole.
TEST(PostgresStreaming, RowsOfLargeValuesComeInSmallerBatchesAndWhole) {
  auto connection = test::connect(test::plainConfig());
  auto c = collect(connection->execute("SELECT g, repeat(chr(64 + g), 100000) FROM generate_series(1, 30) g"));
  EXPECT_GT(c.batchSizes.size(), 1u);
  ASSERT_EQ(c.rows.size(), 30u);
  for (int g = 1; g <= 30; ++g) {
    EXPECT_EQ(c.rows[static_cast<std::size_t>(g - 1)][0], OrvelValue::fromInt(g));
    EXPECT_EQ(c.rows[static_cast<std::size_t>(g - 1)][1], OrvelValue::text(std::string(100000, static_cast<char>(64 + g))))
        << g;
  }
}

// A consumer that moves each batch's cells out and hands the emptied batch back, as the
// result buffer does, gets its row vectors back filled with later rows: every row still
// holds exactly its own values, whatever the row that held the vector before (NULLs,
// texts kept inline and texts in shared blocks).
TEST(PostgresStreaming, BatchesHandedBackAreRefilledWithEveryValueRight) {
  auto connection = test::connect(test::plainConfig());
  auto stream = connection->execute(
      "SELECT g, CASE WHEN g % 3 = 0 THEN NULL ELSE repeat('z', g % 50) END FROM generate_series(1, 6200) g");
  std::vector<Row> rows;
  while (auto event = stream.next()) {
    if (event->kind() != Kind::rows) continue;
    for (auto& row : event->rowBatch()) {
      Row taken;
      for (auto& cell : row) taken.push_back(std::move(cell));
      rows.push_back(std::move(taken));
    }
    std::function<void()> back = [batch = std::make_shared<std::vector<Row>>(std::move(event->rowBatch()))] {
      recycleRows(std::move(*batch));
    };
    stream.handBack(back);
  }
  ASSERT_EQ(rows.size(), 6200u);
  for (int g = 1; g <= 6200; ++g) {
    const Row& row = rows[static_cast<std::size_t>(g - 1)];
    ASSERT_EQ(row.size(), 2u) << g;
    EXPECT_EQ(row[0], OrvelValue::fromInt(g)) << g;
    EXPECT_EQ(row[1], g % 3 == 0 ? OrvelValue::null() : OrvelValue::text(std::string(static_cast<std::size_t>(g % 50), 'z')))
        << g;
  }
}

// The batches read before the server pauses reach the consumer during the pause, not with
// the end of the statement. The server is held at the last row by a lock the test keeps
// until the rows before it have come.
TEST(PostgresStreaming, BatchesReadBeforeAPauseArriveDuringIt) {
  auto connection = test::connect(test::plainConfig());
  auto holder = test::connect(test::plainConfig());
  const std::string key = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007);
  holder->queryAll("SELECT pg_advisory_lock(" + key + ")");
  // Rows of 10 kB fill a batch at about a hundred rows, and the server sends each at once.
  auto stream = connection->execute("SELECT g, repeat('p', 10000), CASE WHEN g = 400 THEN pg_advisory_lock(" + key +
                                    ")::text END FROM generate_series(1, 400) g");
  std::size_t rows = 0;
  while (rows < 300) {
    bool timedOut = false;
    auto event = stream.next(orvel::testing::kPatience, timedOut);
    ASSERT_FALSE(timedOut) << "the rows before the pause were held back: " << rows << " came";
    ASSERT_TRUE(event) << "the statement ended while the server was held";
    if (event->kind() == Kind::rows) rows += event->rowBatch().size();
  }
  holder->queryAll("SELECT pg_advisory_unlock(" + key + ")");
  while (auto event = stream.next())
    if (event->kind() == Kind::rows) rows += event->rowBatch().size();
  EXPECT_EQ(rows, 400u);
}

TEST(PostgresStreaming, BatchBoundariesAndStatementsWithoutRows) {
  auto connection = test::connect(test::plainConfig());
  connection->queryAll("CREATE TEMP TABLE stream_t (x int)");
  // A statement that changes rows without sending them back says how many it changed.
  struct Case {
    const char* sql;
    std::size_t rows;
    std::optional<std::int64_t> affected;
  };
  const Case cases[] = {
      {"SELECT generate_series(1,500)", 500, std::nullopt},
      {"SELECT generate_series(1,501)", 501, std::nullopt},
      {"SELECT generate_series(1,0)", 0, std::nullopt},
      {"CREATE TEMP TABLE stream_u (y int)", 0, std::nullopt},
      {"INSERT INTO stream_t SELECT generate_series(1,3)", 0, 3},
      {"UPDATE stream_t SET x = x + 1", 0, 3},
      {"UPDATE stream_t SET x = x + 1 RETURNING x", 3, std::nullopt},
      {"UPDATE stream_t SET x = x WHERE x > 100", 0, 0},
      {"DELETE FROM stream_t WHERE x = 4", 0, 1},
  };
  for (const auto& tc : cases) {
    auto c = collect(connection->execute(tc.sql));
    EXPECT_TRUE(testing::batchesHold(c.batchSizes, tc.rows)) << tc.sql;
    EXPECT_EQ(c.columnEvents, tc.rows == 0 ? 0 : 1) << tc.sql;
    EXPECT_EQ(c.completeEvents, 1) << tc.sql;
    EXPECT_EQ(c.order.back(), Kind::complete) << tc.sql;
    ASSERT_TRUE(c.stats) << tc.sql;
    EXPECT_EQ(c.stats->rowsAffected, tc.affected) << tc.sql;
  }
}

TEST(PostgresStreaming, ServerErrorIsQueryFailedWithoutCode) {
  auto connection = test::connect(test::plainConfig());
  auto stream = connection->execute("SELECT * FROM no_such_table");
  test::Collected c;
  try {
    test::collect(stream, c);
    FAIL() << "no error";
  } catch (const DriverError& e) {
    EXPECT_EQ(e.kind(), DriverError::Kind::queryFailed);
    EXPECT_EQ(e.message(), "relation \"no_such_table\" does not exist");
    EXPECT_FALSE(e.code());
  }
  EXPECT_TRUE(c.order.empty());
  EXPECT_EQ(test::scalar(*connection, "SELECT 2"), OrvelValue::fromInt(2));  // still usable
}

TEST(PostgresStreaming, EventsBeforeAFailureStand) {
  auto connection = test::connect(test::plainConfig());
  auto stream = connection->execute("SELECT 1 / (1200 - g) FROM generate_series(1, 2000) g");
  test::Collected c;
  EXPECT_THROW(test::collect(stream, c), DriverError);
  EXPECT_EQ(c.columnEvents, 1);
  // The batches before the failing row stand; the unfinished one is dropped.
  std::size_t delivered = 0;
  for (std::size_t size : c.batchSizes) delivered += size;
  EXPECT_GT(delivered, 0u);
  EXPECT_LT(delivered, 1200u);
  EXPECT_TRUE(testing::batchesHold(c.batchSizes, delivered));
  EXPECT_EQ(c.completeEvents, 0);
}

}  // namespace
}  // namespace orvel
