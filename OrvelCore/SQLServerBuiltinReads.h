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
      "hashbytes"
  };
  static const std::set<std::string_view> names(std::begin(kNames), std::end(kNames));
  return names.contains(name);
}

}  // namespace orvel::readcheck
