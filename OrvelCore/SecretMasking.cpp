/*
 * Replaces password literals in account statements with a fixed mask. The text is first cut into
 * tokens with their byte positions; the leading two tokens decide whether it is an account
 * statement at all, and if so the token list is walked for the keywords that introduce a password.
 * The output is then stitched together from the untouched stretches of the source and the mask, so
 * spacing, comments and letter case outside the literals survive.
 */
#include "OrvelCore/SecretMasking.h"

#include <cctype>
#include <vector>

namespace orvel {
namespace {

// The length is fixed, so the masked text does not give away how long the password was.
constexpr std::string_view mask = "'\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022'";

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string upper(std::string_view word) {
  std::string out(word);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The text's tokens outside literals, enough to find the keywords: words upper-cased,
// each with its position; a string literal becomes one token "'" spanning it.
struct Token {
  std::string text;
  std::size_t begin = 0;
  std::size_t end = 0;
};

std::vector<Token> tokens(std::string_view sql) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < sql.size()) {
    char c = sql[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      while (i < sql.size() && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      auto end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
    } else if (c == '\'' || ((c == 'N' || c == 'n' || c == 'E' || c == 'e') && i + 1 < sql.size() &&
                             sql[i + 1] == '\'' && (i == 0 || !isWordChar(sql[i - 1])))) {
      // begin stays on an N or E prefix, so the prefix belongs to the token and is masked with it:
      // N'abc' comes out as the plain quoted bullets.
      std::size_t begin = i;
      if (c != '\'') ++i;
      ++i;
      while (i < sql.size()) {
        if (sql[i] == '\\' && i + 1 < sql.size()) {
          i += 2;  // a backslash escape (MySQL, E'' strings); harmless elsewhere for masking
        } else if (sql[i] == '\'') {
          // A doubled quote is part of the literal, so 'a''b' is one token. A literal that is
          // never closed runs to the end of the text and is masked up to there.
          if (i + 1 < sql.size() && sql[i + 1] == '\'') {
            i += 2;
          } else {
            ++i;
            break;
          }
        } else {
          ++i;
        }
      }
      out.push_back({"'", begin, i});
    } else if (c == '"' || c == '`' || c == '[') {
      char close = c == '[' ? ']' : c;
      std::size_t begin = i++;
      while (i < sql.size() && sql[i] != close) ++i;
      // The lower-case text can never equal an upper-cased keyword, so a column or user quoted as
      // "password" is not taken for PASSWORD.
      out.push_back({"name", begin, ++i});
    } else if (isWordChar(c)) {
      std::size_t begin = i;
      while (i < sql.size() && isWordChar(sql[i])) ++i;
      out.push_back({upper(sql.substr(begin, i - begin)), begin, i});
    } else {
      out.push_back({std::string(1, c), i, i + 1});
      ++i;
    }
  }
  return out;
}

bool isAccountStatement(const std::vector<Token>& t) {
  if (t.size() >= 2 && t[0].text == "SET" && t[1].text == "PASSWORD") return true;
  if (t.size() < 2 || (t[0].text != "CREATE" && t[0].text != "ALTER")) return false;
  return t[1].text == "USER" || t[1].text == "ROLE" || t[1].text == "LOGIN";
}

}  // namespace

std::string maskedSecrets(std::string_view sql) {
  auto t = tokens(sql);
  if (!isAccountStatement(t)) return std::string(sql);
  std::string out;
  std::size_t copied = 0;
  for (std::size_t k = 0; k < t.size(); ++k) {
    // Index of the token expected to be the password; 0 means none, as a password comes after its
    // keyword. In ALTER ROLE r PASSWORD 'x' the keyword is token 3 and the literal 4; with = or (
    // between them it is 5. For IDENTIFIED BY PASSWORD 'x' the first test lands on a word and is
    // passed over, then PASSWORD itself finds the literal.
    std::size_t literal = 0;
    if (t[k].text == "IDENTIFIED" && k + 2 < t.size() && t[k + 1].text == "BY") literal = k + 2;
    else if (t[k].text == "PASSWORD" && k + 1 < t.size())
      literal = t[k + 1].text == "=" || t[k + 1].text == "(" ? k + 2 : k + 1;
    if (literal == 0 || literal >= t.size() || t[literal].text != "'") continue;
    out.append(sql.substr(copied, t[literal].begin - copied));
    out.append(mask);
    copied = t[literal].end;
    k = literal;
  }
  out.append(sql.substr(copied));
  return out;
}

}  // namespace orvel
