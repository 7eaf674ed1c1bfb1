/*
 * Builds the texts and lists behind the sidebar's object commands; it runs no statement itself.
 * The templates choose a starting text by engine, and the drop and truncate builders leave
 * identifier quoting to the dialect, with none as the answer when no complete DROP can be formed.
 * The remaining functions filter objects for one section, write a shell query and group
 * collections by database. All of them work only from their arguments.
 */
#include "OrvelUI/Models/Sidebar/SidebarObjectActions.h"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "OrvelCore/EditingText.h"

namespace orvel {

CreationTemplate CreationTemplates::view() {
  return {"new_view.sql", "CREATE VIEW new_view AS\nSELECT * FROM table_name;"};
}

// An empty engine compares unequal to each listed one, so it lands in the last branch like any
// other engine. That branch holds only an SQL comment, which changes nothing if run as it is.
CreationTemplate CreationTemplates::function(std::optional<DriverID> engine) {
  std::string text;
  if (engine == DriverID::postgres)
    text = "CREATE OR REPLACE FUNCTION new_function()\nRETURNS void AS $$\nBEGIN\n    -- Function logic here\nEND;\n"
           "$$ LANGUAGE plpgsql;";
  else if (engine == DriverID::mysql)
    text = "CREATE FUNCTION `new_function`()\nRETURNS INT\nDETERMINISTIC\nBEGIN\n    RETURN 0;\nEND;";
  else if (engine == DriverID::sqlserver)
    text = "CREATE FUNCTION dbo.new_function()\nRETURNS INT\nAS\nBEGIN\n    RETURN 0;\nEND;";
  else
    text = "-- Note: SQLite does not support CREATE FUNCTION via DDL.";
  return {"new_function.sql", text};
}

CreationTemplate CreationTemplates::procedure(std::optional<DriverID> engine) {
  std::string text;
  if (engine == DriverID::postgres)
    text = "CREATE OR REPLACE PROCEDURE new_procedure()\nLANGUAGE plpgsql\nAS $$\nBEGIN\n    -- Procedure logic here\n"
           "END;\n$$;";
  else if (engine == DriverID::mysql)
    text = "CREATE PROCEDURE `new_procedure`()\nBEGIN\n    -- Procedure logic here\nEND;";
  else if (engine == DriverID::sqlserver)
    text = "CREATE PROCEDURE dbo.new_procedure\nAS\nBEGIN\n    -- Procedure logic here\nEND;";
  else
    text = "-- Note: Engine does not support CREATE PROCEDURE via DDL.";
  return {"new_procedure.sql", text};
}

// The last branch gives a real statement here, not just a comment. PostgreSQL's form calls a
// separate trigger function, which has to exist before the trigger is created; the others carry
// their body inline.
CreationTemplate CreationTemplates::trigger(std::optional<DriverID> engine) {
  std::string text;
  if (engine == DriverID::postgres)
    text = "CREATE TRIGGER new_trigger\nBEFORE INSERT ON table_name\nFOR EACH ROW\nEXECUTE FUNCTION trigger_function();";
  else if (engine == DriverID::mysql)
    text = "CREATE TRIGGER `new_trigger`\nBEFORE INSERT ON `table_name`\nFOR EACH ROW\nBEGIN\n    -- Trigger logic here\n"
           "END;";
  else if (engine == DriverID::sqlserver)
    text = "CREATE TRIGGER dbo.new_trigger\nON dbo.table_name\nAFTER INSERT\nAS\nBEGIN\n    -- Trigger logic here\nEND;";
  else
    text = "CREATE TRIGGER new_trigger\nAFTER INSERT ON table_name\nBEGIN\n    -- Trigger logic here\nEND;";
  return {"new_trigger.sql", text};
}

// Returns none rather than a statement that the engine would reject or that could hit the wrong
// object.
std::optional<std::string> SchemaObjectStatements::drop(const SchemaObject& object, DriverID engine,
                                                        const SQLDialect& dialect) {
  std::string keyword;
  // There is no default branch, so a compiler can warn when a new kind is added; an unhandled kind
  // would leave the keyword empty.
  switch (object.kind) {
    case SchemaObjectKind::table: keyword = "TABLE"; break;
    case SchemaObjectKind::view: keyword = "VIEW"; break;
    case SchemaObjectKind::function: keyword = "FUNCTION"; break;
    case SchemaObjectKind::procedure: keyword = "PROCEDURE"; break;
    case SchemaObjectKind::trigger: keyword = "TRIGGER"; break;
    case SchemaObjectKind::index: keyword = "INDEX"; break;
  }
  std::string target;
  bool routine = object.kind == SchemaObjectKind::function || object.kind == SchemaObjectKind::procedure;
  if (engine == DriverID::postgres && routine) {
    // The engine needs the argument types to tell overloads apart. They come from the
    // catalogue (the listed name only shows them, and a name may hold parentheses and
    // commas of its own); the listed name ends with them, and what is before is the name.
    if (!object.arguments) return std::nullopt;
    // A listed name "add(integer, text)" with the arguments "integer, text" gives the suffix
    // "(integer, text)" and the name "add".
    const std::string suffix = "(" + *object.arguments + ")";
    // The size test also refuses a name that is nothing but the suffix, which would leave an empty
    // routine name.
    if (object.name.size() <= suffix.size() || !object.name.ends_with(suffix)) return std::nullopt;
    const std::string name = object.name.substr(0, object.name.size() - suffix.size());
    // The suffix is added after quoting; inside the quotes the types would become part of the
    // identifier.
    target = dialect.qualifiedName(TableRef{object.database, name}) + suffix;
  } else if (engine == DriverID::postgres && (object.kind == SchemaObjectKind::trigger)) {
    // PostgreSQL's DROP TRIGGER must also name the table, and the statement built below has room
    // only for the trigger.
    return std::nullopt;
  } else if (engine == DriverID::postgres && object.kind == SchemaObjectKind::index) {
    // PostgreSQL drops an index by its own schema-qualified name, so no table is needed.
    target = dialect.qualifiedName(TableRef{object.database, object.name});
  } else if (object.kind == SchemaObjectKind::index) {
    // Elsewhere an index is dropped with its table, which the listing does not carry.
    return std::nullopt;
  } else {
    target = dialect.qualifiedName(TableRef{object.database, object.name});
  }
  return "DROP " + keyword + " IF EXISTS " + target + ";";
}

// The wording is left to the dialect because engines differ; SQLite, for one, has no TRUNCATE
// statement.
std::string SchemaObjectStatements::truncate(const SchemaObject& table, const SQLDialect& dialect) {
  return dialect.truncateSQL(TableRef{table.database, table.name});
}

std::vector<SchemaObject> filteredObjects(const std::vector<SchemaObject>& objects, SchemaObjectKind kind,
                                          const std::string& search) {
  // The search ignores case and outer blanks and matches anywhere in the name, so " ORD" finds
  // "orders". A blank search keeps every object of the kind.
  auto needle = editing::lowercased(editing::trimSpacesAndTabs(search));
  std::vector<SchemaObject> out;
  for (const auto& o : objects) {
    // Asking for indexes gives an empty list, whatever the search.
    if (o.kind != kind || kind == SchemaObjectKind::index) continue;
    if (!needle.empty() && editing::lowercased(o.name).find(needle) == std::string::npos) continue;
    out.push_back(o);
  }
  return out;
}

std::string mongoShellFindAll(const std::string& collection) {
  // JSON quoting supplies the quotes and escapes, so a collection named a"b is written as "a\"b"
  // and cannot end the string early.
  return "db.getCollection(" + nlohmann::json(collection).dump() + ").find({})";
}

std::vector<DataSourceTreeGroup> DataSourceTree::group(const std::vector<CollectionRef>& collections) {
  // The map also sets the order of the result: groups come out sorted by key, whatever order the
  // collections arrived in.
  std::map<std::string, DataSourceTreeGroup> byDatabase;
  for (const auto& c : collections) {
    auto key = c.database.value_or("");
    auto& g = byDatabase[key];
    g.id = key;
    // Stays unset for collections that carry no database, so their group can be told apart by more
    // than its id.
    if (c.database) g.database = c.database;
    g.collections.push_back(c);
  }
  std::vector<DataSourceTreeGroup> out;
  for (auto& [key, g] : byDatabase) {
    // Names compare byte by byte, which puts "Z" before "a"; equal names keep the order they came
    // in.
    std::stable_sort(g.collections.begin(), g.collections.end(),
                     [](const CollectionRef& a, const CollectionRef& b) { return a.name < b.name; });
    out.push_back(std::move(g));
  }
  return out;
}

}  // namespace orvel
