/*
 * Answers schema questions by reading ListTables and DescribeTable replies. Each method that looks
 * at one table makes its own describeTable request, so two calls may see different states of that
 * table. The helpers read leniently: a field that is missing or of the wrong type is skipped or
 * replaced by a default, while request failures pass through as DriverError. Key columns get their
 * types by matching KeySchema names against AttributeDefinitions. The text from ddl is for
 * display, whereas backupScript yields a statement that DynamoDBTableScript can read back.
 */
#include "OrvelDriverDynamoDB/DynamoDBIntrospector.h"

#include <cstdint>
#include <map>

#include "OrvelDriverDynamoDB/DynamoDBTableScript.h"

namespace orvel {

namespace {

using JSON = DynamoDBJSON;

// The array under `key`; an empty one when it is missing or not an array.
const JSON& arrayMember(const JSON& object, const char* key) {
  // Static because a reference to it is returned, and a local would be gone by the time the caller
  // loops over it.
  static const JSON empty = JSON::array();
  auto it = object.find(key);
  return it != object.end() && it->is_array() ? *it : empty;
}

// Gives none for a value that is not an object, so array elements can be passed in unchecked.
std::optional<std::string> stringMember(const JSON& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Fractions are cut towards zero, so 12.7 gives 12. Numbers that do not fit a signed 64-bit
// integer give none instead of wrapping.
std::optional<std::int64_t> integerMember(const JSON& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  if (it->is_number_float()) {
    const double value = it->get<double>();
    // Written as a negated range so that NaN, which fails both comparisons, is turned away too.
    // Casting a double outside the integer's range is undefined behaviour.
    if (!(value >= -9.2e18 && value <= 9.2e18)) return std::nullopt;  // not within 64 bits
    return static_cast<std::int64_t>(value);
  }
  // The parser stores non-negative integers as unsigned, so an ordinary count such as 42 takes
  // this branch.
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  return it->get<std::int64_t>();
}

// Attribute name -> type code; the first definition of a name wins.
std::map<std::string, std::string> attributeTypes(const JSON& table) {
  std::map<std::string, std::string> types;
  for (const auto& definition : arrayMember(table, "AttributeDefinitions")) {
    auto name = stringMember(definition, "AttributeName");
    auto type = stringMember(definition, "AttributeType");
    if (name && type) types.emplace(*name, *type);
  }
  return types;
}

// A type code other than S, N or B is shown as it stands, and an attribute without a definition
// gets an empty label.
std::string typeLabel(const std::map<std::string, std::string>& types, const std::string& attribute) {
  auto it = types.find(attribute);
  if (it == types.end()) return "";
  if (it->second == "S") return "String (S)";
  if (it->second == "N") return "Number (N)";
  if (it->second == "B") return "Binary (B)";
  return it->second;
}

// An index without a readable name is still listed, as "?". Its columns keep the KeySchema order.
IndexInfo indexInfo(const JSON& index) {
  IndexInfo info;
  info.name = stringMember(index, "IndexName").value_or("?");
  info.isUnique = false;
  if (index.is_object())
    for (const auto& key : arrayMember(index, "KeySchema"))
      if (auto name = stringMember(key, "AttributeName")) info.columns.push_back(*name);
  return info;
}

}  // namespace

std::vector<DatabaseInfo> DynamoDBIntrospector::databases() { return {DatabaseInfo{"default"}}; }

std::vector<SchemaObject> DynamoDBIntrospector::objects(const std::optional<std::string>&) {
  std::vector<SchemaObject> objects;
  for (auto& name : client_.listTables()) objects.push_back({SchemaObjectKind::table, std::move(name), std::nullopt});
  return objects;
}

TableDetail DynamoDBIntrospector::tableDetail(const TableRef& table) {
  const JSON description = client_.describeTable(table.name);
  const auto types = attributeTypes(description);
  TableDetail detail;
  detail.ref = table;
  // Only key attributes are declared in DynamoDB, so no other columns can be listed. A table keyed
  // by Artist and SongTitle, both of type S, gives two columns labelled "String (S)".
  for (const auto& key : arrayMember(description, "KeySchema")) {
    auto name = stringMember(key, "AttributeName");
    if (!name) continue;
    detail.columns.push_back({*name, typeLabel(types, *name), false, std::nullopt, true});
  }
  // A table without one of these lists needs no special case, as arrayMember then gives an empty
  // array.
  for (const char* kind : {"GlobalSecondaryIndexes", "LocalSecondaryIndexes"})
    for (const auto& index : arrayMember(description, kind)) detail.indexes.push_back(indexInfo(index));
  return detail;
}

TableStats DynamoDBIntrospector::tableStats(const TableRef& table) {
  const JSON description = client_.describeTable(table.name);
  TableStats stats;
  // The service refreshes both figures only periodically, so recent writes may not show. A missing
  // figure stays unset rather than becoming 0.
  stats.estimatedRowCount = integerMember(description, "ItemCount");
  stats.sizeBytes = integerMember(description, "TableSizeBytes");
  return stats;
}

std::string DynamoDBIntrospector::ddl(const SchemaObject& object) {
  const JSON description = client_.describeTable(object.name);
  const auto types = attributeTypes(description);
  std::string keyLines;
  for (const auto& key : arrayMember(description, "KeySchema")) {
    auto name = stringMember(key, "AttributeName");
    auto keyType = stringMember(key, "KeyType");
    if (!name || !keyType) continue;
    // The separator goes in front of each line but the first, so entries skipped above leave no
    // stray comma.
    if (!keyLines.empty()) keyLines += ",\n";
    // A string hash key Artist gives the line "Artist" String (S) PARTITION KEY, with the name in
    // quotes. Any key type other than HASH is written as the sort key.
    keyLines += "    \"" + *name + "\" " + typeLabel(types, *name) + " " +
                (*keyType == "HASH" ? "PARTITION KEY" : "SORT KEY");
  }
  return "-- Synthesized from KeySchema/AttributeDefinitions — best-effort, NOT authoritative.\n"
         "-- DynamoDB has no DDL to read back; non-key attributes are per-item schema-flexible\n"
         "-- and are not listed here (docs/architecture/12 §4).\n"
         "CREATE TABLE \"" + object.name + "\" (\n" + keyLines + "\n)";
}

Introspector::BackupScript DynamoDBIntrospector::backupScript(const SchemaObject& object) {
  return {DynamoDBTableScript::statement(client_.describeTable(object.name)), {}, TableRef{std::nullopt, object.name}};
}

}  // namespace orvel
