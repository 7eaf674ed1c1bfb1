#include "OrvelCore/ReadOnlyStatement.h"

#include <set>
#include <string>
#include <vector>

#include "OrvelCore/EditorText.h"
#include "OrvelCore/MariaDBBuiltinReads.h"
#include "OrvelCore/PostgresBuiltinReads.h"
#include "OrvelCore/PostgresSyntaxCalls.h"
#include "OrvelCore/SQLServerBuiltinReads.h"
#include "OrvelCore/SQLServerStatementStarts.h"
#include "OrvelCore/SQLiteBuiltinReads.h"
#include "OrvelCore/SQLLexer.h"

namespace orvel {

namespace {

// A token's name as the engine resolves it: quotes off (doubled quotes read once), the
// schema or package in front dropped, lower case.
std::string bareName(const SQLToken& token) {
  std::string text = token.text;
  if (token.quoted && text.size() >= 2) {
    const char close = text.front() == '[' ? ']' : text.front();
    std::string inner = text.substr(1, text.size() - 2), name;
    for (std::size_t c = 0; c < inner.size(); ++c) {
      name += inner[c];
      if (inner[c] == close && c + 1 < inner.size() && inner[c + 1] == close) ++c;
    }
    return editortext::lowerCased(name);
  }
  const auto dot = text.find_last_of('.');
  if (dot != std::string::npos) text = text.substr(dot + 1);
  return editortext::lowerCased(text);
}

// Words that make a statement headed by a reading word write, lock or run something else:
// a writing CTE, SELECT ... INTO (a table, a file, variables), a locking clause, a call.
const std::set<std::string>& writingWords() {
  static const std::set<std::string> words{
      "INSERT", "UPDATE",  "DELETE",     "MERGE",  "UPSERT", "INTO",    "TRUNCATE", "DROP",   "ALTER",
      "CREATE", "GRANT",   "REVOKE",     "CALL",   "EXEC",   "EXECUTE", "COPY",     "LOCK",   "VACUUM",
      "ATTACH", "DETACH",  "HANDLER",    "PREPARE", "DEALLOCATE", "OUTFILE", "DUMPFILE", "ANALYZE", "ANALYSE"};
  return words;
}

// SQL Server's verbs of statements that act on the server, the session or its rights,
// beyond the writing words every engine shares.
bool isSQLServerStatementVerb(const std::string& upper) {
  static const std::set<std::string> verbs{"KILL",       "SHUTDOWN", "DBCC",    "DENY",     "RECEIVE",    "SEND",
                                           "ENABLE",     "DISABLE",  "UPDATETEXT", "WRITETEXT", "CHECKPOINT", "SETUSER",
                                           "BACKUP",     "RESTORE",  "RECONFIGURE", "USE",     "BULK",       "SET",
                                           "BEGIN",      "COMMIT",   "ROLLBACK", "SAVE",     "DECLARE",    "OPEN",
                                           "CLOSE",      "DEALLOCATE", "GOTO",   "RETURN",   "THROW",      "RAISERROR"};
  return verbs.contains(upper);
}

// Functions that change state although a read calls them, and that read-only
// transactions let through (or that run a statement given as text the check cannot
// see): never a read. Compared on the bare name.
bool isStateChangingFunction(const std::string& name) {
  static const std::set<std::string> names{
      "nextval",          "setval",            "set_config",         "pg_terminate_backend",
      "pg_cancel_backend", "pg_reload_conf",   "pg_rotate_logfile",  "txid_current",
      "pg_current_xact_id", "pg_switch_wal",   "pg_create_restore_point", "pg_promote",
      "pg_wal_replay_pause", "pg_wal_replay_resume", "pg_backup_start", "pg_backup_stop",
      "pg_start_backup",  "pg_stop_backup",    "pg_notify",          "pg_import_system_collations",
      "pg_log_backend_memory_contexts", "pg_file_write", "pg_write_file", "pg_file_rename",
      "pg_file_unlink",   "pg_file_sync",      "pg_replication_slot_advance",
      "pg_logical_emit_message", "get_lock",  "release_lock",       "release_all_locks",
      "load_extension",   "writefile",         "edit",               "fts3_tokenizer",
      "lowrite",          "loread",            "master_pos_wait",    "source_pos_wait",
      "pg_advisory_unlock_all", "benchmark"};
  if (names.contains(name)) return true;
  // Families: large objects, advisory locks, replication slots and origins, statistics
  // resets, links to other servers, statements handed over as text.
  for (const char* prefix : {"lo_", "pg_advisory", "pg_try_advisory", "pg_create_", "pg_drop_", "pg_copy_",
                             "pg_replication_origin", "pg_logical_slot_", "pg_stat_reset", "dblink",
                             "query_to_xml", "cursor_to_xml", "table_to_xml", "schema_to_xml",
                             "database_to_xml", "pg_sequence_"})
    if (name.starts_with(prefix)) return true;
  return false;
}

// Words that a "(" may follow without a call; MariaDB's index hints (USE INDEX (..)),
// full-text search (MATCH (..) AGAINST (..)) and JSON_TABLE's COLUMNS (..) besides.
bool isKeywordBeforeParenthesis(const std::string& upper, std::optional<DriverID> engine) {
  static const std::set<std::string> mariaDB{"INDEX", "KEY", "MATCH", "AGAINST", "COLUMNS", "PATH", "ORDINALITY"};
  if (engine == DriverID::mysql && mariaDB.contains(upper)) return true;
  // SQL Server's PIVOT (..), UNPIVOT (..), table hints WITH (NOLOCK) and CONTAINSTABLE's kin.
  static const std::set<std::string> sqlServer{"PIVOT", "UNPIVOT", "NOLOCK", "INDEX"};
  if (engine == DriverID::sqlserver && (sqlServer.contains(upper) || readcheck::isSQLServerKeywordBeforeParenthesis(upper)))
    return true;
  static const std::set<std::string> words{
      "IN",     "EXISTS", "VALUES",   "OVER",     "AS",        "FROM",      "JOIN",   "ON",     "AND",
      "OR",     "NOT",    "WHERE",    "SELECT",   "UNION",     "ALL",       "ANY",    "SOME",   "CASE",
      "WHEN",   "THEN",   "ELSE",     "USING",    "LATERAL",   "TOP",       "OFFSET", "FETCH",  "FILTER",
      "WITHIN", "BY",     "HAVING",   "INTERSECT", "EXCEPT",   "LIMIT",     "WITH",   "ROW",    "ARRAY",
      "DISTINCT", "IS",   "LIKE",     "BETWEEN",  "WINDOW",    "ROWS",      "RANGE",  "GROUPS", "INTERVAL",
      "RECURSIVE", "MATERIALIZED", "TABLE", "ORDER", "GROUP",  "PARTITION", "SIMILAR", "ILIKE", "ESCAPE",
      "END",    "EXPLAIN", "FORMAT",  "OPTIONS",  "DESC",      "ASC",       "SET",    "CUBE",   "ROLLUP",
      "SETS",   "GROUPING", "APPLY",  "CROSS",    "OUTER",     "INNER",     "LEFT",   "RIGHT",  "FULL",
      "NATURAL", "OF",    "AT",       "ZONE",     "COLLATE",   "VERBOSE",   "COSTS",  "BUFFERS", "SUMMARY",
      "FOR",    "OPERATOR", "VARYING", "PRECISION"};
  return words.contains(upper);
}

// Built-in functions that read and only read, of the engines this client speaks.
bool isBuiltinReadFunction(const std::string& name) {
  static const std::set<std::string> names{
      "count", "sum", "min", "max", "avg", "total", "group_concat", "string_agg", "array_agg", "json_agg",
      "jsonb_agg", "json_object_agg", "jsonb_object_agg", "bool_and", "bool_or", "every", "stddev",
      "stddev_pop", "stddev_samp", "variance", "var_pop", "var_samp", "coalesce", "nullif", "greatest",
      "least", "ifnull", "isnull", "nvl", "iif", "if", "choose", "cast", "try_cast", "convert", "try_convert",
      "extract", "date_part", "date_trunc", "datepart", "datediff", "dateadd", "datename", "now",
      "current_date", "current_timestamp", "current_time", "localtime", "localtimestamp", "date", "time",
      "datetime", "julianday", "strftime", "unixepoch", "timestamp", "to_char", "to_date", "to_timestamp",
      "to_number", "age", "make_date", "make_interval", "make_timestamp", "year", "month", "day", "hour",
      "minute", "second", "week", "weekday", "dayofweek", "dayofmonth", "dayofyear", "quarter", "last_day",
      "str_to_date", "date_format", "date_add", "date_sub", "timestampdiff", "timestampadd", "from_unixtime",
      "unix_timestamp", "curdate", "curtime", "sysdate", "getdate", "getutcdate", "sysdatetime", "eomonth",
      "lower", "upper", "lcase", "ucase", "length", "char_length", "character_length", "octet_length",
      "bit_length", "len", "datalength", "substr", "substring", "substring_index", "left", "right", "trim",
      "ltrim", "rtrim", "btrim", "lpad", "rpad", "replace", "reverse", "repeat", "replicate", "concat",
      "concat_ws", "format", "position", "instr", "locate", "strpos", "charindex", "patindex", "split_part",
      "translate", "initcap", "ascii", "chr", "char", "unicode", "quote_ident", "quote_literal", "quote",
      "md5", "sha1", "sha2", "hex", "unhex", "abs", "ceil", "ceiling", "floor", "round", "trunc", "mod",
      "power", "pow", "sqrt", "exp", "ln", "log", "log10", "log2", "sign", "pi", "random", "rand", "sin",
      "cos", "tan", "asin", "acos", "atan", "atan2", "degrees", "radians", "div", "row_number", "rank",
      "dense_rank", "percent_rank", "cume_dist", "ntile", "lag", "lead", "first_value", "last_value",
      "nth_value", "percentile_cont", "percentile_disc", "mode", "json_extract", "json_object", "json_array",
      "json_value", "json_query", "json_build_object", "json_build_array", "jsonb_build_object",
      "jsonb_build_array", "to_json", "to_jsonb", "json_extract_path", "jsonb_extract_path",
      "json_extract_path_text", "jsonb_extract_path_text", "json_array_elements", "jsonb_array_elements",
      "json_each", "jsonb_each", "json_object_keys", "jsonb_object_keys", "json_typeof", "jsonb_typeof",
      "jsonb_pretty", "json_length", "json_keys", "json_contains", "json_unquote", "json_array_length",
      "jsonb_array_length", "json_group_array", "json_group_object", "regexp_replace", "regexp_matches",
      "regexp_like", "regexp_substr", "regexp_instr", "regexp_split_to_table", "regexp_split_to_array",
      "unnest", "generate_series", "array_length", "array_to_string", "string_to_array", "cardinality",
      "typeof", "printf", "glob", "likelihood", "likely", "unlikely", "zeroblob", "randomblob", "gen_random_uuid",
      "uuid", "newid", "current_user", "session_user", "user", "database", "version", "current_database",
      "current_schema", "current_setting", "schema_name", "db_name", "object_id", "object_name", "pg_typeof",
      "format_type", "pg_get_viewdef", "pg_get_functiondef", "pg_get_indexdef", "pg_get_constraintdef",
      "pg_get_expr", "pg_get_userbyid", "pg_relation_size", "pg_total_relation_size", "pg_size_pretty",
      "pg_table_size", "pg_indexes_size", "pg_database_size", "obj_description", "col_description",
      "has_table_privilege", "encode", "decode", "to_hex", "bit_and", "bit_or", "bit_xor", "isnumeric",
      "row_to_json", "array", "any_value", "string_split", "stuff", "space", "sound", "soundex",
      "char_index", "scope_identity", "row_count", "found_rows", "last_insert_id", "connection_id",
      "pg_backend_pid", "changes", "total_changes", "last_insert_rowid", "sqlite_version", "inet_server_addr",
      "pg_postmaster_start_time", "statement_timestamp", "clock_timestamp", "transaction_timestamp",
      "timeofday", "to_days", "from_days", "makedate", "period_diff", "field", "elt", "find_in_set",
      "begins_with", "contains", "size", "attribute_exists", "attribute_not_exists", "attribute_type",
      "exists", "missing", "json_contains_path", "json_search", "json_overlaps", "json_pretty", "json_depth",
      "json_valid", "json_type", "json_quote", "json_tree", "json_insert", "json_remove", "json_patch",
      "json_set", "jsonb_set", "jsonb_insert", "array_append", "array_prepend", "array_cat", "array_position",
      "array_remove", "lower_inc", "upper_inc", "isempty", "range_merge", "numrange", "int4range", "int8range",
      "daterange", "tsrange", "tstzrange", "to_tsvector", "to_tsquery", "plainto_tsquery", "ts_rank",
      "websearch_to_tsquery", "ts_headline", "similarity", "levenshtein", "width_bucket", "scale", "gcd",
      "lcm", "factorial", "cbrt", "octet", "bin", "oct", "conv", "crc32", "sha", "ord", "mid", "strcmp",
      "pg_sleep", "sleep", "system", "bernoulli",
      "date_bin", "justify_days", "justify_hours", "justify_interval", "isfinite", "nullifzero", "iff"};
  return names.contains(name);
}

// Volatile built-ins of PostgreSQL that only read (its catalogue lists the immutable and
// stable ones).
bool isPostgresVolatileRead(const std::string& name) {
  static const std::set<std::string> names{"random",          "clock_timestamp", "timeofday",
                                           "gen_random_uuid", "currval",         "lastval",
                                           "pg_sleep",        "pg_sleep_for",    "pg_sleep_until",
                                           "pg_collation_actual_version",        "pg_database_collation_actual_version",
                                           "pg_partition_tree",                  "pg_partition_ancestors"};
  return names.contains(name);
}

// The functions PostgreSQL's grammar writes as calls of its own (they are no entry of
// pg_proc under that name): CAST(x AS t), TRIM(BOTH .. FROM ..), GREATEST, CURRENT_TIME ..
bool isPostgresSyntaxFunction(const std::string& name) {
  static const std::set<std::string> names{
      "cast",      "trim",         "greatest", "least",         "coalesce",   "nullif",     "current_date",
      "current_time", "current_timestamp", "localtime", "localtimestamp", "extract", "overlay", "position",
      "substring", "collation",    "treat",    "normalize",     "xmlelement", "xmlforest",  "xmlconcat",
      "xmlpi",     "xmlroot",      "xmlparse", "xmlserialize",  "xmlexists",  "xmlattributes",
      // TABLESAMPLE's methods
      "system",    "bernoulli"};
  return names.contains(name);
}

// A built-in that only reads, as the engine lists its own: the list kept here for the
// engine, and where the session's catalogue was read, its own list too (PostgreSQL,
// SQLite: a server of another version has functions of its own).
bool isEngineBuiltinRead(const std::string& name, std::optional<DriverID> engine, const ReadCatalogue* catalogue) {
  // The common list holds the standard's forms (CAST, GREATEST ..) and reviewed reads of
  // every engine; a name an engine lacks fails there, and one of the user's is no built-in.
  if (catalogue && catalogue->builtinFunctions.contains(name)) return true;
  // MariaDB calls a stored function by any name it has no native function of: its own
  // list only.
  if (engine == DriverID::mysql) return readcheck::isMariaDBBuiltinRead(name);
  if (isBuiltinReadFunction(name)) return true;
  if (!engine) return false;
  switch (*engine) {
    case DriverID::postgres:
      return readcheck::isPostgresBuiltinRead(name) || isPostgresVolatileRead(name) || isPostgresSyntaxFunction(name);
    case DriverID::sqlite: return readcheck::isSQLiteBuiltinRead(name);
    case DriverID::mysql: return readcheck::isMariaDBBuiltinRead(name);
    case DriverID::sqlserver: return readcheck::isSQLServerBuiltinRead(name);
    default: return false;
  }
}

// SQLite PRAGMAs that only read (without "=" or an argument in parentheses they set nothing);
// the table-valued ones take their table's name in parentheses.
bool isReadingPragma(const std::string& name, bool withArgument) {
  static const std::set<std::string> tableValued{
      "table_info", "table_xinfo", "index_list", "index_info", "index_xinfo", "foreign_key_list",
      "foreign_key_check", "integrity_check", "quick_check", "table_list"};
  static const std::set<std::string> settings{
      "database_list", "compile_options", "collation_list", "function_list", "module_list", "pragma_list",
      "user_version", "schema_version", "application_id", "page_size", "page_count", "freelist_count",
      "encoding", "foreign_keys", "data_version", "cache_size", "auto_vacuum", "busy_timeout",
      "synchronous", "query_only", "recursive_triggers", "mmap_size", "max_page_count", "journal_mode",
      "temp_store", "secure_delete", "cell_size_check", "defer_foreign_keys", "ignore_check_constraints",
      "legacy_alter_table", "reverse_unordered_selects", "trusted_schema", "automatic_index", "wal_autocheckpoint",
      "journal_size_limit", "case_sensitive_like", "cache_spill", "hard_heap_limit", "soft_heap_limit", "threads",
      "analysis_limit", "integrity_check", "quick_check", "foreign_key_check", "table_list", "locking_mode",
      "read_uncommitted", "count_changes", "full_column_names", "short_column_names", "empty_result_callbacks",
      "fullfsync", "checkpoint_fullfsync", "stats"};
  return withArgument ? tableValued.contains(name) : settings.contains(name);
}

char nextCodeChar(std::string_view sql, std::size_t from) {
  while (from < sql.size() && (sql[from] == ' ' || sql[from] == '\t' || sql[from] == '\n' || sql[from] == '\r'))
    ++from;
  return from < sql.size() ? sql[from] : '\0';
}

bool is(const SQLToken& token, std::string_view word) { return !token.quoted && upperASCII(token.text) == word; }

// A PRAGMA's form: PRAGMA [schema.]name [(argument)], never "= value". A quoted schema
// comes as a token of its own ([main].name, "main" . name).
bool isReadingPragmaStatement(std::string_view sql, const std::vector<SQLToken>& tokens) {
  if (tokens.size() < 2) return false;
  std::size_t at = 1;
  if (at + 1 < tokens.size() && tokens[at].quoted && nextCodeChar(sql, tokens[at].offset + tokens[at].length) == '.') {
    ++at;
    if (!tokens[at].quoted && tokens[at].text == "." && at + 1 < tokens.size()) ++at;
  }
  const auto& name = tokens[at];
  const std::string bare = bareName(name);
  const char after = nextCodeChar(sql, name.offset + name.length);
  if (after == '=') return false;
  // The argument: a name or a literal.
  if (after == '(') return tokens.size() <= at + 2 && isReadingPragma(bare, true);
  return tokens.size() == at + 1 && (after == '\0' || after == ';') && isReadingPragma(bare, false);
}

// Where the code before `at` ends, blanks aside.
std::size_t codeEndBefore(std::string_view sql, std::size_t at) {
  while (at > 0 && (sql[at - 1] == ' ' || sql[at - 1] == '\t' || sql[at - 1] == '\n' || sql[at - 1] == '\r')) --at;
  return at;
}

// Whether a ")" stands right before the token (blanks aside).
bool closesParenthesisBefore(std::string_view sql, const SQLToken& token) {
  const std::size_t at = codeEndBefore(sql, token.offset);
  return at >= 1 && sql[at - 1] == ')';
}

// Whether the token stands right after "::" (blanks aside): a type.
bool isTypeAfterCast(std::string_view sql, const SQLToken& token) {
  const std::size_t at = codeEndBefore(sql, token.offset);
  return at >= 2 && sql[at - 1] == ':' && sql[at - 2] == ':';
}

// MariaDB's "@v := expr" inside a read sets a variable of the session, which a rollback
// keeps: read outside strings, names and comments.
bool assignsVariable(std::string_view sql, const SQLLexerRules& rules) {
  if (sql.find(":=") == std::string_view::npos) return false;
  const auto lexemes = sqlLexemes(sql, rules);
  for (std::size_t k = 0; k + 1 < lexemes.size(); ++k)
    if (lexemes[k].kind == SQLLexeme::Kind::symbol && sql[lexemes[k].begin] == ':' &&
        lexemes[k + 1].kind == SQLLexeme::Kind::symbol && sql[lexemes[k + 1].begin] == '=')
      return true;
  return false;
}

// The schema a call or a relation is qualified by, bare and in lower case: the part before
// the last dot of an unquoted name (s.f), or the name before the dot that precedes it. A
// dot is a word's character to the lexer, so after a quoted name it comes as a word of its
// own or at the front of the next one (`s`.`f`, `s` . f, `s`.f, "s".f).
std::optional<std::string> qualifierOf(std::string_view sql, const std::vector<SQLToken>& tokens, std::size_t i) {
  const auto& token = tokens[i];
  const auto dot = token.quoted ? std::string::npos : token.text.find_last_of('.');
  if (dot != std::string::npos && dot > 0) {
    SQLToken schema = token;
    schema.text = token.text.substr(0, dot);
    schema.quoted = !schema.text.empty() && (schema.text.front() == '"' || schema.text.front() == '`' ||
                                             schema.text.front() == '[');
    return bareName(schema);
  }
  if (dot == std::string::npos) {
    const std::size_t at = codeEndBefore(sql, token.offset);
    if (at == 0 || sql[at - 1] != '.') return std::nullopt;
  }
  if (i == 0) return std::string();
  std::size_t before = i - 1;
  const auto onlyDots = [](const SQLToken& t) { return !t.quoted && t.text.find_first_not_of('.') == std::string::npos; };
  if (dot == std::string::npos && onlyDots(tokens[before])) {
    if (before == 0) return std::string();
    --before;
  }
  SQLToken schema = tokens[before];
  while (!schema.quoted && !schema.text.empty() && schema.text.back() == '.') schema.text.pop_back();
  return bareName(schema);
}

// Whether only blanks and comments stand between two tokens (no literal, no symbol).
bool nothingBetween(std::string_view sql, const SQLToken& before, const SQLToken& token, const SQLLexerRules& rules) {
  const std::size_t from = before.offset + before.length;
  if (from > token.offset) return false;
  for (const SQLLexeme& lexeme : sqlLexemes(sql.substr(from, token.offset - from), rules))
    if (lexeme.kind != SQLLexeme::Kind::blank && lexeme.kind != SQLLexeme::Kind::comment) return false;
  return true;
}

// Where the names of a WITH list that carry a column list begin: in WITH a(x) AS (..),
// b(y) AS (..) neither "a(" nor "b(" is a call. Only a list read to its end in that form
// counts; anything else in it ends the list.
std::set<std::size_t> namesWithColumnLists(std::string_view sql, const SQLLexerRules& rules) {
  std::set<std::size_t> found;
  if (sql.find('(') == std::string_view::npos) return found;
  std::vector<SQLLexeme> code;
  for (const SQLLexeme& lexeme : sqlLexemes(sql, rules))
    if (lexeme.kind != SQLLexeme::Kind::blank && lexeme.kind != SQLLexeme::Kind::comment) code.push_back(lexeme);
  const auto text = [&](std::size_t k) { return sql.substr(code[k].begin, code[k].end - code[k].begin); };
  const auto isWord = [&](std::size_t k, std::string_view word) {
    return k < code.size() && code[k].kind == SQLLexeme::Kind::word && upperASCII(text(k)) == word;
  };
  const auto isSymbol = [&](std::size_t k, char c) {
    return k < code.size() && code[k].kind == SQLLexeme::Kind::symbol && text(k) == std::string_view(&c, 1);
  };
  // Just past the ")" that closes the "(" at k; none when it is not closed.
  const auto pastClose = [&](std::size_t k) -> std::optional<std::size_t> {
    int depth = 0;
    for (; k < code.size(); ++k) {
      if (isSymbol(k, '(')) ++depth;
      else if (isSymbol(k, ')') && --depth == 0) return k + 1;
    }
    return std::nullopt;
  };
  for (std::size_t with = 0; with < code.size(); ++with) {
    if (!isWord(with, "WITH")) continue;
    std::size_t k = with + 1;
    if (isWord(k, "RECURSIVE")) ++k;
    while (k < code.size() && (code[k].kind == SQLLexeme::Kind::word || code[k].kind == SQLLexeme::Kind::quotedName)) {
      const std::size_t name = k++;
      const bool listed = isSymbol(k, '(');
      if (listed) {
        const auto past = pastClose(k);
        if (!past) break;
        k = *past;
      }
      if (!isWord(k, "AS")) break;
      ++k;
      if (isWord(k, "NOT")) ++k;
      if (isWord(k, "MATERIALIZED")) ++k;
      if (!isSymbol(k, '(')) break;
      const auto past = pastClose(k);
      if (!past) break;
      if (listed) found.insert(code[name].begin);
      k = *past;
      if (!isSymbol(k, ',')) break;
      ++k;
    }
  }
  return found;
}

// A name with its column list (AS v(x), WITH n(x) AS ..) is no call: right after AS, with
// nothing but blanks and comments between (AS 'a', f() calls f), or a name of a WITH list.
bool namesAColumnList(std::string_view sql, const SQLReading& reading, std::size_t i,
                      const std::set<std::size_t>& withNames) {
  const auto& tokens = reading.tokens;
  if (withNames.contains(tokens[i].offset)) return true;
  return i > 0 && is(tokens[i - 1], "AS") && nothingBetween(sql, tokens[i - 1], tokens[i], reading.rules);
}

// Whether the token stands where a FROM list names a relation: right after FROM or JOIN,
// or after a "," of a list whose clause, at the same depth, is FROM.
bool standsInFromList(std::string_view sql, const SQLReading& reading, std::size_t i) {
  const auto& tokens = reading.tokens;
  if (i == 0) return false;
  if ((is(tokens[i - 1], "FROM") || is(tokens[i - 1], "JOIN")) &&
      nothingBetween(sql, tokens[i - 1], tokens[i], reading.rules))
    return true;
  const std::size_t at = codeEndBefore(sql, tokens[i].offset);
  if (at == 0 || sql[at - 1] != ',') return false;
  static const std::set<std::string> clauses{"SELECT", "WHERE", "GROUP", "HAVING", "ORDER", "LIMIT", "WINDOW", "ON",
                                             "USING", "VALUES", "SET", "RETURNING", "BY", "WITH"};
  for (std::size_t k = i; k-- > 0;) {
    if (tokens[k].depth != tokens[i].depth || tokens[k].quoted) continue;
    const std::string word = upperASCII(tokens[k].text);
    if (word == "FROM") return true;
    if (clauses.contains(word)) return false;
  }
  return false;
}

// SQLite: a call in a FROM list reads a virtual table (a table-valued function: json_each,
// an FTS table given its query, the pragma_ tables); the engine takes no function of the
// application's there. Only the modules SQLite is built with read; extensions are never
// loaded.
bool isSQLiteTableValuedRead(std::string_view sql, const SQLReading& reading, std::size_t i, const std::string& bare) {
  return !bare.starts_with("pragma_") && standsInFromList(sql, reading, i);
}

// MariaDB's words that a "(" follows without a call in one place only: STRAIGHT_JOIN
// (SELECT STRAIGHT_JOIN (..)), EXPLAIN EXTENDED (..) and EXPLAIN PARTITIONS (..), the units of
// an INTERVAL type (CAST(.. AS INTERVAL DAY_SECOND(6))), JSON_TABLE(..) in a FROM list.
// Everywhere else (SELECT json_table(1)) the server calls a stored function of that name.
bool isMariaDBSyntaxBeforeParenthesis(std::string_view sql, const SQLReading& reading, std::size_t i,
                                      const std::string& upper) {
  const auto& tokens = reading.tokens;
  static const std::set<std::string> reserved{
      "STRAIGHT_JOIN", "DAY_HOUR",   "DAY_MINUTE",         "DAY_SECOND",         "DAY_MICROSECOND",
      "HOUR_MINUTE",   "HOUR_SECOND", "HOUR_MICROSECOND",  "MINUTE_SECOND",      "MINUTE_MICROSECOND",
      "SECOND_MICROSECOND", "YEAR_MONTH"};
  if (reserved.contains(upper)) return true;
  if ((upper == "EXTENDED" || upper == "PARTITIONS") && i == 1 && is(tokens[0], "EXPLAIN")) return true;
  return upper == "JSON_TABLE" && standsInFromList(sql, reading, i);
}

// Where a call may be qualified and still be the engine's own.
bool isSystemSchema(const std::string& schema, std::optional<DriverID> engine) {
  return (!engine || engine == DriverID::postgres) && schema == "pg_catalog";
}

// A name a read reaches, as the catalogue keys it, and on MariaDB the database it was
// resolved in (where the definition it leads to resolves its own bare names).
struct ReachedName {
  std::string key;
  std::optional<std::string> schema;
};

// Whether the name (bare, lower case) is one of SQLite's pragma_ tables whose PRAGMA does
// more than read: pragma_optimize analyses tables and writes the file, called or not.
bool isActingPragmaTable(const std::string& bare) {
  return bare.starts_with("pragma_") && !isReadingPragma(bare.substr(7), false) && !isReadingPragma(bare.substr(7), true);
}

// SQLite takes a string where only a name may stand for that name (SELECT * FROM 'v'):
// every string of the text counts as a name the read may reach, collected into `names`.
// False when one names an acting pragma_ table.
bool stringsNameReadsOnly(std::string_view sql, const SQLLexerRules& rules, std::vector<ReachedName>* names) {
  if (sql.find('\'') == std::string_view::npos) return true;
  for (const SQLLexeme& lexeme : sqlLexemes(sql, rules)) {
    if (lexeme.kind != SQLLexeme::Kind::literal || sql[lexeme.begin] != '\'' || lexeme.end < lexeme.begin + 2) continue;
    std::string name;
    for (std::size_t c = lexeme.begin + 1; c + 1 < lexeme.end; ++c) {
      name += sql[c];
      if (sql[c] == '\'' && sql[c + 1] == '\'') ++c;
    }
    name = editortext::lowerCased(name);
    if (isActingPragmaTable(name)) return false;
    if (names) names->push_back({std::move(name), std::nullopt});
  }
  return true;
}

// readStatementKind under one reading of the text (`rules`), with the catalogue's functions
// of the user's when one is given, and the bare names of the tokens that are no call
// collected into `names`.
ReadStatementKind classifyRead(std::string_view sql, std::optional<DriverID> engine, const SQLReading& reading,
                               const ReadCatalogue* catalogue, std::vector<ReachedName>* names,
                               const std::optional<std::string>& defaultSchema = std::nullopt) {
  if (reading.rules.wholeTextOneStatement) return ReadStatementKind::notARead;
  const auto& tokens = reading.tokens;
  if (tokens.empty() || tokens.front().quoted) return ReadStatementKind::notARead;
  // One statement only: a trailing ";" is fine, a second statement (even one without
  // words) is not.
  std::size_t pieces = 0;
  for (const auto& span : reading.spans) {
    // A DELIMITER line is the command-line client's, and a server sent the text as it
    // stands reads it otherwise: no read.
    if (span.afterDelimiterCommand) return ReadStatementKind::notARead;
    if (span.hasCode) ++pieces;
  }
  if (pieces != 1) return ReadStatementKind::notARead;

  const std::string head = upperASCII(tokens.front().text);
  const bool isMySQL = engine == DriverID::mysql, isSQLite = engine == DriverID::sqlite;
  if (head == "PRAGMA") {
    return isSQLite && isReadingPragmaStatement(sql, tokens) ? ReadStatementKind::plainRead
                                                             : ReadStatementKind::notARead;
  }
  const bool readingHead = head == "SELECT" || head == "WITH" || head == "VALUES" || head == "TABLE" ||
                           head == "SHOW" || head == "EXPLAIN" || (isMySQL && (head == "DESCRIBE" || head == "DESC"));
  if (!readingHead) return ReadStatementKind::notARead;
  if (isMySQL && assignsVariable(sql, reading.rules)) return ReadStatementKind::notARead;
  if (isSQLite && !stringsNameReadsOnly(sql, reading.rules, names)) return ReadStatementKind::notARead;

  // PostgreSQL's EXPLAIN ANALYZE runs the statement it explains and reads as that
  // statement does: ANALYZE among its options is no writing word.
  std::size_t explainOptionsEnd = 0;
  if (engine == DriverID::postgres && head == "EXPLAIN")
    while (explainOptionsEnd + 1 < tokens.size() && !tokens[explainOptionsEnd + 1].quoted &&
           isExplainOption(tokens[explainOptionsEnd + 1].text))
      ++explainOptionsEnd;

  bool onlyBuiltins = true;
  std::optional<std::set<std::size_t>> withNames;  // read when a call first needs it
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const auto& token = tokens[i];
    const std::string word = token.quoted ? std::string() : upperASCII(token.text);
    if (i <= explainOptionsEnd && (word == "ANALYZE" || word == "ANALYSE")) continue;
    // SHOW CREATE TABLE t shows the statement; it creates nothing.
    const bool shownCreate = head == "SHOW" && i == 1 && word == "CREATE";
    // MariaDB's TRUNCATE(x, d) and INSERT(s, p, n, t) are functions where a "(" follows.
    const bool calledFunction = isMySQL && token.call && (word == "TRUNCATE" || word == "INSERT");
    if (!token.quoted && !shownCreate && !calledFunction && writingWords().contains(word))
      return ReadStatementKind::notARead;
    // SQL Server needs no ";": any of its statement verbs past the first word starts a
    // statement of its own that is no read.
    // A "(" after the verb makes no call of it (RAISERROR('x', 16, 1), RECONFIGURE (SELECT ..)).
    if (engine == DriverID::sqlserver && !token.quoted && (startsSQLServerStatement(tokens, i) ||
         (isSQLServerStatementVerb(word) && !isSQLServerColumnNamedAsAVerb(tokens, i))))
      return ReadStatementKind::notARead;
    // WITH (TABLOCKX), WITH (UPDLOCK) ..: a read that locks others out.
    if (engine == DriverID::sqlserver && !token.quoted && readcheck::isSQLServerLockingHint(word))
      return ReadStatementKind::notARead;
    // REPLACE is MySQL's insert as a statement word and a string function when called.
    if (word == "REPLACE" && !token.call) return ReadStatementKind::notARead;
    // Locking clauses: FOR UPDATE / SHARE / KEY SHARE / NO KEY UPDATE.
    if (word == "FOR" && i + 1 < tokens.size() &&
        (is(tokens[i + 1], "SHARE") || is(tokens[i + 1], "KEY") || is(tokens[i + 1], "NO")))
      return ReadStatementKind::notARead;
    // MariaDB: NEXT VALUE FOR s moves the sequence; SETVAL and NEXTVAL below.
    if (word == "NEXT" && i + 1 < tokens.size() && is(tokens[i + 1], "VALUE")) return ReadStatementKind::notARead;
    const std::string bare = bareName(token);
    if (token.call && isStateChangingFunction(bare)) return ReadStatementKind::notARead;
    if (token.call && !withNames) withNames = namesWithColumnLists(sql, reading.rules);
    const auto schema = qualifierOf(sql, tokens, i);
    // SQL Server also names a derived table's columns without AS: (VALUES ..) v(id, name).
    const bool columnList =
        token.call && (namesAColumnList(sql, reading, i, *withNames) ||
                       (engine == DriverID::sqlserver && !schema && closesParenthesisBefore(sql, token)));
    // SQLite's pragma_ tables run their PRAGMA when read.
    if (isSQLite && isActingPragmaTable(bare)) return ReadStatementKind::notARead;
    if (!token.call || columnList) {
      // MariaDB resolves a bare name in the database of the text (the session's, or the
      // definition's own).
      if (names) {
        if (catalogue && catalogue->schema) {
          const std::string in = schema && !schema->empty() ? *schema : defaultSchema.value_or(*catalogue->schema);
          names->push_back({in + "." + bare, in});
        } else {
          names->push_back({bare, std::nullopt});
        }
      }
      continue;
    }
    // LAST_INSERT_ID(expr) sets what the next call returns.
    if (isMySQL && bare == "last_insert_id" && nextCodeChar(sql, sql.find('(', token.offset + token.length) + 1) != ')')
      return ReadStatementKind::notARead;
    // A name that is a function of the user's is a call, whatever word it spells.
    // SQLite lists the functions of its own FTS and R*Tree modules as not built in; a file
    // brings no functions, and this client registers none.
    const bool userFunction = catalogue && catalogue->userFunctions.contains(bare) &&
                              !(isSQLite && readcheck::isSQLiteModuleRead(bare));
    if (!token.quoted && !userFunction && isKeywordBeforeParenthesis(word, engine)) continue;
    if (isMySQL && !token.quoted && !userFunction && isMariaDBSyntaxBeforeParenthesis(sql, reading, i, word)) continue;
    // PostgreSQL's x::type(n) names a type with its length.
    if (!userFunction && isTypeAfterCast(sql, token)) continue;
    // SQLite's table-valued PRAGMA functions read as their PRAGMA does.
    const bool readingPragma = engine == DriverID::sqlite && bare.starts_with("pragma_") &&
                               isReadingPragma(bare.substr(7), true);
    const bool tableValued = isSQLite && isSQLiteTableValuedRead(sql, reading, i, bare);
    // SQL Server's sys.dm_exec_sql_text(..) and kin are the engine's own, found in sys.
    const bool systemRead = engine == DriverID::sqlserver && schema == "sys" && readcheck::isSQLServerSystemRead(bare);
    // SQLite's table-valued functions are eponymous tables of main.
    const bool mainTable = isSQLite && (readingPragma || tableValued) && schema == "main";
    const bool builtin =
        (((isEngineBuiltinRead(bare, engine, catalogue) || readingPragma || calledFunction || tableValued) &&
          (!schema || isSystemSchema(*schema, engine) || mainTable)) ||
         systemRead) &&
        !userFunction;
    if (!builtin) onlyBuiltins = false;
  }
  return onlyBuiltins ? ReadStatementKind::plainRead : ReadStatementKind::readIfEngineAgrees;
}

bool effectFree(std::string_view sql, DriverID engine, const ReadCatalogue& catalogue, int depth,
                std::set<std::string>& checked, const std::optional<std::string>& schema,
                std::set<std::string>* reached);

// Whether the text, read by `rules`, writes one of `operators`: each run of operator
// characters outside strings, names and comments is searched for them (a run may join an
// operator with a sign, as in @@@-1).
bool writesOperator(std::string_view sql, const SQLLexerRules& rules, const std::set<std::string>& operators) {
  if (operators.empty()) return false;
  static constexpr std::string_view kOperatorCharacters = "+-*/<>=~!@#%^&|`?";
  std::string run;
  auto found = [&] {
    for (const auto& op : operators)
      if (!op.empty() && run.find(op) != std::string::npos) return true;
    return false;
  };
  for (const SQLLexeme& lexeme : sqlLexemes(sql, rules)) {
    const bool operatorCharacter = lexeme.kind == SQLLexeme::Kind::symbol && lexeme.end == lexeme.begin + 1 &&
                                   kOperatorCharacters.find(sql[lexeme.begin]) != std::string_view::npos;
    if (operatorCharacter) {
      run += sql[lexeme.begin];
      continue;
    }
    if (found()) return true;
    run.clear();
  }
  return found();
}

// Whether the names a read reaches lead to definitions that are free of effects;
// `checked`: the names whose definitions this read already reaches (a cycle adds nothing);
// `reached`, when given, gathers every name looked up.
bool reachesEffectFree(const std::vector<ReachedName>& names, DriverID engine, const ReadCatalogue& catalogue,
                       int depth, std::set<std::string>& checked, std::set<std::string>* reached) {
  for (const auto& [name, schema] : names) {
    if (reached) reached->insert(name);
    if (catalogue.opaqueRelations.contains(name) || catalogue.rowFunctions.contains(name)) return false;
    const auto [first, last] = catalogue.definitions.equal_range(name);
    if (first == last || !checked.insert(name).second) continue;
    for (auto it = first; it != last; ++it)
      if (it->second.empty() || !effectFree(it->second, engine, catalogue, depth + 1, checked, schema, reached))
        return false;
  }
  return true;
}

// Whether syntax of the reading calls an operator or a function of the user's by name
// (PostgreSQL looks them up on the search_path).
bool callsBySyntax(std::optional<DriverID> engine, const SQLReading& reading, const ReadCatalogue& catalogue) {
  return engine == DriverID::postgres &&
         readcheck::postgresSyntaxCalls(reading.tokens, catalogue.operators, catalogue.userFunctions);
}

// `schema`: where the text's bare names resolve (MariaDB: a definition's own database),
// none for the session's.
bool effectFree(std::string_view sql, DriverID engine, const ReadCatalogue& catalogue, int depth,
                std::set<std::string>& checked, const std::optional<std::string>& schema,
                std::set<std::string>* reached) {
  constexpr int kDeepestDefinition = 32;
  if (catalogue.hiddenCalls || depth > kDeepestDefinition) return false;
  // Every reading the server may take of the text must be a plain read; the names of all
  // of them are looked up.
  std::vector<ReachedName> names;
  for (const SQLLexerRules& rules : SQLLexerRules::readings(sql, engine, SQLSessionMode{})) {
    const auto reading = sqlReading(sql, rules);
    if (classifyRead(sql, engine, reading, &catalogue, &names, schema) != ReadStatementKind::plainRead ||
        writesOperator(sql, rules, catalogue.operators) || callsBySyntax(engine, reading, catalogue))
      return false;
  }
  return reachesEffectFree(names, engine, catalogue, depth, checked, reached);
}

}  // namespace

