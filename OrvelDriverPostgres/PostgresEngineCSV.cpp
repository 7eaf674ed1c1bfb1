#include "OrvelDriverPostgres/PostgresEngineCSV.h"

#include <cctype>

#include "OrvelDriverPostgres/PostgresDialect.h"

namespace orvel {

namespace {

std::string literal(const std::string& text) { return PostgresDialect().literal(OrvelValue::text(text)); }

// The decoder's text of a double (shortestDoubleText): the shortest digits that read back
// as the same number, in fixed notation for decimal exponents -4 to 15 with ".0" after a
// whole number, scientific beyond; "nan", "inf", "-inf". The server's own text (with
// extra_float_digits at 1 or more) has the same digits but switches to scientific from
// exponent 15, writes no ".0" and names the special values otherwise. Below 1e15 the
// server's text of a whole number is its digits alone, so a whole number is told by
// arithmetic rather than by searching its text, which the server would make twice more.
std::string doubleText(const std::string& c) {
  const std::string t = c + "::text";
  const std::string digits = "replace(split_part(ltrim(" + t + ", '-'), 'e', 1), '.', '')";
  const std::string sign = "CASE WHEN " + c + " < 0 THEN '-' ELSE '' END";
  return "CASE WHEN " + c + " IS NULL THEN NULL WHEN " + c + " = 'NaN'::float8 THEN 'nan' WHEN " + c +
         " = 'Infinity'::float8 THEN 'inf' WHEN " + c + " = '-Infinity'::float8 THEN '-inf' WHEN abs(" + c +
         ") >= 1e15 AND abs(" + c + ") < 1e16 THEN " + sign + " || CASE WHEN length(" + digits +
         ") <= 16 THEN rpad(" + digits + ", 16, '0') || '.0' ELSE left(" + digits + ", 16) || '.' || substr(" +
         digits + ", 17) END WHEN abs(" + c + ") < 1e15 AND " + c + " = trunc(" + c + ") THEN " + t +
         " || '.0' ELSE " + t + " END";
}

// The export text of an instant: ISO 8601 to the microsecond, in UTC with "Z" when zoned,
// the year as printf's %04lld writes it. The values no instant cell holds keep the server's
// text, as the decoder writes it whatever the session's DateStyle: "infinity", "-infinity",
// and years before 1 as "0044-03-15 12:13:14.5 BC" (in UTC, "+00" before the era, when
// zoned). Years 1 to 9999, nearly every instant, are to_char's own four digits.
std::string instantText(const std::string& c, bool zoned) {
  const std::string utc = zoned ? "(" + c + " AT TIME ZONE 'UTC')" : c;
  const std::string year = "extract(year FROM " + utc + ")::int8";
  const std::string rest = "-MM-DD\"T\"HH24:MI:SS.US" + std::string(zoned ? "\"Z\"" : "") + "'";
  const std::string beforeChrist = "regexp_replace(to_char(" + utc + ", 'YYYY-MM-DD HH24:MI:SS.US'), '[.]?0+$', '') || '" +
                                   std::string(zoned ? "+00" : "") + " BC'";
  return "CASE WHEN " + c + " IS NULL THEN NULL WHEN NOT isfinite(" + c + ") THEN " + c + "::text WHEN " + utc +
         " < '0001-01-01'::timestamp THEN " + beforeChrist + " WHEN " + utc +
         " < '10000-01-01'::timestamp THEN to_char(" + utc + ", 'YYYY" + rest + ") ELSE " + year +
         "::text || to_char(" + utc + ", '" + rest + ") END";
}

// The expression over column `c` whose text is the export text of the decoder's value;
// none when there is none.
std::optional<std::string> displayText(pgtype::Oid type, const std::string& c, const PostgresOutputSettings& s) {
  using namespace pgtype;
  switch (type) {
    case kInt2:
    case kInt4:
    case kInt8:
    case kText:
    case kVarchar:
    case kBpchar:
    case kName:
    case kNumeric:
    case kUuid:
    case kJson:
    case kJsonb:
    case kTime:
    case kTimetz:
      return c;
    case kInterval:
      if (s.intervalStyle != "postgres") return std::nullopt;
      return c;
    case kBool:
      return c + "::text";  // "true" and "false", where COPY writes t and f
    case kDate:
      // Infinities and years before 1 as the server writes them; to_char's year has as
      // many digits as it needs.
      return "CASE WHEN " + c + " IS NULL THEN NULL WHEN NOT isfinite(" + c + ") THEN " + c + "::text WHEN " + c +
             " < '0001-01-01'::date THEN to_char(" + c + ", 'YYYY-MM-DD') || ' BC' ELSE to_char(" + c +
             ", 'YYYY-MM-DD') END";
    case kTimestamp:
      return instantText(c, false);
    case kTimestamptz:
      return instantText(c, true);
    case kFloat8:
      if (s.extraFloatDigits < 1) return std::nullopt;
      return doubleText(c);
    case kFloat4:
      // A float cell holds the double nearest the float's shortest text.
      if (s.extraFloatDigits < 1) return std::nullopt;
      return doubleText("(" + c + ")::text::float8");
    case kBytea:
      // 0x and every byte in hex.
      return "'0x' || encode(" + c + ", 'hex')";
    default:
      return std::nullopt;
  }
}

// A delimiter COPY takes in CSV and that no value's text can be mistaken for.
bool sayable(char delimiter) {
  const auto c = static_cast<unsigned char>(delimiter);
  if (c == '\t') return true;
  return c > 0x20 && c < 0x7F && !std::isalnum(c) && c != '"' && c != '\\' && c != '.';
}

}  // namespace

std::optional<std::string> subqueryText(const std::string& sql) {
  std::size_t end = sql.size();
  while (end > 0 && (std::isspace(static_cast<unsigned char>(sql[end - 1])) || sql[end - 1] == ';')) --end;
  if (end == 0) return std::nullopt;
  return sql.substr(0, end);
}

std::optional<std::string> engineCSVStatement(const std::string& sql, const std::vector<std::string>& names,
                                              const std::vector<pgtype::Oid>& types,
                                              const PostgresOutputSettings& settings,
                                              const EngineCSVOptions& options) {
  // COPY quotes a lone "\." of a one-column result, where the encoder would not.
  if (names.size() < 2 || names.size() != types.size() || !sayable(options.delimiter)) return std::nullopt;
  const auto body = subqueryText(sql);
  if (!body) return std::nullopt;
  const PostgresDialect dialect;
  std::string select = "SELECT ";
  std::string aliases;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Columns are reached by position, so duplicate or odd names need no care.
    const std::string column = "q.c" + std::to_string(i + 1);
    auto text = displayText(types[i], column, settings);
    if (!text) return std::nullopt;
    if (i > 0) {
      select += ", ";
      aliases += ", ";
    }
    select += *text + " AS " + dialect.quoteIdentifier(names[i]);
    aliases += "c" + std::to_string(i + 1);
  }
  // The line break keeps a comment at the statement's end from hiding the parenthesis.
  select += " FROM (\n" + *body + "\n) AS q(" + aliases + ")";
  return "COPY (" + select + ") TO STDOUT WITH (FORMAT csv, HEADER " + (options.header ? "true" : "false") +
         ", DELIMITER " + literal(std::string(1, options.delimiter)) + ", QUOTE '\"', NULL '')";
}

}  // namespace orvel
