/*
 * Runs one table of change sets through DataSourceDangerGuard::classify and compares the danger
 * levels by value. Each row holds the level expected outside production, and the loop derives the
 * production expectation from it, so a new row covers three calls. A second test pins the equality
 * of levels that those comparisons rest on: if equality ignored the payload, a wrong reason or a
 * wrong text would pass unnoticed.
 */
#include <gtest/gtest.h>

#include "OrvelDataSourceKit/DataSourceDangerGuard.h"

using namespace orvel;

namespace {
using Doc = OrvelDocument;
using C = DataSourceChangeSet;
using Level = DataSourceDangerLevel;
using Reason = DataSourceDangerReason;
// Used as a filter, this must count as a real one although its only value is an empty string: the
// guard looks for a pair, not at what the pair holds.
Doc onePair() { return Doc::object({{"status", Doc::string("")}}); }
}  // namespace

TEST(DataSourceDangerGuard, Classifies) {
  struct Case {
    const char* what;
    C change;
    Level expected;
  };
  // A delete whose id is null, an empty object or an empty string counts as having no filter. The
  // values 0, false, an object ID with empty text and, as a filter, an empty array do not, so a
  // general test for "falsy" or "empty" values would break rows here. The flag that ends the
  // filter rows does not soften the result: an empty filter asks with true and with false.
  const Case cases[] = {
      {"insert", C::Insert{"users", Doc::null()}, Level::safe()},
      {"update", C::Update{"users", Doc::null(), Doc::null()}, Level::safe()},
      {"delete, null id", C::Delete{"users", Doc::null()}, Level::confirm(Reason::deleteWithoutFilter)},
      {"delete, empty object id", C::Delete{"users", Doc::object({})}, Level::confirm(Reason::deleteWithoutFilter)},
      {"delete, empty string id", C::Delete{"users", Doc::string("")}, Level::confirm(Reason::deleteWithoutFilter)},
      {"delete, object id", C::Delete{"users", Doc::objectID("507f1f77bcf86cd799439011")}, Level::safe()},
      {"delete, empty object id text", C::Delete{"users", Doc::objectID("")}, Level::safe()},
      {"delete, int 0", C::Delete{"users", Doc::fromInt(0)}, Level::safe()},
      {"delete, false", C::Delete{"users", Doc::fromBool(false)}, Level::safe()},
      {"updateByFilter, null", C::UpdateByFilter{"users", Doc::null(), onePair(), true},
       Level::confirm(Reason::updateWithoutFilter)},
      {"updateByFilter, empty string", C::UpdateByFilter{"users", Doc::string(""), onePair(), false},
       Level::confirm(Reason::updateWithoutFilter)},
      {"updateByFilter, one pair", C::UpdateByFilter{"users", onePair(), Doc::null(), true}, Level::safe()},
      {"deleteByFilter, {} multi", C::DeleteByFilter{"users", Doc::object({}), true},
       Level::confirm(Reason::deleteWithoutFilter)},
      {"deleteByFilter, {} single", C::DeleteByFilter{"users", Doc::object({}), false},
       Level::confirm(Reason::deleteWithoutFilter)},
      {"deleteByFilter, one pair", C::DeleteByFilter{"users", onePair(), true}, Level::safe()},
      {"deleteByFilter, empty array", C::DeleteByFilter{"users", Doc::array({}), true}, Level::safe()},
      {"dropCollection", C::DropCollection{"Users Archive"},
       Level::typedConfirm("Users Archive", Reason::dropCollection)},
      {"createIndex", C::CreateIndex{"users", Doc::object({}), std::nullopt}, Level::safe()},
      {"dropIndex", C::DropIndex{"users", ""}, Level::confirm(Reason::dropIndex)},
      {"renameCollection", C::RenameCollection{"users", ""}, Level::safe()},
      {"renameCollection dropping its target", C::RenameCollection{"users", "old", true},
       Level::typedConfirm("old", Reason::dropCollection)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DataSourceDangerGuard::classify(c.change), c.expected) << c.what;
    // Expecting the same level as from the call with one argument pins what leaving the flag out
    // means: not production.
    EXPECT_EQ(DataSourceDangerGuard::classify(c.change, false), c.expected) << c.what;
    // On production every write asks; one that asks more keeps its level.
    EXPECT_EQ(DataSourceDangerGuard::classify(c.change, true),
              c.expected.isSafe() ? Level::confirm(Reason::writeOnProduction) : c.expected)
        << c.what;
  }
}

TEST(DataSourceDangerLevel, EqualityLooksAtThePayload) {
  EXPECT_NE(Level::typedConfirm("t", Reason::dropCollection), Level::typedConfirm("t", Reason::dropIndex));
  EXPECT_NE(Level::typedConfirm("t", Reason::dropCollection), Level::typedConfirm("u", Reason::dropCollection));
  EXPECT_NE(Level::confirm(Reason::dropIndex), Level::confirm(Reason::deleteWithoutFilter));
  // The reason is the same and the text is empty, yet the two must differ, because the kind of
  // level counts too.
  EXPECT_NE(Level::confirm(Reason::dropCollection), Level::typedConfirm("", Reason::dropCollection));
  EXPECT_EQ(Level::safe(), Level::safe());
}
