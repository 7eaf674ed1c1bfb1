// Reading the figures of the runtime health harvester, and the engines it leaves alone.
#include <gtest/gtest.h>

#include "OrvelGraph/RuntimeHealthHarvester.h"
#include "TestGraphs.h"
#include "TestSessions.h"

namespace orvel {
namespace {

// The cases fix the boundary between a number and a text that merely contains one: sign, fraction
// and exponent are read, so "1e3" gives 1000.0, while blanks on either side, trailing words, a
// decimal comma and the empty text give nullopt instead of a partial value such as 5.
TEST(RuntimeHealthNumbers, TheWholeTextMustBeADecimal) {
  struct Case {
    const char* text;
    std::optional<double> expected;
  } cases[] = {
      {"990", 990.0},       {"0.99", 0.99},      {"-3", -3.0},       {"1e3", 1000.0},
      {"", std::nullopt},   {" 5", std::nullopt}, {"\t5", std::nullopt}, {"5 ", std::nullopt},
      {"5 rows", std::nullopt}, {"five", std::nullopt}, {"1,5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(RuntimeHealthHarvester::number(c.text), c.expected) << '"' << c.text << '"';
}

TEST(RuntimeHealth, OtherEnginesGetNothingAndSendNothing) {
  test::TempDir dir;
  test::createSQLiteDatabase(dir.file("health.sqlite"), "CREATE TABLE t (a);");
  test::Sessions sessions;
  auto session = sessions.sqlite(dir.file("health.sqlite"));
  // The recorder wraps the session's own connection, so a statement sent in any round of the loop
  // raises the count checked at the end.
  auto connection = std::make_shared<test::RecordingConnection>(session.connection);
  auto watched = test::recorded(session, connection);
  for (DriverID driver : {DriverID::sqlite, DriverID::sqlserver, DriverID::dynamodb}) {
    // Only the driver id changes; the connection underneath stays the SQLite one.
    watched.config.driver = driver;
    EXPECT_TRUE(RuntimeHealthHarvester::harvest(watched).empty());
  }
  EXPECT_EQ(connection->statements, 0);
}

}  // namespace
}  // namespace orvel
