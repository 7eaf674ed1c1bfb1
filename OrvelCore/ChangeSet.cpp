/*
 * Keeps staged edits in one ordered list and turns each into a SQL statement on request. Staging
 * an update or a delete first removes the earlier updates it replaces, then appends, so list order
 * is execution order. Updates and deletes find their row through the same key condition, built
 * from the values passed in at staging. Applying does not empty the list; that takes a separate
 * clear().
 */
#include "OrvelCore/ChangeSet.h"

#include <algorithm>

#include "OrvelCore/GeneratedStatements.h"

namespace orvel {

ChangeSet::ChangeSet(TableRef table, std::vector<std::string> pkColumns)
    : table_(std::move(table)), pkColumns_(std::move(pkColumns)) {}

void ChangeSet::stageUpdate(const ValueMap& pk, const std::string& column, const OrvelValue& value) {
  // Erasing and appending, not overwriting in place, puts the newest value last: a=1, b=2, a=3
  // staged for one row leaves b=2, a=3.
  std::erase_if(changes_, [&](const Change& change) {
    const auto* update = std::get_if<Update>(&change);
    return update && update->pk == pk && update->column == column;
  });
  changes_.push_back(Update{pk, column, value});
}

void ChangeSet::stageInsert(const ValueMap& values) { changes_.push_back(Insert{values}); }

void ChangeSet::stageDelete(const ValueMap& pk) {
  std::erase_if(changes_, [&](const Change& change) {
    const auto* update = std::get_if<Update>(&change);
    return update && update->pk == pk;
  });
  const Change deletion = Delete{pk};
  // Variants are equal when they hold the same alternative with equal contents, so only a delete
  // with the same key counts as a duplicate.
  if (std::find(changes_.begin(), changes_.end(), deletion) == changes_.end()) changes_.push_back(deletion);
}

std::vector<std::string> ChangeSet::statements(const SQLDialect& dialect) const {
  std::vector<std::string> out;
  out.reserve(changes_.size());
  for (const auto& change : changes_) out.push_back(statement(change, dialect));
  return out;
}

std::string ChangeSet::statement(const Change& change, const SQLDialect& dialect) const {
  const std::string target = dialect.qualifiedName(table_);
  if (const auto* update = std::get_if<Update>(&change))
    return "UPDATE " + target + " SET " + dialect.quoteIdentifier(update->column) + " = " +
           dialect.literal(update->value) + " WHERE " + whereClause(update->pk, dialect);
  if (const auto* deletion = std::get_if<Delete>(&change))
    return "DELETE FROM " + target + " WHERE " + whereClause(deletion->pk, dialect);
  // Updates and deletes have returned by now, so this get cannot throw.
  const auto& insert = std::get<Insert>(change);
  // A row the user left to its defaults is still a row.
  if (insert.values.empty()) return "INSERT INTO " + target + " " + dialect.defaultValuesInsertTail();
  std::string names, values;
  for (const auto& [name, value] : insert.values) {
    if (!names.empty()) {
      names += ", ";
      values += ", ";
    }
    names += dialect.quoteIdentifier(name);
    values += dialect.literal(value);
  }
  return "INSERT INTO " + target + " (" + names + ") VALUES (" + values + ")";
}

std::string ChangeSet::whereClause(const ValueMap& pk, const SQLDialect& dialect) {
  std::string out;
  for (const auto& [name, value] : pk) {
    if (!out.empty()) out += " AND ";
    out += dialect.quoteIdentifier(name);
    // In SQL "= NULL" matches no row, so a null key value needs its own test: keys a=1 and b=null
    // give a = 1 AND b IS NULL, with the names quoted.
    out += value.isNull() ? " IS NULL" : " = " + dialect.literal(value);
  }
  return out;
}

std::int64_t ChangeSet::apply(const Session& session) const {
  // The caller's apply is the confirmation of the deletes it stages.
  GeneratedStatements::runAll(statements(*session.dialect), session, true);
  // Counts staged changes, not the rows the engine touched.
  return static_cast<std::int64_t>(changes_.size());
}

}  // namespace orvel
