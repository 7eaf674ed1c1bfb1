#pragma once
// The built-in functions of SQL Server that only read: T-SQL's string, math, date and
// time, conversion, JSON, aggregate, window, metadata, security, system and hashing
// functions as its manual lists them, without those that reach another server or a file
// (OPENROWSET, OPENQUERY, OPENDATASOURCE, OPENXML over a handle). Internal to the read
// check.
#include <iterator>
#include <set>
#include <string>
#include <string_view>

namespace orvel::readcheck {

inline bool isSQLServerBuiltinRead(const std::string& name) {
  // Views, not strings: the list costs nothing to build and little to compile.
  static constexpr std::string_view kNames[] = {
      // string
      "ascii", "char", "charindex", "concat", "concat_ws", "difference", "format", "left", "len", "lower",
      "ltrim", "nchar", "patindex", "quotename", "replace", "replicate", "reverse", "right", "rtrim",
      "soundex", "space", "str", "string_agg", "string_escape", "string_split", "stuff", "substring",
      "translate", "trim", "unicode", "upper",
      // math
      "abs", "acos", "asin", "atan", "atn2", "ceiling", "cos", "cot", "degrees", "exp", "floor", "greatest",
      "least", "log", "log10", "pi", "power", "radians", "rand", "round", "sign", "sin", "sqrt", "square",
      "tan",
      // date and time
      "current_timestamp", "current_timezone", "current_timezone_id", "date_bucket", "dateadd", "datediff",
      "datediff_big", "datefromparts", "datename", "datepart", "datetime2fromparts", "datetimefromparts",
      "datetimeoffsetfromparts", "datetrunc", "day", "eomonth", "getdate", "getutcdate", "isdate", "month",
      "smalldatetimefromparts", "switchoffset", "sysdatetime", "sysdatetimeoffset", "sysutcdatetime",
      "timefromparts", "todatetimeoffset", "year",
      // conversion and logic
      "cast", "choose", "coalesce", "convert", "iif", "isnull", "isnumeric", "nullif", "parse", "try_cast",
      "try_convert", "try_parse",
      // JSON
      "isjson", "json_array", "json_modify", "json_object", "json_path_exists", "json_query", "json_value",
      "openjson",
      // aggregate
      "approx_count_distinct", "avg", "checksum_agg", "count", "count_big", "grouping", "grouping_id", "max",
      "min", "stdev", "stdevp", "sum", "var", "varp",
      // window and ranking
      "cume_dist", "dense_rank", "first_value", "lag", "last_value", "lead", "ntile", "percent_rank",
      "percentile_cont", "percentile_disc", "rank", "row_number",
      // metadata
      "app_name", "applock_mode", "applock_test", "assemblyproperty", "col_length", "col_name",
      "columnproperty", "database_principal_id", "databasepropertyex", "db_id", "db_name", "file_id",
      "file_idex", "file_name", "filegroup_id", "filegroup_name", "filegroupproperty", "fileproperty",
      "fulltextcatalogproperty", "fulltextserviceproperty", "index_col", "indexkey_property", "indexproperty",
      "object_definition", "object_id", "object_name", "object_schema_name", "objectproperty",
      "objectpropertyex", "original_db_name", "parsename", "schema_id", "schema_name", "scope_identity",
      "serverproperty", "stats_date", "type_id", "type_name", "typeproperty",
      // security
      "certencoded", "certprivatekey", "current_user", "has_dbaccess", "has_perms_by_name", "is_member",
      "is_rolemember", "is_srvrolemember", "original_login", "permissions", "pwdcompare", "pwdencrypt",
      "session_user", "sessionproperty", "suser_id", "suser_name", "suser_sid", "suser_sname", "system_user",
      "user", "user_id", "user_name",
      // system
      "binary_checksum", "checksum", "compress", "connectionproperty", "context_info", "current_request_id",
      "current_transaction_id", "decompress", "error_line", "error_message", "error_number",
      "error_procedure", "error_severity", "error_state", "formatmessage",
      "get_filestream_transaction_context", "getansinull", "host_id", "host_name", "ident_current",
      "ident_incr", "ident_seed", "identity", "isnull", "newid", "rowcount_big", "session_context",
      "xact_state",
      // cryptographic
      "hashbytes",
      // full-text search
      "containstable", "freetext", "freetexttable", "semantickeyphrasetable", "semanticsimilaritydetailstable",
      "semanticsimilaritytable"
  };
  static const std::set<std::string_view> names(std::begin(kNames), std::end(kNames));
  return names.contains(name);
}

// The sys schema's functions that only read: its dynamic management functions (dm_..),
// which report the server's state, and the fn_.. functions below; not those that read a
// file (fn_get_audit_file, fn_trace_gettable, fn_xe_file_target_read_file) or another
// server.
inline bool isSQLServerSystemRead(const std::string& name) {
  static const std::set<std::string_view> names{
      "fn_my_permissions",  "fn_builtin_permissions", "fn_listextendedproperty", "fn_helpcollations",
      "fn_varbintohexstr",  "fn_virtualfilestats",    "fn_servershareddrives",   "fn_hadr_backup_is_preferred_replica",
      "fn_dblog",           "fn_cdc_get_max_lsn",     "fn_cdc_get_min_lsn",      "fn_validate_plan_guide",
      "fn_check_object_signatures", "fn_get_sql"};
  return name.starts_with("dm_") || names.contains(name);
}

// Words of T-SQL's grammar that a "(" follows without a call: query hints (OPTION (..)),
// the modes of FOR XML and FOR JSON (PATH(''), RAW('r'), ROOT('x'), ELEMENTS), TABLESAMPLE,
// and the types that take a length or a precision (varchar(10), decimal(10, 2)).
inline bool isSQLServerKeywordBeforeParenthesis(const std::string& upper) {
  static const std::set<std::string_view> words{
      "OPTION",    "PATH",     "RAW",      "ROOT",      "ELEMENTS",  "TABLESAMPLE", "VARCHAR",  "NVARCHAR",
      "CHAR",      "NCHAR",    "BINARY",   "VARBINARY", "DECIMAL",   "NUMERIC",     "DEC",      "FLOAT",
      "DATETIME2", "DATETIMEOFFSET", "TIME", "CHARACTER", "VARYING"};
  return words.contains(upper);
}

// Table hints that make a read take locks a plain read does not: exclusive and update
// locks, whole-table and page locks, and shared locks held to the transaction's end.
inline bool isSQLServerLockingHint(const std::string& upper) {
  static const std::set<std::string_view> hints{"TABLOCK",      "TABLOCKX",       "HOLDLOCK", "XLOCK",
                                                "UPDLOCK",      "PAGLOCK",        "SERIALIZABLE",
                                                "REPEATABLEREAD"};
  return hints.contains(upper);
}

}  // namespace orvel::readcheck
