#pragma once
// Where PostgreSQL and SQL Server end a routine written with a compound body: the lexer
// feeds it every unquoted word of the statement. Internal to the lexer.
#include <string>
#include <string_view>

#include "OrvelCore/SQLLexer.h"

namespace orvel::sqllexing {

// A trigger, procedure or function written with a compound body (PostgreSQL's BEGIN
// ATOMIC, SQL Server's BEGIN .. END) holds semicolons of its own. Inside such a CREATE,
// BEGIN and CASE open a block and END closes one; a ";" inside a block does not end the
// statement. On PostgreSQL only BEGIN ATOMIC opens a body.
class RoutineTracker {
 public:
  explicit RoutineTracker(bool atomicBodiesOnly = false) : atomicOnly_(atomicBodiesOnly) {}
  bool semicolonEnds() const { return depth_ == 0; }
  // Whether later words of the statement can still matter.
  bool listening() const { return kind_ != Kind::other; }
  void reset() { *this = RoutineTracker(atomicOnly_); }
  // One unquoted word of the statement, upper-cased; `nextWord` gives the word after it.
  template <typename NextWord>
  void feed(const std::string& word, const NextWord& nextWord) {
    ++words_;
    switch (kind_) {
      case Kind::start:
        kind_ = word == "CREATE" ? Kind::create : Kind::other;
        return;
      case Kind::create:
        // CREATE [OR REPLACE] [DEFINER = user] [AGGREGATE] PROCEDURE ..., decided by the
        // first object kind named.
        if (isOneOf(word, kRoutineKinds))
          kind_ = Kind::routine;
        else if (words_ > 8 || isOneOf(word, kOtherObjectKinds))
          kind_ = Kind::other;
        return;
      case Kind::routine:
        if (closingCase_) {
          closingCase_ = false;  // the CASE of END CASE opens nothing
        } else if ((word == "BEGIN" && (!atomicOnly_ || nextWord() == "ATOMIC")) || (word == "CASE" && (!atomicOnly_ || depth_ > 0))) {
          // PostgreSQL reads BEGIN without ATOMIC as the start of a transaction, and a
          // CASE outside a body as an expression whose END the body would miss.
          ++depth_;
        } else if (word == "END" && depth_ > 0) {
          const std::string next = nextWord();
          closingCase_ = next == "CASE";
          if (!isOneOf(next, kUncountedBlocks)) --depth_;
        }
        return;
      case Kind::other: return;
    }
  }

 private:
  enum class Kind { start, create, routine, other };
  // The object kinds whose CREATE may carry a compound body.
  static constexpr std::string_view kRoutineKinds[] = {"TRIGGER", "PROCEDURE", "FUNCTION", "EVENT", "PROC"};
  // The object kinds that carry none: the statement is plain from here.
  static constexpr std::string_view kOtherObjectKinds[] = {
      "TABLE",    "VIEW",   "INDEX", "UNIQUE",    "DATABASE", "SCHEMA", "USER",   "ROLE",        "SEQUENCE",
      "TYPE",     "DOMAIN", "EXTENSION", "SERVER", "RULE",    "POLICY", "MATERIALIZED", "LOGIN"};
  // The blocks closed by END <word> that opened without counting (IF, the loops).
  static constexpr std::string_view kUncountedBlocks[] = {"IF", "LOOP", "WHILE", "REPEAT", "FOR"};
  template <std::size_t N>
  static bool isOneOf(const std::string& word, const std::string_view (&words)[N]) {
    for (std::string_view candidate : words)
      if (word == candidate) return true;
    return false;
  }
  bool atomicOnly_ = false;
  Kind kind_ = Kind::start;
  int words_ = 0;
  int depth_ = 0;
  bool closingCase_ = false;
};

}  // namespace orvel::sqllexing
