/*
 * Answers questions about a MySQL or MariaDB schema by sending catalogue queries and SHOW CREATE
 * statements over one connection and turning the rows into object lists, table details and backup
 * scripts. Small helpers at the top test a cell's kind before its text is taken, so a row lacking
 * a needed cell is usually skipped. The backup methods start from showCreate's text, cut the
 * database qualifier and the definer out of it, and wrap it in the session settings stored with
 * the object. backupReading changes the settings of the connection's session, and the restore
 * function it returns puts them back once the reading is over. A query that fails throws
 * DriverError out of these methods.
 */
#include "OrvelDriverMySQL/MySQLIntrospector.h"

#include <algorithm>
#include <array>
#include <map>

#include "OrvelDriverMySQL/MySQLDriverConnection.h"

namespace orvel {

namespace {

// True only for a cell that exists and holds text: a short row, NULL or a number gives false. It
// guards the calls of text() below.
bool isText(const Row& row, std::size_t i) { return i < row.size() && row[i].kind() == OrvelValue::Kind::text; }
bool isInt(const Row& row, std::size_t i) { return i < row.size() && row[i].kind() == OrvelValue::Kind::int_; }
// Checks neither the row's length nor the cell's kind, so callers test isText for the same index
// first.
std::string text(const Row& row, std::size_t i) { return std::string(row[i].textValue()); }
std::optional<std::string> optionalText(const Row& row, std::size_t i) {
  return isText(row, i) ? std::optional<std::string>(text(row, i)) : std::nullopt;
}
// Renders a cell of whatever kind, for columns that may arrive as text or as a number. A missing
// cell and one without a display form both come back empty, so a caller that must tell NULL apart
// tests for it first.
std::string display(const Row& row, std::size_t i) {
  return i < row.size() ? row[i].displayString().value_or("") : std::string();
}
// The column's place within its foreign key, counted from 1 by the catalogue; none when the cell
// is not an integer.
std::optional<int> keyPosition(const Row& row, std::size_t i) {
  return isInt(row, i) ? std::optional<int>(static_cast<int>(row[i].intValue())) : std::nullopt;
}

// Cuts a GROUP_CONCAT answer at its commas and drops empty pieces: "a,b" gives a and b, an empty
// list gives no pieces. Taking the end of the text as a last comma lets the loop handle the final
// piece like the others, and start then passes list.size() and ends it.
std::vector<std::string> splitColumns(const std::string& list) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    if (comma > start) pieces.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return pieces;
}

// The end of one quoted part of an account (`name`, 'name' or "name", where a doubled quote
// means one) that starts at `at`; npos when it is not closed.
std::size_t quotedPartEnd(const std::string& text, std::size_t at) {
  // The opening character decides which quote closes the part. For 'a''b' starting at 0, the
  // quotes at 2 and 3 are a doubled pair and are stepped over, the one at 5 closes, and 6 is
  // returned.
  const char quote = text[at];
  for (std::size_t j = at + 1; j < text.size(); ++j) {
    // A backslash hides the next character in '...' and "...", but is an ordinary character
    // between backquotes.
    if (text[j] == '\\' && quote != '`') {
      ++j;
      continue;
    }
    if (text[j] != quote) continue;
    if (j + 1 < text.size() && text[j + 1] == quote) {
      ++j;
      continue;
    }
    return j + 1;
  }
  return std::string::npos;
}

// A view's, routine's or trigger's CREATE text without its DEFINER clause. The server
// writes the account that made the object (DEFINER=`ann`@`%`); a restore by another
// account, or where that account does not exist, fails on it. Without the clause the
// object belongs to the account that restores it.
std::string withoutDefiner(const std::string& create) {
  // Traced on "CREATE DEFINER=`ann`@`%` VIEW": the clause is found at 7 and the account starts at
  // 15, the user part ends at 20 on the "@", the host part runs from 21 to 24, and the space at 24
  // goes too, leaving "CREATE VIEW".
  static constexpr std::string_view clause = "DEFINER=";
  // The clause stands in the head the server writes, before the object's own text.
  const std::size_t head = std::min(create.size(), create.find_first_of("(\n"));
  // Only the first occurrence counts, and only in the head and after a space (or at the very
  // start). The same word inside a routine's body or a view's select list lies beyond the first
  // bracket or line break and must stay untouched.
  const std::size_t at = create.find(clause);
  if (at == std::string::npos || at > head || (at > 0 && create[at - 1] != ' ')) return create;
  std::size_t end = at + clause.size();
  // The first turn reads the user and the second the host. When the text ends early or a quote is
  // not closed, the text is returned whole rather than cut at a guessed place.
  for (int part = 0; part < 2; ++part) {
    if (end >= create.size()) return create;
    if (create[end] == '`' || create[end] == '\'' || create[end] == '"') {
      end = quotedPartEnd(create, end);
      if (end == std::string::npos) return create;
    } else {
      while (end < create.size() && create[end] != '@' && create[end] != ' ') ++end;
    }
    if (part == 0 && (end >= create.size() || create[end] != '@')) break;  // CURRENT_USER, a role
    if (part == 0) ++end;
  }
  // One of the two spaces around the clause goes with it, so the words on either side stay
  // separated by a single space.
  if (end < create.size() && create[end] == ' ') ++end;
  return create.substr(0, at) + create.substr(end);
}

// The backquoted identifier starting at `at` (`` inside stands for one `), up to its
// closing quote included.
std::size_t identifierEnd(const std::string& text, std::size_t at) {
  // `at` must stand on the opening backquote. For `a``b` at 0 the pair at 2 and 3 is stepped over
  // and the result is 6, one past the closing quote. An unclosed identifier ends at the text's
  // end, so the result never exceeds text.size() and can be used as a scan position.
  std::size_t j = at + 1;
  while (j < text.size() && !(text[j] == '`' && (j + 1 >= text.size() || text[j + 1] != '`')))
    j += text[j] == '`' ? 2 : 1;
  return std::min(j + 1, text.size());
}

// `text` without the qualifier `quotedDatabase` + "." wherever it stands outside string
// literals: the server writes a view's tables as `db`.`t`, which would tie a restored view
// to the database it was backed up from. Where the text names a table alias as the
// database is named (the server writes it after its table: `db`.`t` `db`), `db`.`x` may
// be a column of that alias: the qualifier goes only before a routine, a name qualified
// further, or one of `relations` (the database's tables, views and routines).
std::string withoutQualifier(const std::string& text, const std::string& quotedDatabase,
                             const std::vector<std::string>& relations = {}) {
  // quotedDatabase comes already quoted, so the prefix begins with a backquote and can only match
  // where an identifier starts.
  const std::string prefix = quotedDatabase + ".";
  bool aliasNamed = false;
  // Looks for a closing backquote, a space and the database's quoted name with no dot after it, as
  // in `db`.`t` `db`. With a dot after it the name is a qualifier again, and the search goes on
  // from the next character.
  for (std::size_t at = text.find("` " + quotedDatabase); at != std::string::npos && !aliasNamed;
       at = text.find("` " + quotedDatabase, at + 1)) {
    const std::size_t after = at + 2 + quotedDatabase.size();
    aliasNamed = after >= text.size() || text[after] != '.';
  }
  // Decides whether the prefix ending just before `name` is a database qualifier. Without an alias
  // of that name it always is; with one, the identifier that follows settles it.
  auto qualifies = [&](std::size_t name) {
    if (!aliasNamed) return true;
    if (name >= text.size() || text[name] != '`') return true;
    const std::size_t end = identifierEnd(text, name);
    // A further dot means `db`.`t`.`c`, and an opening bracket means a routine call; a column of
    // the alias is followed by neither.
    if (end < text.size() && (text[end] == '.' || text[end] == '(')) return true;
    std::string unquoted;
    // Takes the quotes off before the comparison, since the relations are plain names: the loop
    // stops short of the closing quote and keeps one backquote of each doubled pair.
    for (std::size_t k = name + 1; k + 1 < end; ++k) {
      unquoted.push_back(text[k]);
      if (text[k] == '`') ++k;
    }
    // With the default empty list this is false, so where an alias is named a bare `db`.`x` keeps
    // its prefix.
    return std::find(relations.begin(), relations.end(), unquoted) != relations.end();
  };
  std::string out;
  out.reserve(text.size());
  // The text is walked in whole tokens. Without that, a prefix inside a literal would be cut, and
  // a quote character inside an identifier would be taken for the start of a literal.
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\'' || c == '"') {  // a literal, copied whole with its escapes
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != c) j += text[j] == '\\' ? 2 : 1;
      // An unclosed literal, or a backslash as the last character, would carry j past the end; the
      // limit keeps the copy and the next position inside the text.
      j = std::min(j + 1, text.size());
      out.append(text, i, j - i);
      i = j;
    } else if (c == '`') {
      if (text.compare(i, prefix.size(), prefix) == 0 && qualifies(i + prefix.size())) {
        // The qualifier is dropped by moving past it without appending; what follows is read as a
        // new token on the next turn.
        i += prefix.size();
        continue;
      }
      const std::size_t j = identifierEnd(text, i);  // an identifier, copied whole
      out.append(text, i, j - i);
      i = j;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

}  // namespace

