#pragma once
// Where MariaDB and MySQL end compound statements and routine bodies: the lexer feeds
// it every word, ";", "," and ")" of the statement. Internal to the lexer.
#include <string>
#include <string_view>
#include <vector>

#include "OrvelCore/SQLLexer.h"

namespace orvel::sqllexing {

// How MariaDB (and MySQL) read compound statements, so that a ";" ends a statement here
// exactly where the server, given the whole text, ends one. A compound statement is a
// block whose own statements end in ";": BEGIN .. END, IF .. END IF, CASE .. END CASE,
// LOOP, WHILE, REPEAT and FOR .. END <word>, each optionally labelled ("l: LOOP").
// Such a block is the body of a routine (CREATE PROCEDURE / FUNCTION / TRIGGER / EVENT,
// whose body may also be one plain statement ending at the first ";"), or a statement of
// its own at the top level (BEGIN NOT ATOMIC, IF, CASE, LOOP, WHILE, REPEAT, FOR; a plain
// BEGIN there starts a transaction). A block word opens a block only where a statement
// starts: IF( and REPEAT( elsewhere are functions, a CASE elsewhere is an expression
// closed by a bare END, and FOR elsewhere belongs to its clause (FOR UPDATE, a cursor's
// FOR SELECT).
class CompoundTracker {
 public:
  bool semicolonEnds() const { return blocks_.empty(); }
  // Whether later words of the statement can still matter.
  bool listening() const { return phase_ != Phase::plain || !blocks_.empty(); }
  void reset() { *this = CompoundTracker(); }

  // A ";" that stays inside a block: a statement starts after it.
  void semicolon() {
    statementStart_ = true;
    closing_ = false;
    handler_ = Handler::none;
  }
  void comma() {
    if (handler_ == Handler::conditions) expectCondition_ = true;
  }
  // A ")" that leaves `depth` parentheses open: the routine's parameter list closes at 0.
  void closeParenthesis(int depth) {
    if (phase_ == Phase::header && depth == 0) parametersClosed_ = true;
  }

  // One word of the statement: upper-cased when unquoted (`quoted` names count only as
  // names); `labelled` when a ":" follows it (a label); `nextWord` the unquoted word after it.
  template <typename NextWord>
  void word(const std::string& word, bool quoted, int depth, bool labelled, const NextWord& nextWord) {
    ++words_;
    switch (phase_) {
      case Phase::start:
        if (quoted) {
          phase_ = Phase::plain;
        } else if (word == "CREATE" || word == "ALTER") {
          altering_ = word == "ALTER";
          phase_ = Phase::create;
        } else if (word == "BEGIN" ? nextWord() == "NOT" : labelled || isBlockWord(word)) {
          // At the top level only BEGIN NOT ATOMIC is a block; BEGIN [WORK] starts a
          // transaction. The server refuses a labelled block outside a routine; kept whole,
          // it is refused whole rather than its statements run one by one.
          statementStart_ = true;
          body(word, nextWord, labelled);
        } else {
          phase_ = Phase::plain;
        }
        return;
      case Phase::create:
        // CREATE [OR REPLACE] [DEFINER = user] [AGGREGATE] PROCEDURE ..., decided by the
        // first object kind named; ALTER EVENT alone of the ALTERs carries a body.
        if (!quoted && (word == "PROCEDURE" || word == "FUNCTION" || word == "TRIGGER" || word == "EVENT")) {
          kind_ = word;
          phase_ = altering_ && word != "EVENT" ? Phase::plain : Phase::header;
        } else if (words_ > 12 || (!quoted && isOtherObjectKind(word))) {
          phase_ = Phase::plain;
        }
        return;
      case Phase::header: header(word, quoted, depth, labelled, nextWord); return;
      case Phase::body: body(quoted ? std::string() : word, nextWord, labelled); return;
      case Phase::plain: return;
    }
  }

 private:
  enum class Phase { start, create, header, body, plain };
  enum class Block { begin, ifBlock, caseStatement, caseExpression, loop, whileLoop, repeatLoop, forLoop };
  // The DECLARE .. HANDLER FOR conditions whose handler statement follows them.
  enum class Handler { none, declared, handlerWord, conditions };

