#pragma once
// The second stage of the MongoDB shell language: a whole script to the statements
// db.<collection>.<method>(...) with their chained calls, arguments already turned into
// documents. JSON-like values plus unquoted keys, single-quoted strings, bare words as
// strings and the constructors ObjectId, ISODate and Date. Pieces that do not begin with
// db (use, show, const/let/var declarations, comments) are skipped. Pure, except that
// fresh object ids and the current date read the clock and the secure random source.
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrvelDataSourceKit/OrvelDocument.h"

namespace orvel {

struct MongoShellCall {
  std::string method;
  std::vector<OrvelDocument> arguments;
  bool operator==(const MongoShellCall&) const = default;
};

struct MongoShellStatement {
  std::string collection;
  std::vector<MongoShellCall> calls;  // the method after the collection, then each chained call
  std::string rawText;                // the piece as written, trimmed; comments kept
  bool operator==(const MongoShellStatement&) const = default;
};

class MongoShellParseError : public std::exception {
 public:
  enum class Kind { unexpectedToken, expectedDbPrefix, unexpectedEnd, trailingTokens };

  // `message` names tokens by their textual form (for logs and equality); `inWords`, when
  // given, is what the user reads instead: the same fault with the tokens said in words.
  static MongoShellParseError unexpectedToken(std::string message, std::string inWords = {}) {
    return {Kind::unexpectedToken, std::move(message), std::move(inWords)};
  }
  static MongoShellParseError expectedDbPrefix() { return {Kind::expectedDbPrefix, {}}; }
  static MongoShellParseError unexpectedEnd() { return {Kind::unexpectedEnd, {}}; }
  static MongoShellParseError trailingTokens() { return {Kind::trailingTokens, {}}; }

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }  // unexpectedToken only

  bool operator==(const MongoShellParseError& other) const {
    return kind_ == other.kind_ && message_ == other.message_;
  }
  // What the shell tab shows: what is wrong in words, never a token's internal name.
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  MongoShellParseError(Kind kind, std::string message, std::string inWords = {});
  Kind kind_;
  std::string message_;
  std::string description_;
};

class MongoShellParser {
 public:
  // Values nest at most this deep (arguments, objects, arrays, constructor calls).
  static constexpr int kMaxNesting = 256;
  MongoShellParser() = delete;

  // The statements in script order; throws the first MongoShellLexError or
  // MongoShellParseError met, so one bad statement stops the whole script.
  static std::vector<MongoShellStatement> parse(std::string_view script);

  // The script cut at ";" outside strings and brackets; pieces are untrimmed, blank ones dropped.
  static std::vector<std::string> splitStatements(std::string_view script);
  // An ISO 8601 date-time with zone (fractional seconds optional), a date alone, or
  // "yyyy-MM-dd HH:mm:ss" / "yyyy-MM-ddTHH:mm:ss" taken as UTC; none otherwise.
  static std::optional<Instant> parseMongoDate(std::string_view text);
  // 24 lower-case hex digits: the second since 1970, then 64 random bits.
  static std::string generateObjectIdHex();
};

}  // namespace orvel
