#pragma once
// The first stage of the MongoDB shell language: one statement's text (or any piece of
// shell text) to a flat list of tokens. Identifiers, quoted strings, decimal numbers,
// true/false/null/new, brackets and punctuation, line and block comments; every other
// character ("=", "+", "/" alone, a backquote...) is refused. Tokens carry no positions.
// Pure; callable from any thread.
#include <exception>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

class MongoShellToken {
 public:
  // In this order.
  enum class Kind {
    identifier, string, number, leftParen, rightParen, leftBrace, rightBrace, leftBracket, rightBracket,
    comma, colon, dot, semicolon, keywordTrue, keywordFalse, keywordNull, keywordNew
  };

  static MongoShellToken identifier(std::string text) { return {Kind::identifier, std::move(text), 0}; }
  static MongoShellToken string(std::string text) { return {Kind::string, std::move(text), 0}; }
  // `exact`: the value when the text is a whole number within 64 bits, which a double
  // cannot always hold.
  static MongoShellToken number(double value, std::optional<std::int64_t> exact = std::nullopt) {
    MongoShellToken token{Kind::number, {}, value};
    token.exactInteger_ = exact;
    return token;
  }
  // A token without payload.
  static MongoShellToken of(Kind kind) { return {kind, {}, 0}; }

  Kind kind() const { return kind_; }
  // The text of an identifier or string.
  const std::string& text() const { return text_; }
  double numberValue() const { return number_; }
  const std::optional<std::int64_t>& exactInteger() const { return exactInteger_; }

  // Same case and payload; numbers by numeric equality.
  bool operator==(const MongoShellToken& other) const;
  // "leftParen", "identifier(\"db\")", "number(5.0)": the token's textual form.
  std::string description() const;
  // What a user reads of the token: "\"(\"", "the name \"db\"", "the number 5".
  std::string inWords() const;
  // A token of `kind` as an error says it is wanted: "\"(\"", "a name", "a string".
  static std::string kindInWords(Kind kind);

 private:
  MongoShellToken(Kind kind, std::string text, double number) : kind_(kind), text_(std::move(text)), number_(number) {}
  Kind kind_;
  std::string text_;
  double number_;
  std::optional<std::int64_t> exactInteger_;
};

class MongoShellLexError : public std::exception {
 public:
  enum class Kind { unexpectedCharacter, unterminatedString };

  static MongoShellLexError unexpectedCharacter(std::string character) {
    return {Kind::unexpectedCharacter, std::move(character)};
  }
  static MongoShellLexError unterminatedString() { return {Kind::unterminatedString, {}}; }

  Kind kind() const { return kind_; }
  // The offending character (unexpectedCharacter only), UTF-8.
  const std::string& character() const { return character_; }

  bool operator==(const MongoShellLexError& other) const {
    return kind_ == other.kind_ && character_ == other.character_;
  }
  // What the shell tab shows: "A string is not closed: a quote is missing", or
  // "Unexpected character \"=\"".
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  MongoShellLexError(Kind kind, std::string character);
  Kind kind_;
  std::string character_;
  std::string description_;
};

class MongoShellLexer {
 public:
  MongoShellLexer() = delete;
  // The tokens in source order; throws MongoShellLexError at the first fault.
  static std::vector<MongoShellToken> tokenize(std::string_view text);
};

}  // namespace orvel
