/*
 * Pins the lists of shell methods and operators that MongoShellBuiltins offers: their sizes, their
 * order at chosen places, and the form of the signatures. Adding, removing or moving an entry can
 * therefore require a change here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "OrvelDataSourceKit/MongoShellVocabulary.h"

using namespace orvel;

TEST(MongoShellBuiltins, Lists) {
  const auto& methods = MongoShellBuiltins::methods();
  ASSERT_EQ(methods.size(), 23u);
  EXPECT_EQ(methods.front(), (MongoShellMethod{"find", "find(query, projection)"}));
  EXPECT_EQ(methods.back(), (MongoShellMethod{"renameCollection", "renameCollection(newName)"}));
  for (const auto& method : methods) EXPECT_TRUE(method.signature.starts_with(method.name + "(")) << method.name;
  for (const char* name : {"estimatedDocumentCount", "stats", "getIndexes", "drop"}) {
    const auto it = std::find_if(methods.begin(), methods.end(), [&](const auto& m) { return m.name == name; });
    ASSERT_NE(it, methods.end());
    EXPECT_EQ(it->signature, std::string(name) + "()");
  }
  // count must stay out of the list, since the resolver refuses it as unsupported.
  EXPECT_EQ(std::count_if(methods.begin(), methods.end(), [](const auto& m) { return m.name == "count"; }), 0);

  const auto all = MongoShellBuiltins::allOperators();
  ASSERT_EQ(all.size(), 36u);
  EXPECT_EQ(all.front(), "eq");
  EXPECT_EQ(all.back(), "last");
  EXPECT_LT(std::find(all.begin(), all.end(), "set"), std::find(all.begin(), all.end(), "match"));
  // A set drops duplicates, so a size of 36 proves that no name occurs in two of the joined lists.
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 36u);
  EXPECT_EQ(MongoShellBuiltins::queryOperators().size(), 14u);
  EXPECT_EQ(MongoShellBuiltins::updateOperators()[6], "addToSet");
  EXPECT_EQ(MongoShellBuiltins::aggregationStages().back(), "count");
  EXPECT_EQ(MongoShellBuiltins::aggregationOperators().size(), 6u);
  // Each call returns the same object, not a fresh copy.
  EXPECT_EQ(&MongoShellBuiltins::methods(), &methods);
}