// Yields the operator together with its right side, so a caller puts just the column name in
// front. Without a database the server fills in the session's current one; when none is selected,
// DATABASE() is NULL and the comparison matches no row.
std::string MySQLIntrospector::schemaFilter(const std::optional<std::string>& database) const {
  return database ? "= " + dialect_.stringLiteral(*database) : std::string("= DATABASE()");
}

// `alias` carries its own dot: "k." gives k.TABLE_SCHEMA = ... AND k.TABLE_NAME = ..., and an
// empty alias gives the bare column names. Joined queries need it, because both column names occur
// in more than one of their tables.
std::string MySQLIntrospector::tableFilter(const TableRef& table, const std::string& alias) const {
  std::string schema = table.database ? dialect_.stringLiteral(*table.database) : std::string("DATABASE()");
  return alias + "TABLE_SCHEMA = " + schema + " AND " + alias + "TABLE_NAME = " + dialect_.stringLiteral(table.name);
}

std::vector<DatabaseInfo> MySQLIntrospector::databases() {
  // The server's own schemas, left out of the list. They are compared exactly, so a name in
  // another letter case stays in.
  static const std::array<std::string, 4> system{"mysql", "information_schema", "performance_schema", "sys"};
  std::vector<DatabaseInfo> result;
  for (const Row& row : connection_->queryAll("SHOW DATABASES")) {
    if (!isText(row, 0)) continue;
    std::string name = text(row, 0);
    bool isSystem = false;
    for (const auto& s : system) isSystem = isSystem || s == name;
    if (!isSystem) result.push_back({name});
  }
  return result;
}

// Three reads, put one after the other: tables and views, then routines, then triggers. Each part
// is sorted by the server, so the order is stable within a part. The reads are separate
// statements, so an object created between them may show up in a later part only.
std::vector<SchemaObject> MySQLIntrospector::objects(const std::optional<std::string>& database) {
  const std::string filter = schemaFilter(database);
  std::vector<SchemaObject> result;
  for (const Row& row : connection_->queryAll("SELECT TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE\n"
                                              "FROM information_schema.TABLES\n"
                                              "WHERE TABLE_SCHEMA " +
                                              filter + "\nORDER BY TABLE_TYPE, TABLE_NAME")) {
    if (!isText(row, 0) || !isText(row, 1) || !isText(row, 2)) continue;
    // "VIEW" and "SYSTEM VIEW" both contain the word and count as views. The other types, such as
    // "SYSTEM VERSIONED" and "SEQUENCE", are listed as tables; tableFileScript hands sequences on
    // under that kind as well.
    auto kind = text(row, 2).find("VIEW") != std::string::npos ? SchemaObjectKind::view : SchemaObjectKind::table;
    result.push_back({kind, text(row, 1), text(row, 0)});
  }
  for (const Row& row : connection_->queryAll("SELECT ROUTINE_SCHEMA, ROUTINE_NAME, ROUTINE_TYPE\n"
                                              "FROM information_schema.ROUTINES\n"
                                              "WHERE ROUTINE_SCHEMA " +
                                              filter + "\nORDER BY ROUTINE_TYPE, ROUTINE_NAME")) {
    if (!isText(row, 0) || !isText(row, 1) || !isText(row, 2)) continue;
    auto kind = text(row, 2) == "PROCEDURE" ? SchemaObjectKind::procedure : SchemaObjectKind::function;
    result.push_back({kind, text(row, 1), text(row, 0)});
  }
  for (const Row& row : connection_->queryAll("SELECT TRIGGER_SCHEMA, TRIGGER_NAME\n"
                                              "FROM information_schema.TRIGGERS\n"
                                              "WHERE TRIGGER_SCHEMA " +
                                              filter + "\nORDER BY TRIGGER_NAME")) {
    if (!isText(row, 0) || !isText(row, 1)) continue;
    result.push_back({SchemaObjectKind::trigger, text(row, 1), text(row, 0)});
  }
  return result;
}

