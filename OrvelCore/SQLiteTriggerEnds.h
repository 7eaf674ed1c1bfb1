#pragma once
// Where SQLite ends a CREATE TRIGGER statement: the lexer feeds it every token of the
// statement. Internal to the lexer.
#include <string>
#include <string_view>

#include "OrvelCore/SQLLexer.h"

namespace orvel::sqllexing {

// SQLite's own test for the end of a CREATE TRIGGER: a ";" inside BEGIN .. END does not
// end the statement. The states and moves of the engine's statement-completeness check.
class TriggerTracker {
 public:
  enum Token { semi, other, explain, create, temp, trigger, end };
  // Whether a ";" read now ends the statement.
  bool semicolonEnds() const { return state_ != kTrigger && state_ != kSemi; }
  void feed(Token token) {
    static constexpr int moves[8][7] = {
        // semi other explain create temp trigger end
        {1, 2, 3, 4, 2, 2, 2},  // invalid
        {1, 2, 3, 4, 2, 2, 2},  // start
        {1, 2, 2, 2, 2, 2, 2},  // normal
        {1, 3, 2, 4, 2, 2, 2},  // explain
        {1, 2, 2, 2, 4, 5, 2},  // create
        {6, 5, 5, 5, 5, 5, 5},  // trigger
        {6, 5, 5, 5, 5, 5, 7},  // semi (inside a trigger body)
        {1, 5, 5, 5, 5, 5, 5},  // end
    };
    state_ = moves[state_][token];
  }
  static Token wordToken(std::string_view word) {
    const std::string upper = upperASCII(word);
    if (upper == "EXPLAIN") return explain;
    if (upper == "CREATE") return create;
    if (upper == "TEMP" || upper == "TEMPORARY") return temp;
    if (upper == "TRIGGER") return trigger;
    if (upper == "END") return end;
    return other;
  }

 private:
  static constexpr int kTrigger = 5, kSemi = 6;
  int state_ = 1;
};

}  // namespace orvel::sqllexing