bool hasReadOnlyMode(DriverID engine) {
  return engine == DriverID::postgres || engine == DriverID::mysql || engine == DriverID::sqlite;
}

ReadStatementKind readStatementKind(std::string_view sql, std::optional<DriverID> engine) {
  return readStatementKind(sql, engine, SQLSessionMode{});
}

ReadStatementKind readStatementKind(std::string_view sql, std::optional<DriverID> engine, const SQLSessionMode& mode) {
  return readStatementKind(LexedStatement::lex(std::string(sql), engine, mode));
}

ReadStatementKind readStatementKind(const LexedStatement& statement) {
  ReadStatementKind least = ReadStatementKind::plainRead;
  for (const SQLReading& reading : statement.readings) {
    const auto kind = readStatementKind(statement.sql, statement.engine, reading);
    if (kind == ReadStatementKind::notARead) return kind;
    if (kind == ReadStatementKind::readIfEngineAgrees) least = kind;
  }
  return least;
}

ReadStatementKind readStatementKind(std::string_view sql, std::optional<DriverID> engine, const SQLLexerRules& rules) {
  return readStatementKind(sql, engine, sqlReading(sql, rules));
}

ReadStatementKind readStatementKind(std::string_view sql, std::optional<DriverID> engine, const SQLReading& reading) {
  return classifyRead(sql, engine, reading, nullptr, nullptr);
}