// Fills the detail from three catalogue reads: columns, indexes, foreign keys. A table that does
// not exist is no error here: its detail comes back with empty lists, whereas tableDetails leaves
// such a table out. The two methods build the same fields, so a change to one query belongs in
// readDetails too.
TableDetail MySQLIntrospector::tableDetail(const TableRef& table) {
  const std::string filter = tableFilter(table);
  TableDetail detail{table, {}, {}, {}};
  for (const Row& row : connection_->queryAll("SELECT COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_DEFAULT, COLUMN_KEY\n"
                                              "FROM information_schema.COLUMNS\n"
                                              "WHERE " +
                                              filter + "\nORDER BY ORDINAL_POSITION")) {
    if (!isText(row, 0)) continue;
    ColumnInfo column;
    column.name = text(row, 0);
    column.declaredType = display(row, 1);
    column.isNullable = display(row, 2) == "YES";
    // NULL means that no default is listed, and defaultValue stays unset. Without the test,
    // display() would turn it into a default that is present but blank.
    if (row.size() > 3 && !row[3].isNull()) column.defaultValue = display(row, 3);
    // In a composite primary key each member column is marked PRI, so several columns can have
    // this set.
    column.isPrimaryKey = display(row, 4) == "PRI";
    detail.columns.push_back(std::move(column));
  }
  // The grouping gives one row per index, with its columns joined in key order; without the inner
  // ORDER BY the parts of a composite index could come out in any order.
  for (const Row& row :
       connection_->queryAll("SELECT INDEX_NAME, NON_UNIQUE, GROUP_CONCAT(COLUMN_NAME ORDER BY SEQ_IN_INDEX)\n"
                             "FROM information_schema.STATISTICS\n"
                             "WHERE " +
                             filter + "\nGROUP BY INDEX_NAME, NON_UNIQUE\nORDER BY INDEX_NAME")) {
    if (!isText(row, 0)) continue;
    // The catalogue states the opposite of what is stored: NON_UNIQUE 0 is a unique index. A cell
    // that is not an integer counts as not unique.
    bool unique = isInt(row, 1) && row[1].intValue() == 0;
    detail.indexes.push_back({text(row, 0), unique, splitColumns(display(row, 2))});
  }
  // KEY_COLUMN_USAGE lists primary and unique keys too; those have no referenced table and are
  // filtered out. The left join keeps a foreign key whose rules are not found, and the match on
  // TABLE_NAME stops two tables with equally named constraints from receiving each other's rules.
  for (const Row& row : connection_->queryAll(
           "SELECT k.COLUMN_NAME, k.REFERENCED_TABLE_NAME, k.REFERENCED_COLUMN_NAME, k.REFERENCED_TABLE_SCHEMA,\n"
           "       k.CONSTRAINT_NAME, r.DELETE_RULE, r.UPDATE_RULE, k.ORDINAL_POSITION\n"
           "FROM information_schema.KEY_COLUMN_USAGE k\n"
           "LEFT JOIN information_schema.REFERENTIAL_CONSTRAINTS r\n"
           "  ON r.CONSTRAINT_SCHEMA = k.CONSTRAINT_SCHEMA AND r.CONSTRAINT_NAME = k.CONSTRAINT_NAME\n"
           " AND r.TABLE_NAME = k.TABLE_NAME\n"
           "WHERE " +
           tableFilter(table, "k.") + "\n  AND k.REFERENCED_TABLE_NAME IS NOT NULL\n"
           "ORDER BY k.CONSTRAINT_NAME, k.ORDINAL_POSITION")) {
    if (!isText(row, 0) || !isText(row, 1) || !isText(row, 2)) continue;
    // One entry per column, not per key: a key over two columns gives two entries with the same
    // constraint name and positions 1 and 2. The trailing fields stay empty when their cells do
    // not hold the expected kind.
    detail.foreignKeys.push_back({text(row, 0), text(row, 1), text(row, 2), optionalText(row, 3),
                                  optionalText(row, 4), optionalText(row, 5), optionalText(row, 6),
                                  keyPosition(row, 7)});
  }
  return detail;
}

// Reads many tables with few statements: 1200 tables of one database take three chunks (500, 500,
// 200) of three queries each, nine in all, against 3600 through tableDetail. The result keeps the
// order of `tables` but leaves out those not found, so it can be shorter and must be matched by
// table, not by position.
std::vector<TableDetail> MySQLIntrospector::tableDetails(const std::vector<TableRef>& tables) {
  constexpr std::size_t chunk = 500;  // keeps each statement and its answer modest
  // The tables of each database, in the order first named; positions into `tables`.
  std::vector<std::pair<std::optional<std::string>, std::vector<std::size_t>>> groups;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    // Tables named without a database form a group of their own, even when others name the current
    // database explicitly. The linear search keeps the groups in first-seen order.
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const auto& g) { return g.first == tables[i].database; });
    if (group == groups.end()) {
      groups.push_back({tables[i].database, {}});
      group = std::prev(groups.end());
    }
    group->second.push_back(i);
  }
  // One slot per requested table, so that results read group by group land back at the caller's
  // positions.
  std::vector<std::optional<TableDetail>> found(tables.size());
  for (const auto& [database, positions] : groups) {
    const std::string schema = database ? dialect_.stringLiteral(*database) : std::string("DATABASE()");
    for (std::size_t first = 0; first < positions.size(); first += chunk) {
      const auto last = std::min(positions.size(), first + chunk);
      std::vector<TableRef> part;
      for (std::size_t k = first; k < last; ++k) part.push_back(tables[positions[k]]);
      auto read = readDetails(schema, part);
      // readDetails answers with one slot per element of `part`, in the same order: with first =
      // 500 and k = 501 the slot is read[1].
      for (std::size_t k = first; k < last; ++k) found[positions[k]] = std::move(read[k - first]);
    }
  }
  std::vector<TableDetail> out;
  for (auto& detail : found)
    if (detail) out.push_back(std::move(*detail));
  return out;
}

