/*
 * Reads a PostgreSQL server's catalogues over one connection, both to list and describe its
 * objects and to write the SQL that makes them again in a backup. Queries go through
 * connection_->queryAll, and the answers are read by column position with textCell, boolCell and
 * intCell, so the order of a SELECT's columns and the indexes used below it must change together.
 * A script has one part to run before the rows and one to run after them: tableScript builds both
 * for tables, definitionScript and backupScript for the other kinds. The backup methods share
 * wholeSchemas, whose answer decides which schema-wide and database-wide objects they take in.
 * Since pinBackupReading changes the session's settings and the routine names in the caller's
 * list, it has to run before the definitions are read, and keepReading before it, while the old
 * settings still stand.
 */
#include "OrvelDriverPostgres/PostgresIntrospector.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <iterator>

#include "OrvelDriverPostgres/PostgresDriverConnection.h"

namespace orvel {

namespace {

using Kind = OrvelValue::Kind;

// pg_constraint keeps a foreign key's actions as one letter each.
std::optional<std::string> referentialAction(const std::optional<std::string>& code) {
  // The size is tested before the first character is read, so an empty text is not indexed. A
  // letter outside the five known ones gives no action at all, which leaves the field empty rather
  // than naming a wrong rule.
  if (!code || code->size() != 1) return std::nullopt;
  switch ((*code)[0]) {
    case 'a': return "NO ACTION";
    case 'r': return "RESTRICT";
    case 'c': return "CASCADE";
    case 'n': return "SET NULL";
    case 'd': return "SET DEFAULT";
    default: return std::nullopt;
  }
}

// The three cell readers share one contract: a column past the end of the row, a NULL and a value
// of another kind all give nullopt. A query must therefore cast what is read here to text
// (relkind::text, oid::text, a boolean as 'true' or 'false'), or the value reads as absent and the
// row is usually skipped. addMade relies on the first case, asking for a fourth column that some
// of its queries do not return.
std::optional<std::string> textCell(const Row& row, std::size_t i) {
  if (i < row.size() && row[i].kind() == Kind::text) return std::string(row[i].textValue());
  return std::nullopt;
}
std::optional<bool> boolCell(const Row& row, std::size_t i) {
  if (i < row.size() && row[i].kind() == Kind::bool_) return row[i].boolValue();
  return std::nullopt;
}
// Reads whole numbers such as count(*), an ordinality or an oid cast to int8. A NULL stays
// distinct from 0, so a caller that wants a number has to choose its own default with value_or.
std::optional<std::int64_t> intCell(const Row& row, std::size_t i) {
  if (i < row.size() && row[i].kind() == Kind::int_) return row[i].intValue();
  return std::nullopt;
}
// The position counts from 1, as WITH ORDINALITY numbers the columns of one foreign key, so the
// value stays small enough for the narrowing to int to lose nothing.
std::optional<int> keyPosition(const std::optional<std::int64_t>& ord) {
  if (!ord) return std::nullopt;
  return static_cast<int>(*ord);
}

// An object's `database` field carries the schema's name here, and an absent one means "public".
// Whatever compares objects by schema passes both sides through this function, so that an object
// without a schema and one that says "public" count as the same.
std::string schemaOf(const std::optional<std::string>& database) { return database.value_or("public"); }

// Empty pieces are dropped, so an empty text gives no pieces and "a,,b" gives "a" and "b". For
// "a,b" the first round cuts at 1 and moves start to 2, the second takes the end of the text, 3,
// as its comma and moves start to 4, which ends the loop. Callers that must keep empty values, as
// keepReading does, split the text themselves.
std::vector<std::string> splitAtCommas(const std::string& text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    if (comma > start) pieces.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return pieces;
}

// The separator stands between parts and not after the last, so a script joined with ";\n" ends
// without a semicolon. Whoever puts another statement behind it has to add one, as ddl does
// between a table's two parts.
std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
  return out;
}

// A text[] input literal: every element double-quoted, with backslashes and quotes escaped,
// so that any name reads back as itself.
std::string textArrayLiteral(const std::vector<std::string>& elements) {
  // Quoting each element also keeps a comma or brace inside a name from splitting the array, keeps
  // the word NULL from being read as a null element, and lets an empty string survive as an
  // element, which keepReading needs. An empty list gives "{}": = ANY then matches nothing and
  // unnest yields no rows, so queries need no special case for it.
  std::string out = "{";
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i) out += ',';
    out += '"';
    for (char c : elements[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "}";
}

// A statement's text without the semicolon (and blanks) it ends with, as the server gives a
// view's definition.
std::string trimmedDefinition(std::string text) {
  while (!text.empty() && (text.back() == ';' || text.back() == ' ' || text.back() == '\n')) text.pop_back();
  return text;
}

// A condition on a catalogue row (its oid `oid` in `catalog`): neither an extension made
// it ('e') nor the server along with another object ('i': a range type's constructors and
// casts, an array type). What they made, CREATE EXTENSION and that object make again.
std::string notMadeAlong(const std::string& catalog, const std::string& oid) {
  // Both arguments are spliced in as SQL text, so they have to be fixed names from this code, not
  // names of a user's objects. `oid` is an expression over the enclosing query's row, such as
  // n.oid; it must not use the alias x, which inside the subquery would mean the pg_depend row
  // instead.
  return "NOT EXISTS (SELECT 1 FROM pg_depend x WHERE x.classid = '" + catalog + "'::regclass AND x.objid = " + oid +
         " AND x.deptype IN ('e', 'i'))";
}

// A relation's storage parameters ("fillfactor='70', security_barrier='true'") as WITH
// takes them; NULL where it has none. `relation` names the pg_class row.
std::string storageOptions(const std::string& relation) {
  // Each entry of reloptions is "name=value", cut at its first equals sign so that a value holding
  // another one stays whole. For "fillfactor=70" strpos gives 11, substr starts at 12, and the
  // result is fillfactor='70'. Aggregating no rows gives NULL, which callers read as "write no
  // WITH clause".
  return "(SELECT string_agg(quote_ident(split_part(o, '=', 1)) || '=' || quote_literal(substr(o, strpos(o, '=') + 1)),"
         " ', ') FROM unnest(" + relation + ".reloptions) AS o)";
}

// Both filters are tails for a WHERE that already has a condition, hence the leading AND, and both
// expect pg_namespace under the alias n. This one has no placeholder; the next takes the schema as
// $1, so the query's parameters have to be chosen along with the filter.
const char* kSystemSchemasFilter = "AND n.nspname NOT IN ('pg_catalog', 'information_schema', 'pg_toast')";
const char* kSchemaFilter = "AND n.nspname = $1";

}  // namespace

// Joins the two quoted parts, schema first, with "public" where none is given. The result serves
// both as SQL text and as input to a regclass cast, which reads quoted identifiers the same way.
// Without the quotes a name with capitals would be folded to lower case and not be found. Types
// and sequences are named through it too.
std::string PostgresIntrospector::relationName(const std::optional<std::string>& schema,
                                               const std::string& name) const {
  return dialect_.quoteIdentifier(schemaOf(schema)) + "." + dialect_.quoteIdentifier(name);
}

// Template databases are left out; the rest come sorted by name.
std::vector<DatabaseInfo> PostgresIntrospector::databases() {
  std::vector<DatabaseInfo> out;
  for (const auto& row : connection_->queryAll("SELECT datname FROM pg_database WHERE NOT datistemplate ORDER BY datname"))
    if (auto name = textCell(row, 0)) out.push_back({*name});
  return out;
}

// Gives relations first, then routines, then triggers, each sorted by schema. A routine is listed
// under its name with its identity arguments, for example "add(a integer, b integer)", which keeps
// overloads apart. ddl, objectComments, backupScript and definitionScript match a routine against
// that same text, so the form made here has to stay equal to the one their queries build.
std::vector<SchemaObject> PostgresIntrospector::objects(const std::optional<std::string>& schema) {
  // The filter and the parameters go together: with a schema the text holds $1 and one value is
  // bound, without one it holds no placeholder and the list stays empty.
  const std::string filter = schema ? kSchemaFilter : kSystemSchemasFilter;
  std::vector<std::string> params;
  if (schema) params.push_back(*schema);
  std::vector<SchemaObject> out;

  auto relations = connection_->queryAll(
      "SELECT n.nspname, c.relname, c.relkind::text\n"
      "FROM pg_class c\n"
      "JOIN pg_namespace n ON n.oid = c.relnamespace\n"
      "WHERE c.relkind IN ('r', 'v', 'm', 'p') " +
          filter + "\nORDER BY n.nspname, c.relkind, c.relname",
      params);
  // Aggregates and window functions have other prokind letters and are not listed here.
  // backupObjects adds the plain aggregates for a backup that covers their schemas.
  auto routines = connection_->queryAll(
      "SELECT n.nspname, p.proname, p.prokind::text, pg_get_function_identity_arguments(p.oid) AS args\n"
      "FROM pg_proc p\n"
      "JOIN pg_namespace n ON n.oid = p.pronamespace\n"
      "WHERE p.prokind IN ('f', 'p') " +
          filter + "\nORDER BY n.nspname, p.proname, p.oid",
      params);
  // Trigger names are unique per table, not per schema. DISTINCT turns triggers of one name on
  // several tables of a schema into one entry, and ddl, asked for that entry, returns the
  // definitions of all of them.
  auto triggers = connection_->queryAll(
      "SELECT DISTINCT n.nspname, t.tgname\n"
      "FROM pg_trigger t\n"
      "JOIN pg_class c ON c.oid = t.tgrelid\n"
      "JOIN pg_namespace n ON n.oid = c.relnamespace\n"
      "WHERE NOT t.tgisinternal " +
          filter + "\nORDER BY n.nspname, t.tgname",
      params);

  for (const auto& row : relations) {
    auto nsp = textCell(row, 0), name = textCell(row, 1), kind = textCell(row, 2);
    if (!nsp || !name || !kind) continue;
    // Materialized views count as views, and partitioned tables ('p') as tables. Code that must
    // tell them apart asks pg_class for relkind again, as the view branch of ddl and tableScript
    // do.
    const bool isView = *kind == "v" || *kind == "m";
    out.push_back({isView ? SchemaObjectKind::view : SchemaObjectKind::table, *name, *nsp});
  }
  for (const auto& row : routines) {
    auto nsp = textCell(row, 0), name = textCell(row, 1), kind = textCell(row, 2);
    if (!nsp || !name || !kind) continue;
    const auto objectKind = *kind == "p" ? SchemaObjectKind::procedure : SchemaObjectKind::function;
    const std::string arguments = textCell(row, 3).value_or("");
    // The arguments are kept twice, inside the name that identifies the routine and on their own.
    // pinBackupReading has to renew both when it renames a routine.
    out.push_back({objectKind, *name + "(" + arguments + ")", *nsp, arguments});
  }
  for (const auto& row : triggers) {
    auto nsp = textCell(row, 0), name = textCell(row, 1);
    if (nsp && name) out.push_back({SchemaObjectKind::trigger, *name, *nsp});
  }
  return out;
}

// Strict reading casts the name to regclass, so a table that does not exist makes the server raise
// its own error. The test for an empty answer covers what gets past that cast and keeps front()
// from being called on an empty list.
TableDetail PostgresIntrospector::tableDetail(const TableRef& table) {
  auto details = readDetails({table}, true);
  if (details.empty()) throw DriverError::queryFailed("Cannot read the table " + table.name);
  return std::move(details.front());
}

// Reads the tables in groups: 2500 of them make three rounds, 0 to 999, 1000 to 1999 and 2000 to
// 2499. Reading is not strict here, so a table dropped in the meantime is left out without an
// error. The result keeps the order asked for but may be shorter than the input, so entries have
// to be matched by their table and not by position.
std::vector<TableDetail> PostgresIntrospector::tableDetails(const std::vector<TableRef>& tables) {
  constexpr std::size_t chunk = 1000;  // keeps each answer a few tens of thousands of rows
  std::vector<TableDetail> out;
  for (std::size_t first = 0; first < tables.size(); first += chunk) {
    const auto last = std::min(tables.size(), first + chunk);
    auto read = readDetails(std::vector<TableRef>(tables.begin() + static_cast<std::ptrdiff_t>(first),
                                                  tables.begin() + static_cast<std::ptrdiff_t>(last)),
                            false);
    std::move(read.begin(), read.end(), std::back_inserter(out));
  }
  return out;
}

// Three queries share one WITH clause and one bound array, and each row carries the number of the
// table it belongs to, which is how the answers are put back together. `strict` chooses how a name
// is resolved: the regclass cast fails the whole query on an unknown name, while to_regclass gives
// NULL and the joins drop that table. An empty list returns at once, without going to the server.
std::vector<TableDetail> PostgresIntrospector::readDetails(const std::vector<TableRef>& tables, bool strict) {
  if (tables.empty()) return {};
  // The wanted relations, numbered from 1 in the order given, as one bound text[] of
  // regclass inputs.
  std::vector<std::string> names;
  // A table's place in this list is its number in the answers, counted from 1. A table given twice
  // gets two numbers and so two details.
  for (const auto& table : tables) names.push_back(relationName(table.database, table.name));
  const std::vector<std::string> parameters{textArrayLiteral(names)};
  const std::string wanted = std::string("WITH wanted AS (\n"
                                         "    SELECT w.ord, ") +
                             (strict ? "w.name::regclass" : "to_regclass(w.name)") +
                             " AS rel\n"
                             "    FROM unnest($1::text[]) WITH ORDINALITY AS w(name, ord)\n"
                             ")\n";

  // One row per column, and one with no column for a table that has none, so that every
  // table that exists shows here.
  auto columns = connection_->queryAll(
      wanted +
          "SELECT wanted.ord,\n"
          "       a.attname,\n"
          "       format_type(a.atttypid, a.atttypmod),\n"
          "       NOT a.attnotnull,\n"
          "       pg_get_expr(d.adbin, d.adrelid),\n"
          "       COALESCE((\n"
          "           SELECT TRUE FROM pg_index i\n"
          "           WHERE i.indrelid = a.attrelid AND i.indisprimary\n"
          "             AND a.attnum = ANY(i.indkey)\n"
          "       ), FALSE)\n"
          "FROM wanted\n"
          "LEFT JOIN pg_attribute a ON a.attrelid = wanted.rel AND a.attnum > 0 AND NOT a.attisdropped\n"
          "LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum\n"
          "WHERE wanted.rel IS NOT NULL\n"
          "ORDER BY wanted.ord, a.attnum",
      parameters);
  // The columns are put in key order by their position in indkey. An expression in an index is
  // stored there as 0, which no pg_attribute row matches, so it is missing from the list: an index
  // on (a, lower(b)) shows just "a". An index made of expressions alone gives an empty text and so
  // no columns.
  auto indexes = connection_->queryAll(
      wanted +
          "SELECT wanted.ord, ic.relname, i.indisunique,\n"
          "       array_to_string(ARRAY(\n"
          "           SELECT a.attname FROM unnest(i.indkey) WITH ORDINALITY k(attnum, ord)\n"
          "           JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum\n"
          "           ORDER BY k.ord\n"
          "       ), ',')\n"
          "FROM wanted\n"
          "JOIN pg_index i ON i.indrelid = wanted.rel\n"
          "JOIN pg_class ic ON ic.oid = i.indexrelid\n"
          "ORDER BY wanted.ord, ic.relname",
      parameters);
  // conkey and confkey are parallel arrays, paired by equal position. A key (a, b) referencing (x,
  // y) gives two rows, a with x at 1 and b with y at 2; without the condition on ord it would give
  // four. The rows of one key share its name and carry the position, so that a composite key can
  // be put together again.
  auto foreignKeys = connection_->queryAll(
      wanted +
          "SELECT wanted.ord, att.attname, ft.relname, fatt.attname, fn.nspname, c.conname,\n"
          "       c.confdeltype::text, c.confupdtype::text, ck.ord\n"
          "FROM wanted\n"
          "JOIN pg_constraint c ON c.conrelid = wanted.rel AND c.contype = 'f'\n"
          "JOIN pg_class ft ON ft.oid = c.confrelid\n"
          "JOIN pg_namespace fn ON fn.oid = ft.relnamespace\n"
          "JOIN unnest(c.conkey) WITH ORDINALITY AS ck(attnum, ord) ON TRUE\n"
          "JOIN unnest(c.confkey) WITH ORDINALITY AS fk(attnum, ord) ON fk.ord = ck.ord\n"
          "JOIN pg_attribute att ON att.attrelid = c.conrelid AND att.attnum = ck.attnum\n"
          "JOIN pg_attribute fatt ON fatt.attrelid = c.confrelid AND fatt.attnum = fk.attnum\n"
          "ORDER BY wanted.ord, c.conname, ck.ord",
      parameters);

  // The detail of the table numbered `ord`, made when the columns show that it exists.
  std::vector<std::optional<TableDetail>> found(tables.size());
  // Turns a row's table number into its slot, filling the slot on first use. A number that is
  // absent, below 1 or above the count of tables gives a null pointer, which the loops below test
  // before they use it. The pointer stays good because `found` has its full size from the start
  // and does not grow.
  auto detailOf = [&](const Row& row) -> TableDetail* {
    auto ord = intCell(row, 0);
    if (!ord || *ord < 1 || static_cast<std::size_t>(*ord) > tables.size()) return nullptr;
    auto& slot = found[static_cast<std::size_t>(*ord - 1)];
    if (!slot) slot = TableDetail{tables[static_cast<std::size_t>(*ord - 1)], {}, {}, {}};
    return &*slot;
  };
  for (const auto& row : columns) {
    // This call has to come before the test of the name. A table without columns sends one row
    // whose name is NULL, and calling detailOf first is what gives such a table an entry with an
    // empty column list.
    TableDetail* detail = detailOf(row);
    auto name = textCell(row, 1), type = textCell(row, 2);
    if (!detail || !name || !type) continue;
    // A missing nullability reads as nullable and a missing key flag as not part of the key. The
    // default is shown as the server's expression text, and a NULL there means the column has
    // none.
    detail->columns.push_back({*name, *type, boolCell(row, 3).value_or(true),
                               row.size() > 4 ? row[4].displayString() : std::nullopt,
                               boolCell(row, 5).value_or(false)});
  }
  for (const auto& row : indexes) {
    TableDetail* detail = detailOf(row);
    auto name = textCell(row, 1);
    if (!detail || !name) continue;
    auto list = textCell(row, 3);
    // The index is kept even when its column list cannot be read; it then has no columns.
    detail->indexes.push_back(
        {*name, boolCell(row, 2).value_or(false), list ? splitAtCommas(*list) : std::vector<std::string>{}});
  }
  for (const auto& row : foreignKeys) {
    TableDetail* detail = detailOf(row);
    auto column = textCell(row, 1), table = textCell(row, 2), referenced = textCell(row, 3);
    // The row is used where column, table and referenced column are all there. Schema, constraint
    // name, actions and position may each be absent on their own without losing the key.
    if (detail && column && table && referenced)
      detail->foreignKeys.push_back({*column, *table, *referenced, textCell(row, 4), textCell(row, 5),
                                     referentialAction(textCell(row, 6)), referentialAction(textCell(row, 7)),
                                     keyPosition(intCell(row, 8))});
  }

  std::vector<TableDetail> out;
  // Slots still empty belong to names that did not resolve. Skipping them here leaves the others
  // in the order they were asked for.
  for (auto& detail : found)
    if (detail) out.push_back(std::move(*detail));
  return out;
}

// Three independent values in one row. The row count is the statistics system's estimate of live
// rows, not a count, and is NULL for a relation that pg_stat_user_tables does not list, such as a
// view. The size takes in indexes and TOAST data. Each value is optional on its own, while a name
// that does not exist fails in the regclass cast.
TableStats PostgresIntrospector::tableStats(const TableRef& table) {
  auto rows = connection_->queryAll(
      "SELECT\n"
      "    (SELECT n_live_tup FROM pg_stat_user_tables WHERE relid = $1::regclass),\n"
      "    pg_total_relation_size($1::regclass),\n"
      "    obj_description($1::regclass, 'pg_class')",
      {relationName(table.database, table.name)});
  TableStats stats;
  if (rows.empty()) return stats;
  stats.estimatedRowCount = intCell(rows[0], 0);
  stats.sizeBytes = intCell(rows[0], 1);
  stats.comment = textCell(rows[0], 2);
  return stats;
}

// Views, routines and triggers return from within the switch. Every other kind falls to the table
// script at the end, in its `definition` form, which leaves out comments, sequence positions and
// privileges.
std::string PostgresIntrospector::ddl(const SchemaObject& object) {
  const std::string schema = schemaOf(object.database);
  const std::string& name = object.name;
  auto firstTexts = [](const std::vector<Row>& rows) {
    std::vector<std::string> texts;
    for (const auto& row : rows)
      if (auto text = textCell(row, 0)) texts.push_back(*text);
    return texts;
  };

  switch (object.kind) {
    case SchemaObjectKind::view: {
      const std::string qualified = dialect_.quoteIdentifier(schema) + "." + dialect_.quoteIdentifier(name);
      // The server gives the query with a closing semicolon. A plain view keeps it as the end of
      // the statement, while a materialized view has to lose it because a WITH clause still
      // follows.
      auto rows = connection_->queryAll("SELECT pg_get_viewdef($1::regclass, true)", {qualified});
      auto definition = rows.empty() ? std::nullopt : textCell(rows[0], 0);
      if (!definition) throw DriverError::queryFailed("Cannot fetch view definition");
      // Its options (security_barrier, security_invoker, check_option, storage parameters)
      // and whether a materialized view holds rows.
      auto kind = connection_->queryAll(
          "SELECT c.relkind::text, c.relispopulated::text, " + storageOptions("c") + " FROM pg_class c WHERE c.oid = $1::regclass",
          {qualified});
      const auto options = kind.empty() ? std::nullopt : textCell(kind[0], 2);
      const std::string with = options ? " WITH (" + *options + ")" : "";
      // A materialized view that has been filled says WITH DATA, so that running the statement
      // fills it again; one that was never refreshed stays empty with WITH NO DATA. An answer
      // other than 'false' counts as filled.
      if (!kind.empty() && textCell(kind[0], 0) == "m")
        return "CREATE MATERIALIZED VIEW " + qualified + with + " AS\n" + trimmedDefinition(*definition) +
               (textCell(kind[0], 1) == "false" ? "\nWITH NO DATA" : "\nWITH DATA");
      return "CREATE VIEW " + qualified + with + " AS\n" + *definition;
    }
    case SchemaObjectKind::function:
    case SchemaObjectKind::procedure: {
      // The second parameter matches either the name with its arguments or the bare name; the bare
      // name brings every overload in the schema, in the order they were made. The test of prokind
      // is needed because pg_get_functiondef raises an error for an aggregate.
      auto texts = firstTexts(connection_->queryAll(
          "SELECT pg_get_functiondef(p.oid)\n"
          "FROM pg_proc p\n"
          "JOIN pg_namespace n ON n.oid = p.pronamespace\n"
          "WHERE n.nspname = $1\n"
          "  AND (\n"
          "    (p.proname || '(' || pg_get_function_identity_arguments(p.oid) || ')') = $2\n"
          "    OR p.proname = $2\n"
          "  )\n"
          "  AND p.prokind IN ('f', 'p')\n"
          "ORDER BY p.oid",
          {schema, name}));
      if (texts.empty()) throw DriverError::queryFailed("Cannot fetch routine definition");
      return joined(texts, "\n\n");
    }
    case SchemaObjectKind::trigger: {
      // The name and schema may match triggers on several tables. The server's text for each ends
      // without a semicolon, so they are set between the definitions and one is added at the end.
      auto texts = firstTexts(connection_->queryAll(
          "SELECT pg_get_triggerdef(t.oid)\n"
          "FROM pg_trigger t\n"
          "JOIN pg_class c ON c.oid = t.tgrelid\n"
          "JOIN pg_namespace n ON n.oid = c.relnamespace\n"
          "WHERE NOT t.tgisinternal\n"
          "  AND t.tgname = $1\n"
          "  AND n.nspname = $2",
          {name, schema}));
      if (texts.empty()) throw DriverError::queryFailed("Cannot fetch trigger definition");
      return joined(texts, ";\n\n") + ";";
    }
    default:
      break;
  }

  // The two parts are joined with a semicolon just when something runs after the data. For a table
  // with no foreign keys, separate indexes or other later settings the text is the CREATE part
  // alone.
  const auto script = tableScript(schema, name, TableScriptUse::definition);
  return script.create + (script.afterData.empty() ? "" : ";\n\n" + script.afterData);
}

// `target` goes in as it stands, so it must already be quoted and carry its kind, for example
// TABLE or INDEX. The text is free and is written as a literal.
std::string PostgresIntrospector::commentOn(const std::string& target, const std::string& text) const {
  return "COMMENT ON " + target + " IS " + dialect_.stringLiteral(text);
}

// Expects the target in the first column and the comment in the second. A NULL comment drops the
// row, so the queries may list objects without asking first whether they have one.
std::vector<std::string> PostgresIntrospector::commentStatements(const std::vector<Row>& rows) const {
  std::vector<std::string> out;
  for (const auto& row : rows) {
    auto target = textCell(row, 0), description = textCell(row, 1);
    if (target && description) out.push_back(commentOn(*target, *description));
  }
  return out;
}

// The targets are named by the server's own quoting (format's %I), as they are found.
std::vector<std::string> PostgresIntrospector::objectComments(const SchemaObject& object) {
  // Tables get no statements here, since tableScript writes their comments itself; adding them in
  // this method as well would write them twice in backupScript's result.
  const std::string schema = schemaOf(object.database);
  switch (object.kind) {
    case SchemaObjectKind::view:
      // objsubid 0 is the comment on the view itself and a higher number is the column it belongs
      // to, so the order puts the view's own comment first. The target must say MATERIALIZED VIEW
      // for a materialized one, because COMMENT ON VIEW refuses it.
      return commentStatements(connection_->queryAll(
          "SELECT CASE WHEN d.objsubid = 0\n"
          "         THEN format(CASE c.relkind WHEN 'm' THEN 'MATERIALIZED VIEW %I.%I' ELSE 'VIEW %I.%I' END,\n"
          "                     n.nspname, c.relname)\n"
          "         ELSE format('COLUMN %I.%I.%I', n.nspname, c.relname, a.attname) END,\n"
          "       d.description\n"
          "FROM pg_description d\n"
          "JOIN pg_class c ON c.oid = d.objoid\n"
          "JOIN pg_namespace n ON n.oid = c.relnamespace\n"
          "LEFT JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum = d.objsubid\n"
          "WHERE d.classoid = 'pg_class'::regclass AND c.oid = $1::regclass\n"
          "ORDER BY d.objsubid",
          {relationName(schema, object.name)}));
    case SchemaObjectKind::function:
    case SchemaObjectKind::procedure:
      // Aggregates are included here, unlike in ddl, because backupObjects lists them with the
      // kind `function`. COMMENT ON needs the right word for each, so the kind is taken from
      // prokind and not from the object.
      return commentStatements(connection_->queryAll(
          "SELECT format(CASE p.prokind WHEN 'p' THEN 'PROCEDURE %I.%I(%s)' WHEN 'a' THEN 'AGGREGATE %I.%I(%s)'\n"
          "                              ELSE 'FUNCTION %I.%I(%s)' END,\n"
          "              n.nspname, p.proname, pg_get_function_identity_arguments(p.oid)),\n"
          "       obj_description(p.oid, 'pg_proc')\n"
          "FROM pg_proc p\n"
          "JOIN pg_namespace n ON n.oid = p.pronamespace\n"
          "WHERE n.nspname = $1\n"
          "  AND ((p.proname || '(' || pg_get_function_identity_arguments(p.oid) || ')') = $2 OR p.proname = $2)\n"
          "  AND p.prokind IN ('f', 'p', 'a')\n"
          "ORDER BY p.oid",
          {schema, object.name}));
    case SchemaObjectKind::trigger:
      return commentStatements(connection_->queryAll(
          "SELECT format('TRIGGER %I ON %I.%I', t.tgname, n.nspname, c.relname), obj_description(t.oid, 'pg_trigger')\n"
          "FROM pg_trigger t\n"
          "JOIN pg_class c ON c.oid = t.tgrelid\n"
          "JOIN pg_namespace n ON n.oid = c.relnamespace\n"
          "WHERE NOT t.tgisinternal AND t.tgname = $1 AND n.nspname = $2",
          {object.name, schema}));
    default:
      return {};
  }
}

// Gives an object's definition together with what CREATE does not carry: comments, extra rules and
// indexes, a trigger's state, privileges. A table goes to tableScript, which does all of this
// itself. For the other kinds the extra statements are appended to whichever part holds the
// definition, since they can run only once the object exists.
Introspector::BackupScript PostgresIntrospector::backupScript(const SchemaObject& object) {
  const std::string schema = schemaOf(object.database);
  if (object.kind == SchemaObjectKind::table) return tableScript(schema, object.name, TableScriptUse::backup);
  // For a routine that has to wait for the tables `create` is empty and the definition stands in
  // `afterData`. The reference taken next follows that choice, so comments and grants land behind
  // the definition in either case.
  BackupScript script = definitionScript(object);
  // The object's comments follow the statement that creates it, wherever that runs.
  std::string& made = script.create.empty() ? script.afterData : script.create;
  auto statements = objectComments(object);
  if (object.kind == SchemaObjectKind::view) {
    // Indexes are asked for because a materialized view may have them; a plain view has none, so
    // that query just returns nothing. The privileges come last, named with the word TABLE, which
    // GRANT uses for views as well.
    const std::string view = relationName(schema, object.name);
    for (auto& statement : relationExtras(view, true)) statements.push_back(std::move(statement));
    for (auto& statement : grants("TABLE " + view, "SELECT c.relacl, c.relowner FROM pg_class c WHERE c.oid = $1::regclass",
                                  {view}))
      statements.push_back(std::move(statement));
  } else if (object.kind == SchemaObjectKind::trigger) {
    // A trigger is made enabled; one disabled, or firing on replicas, is set so again.
    for (const auto& row : connection_->queryAll(
             "SELECT format('ALTER TABLE %I.%I %s TRIGGER %I', n.nspname, c.relname,\n"
             "              CASE t.tgenabled WHEN 'D' THEN 'DISABLE' WHEN 'R' THEN 'ENABLE REPLICA' ELSE 'ENABLE ALWAYS' END,\n"
             "              t.tgname)\n"
             "FROM pg_trigger t\n"
             "JOIN pg_class c ON c.oid = t.tgrelid\n"
             "JOIN pg_namespace n ON n.oid = c.relnamespace\n"
             "WHERE NOT t.tgisinternal AND t.tgname = $1 AND n.nspname = $2 AND t.tgenabled <> 'O'",
             {object.name, schema}))
      if (auto statement = textCell(row, 0)) statements.push_back(*statement);
  } else if (object.kind == SchemaObjectKind::function || object.kind == SchemaObjectKind::procedure) {
    // Each matching overload is looked up by oid for its privileges, so a bare name that stands
    // for several routines gives each of them its own grants. The signature is built by the
    // server, with names already quoted.
    for (const auto& row : connection_->queryAll(
             "SELECT format(CASE p.prokind WHEN 'p' THEN 'PROCEDURE %I.%I(%s)' ELSE 'FUNCTION %I.%I(%s)' END,\n"
             "              n.nspname, p.proname, pg_get_function_identity_arguments(p.oid)),\n"
             "       p.oid::text\n"
             "FROM pg_proc p\n"
             "JOIN pg_namespace n ON n.oid = p.pronamespace\n"
             "WHERE n.nspname = $1\n"
             "  AND ((p.proname || '(' || pg_get_function_identity_arguments(p.oid) || ')') = $2 OR p.proname = $2)\n"
             "ORDER BY p.oid",
             {schema, object.name}))
      if (auto routine = textCell(row, 0), oid = textCell(row, 1); routine && oid)
        for (auto& statement :
             grants(*routine, "SELECT p.proacl, p.proowner FROM pg_proc p WHERE p.oid = $1::oid", {*oid}))
          statements.push_back(std::move(statement));
  }
  // The definition may or may not end in a semicolon, so it is trimmed and exactly one is put
  // before the extras; the result then ends without one. With no extras the definition is left as
  // ddl gave it.
  if (!statements.empty()) made = trimmedDefinition(made) + ";\n" + joined(statements, ";\n");
  return script;
}

// The same builder as for a backup, in the form that stands alone: no parent tables, no
// partitioning, and foreign keys and privileges kept apart from the rest of the script.
Introspector::BackupScript PostgresIntrospector::tableFileScript(const SchemaObject& table) {
  return tableScript(schemaOf(table.database), table.name, TableScriptUse::ownFile);
}

// Rebuilds an object's access list as REVOKE and GRANT statements. `on` is the object as GRANT
// names it, already quoted; `aclQuery` must select two columns, the list and the owner's oid, and
// takes its values from `parameters`; `columns` is a suffix such as " (price)" for privileges on
// one column, empty otherwise. Names of roles other than the owner are written as they are, so
// those roles must exist where the script runs.
std::vector<std::string> PostgresIntrospector::grants(const std::string& on, const std::string& aclQuery,
                                                      const std::vector<std::string>& parameters,
                                                      const std::string& columns) {
  // One row per grantee and grant option, in the order the ACL lists them, so that the
  // ACL made again lists them in that order too; one row of NULLs for an ACL emptied.
  // The owner's privileges are the restoring account's, who owns what it makes, but
  // for the role that owns the database's public schema.
  auto rows = connection_->queryAll(
      "WITH object_acl AS (" + aclQuery + ")\n"
      "SELECT CASE WHEN ow.rolname = 'pg_database_owner' THEN quote_ident(ow.rolname) ELSE 'CURRENT_USER' END,\n"
      "       string_agg(x.privilege_type, ',' ORDER BY x.ord),\n"
      "       CASE WHEN x.grantee = 0 THEN 'PUBLIC'\n"
      "            WHEN x.grantee = o.owner AND ow.rolname <> 'pg_database_owner' THEN 'CURRENT_USER'\n"
      "            ELSE quote_ident(r.rolname) END,\n"
      "       x.is_grantable::text\n"
      "FROM object_acl AS o(acl, owner)\n"
      "JOIN pg_roles ow ON ow.oid = o.owner\n"
      "LEFT JOIN LATERAL aclexplode(o.acl) WITH ORDINALITY AS x(grantor, grantee, privilege_type, is_grantable, ord)\n"
      "  ON TRUE\n"
      "LEFT JOIN pg_roles r ON r.oid = x.grantee\n"
      "WHERE o.acl IS NOT NULL\n"
      "GROUP BY 1, 3, 4\n"
      "ORDER BY min(x.ord)",
      parameters);
  std::vector<std::string> out;
  // A NULL access list means the object still has the default privileges. The query then returns
  // no row, and writing nothing leaves the new object with its defaults too.
  if (rows.empty()) return out;
  // A new object starts with default privileges, for instance EXECUTE for PUBLIC on a function, so
  // these are cleared before the grants put back what the list holds. For one column this must not
  // happen: `on` names the whole table, and the REVOKE would undo the table's grants written just
  // before.
  if (columns.empty()) {
    const std::string owner = textCell(rows[0], 0).value_or("CURRENT_USER");
    out.push_back("REVOKE ALL ON " + on + " FROM PUBLIC");
    out.push_back("REVOKE ALL ON " + on + " FROM " + owner);
  }
  // An emptied list gives one row of NULLs, which is skipped here, so the two REVOKE statements
  // above stand alone and the object ends with no privileges. A grantee that has no role any more
  // is skipped as well.
  for (const auto& row : rows) {
    auto privileges = textCell(row, 1), grantee = textCell(row, 2);
    if (!privileges || !grantee) continue;
    // The column suffix belongs to each privilege and not to the list: "SELECT,UPDATE" with "
    // (price)" becomes "SELECT (price), UPDATE (price)". With an empty suffix the privileges are
    // joined as they are.
    std::vector<std::string> each = splitAtCommas(*privileges);
    for (auto& privilege : each) privilege += columns;
    out.push_back("GRANT " + joined(each, ", ") + " ON " + on + " TO " + *grantee +
                  (textCell(row, 3) == "true" ? " WITH GRANT OPTION" : ""));
  }
  return out;
}

// Collects the indexes, rules and extended statistics of a relation, each as a statement without
// its semicolon. `relation` is the quoted name and serves as the parameter of each query; the
// rule's comment target also repeats it as text. tableScript passes false for the indexes because
// it writes them itself, with their attachment to a partitioned index.
std::vector<std::string> PostgresIntrospector::relationExtras(const std::string& relation, bool withIndexes) {
  std::vector<std::string> out;
  // Expects rows of definition, comment target and comment. The comment goes directly behind its
  // own definition, since COMMENT ON fails while the object is not there.
  auto add = [&](const std::vector<Row>& rows) {
    for (const auto& row : rows) {
      auto definition = textCell(row, 0);
      if (!definition) continue;
      out.push_back(trimmedDefinition(*definition));
      if (auto target = textCell(row, 1), description = textCell(row, 2); target && description)
        out.push_back(commentOn(*target, *description));
    }
  };
  const std::vector<std::string> parameters{relation};
  if (withIndexes)
    add(connection_->queryAll("SELECT pg_get_indexdef(i.indexrelid),\n"
                              "       format('INDEX %I.%I', n.nspname, ic.relname), obj_description(ic.oid, 'pg_class')\n"
                              "FROM pg_index i\n"
                              "JOIN pg_class ic ON ic.oid = i.indexrelid\n"
                              "JOIN pg_namespace n ON n.oid = ic.relnamespace\n"
                              "WHERE i.indrelid = $1::regclass\n"
                              "ORDER BY ic.relname",
                              parameters));
  // A view's query is its rule "_RETURN", which CREATE VIEW makes.
  add(connection_->queryAll("SELECT pg_get_ruledef(r.oid), format('RULE %I ON %s', r.rulename, $1),\n"
                            "       obj_description(r.oid, 'pg_rewrite')\n"
                            "FROM pg_rewrite r\n"
                            "WHERE r.ev_class = $1::regclass AND r.rulename <> '_RETURN'\n"
                            "ORDER BY r.rulename",
                            parameters));
  add(connection_->queryAll("SELECT pg_get_statisticsobjdef(s.oid), format('STATISTICS %I.%I', n.nspname, s.stxname),\n"
                            "       obj_description(s.oid, 'pg_statistic_ext')\n"
                            "FROM pg_statistic_ext s\n"
                            "JOIN pg_namespace n ON n.oid = s.stxnamespace\n"
                            "WHERE s.stxrelid = $1::regclass\n"
                            "ORDER BY s.stxname",
                            parameters));
  return out;
}

// Puts CREATE AGGREGATE together from pg_aggregate, as the server has no function that deparses
// one. A simple sum might read "CREATE AGGREGATE public.total(integer) (SFUNC = int4pl, STYPE =
// integer, INITCOND = '0')". An optional clause is added where its catalogue column is set. The
// name must come with its arguments here; a bare name finds nothing. The result is empty when no
// plain aggregate matches, which definitionScript uses as its test.
std::string PostgresIntrospector::aggregateDefinition(const std::string& schema, const std::string& name) {
  auto rows = connection_->queryAll(
      "SELECT format('CREATE AGGREGATE %I.%I(%s) (SFUNC = %s, STYPE = %s', n.nspname, p.proname,\n"
      "              pg_get_function_identity_arguments(p.oid), a.aggtransfn::regproc, format_type(a.aggtranstype, NULL))\n"
      "       || CASE WHEN a.aggtransspace <> 0 THEN ', SSPACE = ' || a.aggtransspace ELSE '' END\n"
      "       || CASE WHEN a.aggfinalfn <> 0 THEN ', FINALFUNC = ' || a.aggfinalfn::regproc::text ELSE '' END\n"
      "       || CASE WHEN a.aggfinalextra THEN ', FINALFUNC_EXTRA' ELSE '' END\n"
      "       || CASE WHEN a.agginitval IS NOT NULL THEN ', INITCOND = ' || quote_literal(a.agginitval) ELSE '' END\n"
      "       || CASE WHEN a.aggcombinefn <> 0 THEN ', COMBINEFUNC = ' || a.aggcombinefn::regproc::text ELSE '' END\n"
      "       || CASE WHEN a.aggserialfn <> 0 THEN ', SERIALFUNC = ' || a.aggserialfn::regproc::text ELSE '' END\n"
      "       || CASE WHEN a.aggdeserialfn <> 0 THEN ', DESERIALFUNC = ' || a.aggdeserialfn::regproc::text ELSE '' END\n"
      "       || CASE WHEN a.aggsortop <> 0 THEN ', SORTOP = OPERATOR(' || quote_ident(opn.nspname) || '.' || op.oprname || ')'\n"
      "               ELSE '' END\n"
      "       || CASE p.proparallel WHEN 's' THEN ', PARALLEL = SAFE' WHEN 'r' THEN ', PARALLEL = RESTRICTED' ELSE '' END\n"
      "       || ')'\n"
      "FROM pg_aggregate a\n"
      "JOIN pg_proc p ON p.oid = a.aggfnoid\n"
      "JOIN pg_namespace n ON n.oid = p.pronamespace\n"
      "LEFT JOIN pg_operator op ON op.oid = a.aggsortop\n"
      "LEFT JOIN pg_namespace opn ON opn.oid = op.oprnamespace\n"
      "WHERE n.nspname = $1 AND a.aggkind = 'n'\n"
      "  AND (p.proname || '(' || pg_get_function_identity_arguments(p.oid) || ')') = $2",
      {schema, name});
  return rows.empty() ? std::string() : textCell(rows[0], 0).value_or("");
}

// Chooses between the two parts of the script: in the braces the first place is what runs before
// the rows, the second what runs after them. Comments and privileges are not added here but by
// backupScript.
Introspector::BackupScript PostgresIntrospector::definitionScript(const SchemaObject& object) {
  const std::string schema = schemaOf(object.database);
  // Aggregates arrive with the kind `function`, and ddl would not find them because it looks for
  // plain functions and procedures. They have to be tried first; an empty answer lets an ordinary
  // function go on below.
  if (object.kind == SchemaObjectKind::function)
    if (auto aggregate = aggregateDefinition(schema, object.name); !aggregate.empty())
      return {aggregate, {}, TableRef{schema, object.name}};
  if (object.kind == SchemaObjectKind::function || object.kind == SchemaObjectKind::procedure) {
    // A body in standard SQL (BEGIN ATOMIC, RETURN …) is resolved when the routine is
    // created, whatever check_function_bodies says: it waits for the tables and rows.
    bool standardBody = false;
    // The column prosqlbody does not exist on older servers, whose answer is a query error. That
    // one kind of error means "no such bodies" and leaves the flag false; a lost connection or
    // anything else is thrown on.
    try {
      auto rows = connection_->queryAll(
          "SELECT bool_or(p.prosqlbody IS NOT NULL)::text\n"
          "FROM pg_proc p\n"
          "JOIN pg_namespace n ON n.oid = p.pronamespace\n"
          "WHERE n.nspname = $1\n"
          "  AND ((p.proname || '(' || pg_get_function_identity_arguments(p.oid) || ')') = $2 OR p.proname = $2)\n"
          "  AND p.prokind IN ('f', 'p')",
          {schema, object.name});
      // bool_or makes the flag true if one of the matching overloads has such a body, and then all
      // of them wait until after the rows. With no match the aggregate is NULL, which reads as
      // false.
      standardBody = !rows.empty() && textCell(rows[0], 0) == "true";
    } catch (const DriverError& error) {
      if (error.kind() != DriverError::Kind::queryFailed) throw;  // a server before 14 has no such bodies
    }
    if (standardBody) return {{}, ddl(object), TableRef{schema, object.name}};
  }
  return {ddl(object), {}, TableRef{schema, object.name}};
}

// Removes what CREATE EXTENSION will make again, and routines the server made along with another
// object, such as a range type's constructors. Extension members are recorded with deptype 'e',
// objects made internally with 'i'. Triggers and other kinds stay in the list untouched.
void PostgresIntrospector::dropExtensionMembers(std::vector<SchemaObject>& objects) {
  std::set<std::tuple<bool, std::string, std::string>> members;  // (routine, schema, name)
  for (const auto& row : connection_->queryAll(
           "SELECT false::text, n.nspname, c.relname::text\n"  // a routine's name with its arguments is longer than a name
           "FROM pg_class c\n"
           "JOIN pg_namespace n ON n.oid = c.relnamespace\n"
           "JOIN pg_depend d ON d.classid = 'pg_class'::regclass AND d.objid = c.oid AND d.deptype = 'e'\n"
           "UNION ALL\n"
           "SELECT true::text, n.nspname, p.proname || '(' || pg_get_function_identity_arguments(p.oid) || ')'\n"
           "FROM pg_proc p\n"
           "JOIN pg_namespace n ON n.oid = p.pronamespace\n"
           "JOIN pg_depend d ON d.classid = 'pg_proc'::regclass AND d.objid = p.oid AND d.deptype IN ('e', 'i')"))
    if (auto routine = textCell(row, 0), schema = textCell(row, 1), name = textCell(row, 2); routine && schema && name)
      members.emplace(*routine == "true", *schema, *name);
  if (members.empty()) return;
  std::erase_if(objects, [&](const SchemaObject& object) {
    const bool routine = object.kind == SchemaObjectKind::function || object.kind == SchemaObjectKind::procedure;
    const bool relation = object.kind == SchemaObjectKind::table || object.kind == SchemaObjectKind::view;
    // The flag in the key keeps a relation and a routine from being taken for each other. A
    // routine matches on its name with arguments, so an extension's f(integer) does not remove a
    // user's f(text).
    return (routine || relation) && members.contains(std::tuple(routine, schemaOf(object.database), object.name));
  });
}

// Tells how much of the database a list of objects covers. With app holding three tables and log
// two: all five give every user schema and `whole` true; app's three give {app} and false; two of
// app's three give an empty list. The answer is all or nothing across the schemas named: if app is
// complete but log is not, the list is empty. Extra objects, such as aggregates that the listing
// does not show, do no harm.
std::vector<std::string> PostgresIntrospector::wholeSchemas(const std::vector<SchemaObject>& objects, bool& whole) {
  std::vector<std::string> schemas;
  for (const auto& object : objects) {
    const std::string schema = schemaOf(object.database);
    if (std::find(schemas.begin(), schemas.end(), schema) == schemas.end()) schemas.push_back(schema);
  }
  // The parameter hides the method of the same name, hence this->. Members of extensions are taken
  // out of the comparison next; they are also gone from a list made by backupObjects, and without
  // this step such a list could not count as whole.
  auto everything = this->objects(std::nullopt);
  dropExtensionMembers(everything);
  std::set<std::tuple<SchemaObjectKind, std::string, std::string>> given;
  for (const auto& object : objects) given.emplace(object.kind, schemaOf(object.database), object.name);
  auto chosen = [&](const SchemaObject& listed) {
    return given.contains(std::tuple(listed.kind, schemaOf(listed.database), listed.name));
  };
  // With nothing listed in the database this is true as well, so a database that holds no tables
  // or routines counts as backed up whole and its schemas and types are still written.
  whole = std::all_of(everything.begin(), everything.end(), chosen);
  if (whole) {
    // Every schema, also one that holds only types (or nothing yet).
    schemas.clear();
    for (const auto& row : connection_->queryAll("SELECT n.nspname FROM pg_namespace n\n"
                                                 "WHERE n.nspname !~ '^pg_' AND n.nspname <> 'information_schema'\n"
                                                 "  AND " + notMadeAlong("pg_namespace", "n.oid") + "\n"
                                                 "ORDER BY n.nspname <> 'public', n.nspname"))
      if (auto schema = textCell(row, 0)) schemas.push_back(*schema);
    return schemas;
  }
  // A listed object stands in the way just when its schema is among those named and the object was
  // not chosen; objects of other schemas do not matter.
  const bool covered = std::all_of(everything.begin(), everything.end(), [&](const SchemaObject& listed) {
    return std::find(schemas.begin(), schemas.end(), schemaOf(listed.database)) == schemas.end() || chosen(listed);
  });
  return covered ? schemas : std::vector<std::string>{};
}

// Prepares the list for a backup: members of extensions go out, and plain aggregates, which
// objects() does not list, come in. They are added when whole schemas are backed up; a choice of
// single objects stays as it was made.
std::vector<SchemaObject> PostgresIntrospector::backupObjects(std::vector<SchemaObject> objects) {
  dropExtensionMembers(objects);
  bool whole = false;
  const auto schemas = wholeSchemas(objects, whole);
  if (schemas.empty()) return objects;
  // After every function listed, so after the functions they are made of.
  for (const auto& row : connection_->queryAll(
           "SELECT n.nspname, p.proname, pg_get_function_identity_arguments(p.oid)\n"
           "FROM pg_proc p\n"
           "JOIN pg_namespace n ON n.oid = p.pronamespace\n"
           "JOIN pg_aggregate a ON a.aggfnoid = p.oid AND a.aggkind = 'n'\n"
           "WHERE n.nspname = ANY($1::text[]) AND " + notMadeAlong("pg_proc", "p.oid") + "\n"
           "ORDER BY n.nspname, p.proname, p.oid",
           {textArrayLiteral(schemas)}))
    if (auto schema = textCell(row, 0), name = textCell(row, 1), arguments = textCell(row, 2); schema && name && arguments)
      objects.push_back({SchemaObjectKind::function, *name + "(" + *arguments + ")", *schema, *arguments});
  return objects;
}

// Sets the session up for reading and returns the same statements for the head of the backup file,
// so that reading and replay use the same settings. Emptying search_path also changes how the
// server writes signatures: a function listed as "f(mood)" is from then on "f(public.mood)". Later
// queries compare names with the server's text of that moment, so the routines in `objects` are
// renamed here to keep matching.
std::vector<std::string> PostgresIntrospector::pinBackupReading(std::vector<SchemaObject>& objects) {
  // As pg_dump reads and writes: with an empty search_path the server writes every name
  // it deparses (views, defaults, checks, standard SQL bodies) with its schema, so a
  // replay binds them as they were bound here; with standard_conforming_strings on a
  // backslash in a literal stands for itself, as the rows' literals are written.
  std::vector<std::string> statements{"SET client_encoding = 'UTF8'", "SET standard_conforming_strings = on",
                                      "SELECT pg_catalog.set_config('search_path', '', false)"};
  // Each routine's name and arguments by oid, as the reading of the moment writes them.
  auto routines = [&] {
    // Both maps come from one query, so they describe the same reading. The first is used from
    // before the change, to turn a listed name into an oid; the second from after it, to turn the
    // oid into the new name.
    std::map<std::pair<std::string, std::string>, std::string> byName;  // (schema, name(arguments)) -> oid
    std::map<std::string, std::pair<std::string, std::string>> byOID;    // oid -> (name(arguments), arguments)
    for (const auto& row : connection_->queryAll(
             "SELECT n.nspname, p.proname, pg_get_function_identity_arguments(p.oid), p.oid::text\n"
             "FROM pg_proc p\n"
             "JOIN pg_namespace n ON n.oid = p.pronamespace\n"
             "WHERE p.prokind IN ('f', 'p', 'a') " + std::string(kSystemSchemasFilter)))
      if (auto nsp = textCell(row, 0), name = textCell(row, 1), arguments = textCell(row, 2), oid = textCell(row, 3);
          nsp && name && arguments && oid) {
        byName[{*nsp, *name + "(" + *arguments + ")"}] = *oid;
        byOID[*oid] = {*name + "(" + *arguments + ")", *arguments};
      }
    return std::pair(byName, byOID);
  };
  // Reading the routines costs two passes over the catalogue, which a list without functions and
  // procedures does not need.
  const bool namesRoutines = std::any_of(objects.begin(), objects.end(), [](const SchemaObject& object) {
    return object.kind == SchemaObjectKind::function || object.kind == SchemaObjectKind::procedure;
  });
  std::map<std::pair<std::string, std::string>, std::string> before;
  // This reading must come before the settings below are changed: afterwards the names in
  // `objects` could no longer be found by their old spelling.
  if (namesRoutines) before = routines().first;
  // A SQL_ASCII database may hold any bytes, which a UTF8 client cannot be sent ("invalid
  // byte sequence"): it is read in its own encoding, as pg_dump reads it. Its rows' texts
  // that are no UTF-8 are written as escapes of their bytes, so the file's text is still
  // UTF-8 and its head says so.
  const auto serverEncoding = connection_->queryAll("SELECT pg_catalog.current_setting('server_encoding')");
  const bool keepsAnyBytes = !serverEncoding.empty() && textCell(serverEncoding[0], 0) == "SQL_ASCII";
  // For a SQL_ASCII database the session gets another client encoding than the returned statement
  // says. The list itself is not altered, so the file's head still names UTF8.
  for (const auto& statement : statements)
    connection_->queryAll(keepsAnyBytes && statement.starts_with("SET client_encoding") ? "SET client_encoding = 'SQL_ASCII'"
                                                                                        : statement);
  if (!namesRoutines) return statements;
  const auto after = routines().second;
  for (auto& object : objects) {
    if (object.kind != SchemaObjectKind::function && object.kind != SchemaObjectKind::procedure) continue;
    // A routine that is not found, before or after, keeps the name it had. The oid ties the two
    // readings together because it is the one thing the change of search_path leaves alone.
    const auto oid = before.find({schemaOf(object.database), object.name});
    if (oid == before.end()) continue;
    if (const auto renamed = after.find(oid->second); renamed != after.end()) {
      object.name = renamed->second.first;
      object.arguments = renamed->second.second;
    }
  }
  return statements;
}

// Notes the session's present values and returns a function that sets them again. It must be
// called before they are changed. When the values cannot be read as expected the returned function
// is empty, so it has to be tested before it is called.
std::function<void()> PostgresIntrospector::keepReading() {
  // What a backup's file sets, this one's and pg_dump's alike.
  const std::vector<std::string> names{"search_path",
                                       "standard_conforming_strings",
                                       "client_encoding",
                                       "check_function_bodies",
                                       "statement_timeout",
                                       "lock_timeout",
                                       "idle_in_transaction_session_timeout",
                                       "xmloption",
                                       "client_min_messages",
                                       "row_security",
                                       "default_tablespace",
                                       "default_table_access_method"};
  // The values arrive in one text, in the order of the names, separated by the character chr(1). A
  // comma would not do, because search_path holds commas itself.
  auto rows = connection_->queryAll(
      "SELECT string_agg(current_setting(n), chr(1) ORDER BY o) FROM unnest($1::text[]) WITH ORDINALITY AS s(n, o)",
      {textArrayLiteral(names)});
  const auto joinedValues = rows.empty() ? std::nullopt : textCell(rows[0], 0);
  if (!joinedValues) return {};
  std::vector<std::string> values;
  // Empty values are kept, unlike in splitAtCommas: an empty default_tablespace is a real value,
  // and dropping it would move each later value to the wrong name. Three values of which the
  // middle one is empty still give three pieces. The last piece has no separator behind it and
  // ends the loop.
  for (std::size_t start = 0;;) {
    const auto separator = joinedValues->find('\x01', start);
    values.push_back(joinedValues->substr(start, separator == std::string::npos ? std::string::npos : separator - start));
    if (separator == std::string::npos) break;
    start = separator + 1;
  }
  // A differing count means that names and values no longer line up, for instance because a value
  // was NULL and left out of the text. No restoring function is better than one that sets the
  // wrong settings.
  if (values.size() != names.size()) return {};
  // The function keeps its own copies of the connection handle, names and values, so it does not
  // refer to this introspector. The two arrays are unnested side by side, which pairs each name
  // with its value, and the false in set_config makes the values last for the session rather than
  // the transaction.
  return [connection = connection_, names, values] {
    connection->queryAll("SELECT pg_catalog.set_config(n, v, false) FROM unnest($1::text[], $2::text[]) AS s(n, v)",
                         {textArrayLiteral(names), textArrayLiteral(values)});
  };
}

// Writes what must exist before the first table, in an order in which each thing finds what it
// needs: schemas, extensions, collations, text search objects, types, then sequences. A table's
// columns and defaults may name any of these. When the backup does not cover whole schemas, the
// list stops after the CREATE SCHEMA statements.
std::vector<std::string> PostgresIntrospector::backupPreamble(const std::vector<SchemaObject>& objects) {
  std::vector<std::string> schemas;
  for (const auto& object : objects) {
    const std::string schema = schemaOf(object.database);
    if (std::find(schemas.begin(), schemas.end(), schema) == schemas.end()) schemas.push_back(schema);
  }
  // Types, domains and sequences no column owns belong to the schema, not to one table: a
  // backup of some of a schema's objects leaves them out, so that restoring it beside the
  // others (or beside them in the same database) creates or moves nothing it did not take.
  bool whole = false;
  const auto covered = wholeSchemas(objects, whole);
  // A backup of the whole database also covers schemas that none of its objects names, such as one
  // holding just types. They are added here so that each gets its CREATE SCHEMA below.
  for (const auto& schema : covered)
    if (std::find(schemas.begin(), schemas.end(), schema) == schemas.end()) schemas.push_back(schema);
  // As pg_dump does: a function's body is checked when it runs, not when it is created
  // (a SQL function may read a table that the replay creates later).
  std::vector<std::string> out{"SET check_function_bodies = false"};
  if (schemas.empty()) return out;
  // The public schema is taken to exist where the file is replayed; the others are made if they
  // are not there yet.
  for (const auto& schema : schemas)
    if (schema != "public") out.push_back("CREATE SCHEMA IF NOT EXISTS " + dialect_.quoteIdentifier(schema));
  if (covered.empty()) return out;
  const std::vector<std::string> parameters{textArrayLiteral(covered)};

  // The schemas' comments (but the public schema's own) and privileges (where they are
  // not those the database was made with).
  for (const auto& row : connection_->queryAll(
           "SELECT n.nspname, n.oid::text, obj_description(n.oid, 'pg_namespace')\n"
           "FROM pg_namespace n\n"
           "WHERE n.nspname = ANY($1::text[])\n"
           "ORDER BY n.nspname <> 'public', n.nspname",
           parameters)) {
    auto schema = textCell(row, 0), oid = textCell(row, 1), description = textCell(row, 2);
    if (!schema || !oid) continue;
    const std::string name = dialect_.quoteIdentifier(*schema);
    // The comment a new database gives its public schema is skipped, since setting it again would
    // change nothing; a comment of the user's own on that schema is written.
    if (description && !(*schema == "public" && *description == "standard public schema"))
      out.push_back(commentOn("SCHEMA " + name, *description));
    // pg_init_privs holds the privileges an object had when the database cluster was set up. If
    // the schema's list is still the same, the query returns no row and grants() writes nothing.
    // IS DISTINCT FROM treats two NULLs as equal, so a schema with neither list is skipped as
    // well.
    for (auto& statement :
         grants("SCHEMA " + name,
                "SELECT n.nspacl, n.nspowner FROM pg_namespace n WHERE n.oid = $1::oid\n"
                "  AND n.nspacl IS DISTINCT FROM (SELECT i.initprivs FROM pg_init_privs i\n"
                "                                 WHERE i.objoid = n.oid AND i.classoid = 'pg_namespace'::regclass)",
                {*oid}))
      out.push_back(std::move(statement));
  }

  // Extensions (which make their own types, functions and tables) in the order they were
  // made, so that one needing another follows it; those the server comes with are there.
  // An extension comes with the comment its control file gives: only another one, or
  // none, is set again.
  for (const auto& row : connection_->queryAll("SELECT e.extname, n.nspname, obj_description(e.oid, 'pg_extension'),\n"
                                               "       (obj_description(e.oid, 'pg_extension') IS DISTINCT FROM\n"
                                               "        (SELECT a.comment FROM pg_available_extensions a\n"
                                               "         WHERE a.name = e.extname))::text\n"
                                               "FROM pg_extension e\n"
                                               "JOIN pg_namespace n ON n.oid = e.extnamespace\n"
                                               "WHERE e.oid >= 16384 AND n.nspname = ANY($1::text[])\n"
                                               "ORDER BY e.oid",
                                               parameters))
    if (auto extension = textCell(row, 0), schema = textCell(row, 1); extension && schema) {
      const std::string name = dialect_.quoteIdentifier(*extension);
      out.push_back("CREATE EXTENSION IF NOT EXISTS " + name + " WITH SCHEMA " + dialect_.quoteIdentifier(*schema));
      // The comparison is done by the server and comes as text. A comment that was removed needs
      // an explicit IS NULL, because CREATE EXTENSION sets the one from the control file.
      if (textCell(row, 3) == "true") {
        const auto comment = textCell(row, 2);
        out.push_back(comment ? commentOn("EXTENSION " + name, *comment) : "COMMENT ON EXTENSION " + name + " IS NULL");
      }
    }

  // Each row: the statement that makes an object, the object as COMMENT ON names it, its
  // comment, and (where the query has a fourth column) what follows the statement.
  auto addMade = [&](const std::vector<Row>& rows) {
    // An object's statement comes first, then what completes it, then its comment. The second part
    // may itself be several statements joined with ";\n", and is pushed as one entry. Queries with
    // three columns simply have no such part.
    for (const auto& row : rows) {
      auto statement = textCell(row, 0), target = textCell(row, 1), description = textCell(row, 2);
      if (!statement || !target) continue;
      out.push_back(*statement);
      if (auto following = textCell(row, 3)) out.push_back(*following);
      if (description) out.push_back(commentOn(*target, *description));
    }
  };

  // Collations, which columns, domains and composite types name. The ICU locale's column
  // is named after the server's version, so it is read by name from the row as JSON.
  addMade(connection_->queryAll(
           "SELECT format('CREATE COLLATION %I.%I (', n.nspname, c.collname)\n"
           "       || CASE c.collprovider WHEN 'i' THEN 'provider = icu' WHEN 'c' THEN 'provider = libc' ELSE 'provider = default' END\n"
           "       || CASE WHEN NOT c.collisdeterministic THEN ', deterministic = false' ELSE '' END\n"
           "       || CASE WHEN c.collprovider = 'i'\n"
           "            THEN ', locale = ' || quote_literal(coalesce(to_jsonb(c) ->> 'colliculocale', to_jsonb(c) ->> 'colllocale'))\n"
           "          WHEN c.collcollate = c.collctype THEN ', locale = ' || quote_literal(c.collcollate)\n"
           "          ELSE ', lc_collate = ' || quote_literal(c.collcollate) || ', lc_ctype = ' || quote_literal(c.collctype) END\n"
           "       || ')',\n"
           "       format('COLLATION %I.%I', n.nspname, c.collname), obj_description(c.oid, 'pg_collation')\n"
           "FROM pg_collation c\n"
           "JOIN pg_namespace n ON n.oid = c.collnamespace\n"
           "WHERE n.nspname = ANY($1::text[]) AND c.oid >= 16384 AND " +
               notMadeAlong("pg_collation", "c.oid") +
               "\n"
               "ORDER BY c.oid",
                                 parameters));

  // Text search dictionaries, then the configurations that map token types to them, which
  // columns' expressions and indexes may name.
  addMade(connection_->queryAll(
           "SELECT format('CREATE TEXT SEARCH DICTIONARY %I.%I (TEMPLATE = %I.%I', n.nspname, d.dictname,\n"
           "              tn.nspname, t.tmplname) || coalesce(', ' || d.dictinitoption, '') || ')',\n"
           "       format('TEXT SEARCH DICTIONARY %I.%I', n.nspname, d.dictname), obj_description(d.oid, 'pg_ts_dict')\n"
           "FROM pg_ts_dict d\n"
           "JOIN pg_namespace n ON n.oid = d.dictnamespace\n"
           "JOIN pg_ts_template t ON t.oid = d.dicttemplate\n"
           "JOIN pg_namespace tn ON tn.oid = t.tmplnamespace\n"
           "WHERE n.nspname = ANY($1::text[]) AND d.oid >= 16384 AND " +
               notMadeAlong("pg_ts_dict", "d.oid") +
               "\n"
               "ORDER BY d.oid\n",
                                 parameters));
  // The token types are given by number in the map, and ts_token_type of the configuration's
  // parser supplies the names that ADD MAPPING wants. The dictionaries of one token type are
  // written in mapseqno order, because the server asks them in that order and an earlier one may
  // end the search.
  addMade(connection_->queryAll(
           "SELECT format('CREATE TEXT SEARCH CONFIGURATION %I.%I (PARSER = %I.%I)', n.nspname, c.cfgname,\n"
           "              pn.nspname, p.prsname),\n"
           "       format('TEXT SEARCH CONFIGURATION %I.%I', n.nspname, c.cfgname), obj_description(c.oid, 'pg_ts_config'),\n"
           "       (SELECT string_agg(format('ALTER TEXT SEARCH CONFIGURATION %I.%I ADD MAPPING FOR %s WITH %s',\n"
           "                                 n.nspname, c.cfgname, m.alias, m.dictionaries), ';\n' ORDER BY m.tokid)\n"
           "        FROM (SELECT tt.tokid, tt.alias,\n"
           "                     string_agg(format('%I.%I', dn.nspname, dd.dictname), ', ' ORDER BY cm.mapseqno) AS dictionaries\n"
           "              FROM pg_ts_config_map cm\n"
           "              JOIN ts_token_type(c.cfgparser) tt ON tt.tokid = cm.maptokentype\n"
           "              JOIN pg_ts_dict dd ON dd.oid = cm.mapdict\n"
           "              JOIN pg_namespace dn ON dn.oid = dd.dictnamespace\n"
           "              WHERE cm.mapcfg = c.oid\n"
           "              GROUP BY tt.tokid, tt.alias) AS m)\n"
           "FROM pg_ts_config c\n"
           "JOIN pg_namespace n ON n.oid = c.cfgnamespace\n"
           "JOIN pg_ts_parser p ON p.oid = c.cfgparser\n"
           "JOIN pg_namespace pn ON pn.oid = p.prsnamespace\n"
           "WHERE n.nspname = ANY($1::text[]) AND c.oid >= 16384 AND " +
               notMadeAlong("pg_ts_config", "c.oid") +
               "\n"
               "ORDER BY c.oid",
                                 parameters));

  // Each type, domain and sequence is followed by its comment and privileges.
  auto typeExtras = [&](std::vector<std::string>& into, const char* kind, const std::string& name,
                        const std::optional<std::string>& text, const std::optional<std::string>& oid) {
    // `kind` is TYPE or DOMAIN for the comment, but the grants below say TYPE for both, which
    // GRANT accepts for domains too. The inner parentheses make a std::string first, so that a
    // plain character pointer can be joined to it.
    if (text) into.push_back(commentOn(kind + (" " + name), *text));
    if (oid)
      for (auto& statement :
           grants("TYPE " + name, "SELECT t.typacl, t.typowner FROM pg_type t WHERE t.oid = $1::oid", {*oid}))
        into.push_back(std::move(statement));
  };
  // Enumerated types first (they need nothing), then composite and range types and
  // domains in the order they were made, so that one made of another follows it.
  std::string lastType, labels;
  std::optional<std::string> typeComment, typeOID;
  auto flushEnum = [&] {
    // Writes the type gathered so far and makes room for the next labels. Before the first row no
    // type has been gathered, and the call does nothing.
    if (lastType.empty()) return;
    out.push_back("CREATE TYPE " + lastType + " AS ENUM (" + labels + ")");
    typeExtras(out, "TYPE", lastType, typeComment, typeOID);
    labels.clear();
  };
  for (const auto& row : connection_->queryAll("SELECT n.nspname, t.typname, e.enumlabel,\n"
                                               "       obj_description(t.oid, 'pg_type'), t.oid::text\n"
                                               "FROM pg_type t\n"
                                               "JOIN pg_namespace n ON n.oid = t.typnamespace\n"
                                               "JOIN pg_enum e ON e.enumtypid = t.oid\n"
                                               "WHERE n.nspname = ANY($1::text[]) AND " +
                                                   notMadeAlong("pg_type", "t.oid") +
                                                   "\n"
                                                   "ORDER BY n.nspname, t.typname, e.enumsortorder",
                                               parameters)) {
    auto nsp = textCell(row, 0), type = textCell(row, 1), label = textCell(row, 2);
    if (!nsp || !type || !label) continue;
    const std::string name = relationName(*nsp, *type);
    // The rows come one per label, sorted so that a type's labels stand together and in their sort
    // order, which decides how enum values compare. A new name means the previous type is
    // complete. Rows (mood, sad), (mood, ok), (size, s) write mood with 'sad', 'ok' when size
    // appears.
    if (name != lastType) {
      flushEnum();
      lastType = name;
      typeComment = textCell(row, 3);
      typeOID = textCell(row, 4);
    }
    labels += (labels.empty() ? "" : ", ") + dialect_.stringLiteral(*label);
  }
  // The loop writes a type when the next one begins, so the last one is still waiting here and
  // would be lost without this call.
  flushEnum();

  // Domains, composite types, range types and the functions they call come from separate queries,
  // but one may be built on another across these kinds. Each is stored with its oid and its
  // statements as a group, so that sorting moves a type together with its comment and grants.
  std::vector<std::pair<std::int64_t, std::vector<std::string>>> made;  // by oid
  for (const auto& row : connection_->queryAll(
           "SELECT n.nspname, t.typname, format_type(t.typbasetype, t.typtypmod), t.typnotnull::text, t.typdefault,\n"
           "       (SELECT string_agg('CONSTRAINT ' || quote_ident(c.conname) || ' ' || pg_get_constraintdef(c.oid),\n"
           "                          ' ' ORDER BY c.conname)\n"
           "        FROM pg_constraint c WHERE c.contypid = t.oid),\n"
           "       obj_description(t.oid, 'pg_type'), t.oid::int8, t.oid::text,\n"
           "       (SELECT quote_ident(cn.nspname) || '.' || quote_ident(co.collname)\n"
           "        FROM pg_type bt, pg_collation co JOIN pg_namespace cn ON cn.oid = co.collnamespace\n"
           "        WHERE bt.oid = t.typbasetype AND co.oid = t.typcollation AND t.typcollation <> bt.typcollation),\n"
           "       (SELECT string_agg(format('COMMENT ON CONSTRAINT %I ON DOMAIN %I.%I IS %L', c.conname, n.nspname,\n"
           "                                 t.typname, d.description), ';\n' ORDER BY c.conname)\n"
           "        FROM pg_constraint c\n"
           "        JOIN pg_description d ON d.objoid = c.oid AND d.classoid = 'pg_constraint'::regclass\n"
           "        WHERE c.contypid = t.oid)\n"
           "FROM pg_type t\n"
           "JOIN pg_namespace n ON n.oid = t.typnamespace\n"
           "WHERE t.typtype = 'd' AND n.nspname = ANY($1::text[]) AND " +
               notMadeAlong("pg_type", "t.oid") +
               "\n"
               "ORDER BY n.nspname, t.typname",
           parameters)) {
    auto nsp = textCell(row, 0), type = textCell(row, 1), base = textCell(row, 2);
    if (!nsp || !type || !base) continue;
    // The clauses are added in the order CREATE DOMAIN is written: base type, collation, default,
    // NOT NULL, checks. The collation is present where it differs from the base type's own, and
    // the default is the server's text for the expression, so neither needs quoting here.
    std::string statement = "CREATE DOMAIN " + relationName(*nsp, *type) + " AS " + *base;
    if (auto collation = textCell(row, 9)) statement += " COLLATE " + *collation;
    if (auto value = textCell(row, 4)) statement += " DEFAULT " + *value;
    if (textCell(row, 3) == "true") statement += " NOT NULL";
    if (auto checks = textCell(row, 5)) statement += " " + *checks;
    std::vector<std::string> statements{std::move(statement)};
    typeExtras(statements, "DOMAIN", relationName(*nsp, *type), textCell(row, 6), textCell(row, 8));
    if (auto comments = textCell(row, 10)) statements.push_back(*comments);
    made.emplace_back(intCell(row, 7).value_or(0), std::move(statements));
  }
  // Every table has a composite row type as well; the condition relkind = 'c' keeps to the types
  // made with CREATE TYPE. The attributes are gathered in one text in column order, without those
  // that were dropped.
  for (const auto& row : connection_->queryAll(
           "SELECT n.nspname, t.typname,\n"
           "       (SELECT string_agg(quote_ident(a.attname) || ' ' || format_type(a.atttypid, a.atttypmod)\n"
           "                          || CASE WHEN a.attcollation <> at.typcollation AND a.attcollation <> 0\n"
           "                             THEN ' COLLATE ' || quote_ident(cn.nspname) || '.' || quote_ident(co.collname)\n"
           "                             ELSE '' END, ', ' ORDER BY a.attnum)\n"
           "        FROM pg_attribute a\n"
           "        JOIN pg_type at ON at.oid = a.atttypid\n"
           "        LEFT JOIN pg_collation co ON co.oid = a.attcollation\n"
           "        LEFT JOIN pg_namespace cn ON cn.oid = co.collnamespace\n"
           "        WHERE a.attrelid = t.typrelid AND a.attnum > 0 AND NOT a.attisdropped),\n"
           "       obj_description(t.oid, 'pg_type'), t.oid::int8, t.oid::text,\n"
           "       (SELECT string_agg(format('COMMENT ON COLUMN %I.%I.%I IS %L', n.nspname, t.typname, a.attname,\n"
           "                                 d.description), ';\n' ORDER BY a.attnum)\n"
           "        FROM pg_attribute a\n"
           "        JOIN pg_description d ON d.objoid = a.attrelid AND d.classoid = 'pg_class'::regclass\n"
           "          AND d.objsubid = a.attnum\n"
           "        WHERE a.attrelid = t.typrelid AND a.attnum > 0 AND NOT a.attisdropped)\n"
           "FROM pg_type t\n"
           "JOIN pg_namespace n ON n.oid = t.typnamespace\n"
           "JOIN pg_class c ON c.oid = t.typrelid AND c.relkind = 'c'\n"
           "WHERE t.typtype = 'c' AND n.nspname = ANY($1::text[]) AND " +
               notMadeAlong("pg_type", "t.oid"),
           parameters)) {
    auto nsp = textCell(row, 0), type = textCell(row, 1);
    if (!nsp || !type) continue;
    const std::string name = relationName(*nsp, *type);
    // A composite type may have no attributes; the aggregate is then NULL and the statement gets
    // empty parentheses, which the server accepts.
    std::vector<std::string> statements{"CREATE TYPE " + name + " AS (" + textCell(row, 2).value_or("") + ")"};
    typeExtras(statements, "TYPE", name, textCell(row, 3), textCell(row, 5));
    if (auto comments = textCell(row, 6)) statements.push_back(*comments);
    made.emplace_back(intCell(row, 4).value_or(0), std::move(statements));
  }
  // The user's functions a range type calls (its subtype difference, its canonical form)
  // are made before it, where they were made: their statements make them again, or
  // replace them as they are, when the functions come in their turn.
  for (const auto& row : connection_->queryAll(
           "SELECT DISTINCT pg_get_functiondef(p.oid), p.oid::int8\n"
           "FROM pg_range r\n"
           "JOIN pg_type t ON t.oid = r.rngtypid\n"
           "JOIN pg_namespace n ON n.oid = t.typnamespace\n"
           "JOIN pg_proc p ON p.oid IN (r.rngsubdiff, r.rngcanonical)\n"
           "WHERE n.nspname = ANY($1::text[]) AND p.oid >= 16384 AND " + notMadeAlong("pg_type", "t.oid") + " AND " +
               notMadeAlong("pg_proc", "p.oid"),
           parameters))
    if (auto definition = textCell(row, 0))
      made.emplace_back(intCell(row, 1).value_or(0), std::vector<std::string>{trimmedDefinition(*definition)});
  try {  // a server before 14 keeps no multirange types
    for (const auto& row : connection_->queryAll(
             "SELECT n.nspname, t.typname,\n"
             "       'SUBTYPE = ' || format_type(r.rngsubtype, NULL)\n"
             "       || CASE WHEN NOT opc.opcdefault\n"
             "          THEN ', SUBTYPE_OPCLASS = ' || quote_ident(opn.nspname) || '.' || quote_ident(opc.opcname) ELSE '' END\n"
             "       || CASE WHEN r.rngcollation <> 0 AND r.rngcollation <> st.typcollation\n"
             "          THEN ', COLLATION = ' || quote_ident(cn.nspname) || '.' || quote_ident(co.collname) ELSE '' END\n"
             "       || CASE WHEN r.rngcanonical <> 0 THEN ', CANONICAL = ' || r.rngcanonical::regproc::text ELSE '' END\n"
             "       || CASE WHEN r.rngsubdiff <> 0 THEN ', SUBTYPE_DIFF = ' || r.rngsubdiff::regproc::text ELSE '' END\n"
             "       || CASE WHEN r.rngmultitypid <> 0\n"
             "          THEN ', MULTIRANGE_TYPE_NAME = ' || quote_ident(mn.nspname) || '.' || quote_ident(mt.typname) ELSE '' END,\n"
             "       obj_description(t.oid, 'pg_type'), t.oid::int8, t.oid::text\n"
             "FROM pg_range r\n"
             "JOIN pg_type t ON t.oid = r.rngtypid\n"
             "JOIN pg_namespace n ON n.oid = t.typnamespace\n"
             "JOIN pg_type st ON st.oid = r.rngsubtype\n"
             "JOIN pg_opclass opc ON opc.oid = r.rngsubopc\n"
             "JOIN pg_namespace opn ON opn.oid = opc.opcnamespace\n"
             "LEFT JOIN pg_collation co ON co.oid = r.rngcollation\n"
             "LEFT JOIN pg_namespace cn ON cn.oid = co.collnamespace\n"
             "LEFT JOIN pg_type mt ON mt.oid = r.rngmultitypid\n"
             "LEFT JOIN pg_namespace mn ON mn.oid = mt.typnamespace\n"
             "WHERE n.nspname = ANY($1::text[]) AND " +
                 notMadeAlong("pg_type", "t.oid"),
             parameters)) {
      // The server puts the options together and leaves out what it would choose by itself, such
      // as the default operator class or the subtype's own collation. The multirange type is named
      // so that it keeps its name instead of getting a derived one.
      auto nsp = textCell(row, 0), type = textCell(row, 1), options = textCell(row, 2);
      if (!nsp || !type || !options) continue;
      const std::string name = relationName(*nsp, *type);
      std::vector<std::string> statements{"CREATE TYPE " + name + " AS RANGE (" + *options + ")"};
      typeExtras(statements, "TYPE", name, textCell(row, 3), textCell(row, 5));
      made.emplace_back(intCell(row, 4).value_or(0), std::move(statements));
    }
  } catch (const DriverError& error) {
    // A query error is the expected answer of a server without these columns; other kinds of error
    // are real failures and go on to the caller.
    if (error.kind() != DriverError::Kind::queryFailed) throw;
  }
  // Oids normally rise as objects are made, so sorting by them puts a type behind those it is
  // built on. A domain 16400, a composite type 16410 using it and a domain 16420 over that type
  // come out in this order, although both domains were read first. The stable sort keeps the
  // reading order where numbers are equal, as for rows whose oid could not be read.
  std::stable_sort(made.begin(), made.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [oid, statements] : made)
    for (auto& statement : statements) out.push_back(std::move(statement));

  // Sequences no column owns (a default may still draw on them), with their positions.
  for (const auto& row : connection_->queryAll(
           "SELECT n.nspname, s.relname,\n"
           "       format_type(q.seqtypid, NULL), q.seqstart::text, q.seqincrement::text, q.seqmin::text,\n"
           "       q.seqmax::text, q.seqcache::text, q.seqcycle::text, obj_description(s.oid, 'pg_class')\n"
           "FROM pg_class s\n"
           "JOIN pg_namespace n ON n.oid = s.relnamespace\n"
           "JOIN pg_sequence q ON q.seqrelid = s.oid\n"
           "WHERE s.relkind = 'S' AND n.nspname = ANY($1::text[]) AND " +
               notMadeAlong("pg_class", "s.oid") +
               "\n"
               "  AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = 'pg_class'::regclass\n"
               "                  AND d.objid = s.oid AND d.deptype IN ('a', 'i'))\n"
               "ORDER BY n.nspname, s.relname",
           parameters)) {
    // Columns 2 to 8 of the row are the seven values sequenceOptions reads in a fixed order, and
    // column 9 is the comment. A column added to the query has to go behind them, or the indexes
    // move.
    auto nsp = textCell(row, 0), sequence = textCell(row, 1);
    if (!nsp || !sequence) continue;
    const std::string name = relationName(*nsp, *sequence);
    out.push_back("CREATE SEQUENCE " + name + " " + sequenceOptions(row, 2, true));
    if (auto text = textCell(row, 9)) out.push_back(commentOn("SEQUENCE " + name, *text));
    // The position is set right after the sequence is made, so the next value drawn continues
    // where the original stood. An empty text means it could not be read, and the sequence keeps
    // its start value.
    if (auto position = sequencePosition(name); !position.empty()) out.push_back(position);
    for (auto& statement :
         grants("SEQUENCE " + name, "SELECT c.relacl, c.relowner FROM pg_class c WHERE c.oid = $1::regclass", {name}))
      out.push_back(std::move(statement));
  }
  return out;
}

// Writes lines for the user on what the backup does not hold: kinds of objects it has no
// statements for, texts that are not UTF-8, owners, hidden rows and storage places. Nothing here
// changes the backup itself. The kinds are counted by one query joined with UNION ALL, so that the
// whole list costs one round trip.
std::vector<std::string> PostgresIntrospector::backupKindsLeftOut(const std::vector<SchemaObject>& objects) {
  bool whole = false;
  const auto schemas = wholeSchemas(objects, whole);
  std::vector<std::string> out;
  const std::vector<std::string> parameters{textArrayLiteral(schemas)};
  // A catalogue's rows of one kind: those of the backup's schemas, or (no schema column)
  // of the whole database.
  // `needed`: the objects made with them fail to restore without them, and are named too.
  struct Kind {
    // The words shown to the user, spliced in as a literal and read back from the result's first
    // column.
    const char* name;
    const char* catalog;
    // The catalogue's column with the schema's oid, or null for objects that belong to the
    // database as a whole. It also decides when a kind is looked at.
    const char* schemaColumn;
    // An extra test on the catalogue row, which has the alias o in each query built from this
    // table.
    const char* condition;
    bool needed = true;
  };
  const Kind kinds[] = {
      {"operators", "pg_operator", "oprnamespace", "TRUE"},
      {"operator classes", "pg_opclass", "opcnamespace", "TRUE"},
      {"operator families", "pg_opfamily", "opfnamespace", "TRUE"},
      {"conversions", "pg_conversion", "connamespace", "TRUE"},
      {"text search parsers", "pg_ts_parser", "prsnamespace", "TRUE"},
      {"text search templates", "pg_ts_template", "tmplnamespace", "TRUE"},
      {"foreign tables", "pg_class", "relnamespace", "o.relkind = 'f'"},
      {"base and shell types", "pg_type", "typnamespace",
       "o.typtype IN ('b', 'p') AND NOT EXISTS (SELECT 1 FROM pg_type e WHERE e.typarray = o.oid)"},
      {"ordered-set aggregates", "pg_proc", "pronamespace",
       "o.prokind = 'a' AND EXISTS (SELECT 1 FROM pg_aggregate a WHERE a.aggfnoid = o.oid AND a.aggkind <> 'n')"},
      {"casts", "pg_cast", nullptr, "TRUE"},
      {"transforms", "pg_transform", nullptr, "TRUE"},
      {"procedural languages", "pg_language", nullptr, "TRUE"},
      {"access methods", "pg_am", nullptr, "TRUE"},
      {"event triggers", "pg_event_trigger", nullptr, "TRUE", false},
      {"foreign-data wrappers", "pg_foreign_data_wrapper", nullptr, "TRUE"},
      {"foreign servers", "pg_foreign_server", nullptr, "TRUE"},
      {"publications", "pg_publication", nullptr, "TRUE", false},
      {"default privileges", "pg_default_acl", nullptr, "TRUE", false},
      {"rows of extensions' configuration tables", "pg_extension", nullptr, "o.extconfig IS NOT NULL", false},
  };
  std::string counts;
  for (const Kind& kind : kinds) {
    // Kinds that live in schemas are reported when whole schemas are backed up, database-wide ones
    // when the entire database is. For a choice of single objects both tests skip, no query text
    // is built, and these lines do not appear.
    if (kind.schemaColumn ? schemas.empty() : !whole) continue;
    // Those the server was made with are not the database's.
    const std::string where = std::string(kind.condition) + " AND o.oid >= 16384 AND " +
                              notMadeAlong(kind.catalog, "o.oid") +
                              (kind.schemaColumn ? std::string(" AND o.") + kind.schemaColumn +
                                                       " IN (SELECT n.oid FROM pg_namespace n WHERE n.nspname = ANY($1::text[]))"
                                                 : "");
    // What depends on them, as the server records it: a view's query through its rule, a
    // use of a cast through the cast's function.
    std::string dependents = "NULL";
    if (kind.needed) {
      // Selects pairs of catalogue and oid for the objects left out, in the form pg_depend uses
      // for what is referred to. The same condition serves the count, so both speak of the same
      // objects.
      std::string referenced = std::string("SELECT '") + kind.catalog + "'::regclass::oid, o.oid FROM " + kind.catalog +
                               " o WHERE " + where;
      // An expression that uses a cast is recorded as depending on the cast's function, not on the
      // cast, so those functions are added to the pairs. A cast without a function adds a 0, which
      // matches nothing.
      if (std::string(kind.catalog) == "pg_cast")
        referenced += "\n  UNION ALL SELECT 'pg_proc'::regclass::oid, o.castfunc FROM pg_cast o WHERE " + where;
      // Names what depends on these objects. A view depends through its rule, so the inner query
      // turns the rule _RETURN into the view's own name; for anything else it finds nothing and
      // coalesce falls back to the server's description. What an extension made is left out,
      // because the extension makes it again.
      dependents =
          "(SELECT string_agg(DISTINCT coalesce(\n"
          "          (SELECT CASE c.relkind WHEN 'm' THEN 'materialized view ' ELSE 'view ' END || c.oid::regclass::text\n"
          "           FROM pg_rewrite r JOIN pg_class c ON c.oid = r.ev_class\n"
          "           WHERE d.classid = 'pg_rewrite'::regclass AND r.oid = d.objid AND r.rulename = '_RETURN'),\n"
          "          pg_describe_object(d.classid, d.objid, d.objsubid)), ', ')\n"
          " FROM pg_depend d\n"
          " WHERE d.deptype = 'n' AND d.classid <> 'pg_cast'::regclass\n"
          "   AND (d.refclassid, d.refobjid) IN (" + referenced + ")\n"
          "   AND NOT EXISTS (SELECT 1 FROM pg_depend x WHERE x.classid = d.classid AND x.objid = d.objid\n"
          "                   AND x.deptype = 'e'))";
    }
    // Each kind gives one row, also when its count is 0; such rows are skipped when the answer is
    // read. The third column is NULL for kinds that nothing in the backup needs.
    counts += std::string(counts.empty() ? "" : "\nUNION ALL\n") + "SELECT " + dialect_.stringLiteral(kind.name) +
              ", count(*), " + dependents + " FROM " + kind.catalog + " o WHERE " + where;
  }
  if (whole)  // rows of their own, with no oid
    counts += std::string(counts.empty() ? "" : "\nUNION ALL\n") +
              "SELECT 'security labels', count(*), NULL FROM pg_seclabel\n"
              "UNION ALL\n"
              "SELECT 'user mappings', count(*), NULL FROM pg_user_mappings";
  // Without this test an empty text would be sent to the server when neither whole schemas nor the
  // whole database are backed up.
  if (!counts.empty())
    for (const auto& row : connection_->queryAll(counts, parameters)) {
      const auto kind = textCell(row, 0);
      const auto count = intCell(row, 1);
      if (!kind || !count || *count == 0) continue;
      std::string line = *kind + " (" + std::to_string(*count) + "): this backup does not write them";
      // The second half is added where dependents were found. Two operators used by a view v read
      // as: operators (2): this backup does not write them, so what is made with them fails to
      // restore: view v.
      if (auto needing = textCell(row, 2)) line += ", so what is made with them fails to restore: " + *needing;
      out.push_back(std::move(line));
    }
  if (whole) {
    try {  // only a superuser may read every subscription
      auto rows = connection_->queryAll(
          "SELECT count(*) FROM pg_subscription WHERE subdbid = (SELECT oid FROM pg_database WHERE datname = current_database())");
      if (!rows.empty() && intCell(rows[0], 0).value_or(0) > 0)
        out.push_back("subscriptions (" + std::to_string(*intCell(rows[0], 0)) + "): this backup does not write them");
    } catch (const DriverError& error) {
      if (error.kind() != DriverError::Kind::queryFailed) throw;
    }
  }

  // A SQL_ASCII database may hold bytes that are no UTF-8 in its names and definitions
  // too. The rows keep theirs (written as escapes), but a definition is written as the
  // server deparses it, and the file is UTF-8 text: read with U+FFFD in place of those
  // bytes, such objects are named.
  if (!schemas.empty()) {
    const auto encoding = connection_->queryAll("SELECT pg_catalog.current_setting('server_encoding')");
    if (!encoding.empty() && textCell(encoding[0], 0) == "SQL_ASCII") {
      // Well-formed UTF-8, each byte one character of the database's encoding.
      const std::string utf8 =
          "^(?:[\\x01-\\x7f]|[\\xc2-\\xdf][\\x80-\\xbf]|\\xe0[\\xa0-\\xbf][\\x80-\\xbf]|"
          "[\\xe1-\\xec\\xee\\xef][\\x80-\\xbf]{2}|\\xed[\\x80-\\x9f][\\x80-\\xbf]|"
          "\\xf0[\\x90-\\xbf][\\x80-\\xbf]{2}|[\\xf1-\\xf3][\\x80-\\xbf]{3}|\\xf4[\\x80-\\x8f][\\x80-\\xbf]{2})*$";
      // Each branch of the union gives an object's description and the text that would be written
      // for it, its name joined with its definition, so one comparison covers both. The count is
      // over distinct descriptions, so an object that appears twice is counted and named once. The
      // pattern is bound as a parameter, which keeps its backslashes out of the SQL text.
      const auto rows = connection_->queryAll(
          "WITH s AS (SELECT oid FROM pg_namespace WHERE nspname = ANY($1::text[])),\n"
          "texts(what, body) AS (\n"
          "  SELECT 'schema ' || quote_ident(n.nspname), n.nspname::text FROM pg_namespace n WHERE n.oid IN (SELECT oid FROM s)\n"
          "  UNION ALL SELECT CASE WHEN c.relkind IN ('v', 'm') THEN 'view ' ELSE 'relation ' END || c.oid::regclass::text,\n"
          "         c.relname || coalesce(CASE WHEN c.relkind IN ('v', 'm') THEN pg_get_viewdef(c.oid) END, '')\n"
          "    FROM pg_class c WHERE c.relnamespace IN (SELECT oid FROM s)\n"
          "  UNION ALL SELECT 'column ' || c.oid::regclass::text || '.' || quote_ident(a.attname),\n"
          "         a.attname || coalesce(pg_get_expr(d.adbin, d.adrelid), '')\n"
          "    FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid\n"
          "    LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum\n"
          "    WHERE a.attnum > 0 AND NOT a.attisdropped AND c.relnamespace IN (SELECT oid FROM s)\n"
          "  UNION ALL SELECT 'constraint ' || quote_ident(o.conname), o.conname || pg_get_constraintdef(o.oid)\n"
          "    FROM pg_constraint o WHERE o.connamespace IN (SELECT oid FROM s)\n"
          "  UNION ALL SELECT 'index ' || i.indexrelid::regclass::text, pg_get_indexdef(i.indexrelid)\n"
          "    FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid WHERE c.relnamespace IN (SELECT oid FROM s)\n"
          "  UNION ALL SELECT 'trigger ' || quote_ident(t.tgname) || ' on ' || t.tgrelid::regclass::text, pg_get_triggerdef(t.oid)\n"
          "    FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid\n"
          "    WHERE NOT t.tgisinternal AND c.relnamespace IN (SELECT oid FROM s)\n"
          "  UNION ALL SELECT 'function ' || p.oid::regprocedure::text, p.proname || coalesce(p.prosrc, '')\n"
          "    FROM pg_proc p WHERE p.pronamespace IN (SELECT oid FROM s)\n"
          "  UNION ALL SELECT 'type ' || t.oid::regtype::text, t.typname || coalesce((SELECT string_agg(e.enumlabel::text, '')\n"
          "         FROM pg_enum e WHERE e.enumtypid = t.oid), '')\n"
          "    FROM pg_type t WHERE t.typnamespace IN (SELECT oid FROM s) AND t.typarray <> 0\n"
          "  UNION ALL SELECT 'comment on ' || pg_describe_object(d.classoid, d.objoid, d.objsubid), d.description\n"
          "    FROM pg_description d WHERE d.objoid >= 16384\n"
          ")\n"
          "SELECT count(DISTINCT what), string_agg(DISTINCT what, ', ') FROM texts WHERE NOT (body ~ $2)",
          {parameters[0], utf8});
      if (!rows.empty() && intCell(rows[0], 0).value_or(0) > 0)
        out.push_back("texts that are not UTF-8 in names and definitions (" + std::to_string(*intCell(rows[0], 0)) +
                      "): the file is UTF-8, so they are written with U+FFFD in place of those bytes: " +
                      textCell(rows[0], 1).value_or(""));
    }
  }

  // Owners and rows row security hides, over the relations of the backup.
  std::vector<std::string> relations;
  for (const auto& object : objects)
    if (object.kind == SchemaObjectKind::table || object.kind == SchemaObjectKind::view)
      relations.push_back(relationName(object.database, object.name));
  // What follows concerns relations alone; a list of routines and triggers is finished here.
  if (relations.empty()) return out;
  // What one query over the backed-up relations lists in its single cell, if anything.
  const std::vector<std::string> named{textArrayLiteral(relations)};
  // Runs one aggregate over the backed-up relations and gives its text. to_regclass turns a name
  // that no longer exists into NULL, which the join drops. Aggregating no rows gives NULL, so
  // nothing found means nullopt and the caller writes no line.
  auto listed = [&](const std::string& select, const std::string& where) -> std::optional<std::string> {
    auto rows = connection_->queryAll(select +
                                          "\nFROM unnest($1::text[]) AS w(name)\n"
                                          "JOIN pg_class c ON c.oid = to_regclass(w.name)\n" +
                                          where,
                                      named);
    return rows.empty() ? std::nullopt : textCell(rows[0], 0);
  };
  const std::string tableNames =
      "SELECT string_agg(format('%I.%I', n.nspname, c.relname), ', ' ORDER BY n.nspname, c.relname)";
  // Names the owners other than the current user, each once.
  if (auto roles = listed("SELECT string_agg(DISTINCT quote_ident(r.rolname), ', ')",
                          "JOIN pg_roles r ON r.oid = c.relowner\n"
                          "WHERE r.rolname <> current_user"))
    out.push_back("owners (" + *roles + "): every object belongs to the account that restores it");
  // Row security does not bind a table's owner unless it is forced, nor a superuser or a role with
  // BYPASSRLS. The conditions follow that: the table is listed if it has row security, the user is
  // not its owner or it is forced, and the role has neither exemption.
  if (auto tables = listed(tableNames,
                           "JOIN pg_namespace n ON n.oid = c.relnamespace\n"
                           "WHERE c.relkind IN ('r', 'p') AND c.relrowsecurity\n"
                           "  AND (pg_get_userbyid(c.relowner) <> current_user OR c.relforcerowsecurity)\n"
                           "  AND NOT (SELECT rolsuper OR rolbypassrls FROM pg_roles WHERE rolname = current_user)"))
    out.push_back("rows of " + *tables + " that their row security hides from the account backing up");
  // A tablespace of 0 means the database's default one, and an access method of 0 is that of
  // relations without storage of their own, so neither is worth a line.
  if (auto tables = listed(tableNames,
                           "JOIN pg_namespace n ON n.oid = c.relnamespace\n"
                           "WHERE c.reltablespace <> 0\n"
                           "  OR c.relam NOT IN (0, (SELECT oid FROM pg_am WHERE amname = 'heap'))"))
    out.push_back("tablespaces and access methods of " + *tables + ": the restore makes them in the default ones");
  return out;
}

// Gives what has to run after the rows, as pairs of a label for the object and its SQL. Sequence
// positions come first, then, for a backup of the whole database, the large objects with their
// contents.
std::vector<std::pair<std::string, std::string>> PostgresIntrospector::backupDataEpilogue(
    const std::vector<SchemaObject>& objects) {
  std::vector<std::pair<std::string, std::string>> out;
  // The positions of the sequences the rows draw on, as pg_dump's data-only dump keeps
  // them, so that a restore into tables made beforehand gives the next rows free keys:
  // those the backed-up tables own (serial and identity columns) and, in schemas backed up
  // whole, every other. A backup with the structure sets them already after the data; here
  // they are set again to the same values.
  bool whole = false;
  const auto schemas = wholeSchemas(objects, whole);
  std::vector<std::string> tables;
  for (const auto& object : objects)
    if (object.kind == SchemaObjectKind::table) tables.push_back(relationName(object.database, object.name));
  // The left join finds the column that owns a sequence, if any. A sequence is taken when its
  // owner is one of the backed-up tables, or when it has no owner and its schema is backed up
  // whole. One owned by a table outside the backup matches neither and is left alone.
  for (const auto& row : connection_->queryAll(
           "SELECT n.nspname, s.relname FROM pg_class s\n"
           "JOIN pg_namespace n ON n.oid = s.relnamespace\n"
           "LEFT JOIN pg_depend d ON d.classid = 'pg_class'::regclass AND d.objid = s.oid\n"
           "  AND d.refclassid = 'pg_class'::regclass AND d.deptype IN ('a', 'i')\n"
           "WHERE s.relkind = 'S' AND (d.refobjid IN (SELECT to_regclass(t) FROM unnest($1::text[]) AS t)\n"
           "  OR (d.objid IS NULL AND n.nspname = ANY($2::text[])))\n"
           "ORDER BY n.nspname, s.relname",
           {textArrayLiteral(tables), textArrayLiteral(schemas)})) {
    auto schema = textCell(row, 0), sequence = textCell(row, 1);
    if (!schema || !sequence) continue;
    const std::string name = relationName(*schema, *sequence);
    if (auto position = sequencePosition(name); !position.empty()) out.emplace_back("sequence " + name, position);
  }
  // Large objects belong to the database, not to a schema.
  if (!whole) return out;
  constexpr std::int64_t chunk = 256 * 1024;  // bytes per statement
  for (const auto& row : connection_->queryAll("SELECT m.oid::text, obj_description(m.oid, 'pg_largeobject')\n"
                                               "FROM pg_largeobject_metadata m ORDER BY m.oid")) {
    auto oid = textCell(row, 0);
    if (!oid) continue;
    // The object is made under its old oid, since rows refer to large objects by that number and
    // would otherwise point to nothing.
    std::vector<std::string> statements{"SELECT pg_catalog.lo_create(" + *oid + ")"};
    // Reads and writes the contents in pieces of 262144 bytes. An object of 600000 bytes gives
    // pieces at 0, 262144 and 524288, the last one 75712 bytes long. A piece shorter than the
    // limit ends the loop. If the length is an exact multiple, one more read comes back empty and
    // ends it; an empty object has no lo_put at all.
    for (std::int64_t offset = 0;;) {
      auto part = connection_->queryAll("SELECT encode(lo_get($1::oid, $2::int8, $3::int4), 'hex')",
                                        {*oid, std::to_string(offset), std::to_string(chunk)});
      const std::string hex = part.empty() ? std::string() : textCell(part[0], 0).value_or("");
      if (hex.empty()) break;
      statements.push_back("SELECT pg_catalog.lo_put(" + *oid + ", " + std::to_string(offset) + ", decode('" + hex +
                           "', 'hex'))");
      // Two hex digits stand for one byte, so half the text's length is the number of bytes read.
      // Advancing by what was read, not by the limit, keeps the offset right for the last piece.
      offset += static_cast<std::int64_t>(hex.size() / 2);
      if (static_cast<std::int64_t>(hex.size() / 2) < chunk) break;
    }
    if (auto text = textCell(row, 1)) statements.push_back(commentOn("LARGE OBJECT " + *oid, *text));
    for (auto& statement : grants("LARGE OBJECT " + *oid,
                                  "SELECT m.lomacl, m.lomowner FROM pg_largeobject_metadata m WHERE m.oid = $1::oid", {*oid}))
      statements.push_back(std::move(statement));
    // An object's statements form one entry, so creation, contents, comment and grants stay
    // together and in this order; the later ones need the object to exist.
    out.emplace_back("large object " + *oid, joined(statements, ";\n"));
  }
  return out;
}

// Gives pairs of positions in `objects`, where the first needs the second to exist before it. If
// view 0 reads view 1, the pair is (0, 1). A list without tables and views returns at once. The
// same pair may come up more than once, for example when a child table also has a column of its
// parent's row type.
std::vector<std::pair<std::size_t, std::size_t>> PostgresIntrospector::backupDependencies(
    const std::vector<SchemaObject>& objects) {
  std::vector<std::string> schemas;
  std::map<std::tuple<SchemaObjectKind, std::string, std::string>, std::size_t> relations;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const auto& object = objects[i];
    if (object.kind != SchemaObjectKind::view && object.kind != SchemaObjectKind::table) continue;
    const std::string schema = schemaOf(object.database);
    if (std::find(schemas.begin(), schemas.end(), schema) == schemas.end()) schemas.push_back(schema);
    // The kind is part of the key. If an object is listed twice, emplace keeps the first position,
    // and the pairs refer to that one.
    relations.emplace(std::tuple(object.kind, schema, object.name), i);
  }
  if (schemas.empty()) return {};
  std::vector<std::pair<std::size_t, std::size_t>> out;
  // Runs a query whose rows name a dependent object and the one it uses, and looks both up under
  // the same kind. The pairs are therefore between two views or between two tables.
  auto pairUp = [&](SchemaObjectKind kind, const std::string& sql) {
    for (const auto& row : connection_->queryAll(sql, {textArrayLiteral(schemas)})) {
      auto schema = textCell(row, 0), name = textCell(row, 1), usedSchema = textCell(row, 2), used = textCell(row, 3);
      if (!schema || !name || !usedSchema || !used) continue;
      auto dependent = relations.find(std::tuple(kind, *schema, *name));
      auto dependency = relations.find(std::tuple(kind, *usedSchema, *used));
      // An end that is not in the backup has no position to give. The pair is dropped, as the
      // order of the listed objects cannot help there.
      if (dependent != relations.end() && dependency != relations.end())
        out.emplace_back(dependent->second, dependency->second);
    }
  };
  // A view's query is its rewrite rule; what the rule reads is recorded against the rule.
  pairUp(SchemaObjectKind::view,
         "SELECT DISTINCT vn.nspname, v.relname, un.nspname, u.relname\n"
         "FROM pg_rewrite r\n"
         "JOIN pg_class v ON v.oid = r.ev_class AND v.relkind IN ('v', 'm')\n"
         "JOIN pg_namespace vn ON vn.oid = v.relnamespace\n"
         "JOIN pg_depend d ON d.classid = 'pg_rewrite'::regclass AND d.objid = r.oid\n"
         "  AND d.refclassid = 'pg_class'::regclass\n"
         "JOIN pg_class u ON u.oid = d.refobjid AND u.relkind IN ('v', 'm') AND u.oid <> v.oid\n"
         "JOIN pg_namespace un ON un.oid = u.relnamespace\n"
         "WHERE vn.nspname = ANY($1::text[])");
  // A table whose column is of another table's row type (or an array of it) after it.
  pairUp(SchemaObjectKind::table,
         "SELECT DISTINCT cn.nspname, c.relname, un.nspname, u.relname\n"
         "FROM pg_attribute a\n"
         "JOIN pg_class c ON c.oid = a.attrelid AND c.relkind IN ('r', 'p')\n"
         "JOIN pg_namespace cn ON cn.oid = c.relnamespace\n"
         "JOIN pg_type ty ON ty.oid = a.atttypid OR ty.typarray = a.atttypid\n"
         "JOIN pg_class u ON u.oid = ty.typrelid AND u.relkind IN ('r', 'p') AND u.oid <> c.oid\n"
         "JOIN pg_namespace un ON un.oid = u.relnamespace\n"
         "WHERE a.attnum > 0 AND NOT a.attisdropped AND cn.nspname = ANY($1::text[])");
  // A partition is made as a partition of its table, a child table after its parents.
  pairUp(SchemaObjectKind::table,
         "SELECT cn.nspname, c.relname, pn.nspname, p.relname\n"
         "FROM pg_inherits h\n"
         "JOIN pg_class c ON c.oid = h.inhrelid AND c.relkind IN ('r', 'p')\n"
         "JOIN pg_namespace cn ON cn.oid = c.relnamespace\n"
         "JOIN pg_class p ON p.oid = h.inhparent\n"
         "JOIN pg_namespace pn ON pn.oid = p.relnamespace\n"
         "WHERE cn.nspname = ANY($1::text[])");
  return out;
}

