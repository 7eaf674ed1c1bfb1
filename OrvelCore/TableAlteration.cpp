#include "OrvelCore/TableAlteration.h"

#include <algorithm>
#include <map>

#include "OrvelCore/EditingText.h"
#include "OrvelCore/GeneratedStatements.h"
#include "OrvelCore/QueryService.h"
#include "OrvelCore/SQLiteTableRebuild.h"
#include "OrvelCore/SessionUnit.h"
#include "OrvelDriverKit/DriverError.h"

namespace orvel {

namespace {

using editing::isBlank;

// Items pair by their exact names: on engines that keep case apart, "A" and "a" are two
// columns, and folding them together would hide the removal of one.
template <class Item, class Key>
const Item* pairOf(const std::string& name, const std::vector<Item>& items, Key key) {
  for (const auto& item : items)
    if (name == key(item)) return &item;
  return nullptr;
}

const std::string& columnName(const ColumnDesign& c) { return c.name; }

// The designer keeps a column's id while the user edits it: an edited column with the id
// of an original one under another name is that column renamed.
const ColumnDesign* renamedFrom(const ColumnDesign& column, const std::vector<ColumnDesign>& original) {
  if (isBlank(column.name)) return nullptr;
  for (const auto& before : original)
    if (before.id == column.id) return before.name == column.name ? nullptr : &before;
  return nullptr;
}

bool isRenamed(const ColumnDesign& before, const std::vector<ColumnDesign>& edited) {
  return std::any_of(edited.begin(), edited.end(),
                     [&](const ColumnDesign& c) { return renamedFrom(c, {before}) != nullptr; });
}
const std::string& indexName(const IndexDesign& i) { return i.name; }

// An index kept under its name but given other columns or another uniqueness is made
// again. A renamed column is the same column, whichever of its names the index lists:
// the server renames it inside its indexes.
bool indexChanged(const IndexDesign& before, const IndexDesign& after, const TableAlteration& alteration) {
  if (before.isUnique != after.isUnique) return true;
  const auto& edited = alteration.edited.columns;
  auto throughRenames = [&](const std::vector<std::string>& entries) {
    std::vector<std::string> columns;
    for (const auto& name : TableDesign::namedEntries(entries)) {
      std::string now = name;
      const bool stillNamed = pairOf(name, edited, columnName) != nullptr;
      for (const auto& column : edited)
        if (const auto* from = renamedFrom(column, alteration.original.columns);
            from && from->name == name && !stillNamed)
          now = column.name;
      columns.push_back(std::move(now));
    }
    return columns;
  };
  return throughRenames(before.columns) != throughRenames(after.columns);
}

// A foreign key stays when the other side holds one that points the same way with the
// same actions; any other difference is the old key dropped and the new one added, as
// the engines cannot change a key in place.
bool hasSameReference(const ForeignKeyDesign& key, const std::vector<ForeignKeyDesign>& keys) {
  return std::any_of(keys.begin(), keys.end(), [&](const ForeignKeyDesign& k) { return k.sameReference(key); });
}

// The keys of `from` that `to` no longer holds.
std::vector<ForeignKeyDesign> keysLeaving(const std::vector<ForeignKeyDesign>& from,
                                          const std::vector<ForeignKeyDesign>& to, bool onlyValid) {
  std::vector<ForeignKeyDesign> out;
  for (const auto& key : from)
    if (!hasSameReference(key, to) && (!onlyValid || TableDesign::isValidForeignKey(key))) out.push_back(key);
  return out;
}

// The original key an edited one replaces: the one whose constraint name it carries (the
// designer keeps the name while the key is edited), when that one goes. None for a new key.
const ForeignKeyDesign* replacedKey(const ForeignKeyDesign& key, const TableAlteration& a) {
  if (!key.constraintName || hasSameReference(key, a.original.foreignKeys) || !TableDesign::isValidForeignKey(key))
    return nullptr;
  for (const auto& before : a.original.foreignKeys)
    if (before.constraintName == key.constraintName)
      return hasSameReference(before, a.edited.foreignKeys) ? nullptr : &before;
  return nullptr;
}

// A changed key is replaced where the engines let one ALTER drop the old key and add the
// new one, so that it is never missing and keeps its name. PostgreSQL does it under the
// same name at once. MariaDB commits each ALTER on its own and refuses a name dropped in
// the same statement: the new key comes in under a name of its own as the old one goes,
// then takes the old name in a second ALTER; a failure of either leaves one whole key.
// It runs where the drops do, so the key's columns must be there already.
bool replacesInPlace(const ForeignKeyDesign& key, const TableAlteration& a) {
  if ((a.driver != DriverID::mysql && a.driver != DriverID::postgres) || !replacedKey(key, a)) return false;
  const auto columns = key.columns();
  return std::all_of(columns.begin(), columns.end(), [&](const std::string& name) {
    return pairOf(name, a.original.columns, columnName) &&
           std::any_of(a.edited.columns.begin(), a.edited.columns.end(),
                       [&](const ColumnDesign& c) { return c.name == name && !renamedFrom(c, a.original.columns); });
  });
}

std::string addedKeyClause(const ForeignKeyDesign& key, const TableAlteration& a, const SQLDialect& dialect) {
  const std::string named = replacedKey(key, a) ? "CONSTRAINT " + dialect.quoteIdentifier(*key.constraintName) + " " : "";
  return "ADD " + named + TableDesign::referenceClause(key, dialect);
}

// The name a MariaDB key is changed under: its own with "_new", within the engine's 64
// characters.
std::string passingName(const std::string& name) {
  constexpr std::size_t kMaxCharacters = 64;
  const std::string suffix = "_new";
  std::size_t end = 0, characters = 0;
  while (end < name.size() && characters < kMaxCharacters - suffix.size()) {
    ++end;
    while (end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) ++end;
    ++characters;
  }
  return name.substr(0, end) + suffix;
}

// The index MariaDB made for a key, named as the key and over its columns. When a key's
// columns change, that index goes with the old key: it would keep the key's name from the
// index the new key needs, and the second ALTER would fail with "Duplicate key name".
const IndexDesign* ownIndexLeaving(const ForeignKeyDesign& before, const ForeignKeyDesign& after,
                                   const TableDesign& original) {
  if (!before.constraintName || before.columns() == after.columns()) return nullptr;
  for (const auto& index : original.indexes)
    if (index.name == *before.constraintName && index.columns == before.columns()) return &index;
  return nullptr;
}

// SQLite changes a table's keys by rebuilding it from its own text: the new column list,
// none when no key changes or the text does not allow it. `dialect` writes added keys;
// without one only whether the rebuild is possible is asked.
std::optional<std::string> sqliteRebuildBody(const TableAlteration& a, const SQLDialect* dialect) {
  if (a.driver != DriverID::sqlite || !a.original.definition) return std::nullopt;
  const auto dropped = keysLeaving(a.original.foreignKeys, a.edited.foreignKeys, false);
  const auto added = keysLeaving(a.edited.foreignKeys, a.original.foreignKeys, true);
  if (dropped.empty() && added.empty()) return std::nullopt;
  std::vector<std::string> clauses;
  if (dialect)
    for (const auto& key : added) clauses.push_back(TableDesign::referenceClause(key, *dialect));
  return SQLiteTableRebuild::rewrittenBody(*a.original.definition, dropped, clauses);
}

}  // namespace

std::vector<std::string> TableAlteration::warnings() const {
  std::vector<std::string> out;
  for (const auto& column : edited.columns) {
    const auto* before = renamedFrom(column, original.columns);
    if (!before) before = pairOf(column.name, original.columns, columnName);
    if (before && (before->type != column.type || before->isNullable != column.isNullable ||
                   before->isPrimaryKey != column.isPrimaryKey ||
                   before->defaultValue.value_or("") != column.defaultValue.value_or("")))
      out.push_back("Column \"" + column.name + "\": type/constraint changes aren't supported yet \u2014 only add/drop");
  }
  // A key is dropped by its constraint name; SQLite keeps none and cannot drop one
  // without rebuilding the table.
  for (const auto& key : original.foreignKeys)
    if (driver != DriverID::sqlite && !hasSameReference(key, edited.foreignKeys) && !key.constraintName)
      out.push_back("Foreign key on \"" + key.column + "\" has no constraint name to drop it by");
  const bool rebuilds = sqliteRebuildBody(*this, nullptr).has_value();
  if (driver == DriverID::sqlite && !rebuilds &&
      std::any_of(original.foreignKeys.begin(), original.foreignKeys.end(),
                  [&](const auto& key) { return !hasSameReference(key, edited.foreignKeys); }))
    out.push_back("Dropping foreign keys isn't supported yet");
  if (driver == DriverID::sqlite && !rebuilds &&
      std::any_of(edited.foreignKeys.begin(), edited.foreignKeys.end(),
                  [&](const auto& key) { return !hasSameReference(key, original.foreignKeys); }))
    out.push_back("SQLite can't add a foreign key to an existing table");
  return out;
}

std::vector<std::string> TableAlteration::statements(const SQLDialect& dialect) const {
  const std::string table = dialect.qualifiedName(TableRef{original.database, original.name});
  const std::string alter = "ALTER TABLE " + table + " ";
  std::vector<std::string> out;

  // Keys go first: a column still named by a key cannot be dropped or renamed on every
  // engine. Dropping a key loses no rows, so it is shown in the preview and runs
  // without a question of its own.
  if (auto body = sqliteRebuildBody(*this, &dialect)) {
    // Before every other change, which then applies to the rebuilt table.
    auto rebuild = SQLiteTableRebuild::statements(original, *body, dialect);
    out.insert(out.end(), rebuild.begin(), rebuild.end());
  }
  std::vector<std::string> indexesDroppedWithKeys;
  if (driver != DriverID::sqlite) {
    std::vector<std::string> dropped;  // each constraint once, however many entries name it
    for (const auto& key : original.foreignKeys) {
      if (hasSameReference(key, edited.foreignKeys) || !key.constraintName ||
          std::find(dropped.begin(), dropped.end(), *key.constraintName) != dropped.end())
        continue;
      dropped.push_back(*key.constraintName);
      const std::string dropKeyword = driver == DriverID::mysql ? "DROP FOREIGN KEY " : "DROP CONSTRAINT ";
      std::string statement = alter + dropKeyword + dialect.quoteIdentifier(*key.constraintName);
      const ForeignKeyDesign* replacement = nullptr;
      for (const auto& candidate : edited.foreignKeys)
        if (replacesInPlace(candidate, *this) && candidate.constraintName == key.constraintName) {
          replacement = &candidate;
          break;
        }
      if (!replacement) {
        out.push_back(std::move(statement));
      } else if (driver == DriverID::mysql) {
        const std::string passing = dialect.quoteIdentifier(passingName(*key.constraintName));
        const std::string clause = TableDesign::referenceClause(*replacement, dialect);
        if (const auto* own = ownIndexLeaving(key, *replacement, original)) {
          statement += ", DROP INDEX " + dialect.quoteIdentifier(own->name);
          indexesDroppedWithKeys.push_back(own->name);
        }
        out.push_back(statement + ", ADD CONSTRAINT " + passing + " " + clause);
        out.push_back(alter + dropKeyword + passing + ", " + addedKeyClause(*replacement, *this, dialect));
      } else {
        out.push_back(statement + ", " + addedKeyClause(*replacement, *this, dialect));
      }
    }
  }

  // Renames keep the column's data: never a drop and an add.
  for (const auto& column : edited.columns) {
    const auto* before = renamedFrom(column, original.columns);
    if (!before) continue;
    if (driver == DriverID::sqlserver)
      out.push_back("EXEC sp_rename " + dialect.stringLiteral(table + "." + dialect.quoteIdentifier(before->name)) +
                    ", " + dialect.stringLiteral(column.name) + ", 'COLUMN'");
    else
      out.push_back(alter + "RENAME COLUMN " + dialect.quoteIdentifier(before->name) + " TO " +
                    dialect.quoteIdentifier(column.name));
  }

  const char* addKeyword = driver == DriverID::sqlserver ? "ADD " : "ADD COLUMN ";
  for (const auto& column : edited.columns)
    if (!isBlank(column.name) && !renamedFrom(column, original.columns) &&
        !pairOf(column.name, original.columns, columnName))
      out.push_back(alter + addKeyword + TableDesign::columnDefinition(column, dialect));

  for (const auto& column : original.columns)
    if (!pairOf(column.name, edited.columns, columnName) && !isRenamed(column, edited.columns))
      out.push_back(alter + "DROP COLUMN " + dialect.quoteIdentifier(column.name));

  std::vector<const IndexDesign*> remade;  // kept by name, made again with what the edit gives
  for (const auto& index : original.indexes) {
    if (std::find(indexesDroppedWithKeys.begin(), indexesDroppedWithKeys.end(), index.name) !=
        indexesDroppedWithKeys.end())
      continue;
    const auto* kept = pairOf(index.name, edited.indexes, indexName);
    if (kept && !TableDesign::namedEntries(kept->columns).empty() && indexChanged(index, *kept, *this)) {
      remade.push_back(kept);
      if (driver == DriverID::mysql) {  // one statement, so a key that needs the index never sees it gone
        out.push_back(alter + "DROP INDEX " + dialect.quoteIdentifier(index.name) + ", " +
                      (kept->isUnique ? "ADD UNIQUE INDEX " : "ADD INDEX ") + dialect.quoteIdentifier(kept->name) +
                      " (" + TableDesign::indexColumnList(*kept, dialect) + ")");
        continue;
      }
    } else if (kept) {
      continue;
    }
    const std::string quoted = dialect.quoteIdentifier(index.name);
    if (driver == DriverID::sqlserver)
      out.push_back("DROP INDEX " + quoted + " ON " + table);
    else if (driver == DriverID::mysql)
      out.push_back(alter + "DROP INDEX " + quoted);
    else  // an index lives in its table's schema; unqualified it would be looked up on the search path
      out.push_back("DROP INDEX " + (original.database && !original.database->empty()
                                           ? dialect.qualifiedName(TableRef{original.database, index.name})
                                           : quoted));
  }

  for (const auto& index : edited.indexes)
    if (!isBlank(index.name) && !TableDesign::namedEntries(index.columns).empty() &&
        (!pairOf(index.name, original.indexes, indexName) ||
         (driver != DriverID::mysql && std::find(remade.begin(), remade.end(), &index) != remade.end())))
      out.push_back(TableDesign::createIndexStatement(index, table, dialect));

  if (driver != DriverID::sqlite)
    for (const auto& key : edited.foreignKeys)
      if (TableDesign::isValidForeignKey(key) && !hasSameReference(key, original.foreignKeys) &&
          !replacesInPlace(key, *this))
        out.push_back(alter + addedKeyClause(key, *this, dialect));
  return out;
}

namespace {

std::vector<Row> rowsOf(const std::string& sql, const Session& session) {
  std::vector<Row> out;
  auto stream = QueryService::execute(sql, session, std::nullopt, false, true);
  while (auto event = stream.next())
    if (event->kind() == ResultEvent::Kind::rows)
      out.insert(out.end(), event->rowBatch().begin(), event->rowBatch().end());
  return out;
}

bool foreignKeysEnforced(const Session& session) {
  for (const auto& row : rowsOf("PRAGMA foreign_keys", session))
    if (!row.empty() && row[0].displayString() == std::optional<std::string>("1")) return true;
  return false;
}

std::string cellText(const Row& row, std::size_t i) {
  return i < row.size() ? row[i].displayString().value_or("") : std::string();
}

// The rebuild runs with enforcement off, so nothing checked the rows against a key it
// adds: as other engines refuse to add a key that existing rows break, the rebuilt table's
// rows are checked against each added key, and the first one broken is thrown (which
// rolls the rebuild back).
void checkAddedKeys(const TableAlteration& a, const Session& session) {
  const auto added = keysLeaving(a.edited.foreignKeys, a.original.foreignKeys, true);
  if (added.empty()) return;
  const SQLDialect& dialect = *session.dialect;
  const std::string schema = a.original.database && !a.original.database->empty()
                                 ? dialect.quoteIdentifier(*a.original.database) + "."
                                 : std::string();
  const std::string name = dialect.stringLiteral(a.original.name);
  // Each key's number in the rebuilt table, as the check names it, and its columns.
  std::map<std::string, ForeignKeyDesign> byID;
  for (const auto& row : rowsOf("PRAGMA " + schema + "foreign_key_list(" + name + ")", session)) {
    ForeignKeyDesign key;
    key.referencedTable = cellText(row, 2);
    key.column = cellText(row, 3);
    key.referencedColumn = cellText(row, 4);
    byID.emplace(cellText(row, 0), key);
  }
  std::map<std::string, std::int64_t> broken;  // by key number: rows without a parent
  for (const auto& row : rowsOf("PRAGMA " + schema + "foreign_key_check(" + name + ")", session))
    ++broken[cellText(row, 3)];
  for (const auto& key : added)
    for (const auto& [id, count] : broken) {
      auto it = byID.find(id);
      if (it == byID.end() || it->second.column != key.column || it->second.referencedTable != key.referencedTable ||
          (!key.referencedColumn.empty() && it->second.referencedColumn != key.referencedColumn))
        continue;
      throw DriverError::queryFailed("Table \"" + a.original.name + "\" can't take the foreign key on \"" +
                                     key.column + "\" referencing \"" + key.referencedTable + "\" (\"" +
                                     key.referencedColumn + "\"): " + std::to_string(count) +
                                     " existing row(s) have no matching row there");
    }
}

}  // namespace

std::int64_t runSayingHowFar(const std::vector<std::string>& planned, const Session& session, DriverID driver) {
  std::size_t completed = 0;
  // A rollback undoes what ran only where DDL is transactional: MariaDB and MySQL commit
  // each DDL statement as it runs.
  auto stayed = [&] { return completed > 0 && !(session.capabilities.transactions && driver != DriverID::mysql); };
  try {
    return GeneratedStatements::runAll(planned, session, true, {}, &completed);
  } catch (const DriverError& e) {
    if (!stayed()) throw;
    // The server's own words for a refused statement; what else ended the run, as it reads.
    throw PartlyAppliedAlteration(e.kind() == DriverError::Kind::queryFailed ? e.message() : e.description(),
                                  completed, planned.size());
  } catch (...) {
    if (!stayed()) throw;
    throw PartlyAppliedAlteration(errorDescription(std::current_exception()), completed, planned.size());
  }
}

std::int64_t TableAlteration::apply(const Session& session) const {
  const auto planned = statements(*session.dialect);
  if (!sqliteRebuildBody(*this, session.dialect.get())) return runSayingHowFar(planned, session, driver);
  // Dropping the old table while keys are enforced would run its children's ON DELETE
  // actions (a cascade deletes their rows): enforcement is off for the rebuild and comes
  // back after it. The switch only takes effect outside a transaction. No other tab's
  // statement runs from the switch off to the switch on: it would go unchecked.
  const SessionUnit unit(session);
  const bool enforced = foreignKeysEnforced(session);
  if (enforced) GeneratedStatements::run("PRAGMA foreign_keys = OFF", session, false, true);
  try {
    auto count = GeneratedStatements::runAll(planned, session, true, [&] { checkAddedKeys(*this, session); });
    if (enforced) GeneratedStatements::run("PRAGMA foreign_keys = ON", session, false, true);
    return count;
  } catch (...) {
    GeneratedStatements::runIgnoringFailure("PRAGMA legacy_alter_table = OFF", session, false);
    if (enforced) GeneratedStatements::runIgnoringFailure("PRAGMA foreign_keys = ON", session, false);
    throw;
  }
}

}  // namespace orvel