// `schema` is a finished SQL expression, a literal or DATABASE(), and is not quoted again.
// `tables` must not be empty, or the IN list would have nothing in it; the loop in tableDetails
// only forms parts with at least one table.
std::vector<std::optional<TableDetail>> MySQLIntrospector::readDetails(const std::string& schema,
                                                                      const std::vector<TableRef>& tables) {
  std::string names;
  for (const auto& table : tables) names += (names.empty() ? "" : ", ") + dialect_.stringLiteral(table.name);
  const std::string filter = "TABLE_SCHEMA = " + schema + " AND TABLE_NAME IN (" + names + ")";
  // The catalogue compares names by its collation; a row belongs to the table whose name
  // it holds byte for byte, as a lookup of that one table would find it.
  std::vector<std::optional<TableDetail>> found(tables.size());
  // Finds the slot a row belongs to by its first column, which is the table name in each of the
  // three queries. `found` has its full size from the start, so the pointer stays valid while rows
  // are read. When a name is listed twice, the first position receives the rows and the later one
  // stays empty.
  auto detailOf = [&](const Row& row, bool create) -> TableDetail* {
    if (!isText(row, 0)) return nullptr;
    const std::string name = text(row, 0);
    for (std::size_t i = 0; i < tables.size(); ++i) {
      if (tables[i].name != name) continue;
      if (!found[i] && create) found[i] = TableDetail{tables[i], {}, {}, {}};
      return found[i] ? &*found[i] : nullptr;
    }
    return nullptr;
  };
  // Every table has a column, so the columns tell which tables exist.
  for (const Row& row :
       connection_->queryAll("SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_DEFAULT, COLUMN_KEY\n"
                             "FROM information_schema.COLUMNS\n"
                             "WHERE " +
                             filter + "\nORDER BY TABLE_NAME, ORDINAL_POSITION")) {
    // Only this read may create an entry. It therefore has to come first: the two reads below drop
    // rows whose table has no entry yet.
    TableDetail* detail = detailOf(row, true);
    if (!detail || !isText(row, 1)) continue;
    ColumnInfo column;
    column.name = text(row, 1);
    column.declaredType = display(row, 2);
    column.isNullable = display(row, 3) == "YES";
    if (row.size() > 4 && !row[4].isNull()) column.defaultValue = display(row, 4);
    column.isPrimaryKey = display(row, 5) == "PRI";
    detail->columns.push_back(std::move(column));
  }
  // The same read as in tableDetail with the table name added in front, so each cell's index is
  // one higher. The name has to be in the GROUP BY as well, or equally named indexes such as
  // PRIMARY would run together across tables.
  for (const Row& row : connection_->queryAll(
           "SELECT TABLE_NAME, INDEX_NAME, NON_UNIQUE, GROUP_CONCAT(COLUMN_NAME ORDER BY SEQ_IN_INDEX)\n"
           "FROM information_schema.STATISTICS\n"
           "WHERE " +
           filter + "\nGROUP BY TABLE_NAME, INDEX_NAME, NON_UNIQUE\nORDER BY TABLE_NAME, INDEX_NAME")) {
    TableDetail* detail = detailOf(row, false);
    if (!detail || !isText(row, 1)) continue;
    bool unique = isInt(row, 2) && row[2].intValue() == 0;
    detail->indexes.push_back({text(row, 1), unique, splitColumns(display(row, 3))});
  }
  // The condition is spelled out with the k. prefix instead of reusing `filter`, whose bare column
  // names would be ambiguous beside the joined table.
  for (const Row& row : connection_->queryAll(
           "SELECT k.TABLE_NAME, k.COLUMN_NAME, k.REFERENCED_TABLE_NAME, k.REFERENCED_COLUMN_NAME,\n"
           "       k.REFERENCED_TABLE_SCHEMA, k.CONSTRAINT_NAME, r.DELETE_RULE, r.UPDATE_RULE, k.ORDINAL_POSITION\n"
           "FROM information_schema.KEY_COLUMN_USAGE k\n"
           "LEFT JOIN information_schema.REFERENTIAL_CONSTRAINTS r\n"
           "  ON r.CONSTRAINT_SCHEMA = k.CONSTRAINT_SCHEMA AND r.CONSTRAINT_NAME = k.CONSTRAINT_NAME\n"
           " AND r.TABLE_NAME = k.TABLE_NAME\n"
           "WHERE k.TABLE_SCHEMA = " +
           schema + " AND k.TABLE_NAME IN (" + names + ")\n  AND k.REFERENCED_TABLE_NAME IS NOT NULL\n"
           "ORDER BY k.TABLE_NAME, k.CONSTRAINT_NAME, k.ORDINAL_POSITION")) {
    TableDetail* detail = detailOf(row, false);
    if (!detail || !isText(row, 1) || !isText(row, 2) || !isText(row, 3)) continue;
    detail->foreignKeys.push_back({text(row, 1), text(row, 2), text(row, 3), optionalText(row, 4),
                                   optionalText(row, 5), optionalText(row, 6), optionalText(row, 7),
                                   keyPosition(row, 8)});
  }
  return found;
}

// Each figure is optional and stays unset when the server gives NULL, as it does for a view's size
// and engine. A table not found gives wholly unset stats rather than an error. The row count is
// the engine's own figure and, for some engines, an estimate.
TableStats MySQLIntrospector::tableStats(const TableRef& table) {
  // NULL in either length makes the whole sum NULL, and NULLIF turns a blank comment into NULL, so
  // the kind tests below leave both unset.
  auto rows = connection_->queryAll("SELECT TABLE_ROWS, DATA_LENGTH + INDEX_LENGTH, ENGINE, NULLIF(TABLE_COMMENT, '')\n"
                                    "FROM information_schema.TABLES\n"
                                    "WHERE " +
                                    tableFilter(table));
  TableStats stats;
  if (rows.empty()) return stats;
  const Row& row = rows.front();
  if (isInt(row, 0)) stats.estimatedRowCount = row[0].intValue();
  if (isInt(row, 1)) stats.sizeBytes = row[1].intValue();
  if (isText(row, 2)) stats.engine = text(row, 2);
  if (isText(row, 3)) stats.comment = text(row, 3);
  return stats;
}

// showCreate sets `column` and returns only rows whose cell there is text, so text() needs no
// further test.
std::string MySQLIntrospector::ddl(const SchemaObject& object) {
  std::size_t column = 1;
  const Row row = showCreate(object, column);
  return text(row, column);
}

// Runs the SHOW CREATE statement that fits the object's kind and returns its whole row, because
// the callers also need the settings beside the text. `column` is set to the index of the CREATE
// text. Without a database in `object`, the name is resolved in the session's current one.
Row MySQLIntrospector::showCreate(const SchemaObject& object, std::size_t& column) {
  std::string name = dialect_.quoteIdentifier(object.name);
  if (object.database) name = dialect_.quoteIdentifier(*object.database) + "." + name;
  const char* statement = "SHOW CREATE TABLE";
  column = 1;
  switch (object.kind) {
    case SchemaObjectKind::table:
    case SchemaObjectKind::index:
      break;
    case SchemaObjectKind::view:
      statement = "SHOW CREATE VIEW";
      break;
    case SchemaObjectKind::function:
      statement = "SHOW CREATE FUNCTION";
      // Routines and triggers answer with their name, the SQL mode and then the text, so the text
      // stands one column further right than for tables and views.
      column = 2;
      break;
    case SchemaObjectKind::procedure:
      statement = "SHOW CREATE PROCEDURE";
      column = 2;
      break;
    case SchemaObjectKind::trigger:
      statement = "SHOW CREATE TRIGGER";
      column = 2;
      break;
  }
  auto rows = connection_->queryAll(std::string(statement) + " " + name);
  // A routine's text is NULL for an account that may not read it; that ends in the error below,
  // just as an empty answer does.
  if (!rows.empty() && isText(rows.front(), column)) return rows.front();
  throw DriverError::queryFailed("Cannot fetch DDL of " + object.name);
}