  // The blocks a statement may open: the word that opens one, whether a statement starts
  // right after it (else only after its THEN, ELSE or DO), and the word after its END.
  struct BlockRule {
    std::string_view opener;
    Block block;
    bool statementInside;
    std::string_view closer;
  };
  static constexpr BlockRule kBlockRules[] = {
      {"BEGIN", Block::begin, true, ""},           {"IF", Block::ifBlock, false, "IF"},
      {"CASE", Block::caseStatement, false, "CASE"}, {"LOOP", Block::loop, true, "LOOP"},
      {"WHILE", Block::whileLoop, false, "WHILE"}, {"REPEAT", Block::repeatLoop, true, "REPEAT"},
      {"FOR", Block::forLoop, false, "FOR"},
  };
  // The words inside a block after which its next statement starts.
  struct StatementStartRule {
    Block block;
    std::string_view word;
  };
  static constexpr StatementStartRule kStatementStarts[] = {
      {Block::ifBlock, "THEN"},      {Block::ifBlock, "ELSE"},  {Block::caseStatement, "THEN"},
      {Block::caseStatement, "ELSE"}, {Block::whileLoop, "DO"}, {Block::forLoop, "DO"},
  };
  static const BlockRule* blockRule(std::string_view opener) {
    for (const BlockRule& rule : kBlockRules)
      if (rule.opener == opener) return &rule;
    return nullptr;
  }
  static bool startsStatement(Block block, std::string_view word) {
    for (const StatementStartRule& rule : kStatementStarts)
      if (rule.block == block && rule.word == word) return true;
    return false;
  }
  // IF, CASE, LOOP, WHILE, REPEAT or FOR (BEGIN opens a block under rules of its own).
  static bool isBlockWord(const std::string& word) { return word != "BEGIN" && blockRule(word) != nullptr; }
  static bool isOtherObjectKind(const std::string& word) {
    for (const char* kind : {"TABLE", "VIEW", "INDEX", "UNIQUE", "DATABASE", "SCHEMA", "USER", "ROLE", "SEQUENCE",
                             "SERVER", "TEMPORARY", "FULLTEXT", "SPATIAL", "PACKAGE", "LOGFILE", "TABLESPACE"})
      if (word == kind) return true;
    return false;
  }
  // A procedure's characteristics, between its parameters and its body.
  static bool isCharacteristic(const std::string& word) {
    for (const char* w : {"COMMENT", "LANGUAGE", "SQL", "NOT", "DETERMINISTIC", "CONTAINS", "NO", "READS", "MODIFIES",
                          "DATA", "SECURITY", "DEFINER", "INVOKER"})
      if (word == w) return true;
    return false;
  }
  // The word that closes a block after its END (none for BEGIN and a CASE expression).
  static std::string_view closingWord(Block block) {
    for (const BlockRule& rule : kBlockRules)
      if (rule.block == block) return rule.closer;
    return {};
  }

  // The words of a routine's head, up to where its body starts.
  template <typename NextWord>
  void header(const std::string& word, bool quoted, int depth, bool labelled, const NextWord& nextWord) {
    if (depth > 0) return;
    if (kind_ == "EVENT") {
      if (!quoted && word == "DO") {
        phase_ = Phase::body;
        statementStart_ = true;
      }
      return;
    }
    if (kind_ == "TRIGGER") {
      // .. FOR EACH ROW [FOLLOWS | PRECEDES other] body
      if (skipName_) {
        skipName_ = false;
      } else if (rowSeen_ && !quoted && (word == "FOLLOWS" || word == "PRECEDES")) {
        skipName_ = true;
      } else if (rowSeen_) {
        bodyStart(word, quoted, labelled, nextWord);
      } else if (!quoted && word == "ROW" && previous_ == "EACH") {
        rowSeen_ = true;
      }
      previous_ = quoted ? std::string() : word;
      return;
    }
    if (!parametersClosed_) return;
    if (quoted) {
      if (labelled) bodyStart(word, quoted, labelled, nextWord);
      return;
    }
    if (kind_ == "PROCEDURE") {
      if (!isCharacteristic(word)) bodyStart(word, quoted, labelled, nextWord);
      return;
    }
    // FUNCTION: RETURNS type [characteristics] body. The type's words are any; the body
    // is RETURN or a block.
    if (word == "RETURN" || word == "BEGIN" || labelled || isBlockWord(word)) bodyStart(word, quoted, labelled, nextWord);
  }

