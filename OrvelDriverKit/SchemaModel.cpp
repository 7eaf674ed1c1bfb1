/*
 * Gives the schema records their equality and their hashes, so that they can serve as keys in
 * hashed containers. The `same` overloads compare texts by canonical equivalence and the `feed`
 * overloads hash them by `canonicalHash`, so two spellings of one name agree in both. Each
 * hashValue must feed nothing that its operator== ignores, or equal records could land in
 * different buckets.
 */
#include "OrvelDriverKit/SchemaModel.h"

#include "OrvelPlatform/Hasher.h"
#include "OrvelPlatform/Unicode.h"

namespace orvel {

namespace {
bool same(const std::string& a, const std::string& b) { return unicode::canonicallyEqual(a, b); }
// An absent text equals only another absent one, never an empty string; the test of `a` alone
// suffices, since both sides agree on presence by then.
bool same(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a.has_value() == b.has_value() && (!a || same(*a, *b));
}
bool same(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!same(a[i], b[i])) return false;
  return true;
}

void feed(Hasher& h, const std::string& text) { h.addHash(unicode::canonicalHash(text)); }
void feed(Hasher& h, const std::optional<std::string>& text) {
  // Presence goes in first, so that an absent text and an empty one feed different input.
  h.add(text.has_value());
  if (text) feed(h, *text);
}
void feed(Hasher& h, const std::vector<std::string>& list) {
  // The length marks where the list ends, as neighbouring texts would otherwise run together.
  h.add(list.size());
  for (const auto& item : list) feed(h, item);
}
}  // namespace

bool DatabaseInfo::operator==(const DatabaseInfo& o) const { return same(name, o.name); }

std::string SchemaObject::id() const {
  return database.value_or("") + "." + std::string(rawValue(kind)) + "." + name;
}

std::string SchemaObject::qualifiedName() const { return database ? *database + "." + name : name; }

// `arguments` takes no part: overloads differ by `name`, which carries their argument list.
bool SchemaObject::operator==(const SchemaObject& o) const {
  return kind == o.kind && same(name, o.name) && same(database, o.database);
}

bool TableRef::operator==(const TableRef& o) const { return same(database, o.database) && same(name, o.name); }

bool ColumnInfo::operator==(const ColumnInfo& o) const {
  return same(name, o.name) && same(declaredType, o.declaredType) && isNullable == o.isNullable &&
         same(defaultValue, o.defaultValue) && isPrimaryKey == o.isPrimaryKey;
}

bool IndexInfo::operator==(const IndexInfo& o) const {
  return same(name, o.name) && isUnique == o.isUnique && same(columns, o.columns);
}

// `referencedDatabase` is compared byte for byte, unlike the other texts.
bool ForeignKeyInfo::operator==(const ForeignKeyInfo& o) const {
  return same(column, o.column) && same(referencedTable, o.referencedTable) &&
         same(referencedColumn, o.referencedColumn) && referencedDatabase == o.referencedDatabase;
}

std::size_t hashValue(const DatabaseInfo& v) {
  Hasher h;
  feed(h, v.name);
  return h.value();
}

std::size_t hashValue(const SchemaObject& v) {
  Hasher h;
  h.add(static_cast<int>(v.kind));
  feed(h, v.name);
  feed(h, v.database);
  return h.value();
}

std::size_t hashValue(const TableRef& v) {
  Hasher h;
  feed(h, v.database);
  feed(h, v.name);
  return h.value();
}

std::size_t hashValue(const ColumnInfo& v) {
  Hasher h;
  feed(h, v.name);
  feed(h, v.declaredType);
  h.add(v.isNullable);
  feed(h, v.defaultValue);
  h.add(v.isPrimaryKey);
  return h.value();
}

std::size_t hashValue(const IndexInfo& v) {
  Hasher h;
  feed(h, v.name);
  h.add(v.isUnique);
  feed(h, v.columns);
  return h.value();
}

// Leaves out `referencedDatabase`, which equality does compare: keys differing only there share a
// hash, and operator== tells them apart.
std::size_t hashValue(const ForeignKeyInfo& v) {
  Hasher h;
  feed(h, v.column);
  feed(h, v.referencedTable);
  feed(h, v.referencedColumn);
  return h.value();
}

}  // namespace orvel