// `first` is the index of the type column, and the other six values must follow it directly. A
// typical result is: AS bigint START WITH 1 INCREMENT BY 1 MINVALUE 1 MAXVALUE 9223372036854775807
// CACHE 1 NO CYCLE. Without the type the column still has to be in the row, as the later values
// keep their places.
std::string PostgresIntrospector::sequenceOptions(const Row& row, std::size_t first, bool withType) const {
  // (type, start, increment, min, max, cache, cycle) as text, from pg_sequence. An identity
  // column's sequence takes the column's type and refuses an AS clause.
  auto at = [&](std::size_t i) { return textCell(row, first + i).value_or(""); };
  return (withType ? "AS " + at(0) + " " : std::string()) + "START WITH " + at(1) + " INCREMENT BY " + at(2) + " MINVALUE " + at(3) + " MAXVALUE " +
         at(4) + " CACHE " + at(5) + (at(6) == "true" ? " CYCLE" : " NO CYCLE");
}

// A sequence can be read like a table of one row. is_called tells whether last_value was already
// given out: 42 with true makes the next value 43 for a step of 1, while 1 with false makes it 1.
// Passing the flag on to setval keeps that difference. The name is used as SQL text and must come
// quoted; an empty result means there is no position to set.
std::string PostgresIntrospector::sequencePosition(const std::string& quotedSequence) {
  auto rows = connection_->queryAll("SELECT last_value::text, is_called::text FROM " + quotedSequence);
  if (rows.empty()) return {};
  const auto value = textCell(rows[0], 0), called = textCell(rows[0], 1);
  if (!value || !called) return {};
  return "SELECT pg_catalog.setval(" + dialect_.stringLiteral(quotedSequence) + "::regclass, " + *value + ", " +
         (*called == "true" ? "true" : "false") + ")";
}

