/*
 * Checks the identity rules of the schema value types: the ids and names they build, their
 * equality and their hashes. Equality and hashing are tested together because hashed containers
 * need both to agree.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "OrvelDriverKit/SchemaModel.h"

using namespace orvel;

TEST(SchemaModel, ObjectIdsAndQualifiedNames) {
  SchemaObject users{SchemaObjectKind::table, "users", "public"};
  SchemaObject view{SchemaObjectKind::view, "v", std::nullopt};
  // The id is container, kind and name joined by dots. An absent container leaves its leading dot,
  // and the kind keeps a table and a view with the same name apart.
  EXPECT_EQ(users.id(), "public.table.users");
  EXPECT_EQ(view.id(), ".view.v");
  EXPECT_EQ(users.qualifiedName(), "public.users");
  EXPECT_EQ(view.qualifiedName(), "v");
  SchemaObject usersView{SchemaObjectKind::view, "users", "public"};
  EXPECT_NE(users.id(), usersView.id());
  EXPECT_NE(users, usersView);
}

TEST(SchemaModel, Kinds) {
  EXPECT_TRUE(isRelational(SchemaObjectKind::table));
  EXPECT_TRUE(isRelational(SchemaObjectKind::view));
  for (auto k : {SchemaObjectKind::index, SchemaObjectKind::trigger, SchemaObjectKind::function,
                 SchemaObjectKind::procedure})
    EXPECT_FALSE(isRelational(k));
  EXPECT_EQ(fromRawValue<SchemaObjectKind>("procedure"), SchemaObjectKind::procedure);
  // Raw values are matched case-sensitively, and a kind outside the list gives no value.
  EXPECT_FALSE(fromRawValue<SchemaObjectKind>("TABLE"));
  EXPECT_FALSE(fromRawValue<SchemaObjectKind>("materialized view"));
}

TEST(SchemaModel, EqualityAndHashing) {
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_NE((TableRef{std::nullopt, "t"}), (TableRef{"", "t"}));
  EXPECT_NE(hashValue(TableRef{std::nullopt, "t"}), hashValue(TableRef{"", "t"}));
  // Column order is part of an index's identity.
  EXPECT_NE((IndexInfo{"i", false, {"a", "b"}}), (IndexInfo{"i", false, {"b", "a"}}));
  EXPECT_EQ((IndexInfo{"i", false, {"a", "b"}}), (IndexInfo{"i", false, {"a", "b"}}));

  // Canonically equivalent names are the same name.
  TableRef composed{"s", "caf\xC3\xA9"}, decomposed{"s", "cafe\xCC\x81"};
  EXPECT_EQ(composed, decomposed);
  // Equal refs must hash alike, or the set below could hold both spellings.
  EXPECT_EQ(hashValue(composed), hashValue(decomposed));
  std::unordered_set<TableRef> refs{composed, decomposed};
  EXPECT_EQ(refs.size(), 1u);

  ColumnInfo a{"id", "INTEGER", false, std::nullopt, true};
  ColumnInfo b = a;
  EXPECT_EQ(a, b);
  b.defaultValue = "";
  EXPECT_NE(a, b);  // absent default is not an empty one
  EXPECT_EQ((ForeignKeyInfo{"a", "t", "b"}), (ForeignKeyInfo{"a", "t", "b"}));
  EXPECT_NE((ForeignKeyInfo{"a", "t", "b"}), (ForeignKeyInfo{"a", "t", "c"}));
  EXPECT_EQ((DatabaseInfo{"x"}), (DatabaseInfo{"x"}));
}