// Names inside a backup are unqualified (the CREATE texts of SHOW CREATE are too), so that
// a restore fills the database it runs in.
std::vector<std::pair<std::size_t, std::size_t>> MySQLIntrospector::backupDependencies(
    const std::vector<SchemaObject>& objects) {
  // Each pair (a, b) holds two positions in `objects` and means that a relies on b, so b has to be
  // restored first. Pairs arise between two views, between two tables through a sequence in a
  // default, and between triggers that fire on the same occasion.
  std::vector<std::size_t> views, tables, triggers;
  std::string databases;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const auto& object = objects[i];
    // Objects without a database are left out altogether, which is what lets the code below
    // dereference `database` for the collected positions.
    if (!object.database || object.database->empty()) continue;
    if (object.kind == SchemaObjectKind::view) views.push_back(i);
    else if (object.kind == SchemaObjectKind::table) tables.push_back(i);
    else if (object.kind == SchemaObjectKind::trigger) triggers.push_back(i);
    else continue;
    const std::string literal = dialect_.stringLiteral(*object.database);
    // The search includes the literal's quotes, so 'shop' is not mistaken for a part of 'shop2'
    // and each database is listed once.
    if (databases.find(literal) == std::string::npos) databases += (databases.empty() ? "" : ", ") + literal;
  }
  if (databases.empty()) return {};
  // Writes a name in the quoted form the server uses in stored texts, so a plain search finds it.
  // The closing backquote keeps `a` from matching the start of `ab`.
  auto reference = [&](std::size_t b) {
    return dialect_.quoteIdentifier(*objects[b].database) + "." + dialect_.quoteIdentifier(objects[b].name);
  };
  std::vector<std::pair<std::size_t, std::size_t>> out;
  // The server keeps a view's text with every table it reads written `database`.`name`,
  // and so a default's sequence: nextval(`database`.`seq`).
  if (views.size() >= 2) {
    // Keyed by database and name, because views of several databases can be read at once. One view
    // alone cannot rely on another in the list, so the query is spared below two.
    std::map<std::pair<std::string, std::string>, std::string> definitions;
    for (const Row& row : connection_->queryAll("SELECT TABLE_SCHEMA, TABLE_NAME, VIEW_DEFINITION\n"
                                                "FROM information_schema.VIEWS\n"
                                                "WHERE TABLE_SCHEMA IN (" + databases + ")")) {
      // A view whose text does not come back gets no entry and so adds no pair as the dependent
      // side; others may still refer to it.
      if (isText(row, 0) && isText(row, 1) && isText(row, 2)) definitions[{text(row, 0), text(row, 1)}] = text(row, 2);
    }
    for (auto a : views) {
      auto found = definitions.find({*objects[a].database, objects[a].name});
      if (found == definitions.end()) continue;
      for (auto b : views)
        if (b != a && found->second.find(reference(b)) != std::string::npos) out.emplace_back(a, b);
    }
  }
  if (tables.size() >= 2) {
    // Holds all of a table's identifier-bearing defaults in one text, so a single search per pair
    // of tables is enough. The line break after each keeps two defaults from joining into a name
    // that neither contains.
    std::map<std::pair<std::string, std::string>, std::string> defaults;
    for (const Row& row : connection_->queryAll("SELECT TABLE_SCHEMA, TABLE_NAME, COLUMN_DEFAULT\n"
                                                "FROM information_schema.COLUMNS\n"
                                                "WHERE TABLE_SCHEMA IN (" + databases + ") AND COLUMN_DEFAULT LIKE '%`%'")) {
      if (isText(row, 0) && isText(row, 1) && isText(row, 2)) defaults[{text(row, 0), text(row, 1)}] += text(row, 2) + "\n";
    }
    for (auto a : tables) {
      auto found = defaults.find({*objects[a].database, objects[a].name});
      if (found == defaults.end()) continue;
      for (auto b : tables)
        if (b != a && found->second.find(reference(b)) != std::string::npos) out.emplace_back(a, b);
    }
  }
  if (triggers.size() >= 2) {
    // (database, table, timing, event) -> the triggers' names in firing order.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> orders;
    // CONCAT_WS makes one key of table, timing and event, such as orders.BEFORE.INSERT.
    // ACTION_ORDER at the end of the sort is what puts the names into firing order; the loop below
    // depends on it.
    for (const Row& row : connection_->queryAll(
             "SELECT TRIGGER_SCHEMA, TRIGGER_NAME, CONCAT_WS('.', EVENT_OBJECT_TABLE, ACTION_TIMING, EVENT_MANIPULATION)\n"
             "FROM information_schema.TRIGGERS\n"
             "WHERE TRIGGER_SCHEMA IN (" + databases + ")\n"
             "ORDER BY TRIGGER_SCHEMA, EVENT_OBJECT_TABLE, ACTION_TIMING, EVENT_MANIPULATION, ACTION_ORDER")) {
      if (isText(row, 0) && isText(row, 1) && isText(row, 2))
        orders[text(row, 0) + "\n" + text(row, 2)].emplace_back(text(row, 0), text(row, 1));
    }
    // None for a trigger that exists on the server but was not chosen for this backup.
    auto indexOf = [&](const std::pair<std::string, std::string>& trigger) -> std::optional<std::size_t> {
      for (auto i : triggers)
        if (*objects[i].database == trigger.first && objects[i].name == trigger.second) return i;
      return std::nullopt;
    };
    // Links each chosen trigger to the chosen one that fires before it. With t1, t2 and t3 in
    // firing order and t2 not chosen, `before` still holds t1 when t3 is reached, so the pair is
    // (t3, t1). Created in that order, the triggers keep their firing order.
    for (const auto& [group, named] : orders) {
      std::optional<std::size_t> before;
      for (const auto& trigger : named) {
        const auto at = indexOf(trigger);
        if (!at) continue;
        if (before) out.emplace_back(*at, *before);
        before = at;
      }
    }
  }
  return out;
}

// Reports what a backup of `objects` will lack, each entry giving the position in `objects` and
// the reason. Both checks ask the catalogue about whole databases and then keep only rows that
// match a chosen object.
std::vector<Introspector::BackupLeftOut> MySQLIntrospector::backupLeftOut(const std::vector<SchemaObject>& objects) {
  std::vector<BackupLeftOut> out;
  std::string databases;
  for (const auto& object : objects) {
    if (!object.database || object.database->empty()) continue;
    const std::string literal = dialect_.stringLiteral(*object.database);
    if (databases.find(literal) == std::string::npos) databases += (databases.empty() ? "" : ", ") + literal;
  }
  if (databases.empty()) return out;
  // A plain SELECT reads a system-versioned table's current rows only, as the engine's
  // dump does by default.
  for (const Row& row : connection_->queryAll("SELECT TABLE_SCHEMA, TABLE_NAME FROM information_schema.TABLES\n"
                                              "WHERE TABLE_SCHEMA IN (" + databases + ") AND TABLE_TYPE = 'SYSTEM VERSIONED'")) {
    if (!isText(row, 0) || !isText(row, 1)) continue;
    // `database` is optional: an object without one never equals the row's schema name and gets no
    // entry.
    for (std::size_t i = 0; i < objects.size(); ++i)
      if (objects[i].kind == SchemaObjectKind::table && objects[i].name == text(row, 1) &&
          objects[i].database == text(row, 0))
        out.push_back({i, "its history rows are left out (its current rows are backed up)", false});
  }
  // The catalogue hides a routine's text from an account that neither defined it nor may
  // read every routine's, as SHOW CREATE does.
  for (const Row& row : connection_->queryAll("SELECT ROUTINE_SCHEMA, ROUTINE_NAME, ROUTINE_TYPE, DEFINER\n"
                                              "FROM information_schema.ROUTINES\n"
                                              "WHERE ROUTINE_SCHEMA IN (" + databases + ") AND ROUTINE_DEFINITION IS NULL")) {
    if (!isText(row, 0) || !isText(row, 1) || !isText(row, 2)) continue;
    // The kind is part of the match because a procedure and a function of one database may have
    // the same name.
    const auto kind = text(row, 2) == "PROCEDURE" ? SchemaObjectKind::procedure : SchemaObjectKind::function;
    for (std::size_t i = 0; i < objects.size(); ++i) {
      if (objects[i].kind != kind || objects[i].name != text(row, 1) || objects[i].database != text(row, 0)) continue;
      out.push_back({i, "defined by " + (isText(row, 3) ? text(row, 3) : std::string("another account")) +
                            "; this account may not read its text (SHOW CREATE " + text(row, 2) + " answers NULL)"});
    }
  }
  return out;
}

