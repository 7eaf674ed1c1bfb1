#include "OrvelCore/SQLTokenStream.h"

#include <optional>
#include <set>

namespace orvel {

namespace {

using K = SQLLexeme::Kind;

std::string_view textOf(std::string_view sql, const SQLLexeme& l) { return sql.substr(l.begin, l.end - l.begin); }

bool isCode(const SQLLexeme& l) { return l.kind != K::blank && l.kind != K::comment && l.kind != K::delimiterCommand; }

// ( ) , ; stand alone whatever touches them.
bool isPunctuation(std::string_view sql, const SQLLexeme& l) {
  if (l.kind != K::symbol) return false;
  const auto t = textOf(sql, l);
  return t == "(" || t == ")" || t == "," || t == ";";
}

bool isOperatorScalar(std::string_view sql, const SQLLexeme& l) { return l.kind == K::symbol && !isPunctuation(sql, l); }

// Operators that read the same with or without blanks around them. A run of other
// scalars ($, @, ?, :, !, @@ ...) belongs to what touches it: a parameter, a variable.
bool isPlainOperator(std::string_view run) {
  static const std::set<std::string_view> operators{
      "=",  "<",  ">",  "<=", ">=", "<>", "!=", "<=>", "+",  "-",   "*",  "/",   "%",  "^",  "&",  "|",
      "~",  "||", "&&", "<<", ">>", "::", ":=", "=>",  "->", "->>", "#>", "#>>", "@>", "<@", "~*", "!~",
      "!~*", "?|", "?&", "<->"};
  return operators.contains(run);
}

bool isSign(std::string_view sql, const SQLLexeme& l);

// Whether the sign at k stands apart from the operator before it although they touch: no
// engine reads "=-" or "<-" as one operator (PostgreSQL ends an operator before a final
// + or - unless it holds one of ~ ! @ # % ^ & | ` ?), so x=-1 is x, =, -, 1.
bool signStandsApart(std::string_view sql, const std::vector<SQLLexeme>& lx, std::size_t k) {
  if (!isSign(sql, lx[k]) || k == 0 || !isOperatorScalar(sql, lx[k - 1])) return false;
  if (k + 1 < lx.size() && isOperatorScalar(sql, lx[k + 1])) return false;  // the run's last scalar only
  std::size_t from = k - 1;
  while (from > 0 && isOperatorScalar(sql, lx[from - 1])) --from;
  const std::string_view before = sql.substr(lx[from].begin, lx[k - 1].end - lx[from].begin);
  return isPlainOperator(before) && before.find_first_not_of("=<>*/+-") == std::string_view::npos &&
         before.back() != '-';  // "--" would open a comment
}

// The run of operator scalars that touch each other around lexeme k.
std::string operatorRun(std::string_view sql, const std::vector<SQLLexeme>& lx, std::size_t k) {
  std::size_t from = k, to = k;
  while (from > 0 && isOperatorScalar(sql, lx[from - 1]) && !signStandsApart(sql, lx, from)) --from;
  while (to + 1 < lx.size() && isOperatorScalar(sql, lx[to + 1]) && !signStandsApart(sql, lx, to + 1)) ++to;
  return std::string(sql.substr(lx[from].begin, lx[to].end - lx[from].begin));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A number whose exponent's sign follows: 1.5e in 1.5e-3.
bool isNumberBeforeExponentSign(std::string_view sql, const SQLLexeme& l) {
  if (l.kind != K::word) return false;
  const auto t = textOf(sql, l);
  const bool number = isDigit(t[0]) || (t[0] == '.' && t.size() > 1 && isDigit(t[1]));
  return number && (t.back() == 'e' || t.back() == 'E');
}

bool startsWithDigit(std::string_view sql, const SQLLexeme& l) {
  return l.kind == K::word && isDigit(textOf(sql, l)[0]);
}

bool isSign(std::string_view sql, const SQLLexeme& l) {
  const auto t = textOf(sql, l);
  return l.kind == K::symbol && (t == "+" || t == "-");
}

// MySQL and MariaDB read these names as their built-in function only with "(" right after
// them, and as plain names otherwise.
bool isSpaceSensitiveFunction(const std::string& upper) {
  static const std::set<std::string> names{
      "ADDDATE",   "BIT_AND",     "BIT_OR",         "BIT_XOR",         "CAST",         "COUNT",      "CURDATE",
      "CURTIME",   "DATE_ADD",    "DATE_SUB",       "EXTRACT",         "GROUP_CONCAT", "MAX",        "MID",
      "MIN",       "NOW",         "POSITION",       "SESSION_USER",    "STD",          "STDDEV",     "STDDEV_POP",
      "STDDEV_SAMP", "SUBDATE",   "SUBSTR",         "SUBSTRING",       "SUM",          "SYSDATE",    "SYSTEM_USER",
      "TRIM",      "VARIANCE",    "VAR_POP",        "VAR_SAMP",        "JSON_ARRAYAGG", "JSON_OBJECTAGG",
      "CUME_DIST", "DENSE_RANK",  "FIRST_VALUE",    "LAG",             "LAST_VALUE",   "LEAD",       "MEDIAN",
      "NTH_VALUE", "NTILE",       "PERCENT_RANK",   "PERCENTILE_CONT", "PERCENTILE_DISC", "RANK",    "ROW_NUMBER",
      "TRIM_ORACLE", "DATE_FORMAT", "DECODE",       "DECODE_ORACLE"};
  return names.contains(upper);
}

// Whether lexemes p and q (q right after p, code both) read alike with a blank between
// them and without one.
bool mayPart(std::string_view sql, const std::vector<SQLLexeme>& lx, std::size_t p, std::size_t q,
             const SQLLexerRules& rules) {
  const SQLLexeme& a = lx[p];
  const SQLLexeme& b = lx[q];
  if (a.kind == K::delimiter || b.kind == K::delimiter || a.kind == K::codeClose || b.kind == K::codeClose ||
      b.kind == K::codeOpen)
    return true;
  if (a.kind == K::codeOpen) return !startsWithDigit(sql, b);  // digits after /*! are its version
  if (isPunctuation(sql, a) || isPunctuation(sql, b)) {
    if (readsAsMySQL(rules) && a.kind == K::word && textOf(sql, b) == "(")
      return !isSpaceSensitiveFunction(upperASCII(textOf(sql, a)));
    return true;
  }
  if (a.kind == K::symbol && b.kind == K::symbol) return signStandsApart(sql, lx, q);  // else one operator
  if (a.kind == K::symbol) {
    // The exponent's sign and its digits.
    if (isSign(sql, a) && p > 0 && isNumberBeforeExponentSign(sql, lx[p - 1]) && startsWithDigit(sql, b)) return false;
    return isPlainOperator(operatorRun(sql, lx, p));
  }
  if (b.kind == K::symbol) {
    // t.* and 1.5e-3 are one token.
    if (a.kind == K::word && textOf(sql, a).back() == '.') return false;
    if (isNumberBeforeExponentSign(sql, a) && isSign(sql, b) && q + 1 < lx.size() && startsWithDigit(sql, lx[q + 1]))
      return false;
    return isPlainOperator(operatorRun(sql, lx, q));
  }
  return false;  // words, names and literals side by side (N'x', x'ff', "a"b)
}

// MariaDB's reserved words: keywords in any case, never a name.
const std::set<std::string>& mysqlReservedWords() {
  static const std::set<std::string> words{
      "ADD", "ALL", "ALTER", "ANALYZE", "AND", "AS", "ASC", "BETWEEN", "BY", "CASE", "CHECK", "COLUMN", "CONSTRAINT",
      "CREATE", "CROSS", "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "DATABASE", "DEFAULT", "DELETE",
      "DESC", "DESCRIBE", "DISTINCT", "DROP", "ELSE", "EXISTS", "EXPLAIN", "FALSE", "FOR", "FOREIGN", "FROM",
      "GRANT", "GROUP", "HAVING", "IF", "IN", "INDEX", "INNER", "INSERT", "INTERVAL", "INTO", "IS", "JOIN", "KEY",
      "LEFT", "LIKE", "LIMIT", "NOT", "NULL", "ON", "OR", "ORDER", "OUTER", "PRIMARY", "REFERENCES", "RENAME",
      "REPLACE", "RIGHT", "SELECT", "SET", "SHOW", "TABLE", "THEN", "TO", "TRUE", "UNION", "UNIQUE", "UPDATE",
      "USE", "USING", "VALUES", "WHEN", "WHERE", "WITH"};
  return words;
}

std::string normalised(std::string_view sql, const SQLLexeme& l, const SQLLexerRules& rules) {
  const std::string text(textOf(sql, l));
  switch (l.kind) {
    case K::word: {
      const std::string upper = upperASCII(text);
      return "w" + (sqlWordIgnoresCase(upper, rules) ? upper : text);
    }
    case K::quotedName: return "q" + text;
    case K::literal: return "l" + text;
    case K::symbol: return "s" + text;
    case K::delimiter: return "d" + text;
    case K::codeOpen: return "o" + text;
    case K::codeClose: return "c" + text;
    case K::delimiterCommand: return "D" + text.substr(0, text.find_last_not_of(" \t\r\f\v") + 1);
    case K::blank:
    case K::comment: break;
  }
  return {};
}

}  // namespace

bool readsAsMySQL(const SQLLexerRules& rules) { return rules.hashComments; }

bool sqlWordIgnoresCase(std::string_view upperWord, const SQLLexerRules& rules) {
  return !readsAsMySQL(rules) || mysqlReservedWords().contains(std::string(upperWord));
}

SQLPieces sqlPieces(std::string_view sql, const SQLLexerRules& rules) {
  SQLPieces out;
  out.lexemes = sqlLexemes(sql, rules);
  const auto& lx = out.lexemes;
  bool gap = false;                    // a blank or comment since the last code lexeme
  std::optional<std::size_t> lastCode;  // the code lexeme before, within the same statement text
  for (std::size_t k = 0; k < lx.size(); ++k) {
    const SQLLexeme& l = lx[k];
    if (l.kind == K::blank) {
      gap = true;
      continue;
    }
    if (!isCode(l)) {
      const auto kind = l.kind == K::comment ? SQLPiece::Kind::comment : SQLPiece::Kind::delimiterCommand;
      out.pieces.push_back({kind, l.begin, l.end, k, k, true, true});
      gap = true;
      if (kind == SQLPiece::Kind::delimiterCommand) lastCode.reset();
      continue;
    }
    if (lastCode && !gap && *lastCode + 1 == k && !mayPart(sql, lx, *lastCode, k, rules)) {
      out.pieces.back().end = l.end;
      out.pieces.back().lastLexeme = k;
    } else {
      const bool mayTouch = !lastCode || !gap || mayPart(sql, lx, *lastCode, k, rules);
      out.pieces.push_back({SQLPiece::Kind::code, l.begin, l.end, k, k, gap || !lastCode, mayTouch});
    }
    lastCode = k;
    gap = false;
  }
  return out;
}

std::vector<std::string> sqlTokenStream(std::string_view sql, const SQLLexerRules& rules) {
  const SQLPieces read = sqlPieces(sql, rules);
  std::vector<std::string> tokens;
  for (const SQLPiece& piece : read.pieces) {
    if (piece.kind == SQLPiece::Kind::comment) {
      // Unclosed, the server refuses the text (SQLite alone takes it): no blank to compare away.
      if (read.lexemes[piece.firstLexeme].unclosed) tokens.push_back("u");
      continue;
    }
    std::string token;
    for (std::size_t k = piece.firstLexeme; k <= piece.lastLexeme; ++k) {
      if (k > piece.firstLexeme) token += '\x1f';
      token += normalised(sql, read.lexemes[k], rules);
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

bool sqlReadsAlike(std::string_view a, std::string_view b, const SQLLexerRules& rules) {
  return sqlTokenStream(a, rules) == sqlTokenStream(b, rules);
}

}  // namespace orvel
