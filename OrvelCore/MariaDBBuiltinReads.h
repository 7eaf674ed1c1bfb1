#pragma once
// The built-in functions of MariaDB that only read, by the families its own help tables
// list (mysql.help_topic) and its manual documents, without those that act: locks, waits
// for replication, files, BENCHMARK, sequences, DEFAULT (which may move a sequence) and
// LAST_INSERT_ID with an argument. Only names that MariaDB 10.11 resolves natively, with
// any count of arguments: a name it lacks (TRUNC, UUID_V7 ..), or one it takes natively
// only in some forms (POINT(x) is a stored function's call where POINT(x, y) is not),
// calls a stored function of that name in the current database. Internal to the read check.
#include <iterator>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace orvel::readcheck {

// Every entry, as the server's own: for the test that proves each on the real server.
inline std::span<const std::string_view> mariaDBBuiltinReadNames() {
  // Views, not strings: the list costs nothing to build and little to compile.
  static constexpr std::string_view kNames[] = {
      // Bit Functions
      "bit_count",
      // Control flow functions
      "decode_oracle", "if", "ifnull", "nullif", "nvl", "nvl2",
      // Date and Time Functions
      "add_months", "adddate", "addtime", "convert_tz", "curdate", "current_date", "current_time",
      "current_timestamp", "curtime", "date", "date_add", "date_format", "date_sub", "datediff", "day",
      "dayname", "dayofmonth", "dayofweek", "dayofyear", "extract", "from_days",
      "from_unixtime", "get_format", "hour", "last_day", "localtime", "localtimestamp", "makedate",
      "maketime", "microsecond", "minute", "month", "monthname", "now", "period_add",
      "period_diff", "quarter", "sec_to_time", "second", "str_to_date", "subdate", "subtime", "sysdate",
      "time_format", "time_to_sec", "timediff", "timestampadd", "timestampdiff", "to_days",
      "to_seconds", "unix_timestamp", "utc_date", "utc_time", "utc_timestamp", "week", "weekday",
      "weekofyear", "year", "yearweek",
      // Functions
      "coalesce", "greatest", "isnull", "least",
      // Functions and Modifiers for Use with GROUP BY
      "avg", "bit_and", "bit_or", "bit_xor", "count", "group_concat", "max", "min", "std", "stddev",
      "stddev_pop", "stddev_samp", "sum", "var_pop", "var_samp", "variance",
      // Information Functions
      "binlog_gtid_pos", "charset", "coercibility", "collation", "connection_id", "current_role",
      "current_user", "database", "decode_histogram", "found_rows", "last_value", "row_count", "rownum",
      "schema", "session_user", "system_user", "user", "version",
      // Miscellaneous Functions
      "inet6_aton", "inet6_ntoa", "inet_aton", "inet_ntoa", "is_free_lock", "is_ipv4",
      "is_ipv4_compat", "is_ipv4_mapped", "is_ipv6", "is_used_lock", "name_const", "sys_guid", "uuid", "uuid_short", // Numeric Functions
      "abs", "acos", "asin", "atan", "atan2", "ceil", "ceiling", "conv", "cos", "cot", "crc32", "crc32c",
      "degrees", "div", "exp", "floor", "ln", "log", "log10", "log2", "mod", "oct", "pi", "pow", "power",
      "radians", "rand", "round", "sign", "sin", "sqrt", "tan", "truncate",
      // String Functions
      "ascii", "bin", "bit_length", "cast", "char", "char_length", "character_length", "chr", "concat",
      "concat_ws", "convert", "elt", "export_set", "extractvalue", "field", "find_in_set", "format",
      "from_base64", "hex", "insert", "instr", "lcase", "left", "length", "lengthb", "locate", "lower",
      "lpad", "ltrim", "make_set", "mid", "natural_sort_key", "octet_length", "ord", "position", "quote",
      "regexp_instr", "regexp_replace", "regexp_substr", "repeat", "replace", "reverse", "right", "rpad",
      "rtrim", "sformat", "soundex", "space", "strcmp", "substr", "substring", "substring_index", "to_base64",
      "to_char", "trim", "trim_oracle", "ucase", "unhex", "updatexml", "upper", "weight_string",
      // Geographic Features
      "area", "asbinary", "astext", "aswkb", "aswkt", "boundary", "buffer", "centroid", "contains",
      "convexhull", "crosses", "dimension", "disjoint", "endpoint", "envelope", "equals", "exteriorring",
      "geomcollfromtext", "geomcollfromwkb", "geometrycollectionfromtext",
      "geometrycollectionfromwkb", "geometryfromtext", "geometryfromwkb", "geometryn", "geometrytype",
      "geomfromtext", "geomfromwkb", "glength", "interiorringn", "intersects", "isclosed", "isempty",
      "isring", "issimple", "linefromtext", "linefromwkb", "linestringfromtext",
      "linestringfromwkb", "mbrcontains", "mbrdisjoint", "mbrequal", "mbrintersects",
      "mbroverlaps", "mbrtouches", "mbrwithin", "mlinefromtext", "mlinefromwkb", "mpointfromtext",
      "mpointfromwkb", "mpolyfromtext", "mpolyfromwkb", "multilinestringfromtext",
      "multilinestringfromwkb", "multipointfromtext", "multipointfromwkb", "multipolygonfromtext", "multipolygonfromwkb", "numgeometries", "numinteriorrings", "numpoints",
      "overlaps", "pointfromtext", "pointfromwkb", "pointn", "pointonsurface", "polyfromtext",
      "polyfromwkb", "polygonfromtext", "polygonfromwkb", "srid", "st_area", "st_asbinary",
      "st_asgeojson", "st_astext", "st_aswkb", "st_aswkt", "st_boundary", "st_buffer", "st_centroid",
      "st_contains", "st_convexhull", "st_crosses", "st_difference", "st_dimension",
      "st_disjoint", "st_distance", "st_distance_sphere", "st_endpoint", "st_envelope", "st_equals",
      "st_exteriorring", "st_geomcollfromtext", "st_geomcollfromwkb",
      "st_geometrycollectionfromtext", "st_geometrycollectionfromwkb", "st_geometryfromtext",
      "st_geometryfromwkb", "st_geometryn", "st_geometrytype", "st_geomfromgeojson", "st_geomfromtext",
      "st_geomfromwkb", "st_interiorringn", "st_intersection", "st_intersects", "st_isclosed", "st_isempty",
      "st_isring", "st_issimple", "st_length", "st_linefromtext",
      "st_linefromwkb", "st_linestringfromtext", "st_linestringfromwkb", "st_mlinefromtext", "st_mpointfromtext", "st_mpointfromwkb", "st_mpolyfromtext", "st_mpolyfromwkb",
      "st_multilinestringfromtext", "st_multipointfromtext", "st_multipointfromwkb",
      "st_multipolygonfromtext", "st_multipolygonfromwkb", "st_numgeometries", "st_numinteriorrings",
      "st_numpoints", "st_overlaps", "st_pointfromtext", "st_pointfromwkb",
      "st_pointn", "st_pointonsurface", "st_polyfromtext", "st_polyfromwkb", "st_polygonfromtext",
      "st_polygonfromwkb", "st_relate", "st_srid", "st_startpoint", "st_symdifference",
      "st_touches", "st_union", "st_within", "st_x", "st_y", "startpoint", "touches", "within",
      "x", "y",
      // JSON functions
      "json_array", "json_arrayagg", "json_array_append", "json_array_insert", "json_compact", "json_contains", "json_contains_path", "json_depth", "json_detailed", "json_equals",
      "json_exists", "json_extract", "json_insert", "json_keys", "json_length",
      "json_loose", "json_merge", "json_merge_patch", "json_merge_preserve", "json_normalize", "json_object",
      "json_objectagg", "json_overlaps", "json_pretty",
      "json_query", "json_quote", "json_remove", "json_replace", "json_search",
      "json_set", "json_type", "json_unquote", "json_valid", "json_value",
      // window functions
      "row_number", "rank", "dense_rank", "percent_rank", "cume_dist", "ntile", "lag", "lead", "first_value",
      "last_value", "nth_value", "median", "percentile_cont", "percentile_disc",
      // encryption, hashing and compression
      "aes_encrypt", "aes_decrypt", "compress", "uncompress", "uncompressed_length", "des_encrypt",
      "des_decrypt", "encode", "decode", "encrypt", "md5", "sha", "sha1", "sha2", "password", "old_password",
      "random_bytes", // dynamic columns
      "column_create", "column_get", "column_add", "column_delete", "column_exists", "column_list",
      "column_check", "column_json",
      // types written as calls: CAST(.. AS t(n)), JSON_TABLE columns
      "varchar", "char", "nchar", "nvarchar", "character", "varbinary", "binary", "decimal", "dec", "numeric",
      "fixed", "float", "double", "real", "int", "integer", "bigint", "smallint", "tinyint", "mediumint",
      "bit", "time", "datetime", "timestamp", "date", "year", "text", "blob", "enum", "set", "json", "signed",
      "unsigned",
      // sequences: LASTVAL(s) reads what NEXTVAL last gave this session; a wait
      "lastval", "sleep"
  };
  return kNames;
}

inline bool isMariaDBBuiltinRead(const std::string& name) {
  static const auto all = mariaDBBuiltinReadNames();
  static const std::set<std::string_view> names(all.begin(), all.end());
  return names.contains(name);
}

}  // namespace orvel::readcheck
