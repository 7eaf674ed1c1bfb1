#pragma once
// The built-in functions of SQLite that only read: its core, date, math, window and JSON
// functions as pragma_function_list lists them (builtin = 1), without load_extension and
// sqlite_log, and the table-valued functions that only read (json_each, json_tree,
// dbstat), and the auxiliary functions of full-text search, which the FTS module defines
// for its own tables (an FTS3 table's optimize() writes: no entry). A session reads its own
// library's list; this one serves the checks that have no session. Internal to the read check.
#include <iterator>
#include <set>
#include <string>
#include <string_view>

namespace orvel::readcheck {

inline bool isSQLiteBuiltinRead(const std::string& name) {
  // Views, not strings: the list costs nothing to build and little to compile.
  static constexpr std::string_view kNames[] = {
      "abs", "acos", "acosh", "asin", "asinh", "atan", "atan2", "atanh", "avg", "ceil", "ceiling", "changes",
      "char", "coalesce", "cos", "cosh", "count", "cume_dist", "current_date", "current_time",
      "current_timestamp", "date", "datetime", "dbstat", "degrees", "dense_rank", "exp", "first_value",
      "floor", "format", "glob", "group_concat", "hex", "ifnull", "iif", "instr", "json", "json_array",
      "json_array_length", "json_each", "json_extract", "json_group_array", "json_group_object",
      "json_insert", "json_object", "json_patch", "json_quote", "json_remove", "json_replace", "json_set",
      "json_tree", "json_type", "json_valid", "julianday", "lag", "last_insert_rowid", "last_value", "lead",
      "length", "like", "likelihood", "likely", "ln", "log", "log10", "log2", "lower", "ltrim", "max", "min",
      "mod", "nth_value", "ntile", "nullif", "percent_rank", "pi", "pow", "power", "printf", "quote",
      "radians", "random", "randomblob", "rank", "replace", "round", "row_number", "rtrim", "sign", "sin",
      "sinh", "soundex", "sqlite_compileoption_get", "sqlite_compileoption_used", "sqlite_source_id",
      "sqlite_version", "sqrt", "strftime", "substr", "substring", "subtype", "sum", "tan", "tanh", "time",
      "total", "total_changes", "trim", "trunc", "typeof", "unicode", "unixepoch", "unlikely", "upper",
      "zeroblob",
      // full-text search's auxiliary functions (FTS3/4 and FTS5) and the R*Tree's check
      "snippet", "offsets", "matchinfo", "highlight", "bm25", "fts5_source_id", "rtreecheck"
  };
  static const std::set<std::string_view> names(std::begin(kNames), std::end(kNames));
  return names.contains(name);
}

// The reading functions of SQLite's FTS3/4, FTS5 and R*Tree modules, which
// pragma_function_list lists as not built in (builtin = 0).
inline bool isSQLiteModuleRead(const std::string& name) {
  static const std::set<std::string_view> names{"snippet",   "offsets", "matchinfo", "highlight", "bm25",
                                                "fts5_source_id", "rtreecheck"};
  return names.contains(name);
}

}  // namespace orvel::readcheck