// The longest statement in bytes that the server accepts, read from the session; none when the
// answer is not an integer, so the caller has to cope without a limit.
std::optional<std::int64_t> MySQLIntrospector::statementByteLimit() {
  const auto rows = connection_->queryAll("SELECT @@max_allowed_packet");
  if (rows.empty() || !isInt(rows.front(), 0)) return std::nullopt;
  return rows.front()[0].intValue();
}

// Starts the search at depth 0; the overload below calls itself one deeper for each view it
// enters.
bool MySQLIntrospector::undoesFailedStatements(const TableRef& table) { return undoesFailedStatements(table, 0); }

// Tells whether a statement that fails halfway through its rows leaves nothing behind. For a table
// its engine decides; for a view the tables beneath it do.
bool MySQLIntrospector::undoesFailedStatements(const TableRef& table, int depth) {
  const auto rows = connection_->queryAll("SELECT t.TABLE_TYPE, e.TRANSACTIONS, v.VIEW_DEFINITION, t.TABLE_SCHEMA\n"
                                          "FROM information_schema.TABLES t\n"
                                          "LEFT JOIN information_schema.ENGINES e ON e.ENGINE = t.ENGINE\n"
                                          "LEFT JOIN information_schema.VIEWS v\n"
                                          "  ON v.TABLE_SCHEMA = t.TABLE_SCHEMA AND v.TABLE_NAME = t.TABLE_NAME\n"
                                          "WHERE " + tableFilter(table, "t."));
  // A table not found refuses every row alike.
  if (rows.empty()) return true;
  const Row& row = rows.front();
  // ENGINES marks a transactional engine with YES. When the join finds no engine, the cell is NULL
  // and the answer is false, the cautious side.
  if (display(row, 0) != "VIEW") return display(row, 1) == "YES";
  // A view's rows go into the tables its text names (written `db`.`t`): they all must
  // undo a failed statement; one not known counts as keeping what it wrote.
  if (depth > 8 || !isText(row, 2)) return false;
  const std::string definition = text(row, 2);
  bool found = false;
  // Picks pairs of quoted names joined by a dot out of the text. In `db`.`t`.`c` the pair is
  // `db`.`t`; the scan resumes behind it at `c`, which starts no pair unless a dot and another
  // quoted name follow.
  for (std::size_t at = definition.find('`'); at != std::string::npos;) {
    const std::size_t end = identifierEnd(definition, at);
    if (end + 1 < definition.size() && definition[end] == '.' && definition[end + 1] == '`') {
      const std::size_t nameEnd = identifierEnd(definition, end + 1);
      // Gives the plain name between two positions, with each doubled backquote made one, since
      // tableFilter quotes it anew.
      auto unquote = [&](std::size_t from, std::size_t to) {
        std::string name;
        for (std::size_t k = from + 1; k + 1 < to; ++k) {
          name.push_back(definition[k]);
          if (definition[k] == '`') ++k;
        }
        return name;
      };
      const TableRef named{unquote(at, end), unquote(end + 1, nameEnd)};
      // A pair may also be an alias and a column, such as `o`.`id`. Only pairs the catalogue lists
      // as a table or view count; the others are passed over.
      const auto listed = connection_->queryAll("SELECT 1 FROM information_schema.TABLES WHERE " + tableFilter(named));
      if (!listed.empty()) {
        found = true;
        // One table that keeps partial writes is enough to refuse the whole view, so the scan ends
        // here.
        if (!undoesFailedStatements(named, depth + 1)) return false;
      }
      at = definition.find('`', nameEnd);
    } else {
      at = definition.find('`', end);
    }
  }
  // False when no listed table was named, since nothing then shows that a failed statement would
  // be undone.
  return found;
}

// Builds the text that recreates the object in whichever database the restore runs. The order
// matters: the qualifier is cut from the server's text first, then the definer, and only then are
// the settings wrapped around what is left.
Introspector::BackupScript MySQLIntrospector::backupScript(const SchemaObject& object) {
  std::size_t column = 1;
  const Row row = showCreate(object, column);
  // The target of the rows is named without a database, to agree with the unqualified CREATE text.
  BackupScript script{text(row, column), {}, TableRef{std::nullopt, object.name}};
  if ((object.kind == SchemaObjectKind::view || object.kind == SchemaObjectKind::table) && object.database &&
      !object.database->empty()) {
    std::vector<std::string> relations;
    if (object.kind == SchemaObjectKind::view) {
      const std::string schema = dialect_.stringLiteral(*object.database);
      // Tables, views and routines together, because a view may call a function of its own
      // database as well as read its tables. The list is needed only where an alias has the
      // database's name.
      for (const Row& named : connection_->queryAll("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = " +
                                                    schema + "\nUNION ALL SELECT ROUTINE_NAME FROM "
                                                    "information_schema.ROUTINES WHERE ROUTINE_SCHEMA = " + schema))
        if (isText(named, 0)) relations.push_back(text(named, 0));
    }
    script.create = withoutQualifier(script.create, dialect_.quoteIdentifier(*object.database), relations);
  }
  if (object.kind != SchemaObjectKind::table && object.kind != SchemaObjectKind::index) {
    const std::string own = withoutDefiner(script.create);
    // Compared before the settings are added, as these change the text in any case. The note goes
    // in front afterwards, so that it heads the finished script.
    const bool definerLeftOut = own != script.create;
    script.create = underOwnSettings(object.kind, row, column, own);
    if (definerLeftOut)
      script.create = "-- Its definer is left out: it belongs to the account that restores it.\n" + script.create;
  }
  if (object.kind == SchemaObjectKind::table) {
    // Generated columns take no values: the rows carry the others. SELECT * leaves
    // INVISIBLE columns out: they are named.
    std::vector<std::string> stored;
    // Set when SELECT * would not fit the restored table. With columns id, total (generated) and
    // note, rowColumns becomes id and note; a table with neither generated nor invisible columns
    // gets no list.
    bool namesColumns = false;
    for (const Row& row : connection_->queryAll("SELECT COLUMN_NAME, IS_GENERATED, EXTRA LIKE '%INVISIBLE%'\n"
                                                "FROM information_schema.COLUMNS\n"
                                                "WHERE " +
                                                tableFilter(TableRef{object.database, object.name}) +
                                                "\nORDER BY ORDINAL_POSITION")) {
      if (!isText(row, 0)) continue;
      if (display(row, 1) == "ALWAYS")
        namesColumns = true;
      else
        stored.push_back(text(row, 0));
      // LIKE answers 1 or 0, and display() compares alike whether the server sends that as a
      // number or as text. An invisible column that is not generated is also in `stored`, so it is
      // backed up by name.
      if (display(row, 2) == "1") namesColumns = true;
    }
    if (namesColumns) script.rowColumns = std::move(stored);
  }
  return script;
}