// A table as the catalogue defines it. `create`: the sequences its serial columns draw on,
// CREATE TABLE with its columns (identity columns by default, so that the rows can be
// inserted with their own values), primary key, unique, check and exclusion constraints,
// and the sequences' ownership, and (for a backup or a file) the comments on the table
// and its columns. `afterData`: foreign keys, the other indexes, identity columns made
// ALWAYS again, and (for a backup or a file) every sequence's current value and the
// privileges. A file of the table alone (`ownFile`) makes it standing alone, as
// tableFileScript says.
Introspector::BackupScript PostgresIntrospector::tableScript(const std::string& schema, const std::string& name,
                                                             TableScriptUse use) {
  // Three uses share this method. `definition` gives the structure alone; the other two add
  // comments, sequence positions and privileges. `standalone` further cuts the ties to other
  // tables: parents and partitioning are left out, and what the table takes from them is written
  // in full.
  const bool forBackup = use != TableScriptUse::definition;
  const bool standalone = use == TableScriptUse::ownFile;
  const std::string table = relationName(schema, name);
  const std::vector<std::string> parameters{table};
  // The code below reads these columns by position: 0 name, 1 type, 2 not null, 3 default or
  // generating expression, 4 identity, 5 generated, 6 collation, 7 comment, 8 defined by this
  // table itself, 9 to be read as text, 10 has privileges of its own. The last three and the
  // not-null flag are cast to text so that textCell can read them.
  auto columns = connection_->queryAll(
      "SELECT a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull::text,\n"
      "       pg_get_expr(d.adbin, d.adrelid), a.attidentity::text, a.attgenerated::text,\n"
      "       CASE WHEN a.attcollation <> t.typcollation AND a.attcollation <> 0\n"
      "            THEN quote_ident(cn.nspname) || '.' || quote_ident(co.collname) END,\n"
      "       col_description(a.attrelid, a.attnum), a.attislocal::text,\n"
      // The types whose binary form every value of reads back; the others are read as
      // text (an infinite or BC date, an enum label holding a line break, an array).
      "       (a.atttypid NOT IN ('bool'::regtype, 'int2'::regtype, 'int4'::regtype, 'int8'::regtype,\n"
      "                           'float4'::regtype, 'float8'::regtype, 'numeric'::regtype, 'text'::regtype,\n"
      "                           'varchar'::regtype, 'bpchar'::regtype, 'name'::regtype, 'bytea'::regtype,\n"
      "                           'uuid'::regtype, 'json'::regtype, 'jsonb'::regtype, 'time'::regtype,\n"
      "                           'timetz'::regtype, 'interval'::regtype))::text,\n"
      "       (a.attacl IS NOT NULL)::text\n"
      "FROM pg_attribute a\n"
      "JOIN pg_type t ON t.oid = a.atttypid\n"
      "LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum\n"
      "LEFT JOIN pg_collation co ON co.oid = a.attcollation\n"
      "LEFT JOIN pg_namespace cn ON cn.oid = co.collnamespace\n"
      "WHERE a.attrelid = $1::regclass AND a.attnum > 0 AND NOT a.attisdropped\n"
      "ORDER BY a.attnum",
      parameters);
  if (columns.empty()) {
    // A table without columns still exists; a missing one fails here as the server words it.
    connection_->queryAll("SELECT $1::regclass", parameters);
  }
  // A partitioned table's key, and a partition's parent and bounds (PostgreSQL 10 on).
  auto partitioning = connection_->queryAll(
      "SELECT c.relkind::text, CASE WHEN c.relkind = 'p' THEN pg_get_partkeydef(c.oid) END,\n"
      "       CASE WHEN c.relispartition THEN\n"
      "         (SELECT quote_ident(pn.nspname) || '.' || quote_ident(p.relname) FROM pg_inherits h\n"
      "          JOIN pg_class p ON p.oid = h.inhparent JOIN pg_namespace pn ON pn.oid = p.relnamespace\n"
      "          WHERE h.inhrelid = c.oid) END,\n"
      "       CASE WHEN c.relispartition THEN pg_get_expr(c.relpartbound, c.oid) END,\n"
      // The storage parameters of its TOAST table are its own, named "toast.".
      "       obj_description(c.oid, 'pg_class'), c.relpersistence::text,\n"
      "       NULLIF(concat_ws(', ', " + storageOptions("c") + ",\n"
      "         (SELECT string_agg('toast.' || quote_ident(split_part(o, '=', 1)) || '=' ||\n"
      "                            quote_literal(substr(o, strpos(o, '=') + 1)), ', ')\n"
      "          FROM pg_class t, unnest(t.reloptions) AS o WHERE t.oid = c.reltoastrelid)), ''),\n"
      "       c.relrowsecurity::text, c.relforcerowsecurity::text\n"
      "FROM pg_class c WHERE c.oid = $1::regclass",
      parameters);
  const bool partitioned = !partitioning.empty() && textCell(partitioning[0], 0) == "p";
  // Standing alone, a partitioned table is made as a plain one, so its key is not used for the
  // statement and goes into a remark at the end instead.
  const auto partitionKey = partitioned && !standalone ? textCell(partitioning[0], 1) : std::nullopt;
  const auto partitionOf = partitioning.empty() ? std::nullopt : textCell(partitioning[0], 2);
  const auto partitionBound = partitioning.empty() ? std::nullopt : textCell(partitioning[0], 3);
  // Both parent and bounds are needed to write PARTITION OF. Standing alone, a partition is made
  // like any other table, with its columns listed.
  const bool partition = !standalone && partitionOf && partitionBound;
  const bool unlogged = !partitioning.empty() && textCell(partitioning[0], 5) == "u";
  const auto storage = partitioning.empty() ? std::nullopt : textCell(partitioning[0], 6);
  // The head that both forms of CREATE TABLE share. UNLOGGED has to stand before the word TABLE,
  // so it cannot be added later.
  const std::string made = std::string("CREATE ") + (unlogged ? "UNLOGGED " : "") + "TABLE " + table;
  const std::string with = storage ? " WITH (" + *storage + ")" : "";
  // The tables it inherits from, in their order, when it is no partition.
  std::vector<std::string> parents;
  // A partition has its parent in pg_inherits as well, but PARTITION OF already names it, and
  // INHERITS must not be written on top of that. The order of the parents is kept because it
  // settles the order of the merged columns.
  if (!partition && !standalone)
    for (const auto& row : connection_->queryAll(
             "SELECT quote_ident(pn.nspname) || '.' || quote_ident(p.relname)\n"
             "FROM pg_inherits h\n"
             "JOIN pg_class p ON p.oid = h.inhparent JOIN pg_namespace pn ON pn.oid = p.relnamespace\n"
             "WHERE h.inhrelid = $1::regclass\n"
             "ORDER BY h.inhseqno",
             parameters))
      if (auto parent = textCell(row, 0)) parents.push_back(*parent);
  // Sequences owned by a column: a serial's ('a') or an identity's ('i').
  auto sequences = connection_->queryAll(
      "SELECT a.attname, d.deptype::text, sn.nspname, s.relname,\n"
      "       format_type(q.seqtypid, NULL), q.seqstart::text, q.seqincrement::text, q.seqmin::text,\n"
      "       q.seqmax::text, q.seqcache::text, q.seqcycle::text\n"
      "FROM pg_depend d\n"
      "JOIN pg_class s ON s.oid = d.objid AND s.relkind = 'S'\n"
      "JOIN pg_namespace sn ON sn.oid = s.relnamespace\n"
      "JOIN pg_sequence q ON q.seqrelid = s.oid\n"
      "JOIN pg_attribute a ON a.attrelid = d.refobjid AND a.attnum = d.refobjsubid\n"
      "WHERE d.classid = 'pg_class'::regclass AND d.refclassid = 'pg_class'::regclass\n"
      "  AND d.refobjid = $1::regclass AND d.deptype IN ('a', 'i')\n"
      "ORDER BY a.attnum",
      parameters);
  // Constraints in the order they can be made: keys before the checks and exclusions,
  // and foreign keys (after the data) last, with the table each references and its
  // columns. Standing alone, the table makes those it took from its parents too.
  auto constraints = connection_->queryAll(
      "SELECT o.conname, o.contype::text, pg_get_constraintdef(o.oid),\n"
      "       quote_ident(rn.nspname) || '.' || quote_ident(r.relname), r.relname,\n"
      "       (SELECT string_agg(a.attname, ', ' ORDER BY k.n) FROM unnest(o.conkey) WITH ORDINALITY AS k(attnum, n)\n"
      "        JOIN pg_attribute a ON a.attrelid = o.conrelid AND a.attnum = k.attnum),\n"
      "       obj_description(o.oid, 'pg_constraint')\n"
      "FROM pg_constraint o\n"
      "LEFT JOIN pg_class r ON r.oid = o.confrelid\n"
      "LEFT JOIN pg_namespace rn ON rn.oid = r.relnamespace\n"
      "WHERE o.conrelid = $1::regclass AND o.contype IN ('p', 'u', 'c', 'x', 'f') AND (o.conislocal OR $2::bool)\n"
      "ORDER BY CASE o.contype WHEN 'p' THEN 0 WHEN 'u' THEN 1 WHEN 'c' THEN 2 WHEN 'x' THEN 3 ELSE 4 END, o.conname",
      {table, standalone ? "true" : "false"});
  // With the index of the partitioned table that an index of a partition belongs to.
  auto indexes = connection_->queryAll(
      "SELECT pg_get_indexdef(i.indexrelid), quote_ident(ic.relname),\n"
      "       (SELECT quote_ident(pn.nspname) || '.' || quote_ident(p.relname) FROM pg_inherits h\n"
      "        JOIN pg_class p ON p.oid = h.inhparent JOIN pg_namespace pn ON pn.oid = p.relnamespace\n"
      "        WHERE h.inhrelid = i.indexrelid),\n"
      "       obj_description(ic.oid, 'pg_class')\n"
      "FROM pg_index i\n"
      "JOIN pg_class ic ON ic.oid = i.indexrelid\n"
      "WHERE i.indrelid = $1::regclass\n"
      "  AND NOT EXISTS (SELECT 1 FROM pg_constraint c WHERE c.conindid = i.indexrelid\n"
      "                  AND c.conrelid = i.indrelid AND c.contype IN ('p', 'u', 'x'))\n"
      "ORDER BY ic.relname",
      parameters);

  // Finds the first sequence that belongs to a column, or null. The pointer leads into
  // `sequences`, which therefore must not change while it is used.
  auto sequenceOf = [&](const std::string& column) -> const Row* {
    for (const auto& row : sequences)
      if (textCell(row, 0) == column) return &row;
    return nullptr;
  };
  auto quotedSequence = [&](const Row& row) {
    return relationName(textCell(row, 2).value_or(schema), textCell(row, 3).value_or(""));
  };

  // The parts being gathered: `before` becomes the script's create part and `after` the one that
  // follows the rows; `lines` are the entries inside the table's parentheses; `stored` names the
  // columns that take values and `selected` is how the same columns are read; `privileges` is
  // filled when the table stands alone.
  std::vector<std::string> before, lines, after, stored, selected, privileges;
  std::vector<BackupScript::ForeignKey> foreignKeys;
  bool computed = false;
  // A serial's default names its sequence, so the sequence has to exist before the table. An
  // identity column's sequence is left out, because the column's own clause makes it.
  for (const auto& row : sequences)
    if (textCell(row, 1) == "a")
      before.push_back("CREATE SEQUENCE " + quotedSequence(row) + " " + sequenceOptions(row, 4, true));
  // Standing alone, the table makes the sequences its defaults draw on that none of its
  // columns owns (a sequence of the schema, or another table's), where they are not.
  std::vector<std::pair<std::string, std::string>> drawnFrom;  // (sequence, integer column)
  if (standalone) {
    for (const auto& row : sequences)  // an identity's; a serial's default names its sequence
      if (auto column = textCell(row, 0); column && textCell(row, 1) == "i")
        drawnFrom.emplace_back(quotedSequence(row), *column);
    for (const auto& row : connection_->queryAll(
             "SELECT a.attname, sn.nspname, s.relname,\n"
             "       format_type(q.seqtypid, NULL), q.seqstart::text, q.seqincrement::text, q.seqmin::text,\n"
             "       q.seqmax::text, q.seqcache::text, q.seqcycle::text,\n"
             "       EXISTS (SELECT 1 FROM pg_depend o WHERE o.classid = 'pg_class'::regclass AND o.objid = s.oid\n"
             "               AND o.refobjid = $1::regclass AND o.deptype IN ('a', 'i'))::text,\n"
             "       (a.atttypid IN ('int2'::regtype, 'int4'::regtype, 'int8'::regtype))::text\n"
             "FROM pg_attrdef ad\n"
             "JOIN pg_attribute a ON a.attrelid = ad.adrelid AND a.attnum = ad.adnum\n"
             "JOIN pg_depend d ON d.classid = 'pg_attrdef'::regclass AND d.objid = ad.oid\n"
             "  AND d.refclassid = 'pg_class'::regclass\n"
             "JOIN pg_class s ON s.oid = d.refobjid AND s.relkind = 'S'\n"
             "JOIN pg_namespace sn ON sn.oid = s.relnamespace\n"
             "JOIN pg_sequence q ON q.seqrelid = s.oid\n"
             "WHERE ad.adrelid = $1::regclass\n"
             "ORDER BY a.attnum, sn.nspname, s.relname",
             parameters)) {
      auto column = textCell(row, 0), sequenceName = textCell(row, 2);
      if (!column || !sequenceName) continue;
      const std::string sequence = relationName(textCell(row, 1).value_or(schema), *sequenceName);
      const std::string creation = "CREATE SEQUENCE IF NOT EXISTS " + sequence + " " + sequenceOptions(row, 3, true);
      // Column 10 tells whether this table owns the sequence; an owned one was already written
      // above. Two columns drawing on one sequence give the same text twice, and the search keeps
      // it to one statement.
      if (textCell(row, 10) == "false" && std::find(before.begin(), before.end(), creation) == before.end())
        before.push_back(creation);
      // Column 11 tells whether the column is an integer, since the position set later is computed
      // from the column's largest or smallest value. A default that draws on a sequence but stores
      // text is left out.
      if (textCell(row, 11) == "true" &&
          std::find(drawnFrom.begin(), drawnFrom.end(), std::pair(sequence, *column)) == drawnFrom.end())
        drawnFrom.emplace_back(sequence, *column);
    }
  }

  for (const auto& row : columns) {
    auto column = textCell(row, 0), type = textCell(row, 1);
    if (!column || !type) continue;
    const std::string quoted = dialect_.quoteIdentifier(*column);
    const bool generatedColumn = !textCell(row, 5).value_or("").empty();
    // This comes before the branches that skip a column, because the rows hold the column whether
    // this table or its parent defines it. A date column named born is read as born::text AS born,
    // keeping its name; a generated column is not read at all.
    if (!generatedColumn) selected.push_back(textCell(row, 9) == "true" ? quoted + "::text AS " + quoted : quoted);
    if (partition) {  // the columns are the parent's
      if (textCell(row, 5).value_or("").empty()) stored.push_back(*column);
      else computed = true;
      continue;
    }
    // A column that comes only from the tables it inherits from is theirs to make.
    if (textCell(row, 8) == "false" && !standalone) {
      // The column is not written in the statement, yet its values are still in this table's rows,
      // so it is counted among those that take values unless it is generated.
      if (generatedColumn) computed = true;
      else stored.push_back(*column);
      continue;
    }
    // The clauses are added in a fixed order: type, collation, NOT NULL, then one of generated
    // expression, identity or default.
    std::string line = "    " + quoted + " " + *type;
    if (auto collation = textCell(row, 6)) line += " COLLATE " + *collation;
    const std::string identity = textCell(row, 4).value_or("");
    const std::string generated = textCell(row, 5).value_or("");
    if (textCell(row, 2) == "true") line += " NOT NULL";
    if (!generated.empty()) computed = true;
    else stored.push_back(*column);
    // The catalogue keeps a generated column's expression where it keeps defaults, so this case
    // has to be tested before the default; otherwise the expression would be written as a DEFAULT.
    if (!generated.empty() && textCell(row, 3)) {
      line += " GENERATED ALWAYS AS (" + *textCell(row, 3) + ") STORED";
    } else if (!identity.empty()) {
      line += " GENERATED BY DEFAULT AS IDENTITY";
      // The sequence is named with its options so that it keeps its name and its steps; without
      // this the server would choose a name. The type is left out, as the column gives it.
      if (const Row* sequence = sequenceOf(*column))
        line += " (SEQUENCE NAME " + quotedSequence(*sequence) + " " + sequenceOptions(*sequence, 4, false) + ")";
      // An ALWAYS identity refuses plain inserts that bring their own key, so the column accepts
      // them while the rows go in and is switched over afterwards.
      if (identity == "a") after.push_back("ALTER TABLE " + table + " ALTER COLUMN " + quoted + " SET GENERATED ALWAYS");
    } else if (auto value = textCell(row, 3)) {
      line += " DEFAULT " + *value;
    }
    lines.push_back(std::move(line));
  }
  // Each constraint's comment follows what makes it: the table, or the foreign key's ALTER.
  std::vector<std::string> constraintComments;
  for (const auto& row : constraints) {
    auto constraint = textCell(row, 0), kind = textCell(row, 1), definition = textCell(row, 2);
    if (!constraint || !kind || !definition) continue;
    const std::string clause = "CONSTRAINT " + dialect_.quoteIdentifier(*constraint) + " " + *definition;
    std::optional<std::string> comment;
    if (auto text = textCell(row, 6))
      comment = commentOn("CONSTRAINT " + dialect_.quoteIdentifier(*constraint) + " ON " + table, *text);
    // A file of one table cannot count on the referenced table being there. The key is handed over
    // apart from the script, with the referenced table, the key's columns and its comment, instead
    // of being put among the statements that follow the rows.
    if (*kind == "f" && standalone) {
      foreignKeys.push_back({"ALTER TABLE " + table + " ADD " + clause, textCell(row, 3).value_or(""),
                             textCell(row, 4).value_or(""), textCell(row, 5).value_or(""), comment.value_or("")});
    } else if (*kind == "f") {
      // Adding the key after the rows lets tables be filled in any order, also when two of them
      // refer to each other.
      after.push_back("ALTER TABLE " + table + " ADD " + clause);
      if (comment) after.push_back(*comment);
    } else {
      // Primary keys, unique, check and exclusion constraints are part of CREATE TABLE, so the
      // rows are tested against them as they go in. Their comments have to wait until the table
      // exists.
      lines.push_back("    " + clause);
      if (comment) constraintComments.push_back(*comment);
    }
  }
  // Columns come from the parent, so `lines` holds at most constraints of the partition itself,
  // and the parentheses are left out when there are none. The bounds follow, as in PARTITION OF m
  // FOR VALUES IN (1). A partition that is partitioned further gets its own PARTITION BY behind
  // them.
  if (partition) {
    std::string create = made + " PARTITION OF " + *partitionOf;
    if (!lines.empty()) create += " (\n" + joined(lines, ",\n") + "\n)";
    before.push_back(create + " " + *partitionBound + (partitionKey ? " PARTITION BY " + *partitionKey : "") + with);
  } else {
    // A table with no columns of its own still needs the parentheses; the server accepts them
    // empty. INHERITS, PARTITION BY and WITH have to follow in this order.
    before.push_back(made + " (\n" + joined(lines, ",\n") + "\n)" +
                     (parents.empty() ? "" : " INHERITS (" + joined(parents, ", ") + ")") +
                     (partitionKey ? " PARTITION BY " + *partitionKey : "") + with);
  }
  for (auto& comment : constraintComments) before.push_back(std::move(comment));
  // The comments of the indexes the table's keys and exclusions made with it.
  for (auto& comment : commentStatements(connection_->queryAll(
           "SELECT format('INDEX %I.%I', n.nspname, ic.relname), obj_description(ic.oid, 'pg_class')\n"
           "FROM pg_index i\n"
           "JOIN pg_class ic ON ic.oid = i.indexrelid\n"
           "JOIN pg_namespace n ON n.oid = ic.relnamespace\n"
           "WHERE i.indrelid = $1::regclass\n"
           "  AND EXISTS (SELECT 1 FROM pg_constraint c WHERE c.conindid = i.indexrelid\n"
           "              AND c.conrelid = i.indrelid AND c.contype IN ('p', 'u', 'x'))\n"
           "ORDER BY ic.relname",
           parameters)))
    before.push_back(std::move(comment));
  // Ownership can be set just now, since it names a column of the table made above. It makes
  // dropping the column or the table drop the sequence too.
  for (const auto& row : sequences)
    if (textCell(row, 1) == "a")
      before.push_back("ALTER SEQUENCE " + quotedSequence(row) + " OWNED BY " + table + "." +
                       dialect_.quoteIdentifier(textCell(row, 0).value_or("")));
  // An index of a partitioned table is made on it alone ("ON ONLY"), each partition's
  // own index is made after it and attached to it, so that every index keeps its name.
  for (const auto& row : indexes) {
    auto definition = textCell(row, 0);
    if (!definition) continue;
    after.push_back(*definition);
    auto index = textCell(row, 1), parentIndex = textCell(row, 2);
    if (auto comment = textCell(row, 3); comment && index)
      after.push_back(commentOn("INDEX " + dialect_.quoteIdentifier(schema) + "." + *index, *comment));
    // The attachment names two existing indexes, so it follows the partition's own index and needs
    // the parent's to be made earlier. Standing alone there is no parent index to attach to.
    if (index && parentIndex && !standalone)
      after.push_back("ALTER INDEX " + *parentIndex + " ATTACH PARTITION " + dialect_.quoteIdentifier(schema) + "." +
                      *index);
  }
  // Columns' statistics targets and storage, the replica identity and the index the
  // table is clustered on, once the indexes are there.
  for (const auto& row : connection_->queryAll(
           "SELECT s FROM (\n"
           "  SELECT a.attnum AS n, 1 AS k,\n"
           "         format('ALTER TABLE %s ALTER COLUMN %I SET STATISTICS %s', $1::text, a.attname, a.attstattarget) AS s\n"
           "  FROM pg_attribute a\n"
           "  WHERE a.attrelid = $1::regclass AND a.attnum > 0 AND NOT a.attisdropped AND a.attstattarget >= 0\n"
           "  UNION ALL\n"
           "  SELECT a.attnum, 2, format('ALTER TABLE %s ALTER COLUMN %I SET STORAGE %s', $1::text, a.attname,\n"
           "         CASE a.attstorage WHEN 'p' THEN 'PLAIN' WHEN 'e' THEN 'EXTERNAL' WHEN 'm' THEN 'MAIN' ELSE 'EXTENDED' END)\n"
           "  FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid\n"
           "  WHERE a.attrelid = $1::regclass AND a.attnum > 0 AND NOT a.attisdropped AND a.attstorage <> t.typstorage\n"
           "  UNION ALL\n"
           "  SELECT 32768, 3, format('ALTER TABLE %s REPLICA IDENTITY %s', $1::text,\n"
           "         CASE c.relreplident WHEN 'n' THEN 'NOTHING' ELSE 'FULL' END)\n"
           "  FROM pg_class c WHERE c.oid = $1::regclass AND c.relreplident IN ('n', 'f')\n"
           "  UNION ALL\n"
           "  SELECT 32768, 4, format('ALTER TABLE %s REPLICA IDENTITY USING INDEX %I', $1::text, ic.relname)\n"
           "  FROM pg_index i JOIN pg_class ic ON ic.oid = i.indexrelid\n"
           "  WHERE i.indrelid = $1::regclass AND i.indisreplident\n"
           "  UNION ALL\n"
           "  SELECT 32768, 5, format('ALTER TABLE %s CLUSTER ON %I', $1::text, ic.relname)\n"
           "  FROM pg_index i JOIN pg_class ic ON ic.oid = i.indexrelid\n"
           "  WHERE i.indrelid = $1::regclass AND i.indisclustered\n"
           ") AS settings ORDER BY n, k",
           parameters))
    if (auto statement = textCell(row, 0)) after.push_back(*statement);
  try {  // a server before 14 compresses every column alike
    for (const auto& row : connection_->queryAll(
             "SELECT format('ALTER TABLE %s ALTER COLUMN %I SET COMPRESSION %s', $1::text, a.attname,\n"
             "              CASE a.attcompression WHEN 'p' THEN 'pglz' ELSE 'lz4' END)\n"
             "FROM pg_attribute a\n"
             "WHERE a.attrelid = $1::regclass AND a.attnum > 0 AND NOT a.attisdropped AND a.attcompression IN ('p', 'l')\n"
             "ORDER BY a.attnum",
             parameters))
      if (auto statement = textCell(row, 0)) after.push_back(*statement);
  } catch (const DriverError& error) {
    if (error.kind() != DriverError::Kind::queryFailed) throw;
  }
  // Rules and policies may read other tables, and the rows go in before row security
  // (which FORCE would apply to the restoring owner) is switched on.
  for (auto& statement : relationExtras(table, false)) after.push_back(std::move(statement));
  // Enabling and forcing row security are separate flags in the catalogue, and each is written
  // where it is set. Forcing has no effect while row security is not enabled, but it is kept as it
  // was.
  if (!partitioning.empty() && textCell(partitioning[0], 7) == "true")
    after.push_back("ALTER TABLE " + table + " ENABLE ROW LEVEL SECURITY");
  if (!partitioning.empty() && textCell(partitioning[0], 8) == "true")
    after.push_back("ALTER TABLE " + table + " FORCE ROW LEVEL SECURITY");
  for (const auto& row : connection_->queryAll(
           "SELECT quote_ident(p.polname), p.polpermissive::text, p.polcmd::text,\n"
           "       (SELECT string_agg(CASE WHEN r.role = 0 THEN 'PUBLIC' ELSE quote_ident(pr.rolname) END, ', '\n"
           "                          ORDER BY r.ord)\n"
           "        FROM unnest(p.polroles) WITH ORDINALITY AS r(role, ord) LEFT JOIN pg_roles pr ON pr.oid = r.role),\n"
           "       pg_get_expr(p.polqual, p.polrelid), pg_get_expr(p.polwithcheck, p.polrelid),\n"
           "       obj_description(p.oid, 'pg_policy')\n"
           "FROM pg_policy p\n"
           "WHERE p.polrelid = $1::regclass\n"
           "ORDER BY p.polname",
           parameters)) {
    auto policy = textCell(row, 0), command = textCell(row, 2);
    if (!policy || !command) continue;
    const std::map<std::string, std::string> commands{
        {"r", "SELECT"}, {"a", "INSERT"}, {"w", "UPDATE"}, {"d", "DELETE"}, {"*", "ALL"}};
    // The catalogue holds the command as one letter. A letter that is not in the map is written as
    // ALL.
    const auto found = commands.find(*command);
    std::string statement = "CREATE POLICY " + *policy + " ON " + table + " AS " +
                            (textCell(row, 1) == "false" ? "RESTRICTIVE" : "PERMISSIVE") + " FOR " +
                            (found == commands.end() ? "ALL" : found->second) + " TO " +
                            textCell(row, 3).value_or("PUBLIC");
    // A policy stores just the expressions it was given: one for INSERT has no USING part, and one
    // without WITH CHECK lets the server apply USING to new rows as well. Writing what is stored
    // keeps that behaviour.
    if (auto qualifier = textCell(row, 4)) statement += " USING (" + *qualifier + ")";
    if (auto check = textCell(row, 5)) statement += " WITH CHECK (" + *check + ")";
    after.push_back(std::move(statement));
    if (auto comment = textCell(row, 6)) after.push_back(commentOn("POLICY " + *policy + " ON " + table, *comment));
  }
  if (forBackup) {
    // Rows inserted with their own keys do not move a sequence, so its position is set after them.
    // This comes before the next loop, whose statements compare the position just set with the
    // values in the table.
    for (const auto& row : sequences)
      if (auto position = sequencePosition(quotedSequence(row)); !position.empty()) after.push_back(position);
    // Where the file is replayed the rows may hold values past a sequence's position (rows
    // inserted with their own keys): the sequence is then set to the last of them, so that
    // the next value it gives is free. One that steps down is set to the least.
    for (const auto& [sequence, column] : drawnFrom) {
      // The sequence appears in two forms: as a regclass literal for setval and the catalogue, and
      // as a plain name to read its present position. `drawnFrom` is filled just when the table
      // stands alone, so other backups run this loop zero times.
      const std::string regclass = dialect_.stringLiteral(sequence) + "::regclass";
      const std::string value = dialect_.quoteIdentifier(column);
      // The sequence moves when the column's last value reaches or passes the one it would give
      // next. At 10 (already given) with step 1 and a largest value of 25, 25 - 11 is not
      // negative, so it is set to 25 and gives 26 next; a largest value of 10 gives -1 and leaves
      // it alone. The sign turns this round for a falling sequence. An empty table gives NULL,
      // which the range test rejects. The numeric casts keep the sum from overflowing.
      after.push_back(
          "SELECT pg_catalog.setval(" + regclass + ", v.m::bigint, true)\n"
          "FROM pg_catalog.pg_sequence AS q, " + sequence + " AS s,\n"
          "     (SELECT max(" + value + ")::numeric AS hi, min(" + value + ")::numeric AS lo FROM " + table + ") AS r,\n"
          "     LATERAL (SELECT CASE WHEN q.seqincrement > 0 THEN r.hi ELSE r.lo END AS m) AS v\n"
          "WHERE q.seqrelid = " + regclass + " AND v.m BETWEEN q.seqmin AND q.seqmax\n"
          "  AND sign(q.seqincrement) * (v.m - CASE WHEN s.is_called THEN s.last_value::numeric + q.seqincrement\n"
          "                                         ELSE s.last_value END) >= 0");
    }
    // Privileges on the table, its columns and the sequences its columns own; standing
    // alone, apart, so that a grantee missing where the file is replayed costs only its
    // own grant.
    auto& granted = standalone ? privileges : after;
    // Tables and sequences are both rows of pg_class, so one query finds the access list and owner
    // of either.
    const std::string relationACL = "SELECT c.relacl, c.relowner FROM pg_class c WHERE c.oid = $1::regclass";
    for (auto& statement : grants("TABLE " + table, relationACL, parameters)) granted.push_back(std::move(statement));
    // Column privileges must follow the table's: the REVOKE ALL written for the table takes away
    // the privileges on its columns too. The columns with a list of their own are known from the
    // first query, which saves asking for each of the others.
    for (const auto& row : columns)
      if (auto column = textCell(row, 0); column && textCell(row, 10) == "true")
        for (auto& statement :
             grants("TABLE " + table,
                    "SELECT a.attacl, c.relowner FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid\n"
                    "WHERE a.attrelid = $1::regclass AND a.attname = $2",
                    {table, *column}, " (" + dialect_.quoteIdentifier(*column) + ")"))
          granted.push_back(std::move(statement));
    for (const auto& row : sequences)
      for (auto& statement : grants("SEQUENCE " + quotedSequence(row), relationACL, {quotedSequence(row)}))
        granted.push_back(std::move(statement));
    // The table's comment first, then its columns' in their order.
    if (auto comment = partitioning.empty() ? std::nullopt : textCell(partitioning[0], 4))
      before.push_back("COMMENT ON TABLE " + table + " IS " + dialect_.stringLiteral(*comment));
    // The names come from the catalogue and are quoted here, and a column without a comment gives
    // no statement. For a partition or child table this takes in inherited columns as well, since
    // a comment belongs to the one table.
    for (const auto& row : columns) {
      auto column = textCell(row, 0), comment = textCell(row, 7);
      if (column && comment)
        before.push_back("COMMENT ON COLUMN " + table + "." + dialect_.quoteIdentifier(*column) + " IS " +
                         dialect_.stringLiteral(*comment));
    }
  }
  // Both parts end without a semicolon. `before` holds at least the CREATE TABLE statement;
  // `after` may be empty, which ddl tests for.
  BackupScript script{joined(before, ";\n"), joined(after, ";\n"), TableRef{schema, name}};
  script.privileges = std::move(privileges);
  // Standing alone, a partitioned table is made plain, holding its partitions' rows: the
  // file says what it was partitioned by.
  if (standalone && partitioned)
    if (auto key = textCell(partitioning[0], 1)) {
      // The key goes into a remark that ends with its line. A line break inside an expression
      // would let the rest of the key stand outside the remark and be run as SQL, so breaks become
      // spaces.
      std::string said = *key;
      for (auto& c : said)
        if (c == '\n' || c == '\r') c = ' ';
      script.create = "-- " + table + " is partitioned by " + said +
                      ": here it is made as a plain table holding the rows of all its partitions\n" + script.create;
    }
  // Its own rows only: those of the tables that inherit from it are in their backups.
  // Standing alone, a partitioned table holds the rows of its partitions.
  if (forBackup && (!partitioned || standalone))
    script.rowsQuery = "SELECT " + (selected.empty() ? std::string("*") : joined(selected, ", ")) +
                       (partitioned ? " FROM " : " FROM ONLY ") + table;
  // Empty unless the table stands alone; otherwise the foreign keys are already among the
  // statements that follow the rows.
  script.foreignKeys = std::move(foreignKeys);
  // `stored` and `selected` were filled side by side in column order, both without the generated
  // columns, so the values read by rowsQuery line up with these names. The names are the
  // catalogue's own, not quoted. Any new branch in the column loop has to keep the two lists in
  // step.
  if (computed) script.rowColumns = std::move(stored);  // generated columns take no values
  script.holdsRows = !partitioned;  // the rows are in the partitions
  return script;
}

}  // namespace orvel
