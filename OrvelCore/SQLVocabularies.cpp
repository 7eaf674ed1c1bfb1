/*
 * Holds fixed word lists and hands them out by engine: function names, statement phrases and
 * column types. Function lists are put together from shared and engine-specific parts, while the
 * statement and type lists are written out whole inside their lookups. Each lookup builds its
 * lists on the first call, then picks one with a switch and returns a reference to it, so callers
 * share one copy that lives until the program ends. An engine without its own case gets the common
 * functions, no statements and a generic set of types.
 */
#include "OrvelCore/SQLVocabularies.h"

namespace orvel {

namespace {

using List = std::vector<std::string>;

// Copies the parts in the order given and neither sorts nor removes duplicates. A name present in
// two parts would appear twice in the result, so keep the parts for one engine disjoint.
List joined(std::initializer_list<const List*> parts) {
  List out;
  for (const List* part : parts) out.insert(out.end(), part->begin(), part->end());
  return out;
}

// Also returned as it stands for engines without a case in the lookup, so a name added here is
// offered for every engine.
const List kCommonFunctions{"COALESCE", "NULLIF", "CAST",  "ABS",   "ROUND",   "LENGTH", "LOWER",
                            "UPPER",    "TRIM",   "LTRIM", "RTRIM", "REPLACE", "SUBSTR"};

const List kSQLiteFunctions{"DATE",         "TIME",        "DATETIME",   "STRFTIME",          "JULIANDAY", "UNIXEPOCH",
                            "IFNULL",       "INSTR",       "HEX",        "QUOTE",             "RANDOM",    "TYPEOF",
                            "TOTAL",        "GROUP_CONCAT", "JSON",      "JSON_EXTRACT",      "JSON_OBJECT", "JSON_ARRAY",
                            "JSON_EACH",    "LAST_INSERT_ROWID", "CHANGES", "PRINTF"};

// Entries are bare names without parentheses, which suits CURRENT_DATE and CURRENT_TIMESTAMP,
// since PostgreSQL calls those without any.
const List kPostgresFunctions{
    "NOW",        "CURRENT_DATE",     "CURRENT_TIMESTAMP", "AGE",          "DATE_TRUNC",   "DATE_PART",
    "EXTRACT",    "TO_CHAR",          "TO_DATE",           "TO_TIMESTAMP", "TO_NUMBER",    "CONCAT",
    "CONCAT_WS",  "SPLIT_PART",       "POSITION",          "STRING_AGG",   "ARRAY_AGG",    "ARRAY_LENGTH",
    "UNNEST",     "GENERATE_SERIES",  "JSONB_BUILD_OBJECT", "JSONB_AGG",   "JSON_BUILD_OBJECT", "JSONB_SET",
    "JSONB_EXTRACT_PATH", "ROW_NUMBER", "RANK",            "DENSE_RANK",   "LAG",          "LEAD",
    "FIRST_VALUE", "LAST_VALUE",      "GREATEST",          "LEAST",        "RANDOM",       "GEN_RANDOM_UUID",
    "MD5",        "LEFT",             "RIGHT",             "LPAD",         "RPAD",         "INITCAP",
    "REGEXP_REPLACE", "REGEXP_MATCHES"};
// pgvector.
const List kPostgresVectorFunctions{"L2_DISTANCE",  "COSINE_DISTANCE", "INNER_PRODUCT",   "L1_DISTANCE",
                                    "VECTOR_DIMS",  "VECTOR_NORM",     "L2_NORMALIZE",    "BINARY_QUANTIZE",
                                    "SUBVECTOR",    "HAMMING_DISTANCE", "JACCARD_DISTANCE"};
// TimescaleDB.
const List kPostgresTimeSeriesFunctions{"TIME_BUCKET", "TIME_BUCKET_GAPFILL", "FIRST",       "LAST",
                                        "LOCF",        "INTERPOLATE",         "HISTOGRAM",   "APPROX_PERCENTILE",
                                        "TIME_WEIGHT", "COUNTER_AGG",         "STATS_AGG",   "CANDLESTICK_AGG"};

const List kMySQLFunctions{
    "NOW",          "CURDATE",        "CURTIME",       "DATE_FORMAT", "STR_TO_DATE",  "DATEDIFF",
    "DATE_ADD",     "DATE_SUB",       "TIMESTAMPDIFF", "UNIX_TIMESTAMP", "FROM_UNIXTIME", "CONCAT",
    "CONCAT_WS",    "SUBSTRING_INDEX", "LOCATE",       "GROUP_CONCAT", "JSON_EXTRACT", "JSON_OBJECT",
    "JSON_ARRAY",   "JSON_UNQUOTE",   "JSON_CONTAINS", "ROW_NUMBER",  "RANK",         "DENSE_RANK",
    "LAG",          "LEAD",           "IFNULL",        "IF",          "GREATEST",     "LEAST",
    "RAND",         "UUID",           "MD5",           "SHA2",        "LEFT",         "RIGHT",
    "LPAD",         "RPAD",           "LAST_INSERT_ID", "REGEXP_REPLACE", "FORMAT"};
// Joined for the mysql driver whatever the server supports, because the lookup knows only the
// DriverID.
const List kMySQLVectorFunctions{"VEC_FROMTEXT", "VEC_TOTEXT", "VEC_DIMS", "DISTANCE"};

}  // namespace

// Call this only after the namespace-level lists are constructed, so not from another file's
// static initializer: the joined copies are made once and never refreshed.
const std::vector<std::string>& SQLBuiltins::functions(DriverID engine) {
  // The first call builds all three joined lists, whichever engine is asked for. For SQLite that
  // gives 13 common names and then 22 of its own, 35 in all, with DATE right after SUBSTR.
  static const List sqlite = joined({&kCommonFunctions, &kSQLiteFunctions});
  static const List postgres =
      joined({&kCommonFunctions, &kPostgresFunctions, &kPostgresVectorFunctions, &kPostgresTimeSeriesFunctions});
  static const List mysql = joined({&kCommonFunctions, &kMySQLFunctions, &kMySQLVectorFunctions});
  switch (engine) {
    case DriverID::sqlite: return sqlite;
    case DriverID::postgres: return postgres;
    case DriverID::mysql: return mysql;
    // The default also takes in any DriverID added later, so the compiler will not point out a
    // missing case.
    default: return kCommonFunctions;
  }
}

const std::vector<std::string>& SQLStatements::statements(DriverID engine) {
  static const List sqlite{"PRAGMA", "VACUUM", "REINDEX", "ATTACH DATABASE", "DETACH DATABASE", "ANALYZE",
                           "EXPLAIN QUERY PLAN"};
  // An entry may begin another, as VACUUM does VACUUM ANALYZE, and some, such as COMMENT ON, are
  // only the opening words of a statement.
  static const List postgres{"VACUUM", "VACUUM ANALYZE", "COPY",   "CLUSTER",          "REINDEX",   "LISTEN",
                             "NOTIFY", "RESET",          "CREATE EXTENSION", "SET SEARCH_PATH", "COMMENT ON"};
  static const List mysql{"USE",            "SHOW TABLES",    "SHOW DATABASES", "SHOW COLUMNS", "SHOW INDEX",
                          "SHOW CREATE TABLE", "SHOW STATUS", "SHOW VARIABLES", "ANALYZE TABLE", "OPTIMIZE TABLE",
                          "CHECK TABLE",    "REPAIR TABLE",   "FLUSH",          "LOCK TABLES",  "UNLOCK TABLES"};
  // Static because the function returns a reference; an ordinary local would be gone by the time
  // the caller read it.
  static const List none;
  switch (engine) {
    case DriverID::sqlite: return sqlite;
    case DriverID::postgres: return postgres;
    case DriverID::mysql: return mysql;
    default: return none;
  }
}

const std::vector<std::string>& SQLTypes::types(DriverID engine) {
  // SQLite accepts nearly any type name and derives an affinity from it: BOOLEAN, DATE and
  // DATETIME all get NUMERIC affinity.
  static const List sqlite{"INTEGER", "REAL", "TEXT", "BLOB", "NUMERIC", "BOOLEAN", "DATE", "DATETIME"};
  // Lower case here and for MySQL, upper case in the other two lists, so a comparison with a type
  // typed by the user should ignore case.
  static const List postgres{"integer", "bigint",   "smallint", "serial",  "bigserial", "numeric(10,2)", "real",
                             "double precision", "money", "text", "varchar(255)", "char(10)", "boolean", "date",
                             "time",    "timestamp", "timestamptz", "interval", "uuid", "json",  "jsonb",
                             "bytea",   "inet",     "cidr",     "macaddr", "tsvector", "vector", "vector(1536)",
                             "halfvec", "integer[]", "text[]",  "geometry", "geography"};
  // Entries such as enum('a','b') and decimal(10,2) contain commas, so the list must not be joined
  // and split again on commas.
  static const List mysql{"int",        "int unsigned", "bigint",       "bigint unsigned", "smallint",
                          "mediumint",  "tinyint(1)",   "decimal(10,2)", "float",          "double",
                          "char(10)",   "varchar(255)", "text",         "mediumtext",      "longtext",
                          "date",       "datetime",     "timestamp",    "time",            "year",
                          "boolean",    "json",         "enum('a','b')", "set('a','b')",   "blob",
                          "mediumblob", "longblob",     "binary(16)",   "varbinary(255)",  "geometry",
                          "point"};
  // Unlike the statements lookup, this one falls back to common type names, so its result is never
  // empty.
  static const List other{"INTEGER", "BIGINT", "TEXT", "VARCHAR(255)", "REAL", "NUMERIC",
                          "BOOLEAN", "DATE",   "TIMESTAMP", "BLOB",    "JSON", "UUID"};
  switch (engine) {
    case DriverID::sqlite: return sqlite;
    case DriverID::postgres: return postgres;
    case DriverID::mysql: return mysql;
    default: return other;
  }
}

}  // namespace orvel