// A script for one table that can be restored by itself: the sequences its defaults draw from are
// put ahead of it. A table without nextval in a default gets backupScript's result unchanged.
Introspector::BackupScript MySQLIntrospector::tableFileScript(const SchemaObject& table) {
  BackupScript script = backupScript(table);
  std::string defaults;
  for (const Row& row : connection_->queryAll("SELECT COLUMN_DEFAULT FROM information_schema.COLUMNS\nWHERE " +
                                              tableFilter(TableRef{table.database, table.name}) +
                                              " AND COLUMN_DEFAULT LIKE '%nextval(%'"))
    if (isText(row, 0)) defaults += text(row, 0) + "\n";
  if (defaults.empty()) return script;
  const std::string schema = table.database ? dialect_.stringLiteral(*table.database) : std::string("DATABASE()");
  std::string sequences;
  for (const Row& row : connection_->queryAll("SELECT TABLE_NAME FROM information_schema.TABLES\nWHERE TABLE_SCHEMA = " +
                                              schema + " AND TABLE_TYPE = 'SEQUENCE' ORDER BY TABLE_NAME")) {
    if (!isText(row, 0)) continue;
    const std::string name = text(row, 0);
    // The quoted name followed by the closing bracket is how a nextval(`db`.`seq`) default ends,
    // so a sequence is taken only when a default really draws from it and not when its name is
    // merely part of a longer one.
    if (defaults.find(dialect_.quoteIdentifier(name) + ")") == std::string::npos) continue;
    const SchemaObject sequence{SchemaObjectKind::table, name, table.database};
    std::string create = backupScript(sequence).create;
    static constexpr std::string_view head = "CREATE SEQUENCE ";
    // Several tables may share a sequence, so their scripts may each bring it; the added words let
    // the second one pass over it. A text with another beginning is left as it is.
    if (create.compare(0, head.size(), head) == 0) create.insert(head.size(), "IF NOT EXISTS ");
    sequences += create + ";\n";
    // Reads the first number the sequence has not yet handed to a cache. The 0 in SETVAL marks it
    // as unused, so with 1001 read here the restored sequence gives out 1001 next and repeats none
    // of the earlier numbers.
    const auto position = connection_->queryAll("SELECT next_not_cached_value FROM " + (sequence.database ? dialect_.quoteIdentifier(*sequence.database) + "." : std::string()) + dialect_.quoteIdentifier(name));
    if (!position.empty() && !position.front().empty())
      sequences += "DO SETVAL(" + dialect_.quoteIdentifier(name) + ", " + display(position.front(), 0) + ", 0);\n";
  }
  // The sequences must exist before the CREATE TABLE whose defaults name them.
  script.create = sequences + script.create;
  return script;
}

// Prepares both ends of a backup: the statements that open and close the file, and the session
// that reads the data. The session is altered before this returns, so the caller has to run
// `restore` when it has finished reading.
Introspector::BackupReading MySQLIntrospector::backupReading() {
  BackupReading reading;
  // The restoring session's settings go into user variables, which live as long as that session,
  // and fileTail reads them back from there. NO_AUTO_VALUE_ON_ZERO keeps a stored 0 in an
  // AUTO_INCREMENT column from being replaced by a new number, and the fixed time zone makes
  // TIMESTAMP texts mean the same moment on both sides.
  reading.fileHead = {
      "SET @restore_sql_mode = @@SESSION.sql_mode, @restore_time_zone = @@SESSION.time_zone, "
      "@restore_cs_results = @@SESSION.character_set_results, @restore_cs_client = @@SESSION.character_set_client, "
      "@restore_col_connection = @@SESSION.collation_connection",
      "SET NAMES utf8mb4",
      "SET SESSION sql_mode = 'NO_AUTO_VALUE_ON_ZERO', time_zone = '+00:00'"};
  reading.fileTail = {
      "SET SESSION sql_mode = @restore_sql_mode, time_zone = @restore_time_zone, "
      "character_set_client = @restore_cs_client, character_set_results = @restore_cs_results, "
      "collation_connection = @restore_col_connection"};
  // These values have to be read before the two SET statements below, or `restore` would put back
  // the changed settings instead of the session's own.
  const auto rows = connection_->queryAll(
      "SELECT @@SESSION.sql_mode, @@SESSION.time_zone, @@SESSION.character_set_client, "
      "@@SESSION.character_set_results, @@SESSION.collation_connection");
  // Cell 3, character_set_results, is not required: the server allows NULL there, meaning that
  // results are sent unconverted, and putBack then writes NULL without quotes.
  if (rows.empty() || !isText(rows.front(), 0) || !isText(rows.front(), 1) || !isText(rows.front(), 2) ||
      !isText(rows.front(), 4))
    throw DriverError::queryFailed("Cannot read the session's settings");
  const Row& own = rows.front();
  const std::string putBack = "SET SESSION sql_mode = " + dialect_.stringLiteral(text(own, 0)) +
                              ", time_zone = " + dialect_.stringLiteral(text(own, 1)) +
                              ", character_set_client = " + dialect_.stringLiteral(text(own, 2)) +
                              ", character_set_results = " +
                              (isText(own, 3) ? dialect_.stringLiteral(text(own, 3)) : std::string("NULL")) +
                              ", collation_connection = " + dialect_.stringLiteral(text(own, 4));
  // UTF-8 and UTC here match what fileHead sets for the restore, so texts and TIMESTAMP values are
  // read back as they were written.
  connection_->queryAll("SET NAMES utf8mb4");
  connection_->queryAll("SET SESSION sql_mode = '', time_zone = '+00:00'");
  // A weak pointer, so that holding on to the reading does not keep the connection alive. If the
  // connection is gone by then, its session is gone too and there is nothing to put back.
  std::weak_ptr<MySQLDriverConnection> connection = connection_;
  reading.restore = [connection, putBack] {
    if (auto held = connection.lock()) held->queryAll(putBack);
  };
  return reading;
}