  template <typename NextWord>
  void bodyStart(const std::string& word, bool quoted, bool labelled, const NextWord& nextWord) {
    phase_ = Phase::body;
    statementStart_ = true;
    body(quoted ? std::string() : word, nextWord, labelled);
  }

  // A word inside a routine's body or a compound statement (empty: a quoted name).
  template <typename NextWord>
  void body(const std::string& word, const NextWord& nextWord, bool labelled = false) {
    phase_ = Phase::body;
    if (closing_) {
      closing_ = false;
      if (word == closingWord_) return;  // the IF of END IF opens nothing
    }
    if (afterBegin_) {  // BEGIN NOT ATOMIC
      afterBegin_ = word == "NOT";
      if (word == "NOT" || word == "ATOMIC") return;
    }
    if (handler_ != Handler::none && handlerWord(word, labelled)) return;
    if (statementStart_) {
      if (labelled) return;  // l: LOOP ..: the statement starts after the label
      statementStart_ = false;
      if (const BlockRule* rule = blockRule(word)) {
        open(rule->block, rule->statementInside);
        afterBegin_ = rule->block == Block::begin && nextWord() == "NOT";
        return;
      }
      if (word == "END") return close();
      if (word == "DECLARE") handler_ = Handler::declared;
      if (blocks_.empty()) {
        phase_ = Phase::plain;  // a routine whose body is one plain statement
        return;
      }
    }
    if (blocks_.empty()) return;
    const Block top = blocks_.back();
    if (word == "CASE") {
      blocks_.push_back(Block::caseExpression);
    } else if (word == "END") {
      // A CASE expression ends at its END; a loop's END stands after its condition
      // (REPEAT .. UNTIL c END REPEAT). Elsewhere END is a name.
      const std::string_view closer = closingWord(top);
      if (top == Block::caseExpression || (!closer.empty() && nextWord() == closer)) close();
    } else if (startsStatement(top, word)) {
      statementStart_ = true;
    } else if (word == "HANDLER" && handler_ == Handler::declared) {
      handler_ = Handler::handlerWord;
    }
  }

  // DECLARE .. HANDLER FOR condition [, condition ..] statement: true while the word
  // belongs to the conditions; at the first word after them the handler's statement starts.
  bool handlerWord(const std::string& word, bool labelled) {
    if (handler_ == Handler::handlerWord) {
      if (word == "FOR") {
        handler_ = Handler::conditions;
        expectCondition_ = true;
        return true;
      }
      return false;
    }
    if (handler_ != Handler::conditions) return false;
    if (!labelled && !isBlockWord(word) && word != "BEGIN") {
      // SQLSTATE [VALUE] 'code', SQLWARNING, NOT FOUND, SQLEXCEPTION, an error number, a
      // condition's name.
      if (expectCondition_ || word == "VALUE" || word == "FOUND") {
        expectCondition_ = false;
        return true;
      }
    }
    handler_ = Handler::none;
    statementStart_ = true;
    return false;
  }

  void open(Block block, bool statementInside) {
    blocks_.push_back(block);
    statementStart_ = statementInside;
  }
  void close() {
    if (blocks_.empty()) return;
    closingWord_ = closingWord(blocks_.back());
    closing_ = !closingWord_.empty();
    blocks_.pop_back();
    statementStart_ = false;
    if (blocks_.empty()) phase_ = Phase::plain;  // the rest up to the ";" is a label at most
  }

  Phase phase_ = Phase::start;
  std::vector<Block> blocks_;
  std::string kind_;
  std::string previous_;
  std::string_view closingWord_;
  Handler handler_ = Handler::none;
  int words_ = 0;
  bool altering_ = false;
  bool parametersClosed_ = false;
  bool rowSeen_ = false;
  bool skipName_ = false;
  bool statementStart_ = false;
  bool closing_ = false;
  bool afterBegin_ = false;
  bool expectCondition_ = false;
};

}  // namespace orvel::sqllexing