bool isSingleReadStatement(std::string_view sql, std::optional<DriverID> engine) {
  return readStatementKind(sql, engine) == ReadStatementKind::plainRead;
}

bool isExplainOption(std::string_view word) {
  static const std::set<std::string> options{"ANALYZE", "ANALYSE", "VERBOSE", "BUFFERS", "COSTS",  "TIMING",
                                             "SUMMARY", "SETTINGS", "WAL",    "FORMAT",  "TEXT",   "JSON",
                                             "XML",     "YAML",    "TRUE",    "FALSE",   "ON",     "OFF",
                                             "GENERIC_PLAN", "MEMORY", "SERIALIZE", "NONE", "BINARY", "EXTENDED",
                                             "PARTITIONS", "TREE", "TRADITIONAL", "QUERY", "PLAN"};
  return options.count(upperASCII(word)) > 0;
}

namespace {

std::string_view explained(std::string_view sql, const std::vector<SQLToken>& tokens) {
  if (tokens.empty() || !is(tokens.front(), "EXPLAIN")) return sql;
  std::size_t i = 1;
  while (i < tokens.size() && !tokens[i].quoted && isExplainOption(tokens[i].text)) ++i;
  if (i >= tokens.size()) return {};
  return sql.substr(tokens[i].offset);
}

}  // namespace

std::string_view explainedStatement(std::string_view sql, std::optional<DriverID> engine) {
  return explained(sql, sqlTokens(sql, SQLLexerRules::forEngine(engine)));
}

std::string_view explainedStatement(const LexedStatement& statement) {
  return explained(statement.sql, statement.readings.front().tokens);
}

bool isEffectFreeRead(std::string_view sql, DriverID engine, const ReadCatalogue& catalogue) {
  std::set<std::string> checked;
  return effectFree(sql, engine, catalogue, 0, checked, std::nullopt, nullptr);
}

bool isEffectFreeRead(const LexedStatement& statement, const ReadCatalogue& catalogue, std::set<std::string>* reached) {
  if (!statement.engine || catalogue.hiddenCalls) return false;
  std::vector<ReachedName> names;
  for (const SQLReading& reading : statement.readings)
    if (classifyRead(statement.sql, statement.engine, reading, &catalogue, &names) != ReadStatementKind::plainRead ||
        writesOperator(statement.sql, reading.rules, catalogue.operators) ||
        callsBySyntax(statement.engine, reading, catalogue))
      return false;
  std::set<std::string> checked;
  return reachesEffectFree(names, *statement.engine, catalogue, 0, checked, reached);
}

}  // namespace orvel