// Adds nothing for any list of objects; the session settings a restore needs are in
// backupReading's fileHead.
std::vector<std::string> MySQLIntrospector::backupPreamble(const std::vector<SchemaObject>&) { return {}; }

// A routine, trigger, view or event is read under the SQL mode (all but a view), time zone
// (an event) and character set its server keeps with it, as its creator's session read
// it: the backup sets them around it and sets the restoring session's back after, as the
// engine's dump tool writes them. A body holds ";", so a routine, trigger or event stands
// between DELIMITER lines, which both the engine's command-line client and the restore read.
std::string MySQLIntrospector::underOwnSettings(const ObjectSettings& settings, const std::string& create) const {
  // These variables are named @saved_..., apart from fileHead's @restore_..., so that wrapping one
  // object does not overwrite the settings kept for the end of the file.
  std::string saved = "SET @saved_cs_client = @@SESSION.character_set_client, "
                      "@saved_col_connection = @@SESSION.collation_connection";
  // The text was read, and is written, as UTF-8: under another client character set the
  // server would read its bytes as other characters. ASCII reads alike in every one.
  const bool ascii = std::all_of(create.begin(), create.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const bool utf8 = settings.client == "utf8mb4" || settings.client == "utf8mb3" || settings.client == "utf8";
  // An object stored under latin1 keeps latin1 while its text is pure ASCII; with an "é" in it
  // utf8mb4 is set instead, as that is how the bytes stand in the file.
  const std::string client = ascii || utf8 ? settings.client : std::string("utf8mb4");
  std::string set = "SET SESSION character_set_client = " + dialect_.stringLiteral(client) +
                    ", collation_connection = " + dialect_.stringLiteral(settings.collation);
  std::string restore = "SET SESSION character_set_client = @saved_cs_client, collation_connection = @saved_col_connection";
  // Each optional setting is added to all three statements at once. Set without being saved or
  // restored, it would carry over to the objects that follow.
  if (settings.sqlMode) {
    saved += ", @saved_sql_mode = @@SESSION.sql_mode";
    set += ", sql_mode = " + dialect_.stringLiteral(*settings.sqlMode);
    restore += ", sql_mode = @saved_sql_mode";
  }
  if (settings.timeZone) {
    saved += ", @saved_time_zone = @@SESSION.time_zone";
    set += ", time_zone = " + dialect_.stringLiteral(*settings.timeZone);
    restore += ", time_zone = @saved_time_zone";
  }
  // The current settings must be saved before they are replaced. The final statement has no ";" of
  // its own, like a bare CREATE text, so whoever joins scripts adds it.
  std::string out = saved + ";\n" + set + ";\n";
  if (!settings.body) return out + create + ";\n" + restore;
  // Lengthened until the text does not contain it: a body holding ";;" gets ";;;". Otherwise the
  // client would end the statement in the middle of the body.
  std::string delimiter = ";;";
  while (create.find(delimiter) != std::string::npos) delimiter += ";";
  return out + "DELIMITER " + delimiter + "\n" + create + delimiter + "\nDELIMITER ;\n" + restore;
}

std::string MySQLIntrospector::underOwnSettings(SchemaObjectKind kind, const Row& row, std::size_t column,
                                                const std::string& create) const {
  const bool view = kind == SchemaObjectKind::view;
  // SHOW CREATE VIEW: the text, then client character set and connection collation;
  // the others: the SQL mode before the text, the same two after it.
  const std::size_t client = column + 1, collation = column + 2;
  // When a setting is missing from the answer, the text is returned without any wrapping, not with
  // a part of the settings.
  if (!isText(row, client) || !isText(row, collation) || (!view && !isText(row, 1))) return create;
  // A view gets no SQL mode and no DELIMITER lines; the time zone stays unset here, as only events
  // carry one.
  return underOwnSettings({view ? std::nullopt : std::optional<std::string>(text(row, 1)), std::nullopt,
                           text(row, client), text(row, collation), !view},
                          create);
}

// Events belong to their database as a whole: a backup of all of a database's objects
// takes them, after everything they may act on.
std::vector<std::pair<std::string, std::string>> MySQLIntrospector::backupEpilogue(
    const std::vector<SchemaObject>& objects) {
  // Collects each database once, in first-seen order. The result pairs each event's name with its
  // finished script.
  std::vector<std::string> databases;
  for (const auto& object : objects)
    if (object.database && !object.database->empty() &&
        std::find(databases.begin(), databases.end(), *object.database) == databases.end())
      databases.push_back(*object.database);
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& database : databases) {
    // Lists the database afresh and demands that every object in it was chosen. A single unchosen
    // table or trigger makes the backup a partial one, and the database's events are then left
    // out.
    const auto everything = this->objects(database);
    const bool whole = std::all_of(everything.begin(), everything.end(), [&](const SchemaObject& listed) {
      return std::any_of(objects.begin(), objects.end(), [&](const SchemaObject& chosen) {
        return chosen.kind == listed.kind && chosen.name == listed.name && chosen.database == listed.database;
      });
    });
    if (!whole) continue;
    for (const Row& event : connection_->queryAll("SELECT EVENT_NAME FROM information_schema.EVENTS\n"
                                                  "WHERE EVENT_SCHEMA = " + dialect_.stringLiteral(database) +
                                                  "\nORDER BY EVENT_NAME")) {
      if (!isText(event, 0)) continue;
      const std::string name = text(event, 0);
      // Event, sql_mode, time_zone, Create Event, character_set_client, collation_connection.
      const auto rows = connection_->queryAll("SHOW CREATE EVENT " + dialect_.quoteIdentifier(database) + "." +
                                              dialect_.quoteIdentifier(name));
      // An event whose text, character set or collation does not come back as text is passed over,
      // and the rest go on.
      if (rows.empty() || !isText(rows.front(), 3) || !isText(rows.front(), 4) || !isText(rows.front(), 5)) continue;
      const Row& row = rows.front();
      const std::string own = withoutDefiner(text(row, 3));
      std::string create =
          underOwnSettings({isText(row, 1) ? std::optional<std::string>(text(row, 1)) : "",
                            isText(row, 2) ? std::optional<std::string>(text(row, 2)) : std::nullopt, text(row, 4),
                            text(row, 5), true},
                           own);
      // withoutDefiner returns its input unchanged when it cuts nothing, so a difference means
      // that the clause was removed. The note is added after the wrapping and stands at the top.
      if (own != text(row, 3))
        create = "-- Its definer is left out: it belongs to the account that restores it.\n" + create;
      out.emplace_back(name, std::move(create));
    }
  }
  return out;
}

}  // namespace orvel
