#pragma once
// The SQL editor's completion: from the text around the caret it decides which kinds of
// suggestion fit (columns of a qualified table, tables after FROM and the like, or the
// general list), collects them from the schema objects and column names the caller
// knows, and filters, orders and de-duplicates them by the word being typed. The text is
// read as the connection's engine reads it (`rules`): inside a string, a quoted name or a
// comment there is nothing to suggest, quoted names qualify columns, and the statement is
// the one the engine ends where it does. Pure text processing; callable from any thread.
//
// Script and caret are editor text (UTF-16); names and suggestion texts are UTF-8.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrvelCore/CompletionNames.h"
#include "OrvelCore/SQLLexer.h"
#include "OrvelDriverKit/SchemaModel.h"

namespace orvel {

class CompletionProvider {
 public:
  CompletionProvider() = delete;

  class Suggestion {
   public:
    enum class Kind { keyword, table, column, routine, builtin, snippet };

    static Suggestion keyword(std::string text) { return {Kind::keyword, std::move(text)}; }
    static Suggestion table(std::string name) { return {Kind::table, std::move(name)}; }
    static Suggestion column(std::string name, std::string table);
    static Suggestion routine(std::string name, SchemaObjectKind kind);
    static Suggestion builtin(std::string name) { return {Kind::builtin, std::move(name)}; }
    static Suggestion snippet(std::string label, std::string templateText, std::string detail);

    Kind kind() const { return kind_; }
    // The keyword, name or snippet label.
    const std::string& text() const { return text_; }
    // The platform symbol name of the entry's icon.
    std::string iconName() const;
    // The secondary text: "keyword", "table", the column's table, the routine's kind,
    // "built-in" or the snippet's description.
    std::string detail() const;

    // The column's table (column only).
    const std::string& tableName() const { return table_; }
    // The routine's kind (routine only).
    SchemaObjectKind routineKind() const { return routineKind_; }
    // The text a snippet inserts (snippet only).
    const std::string& templateText() const { return template_; }

    bool operator==(const Suggestion&) const = default;

   private:
    Suggestion(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
    std::string table_;
    SchemaObjectKind routineKind_ = SchemaObjectKind::table;
    std::string template_;
    std::string detail_;
  };

  struct TokenPrefix {
    std::string prefix;                    // identifier characters typed before the caret
    std::optional<std::string> qualifier;  // the name before a "." that precedes them, unquoted
    bool operator==(const TokenPrefix&) const = default;
  };

  // Table name to its column names; keys match ignoring case.
  using ColumnMap = std::map<std::string, std::vector<std::string>>;

  // The ranked, de-duplicated suggestions for the caret. `objects` of relational kinds
  // count as tables, the rest as routines; `builtins` and `statements` are normally the
  // engine's lists (SQLBuiltins, SQLStatements). A caret past the end means the end.
  // None where the caret is not in code (inCode).
  static std::vector<Suggestion> suggestions(std::u16string_view script, std::size_t utf16Cursor,
                                             const std::vector<SchemaObject>& objects,
                                             const ColumnMap& columnsByTable,
                                             const std::vector<std::string>& builtins,
                                             const std::vector<std::string>& statements,
                                             const SQLLexerRules& rules = {});
  // The same from names prepared once per schema change, cut to the first `limit`: the
  // work of a keystroke then grows with the tables no faster than one pass over them.
  static std::vector<Suggestion> suggestions(std::u16string_view script, std::size_t utf16Cursor,
                                             const CompletionNames& names, const ColumnMap& columnsByTable,
                                             const std::vector<std::string>& builtins,
                                             const std::vector<std::string>& statements, const SQLLexerRules& rules,
                                             std::size_t limit);

  // Whether the caret stands in code: not inside a string, a quoted name, a comment or a
  // dollar-quoted body (nor at the end of a line comment or of one not closed yet).
  static bool inCode(std::u16string_view script, std::size_t utf16Cursor, const SQLLexerRules& rules = {});
  // The letters, digits and "_" before the caret, and the name of the word or quoted name
  // right before a "." that precedes them ("s"."My Table".x: My Table).
  static TokenPrefix currentTokenPrefix(std::u16string_view script, std::size_t utf16Cursor,
                                        const SQLLexerRules& rules = {});
  // The last code before the caret other than "," "(" and ")" (a word as the engine reads
  // it, or a symbol), after dropping a last word equal to `skipping` ignoring case.
  static std::optional<std::string> previousSignificantWord(std::u16string_view script, std::size_t utf16Cursor,
                                                            std::string_view skipping,
                                                            const SQLLexerRules& rules = {});
  // Lower-case alias or table name to the table name as spelled in `tableNames`, for the
  // known tables named after FROM, JOIN, INTO or UPDATE (quoted names unquoted).
  static std::map<std::string, std::string> aliasMap(std::u16string_view statement,
                                                     const std::vector<std::string>& tableNames,
                                                     const SQLLexerRules& rules = {});
  static std::map<std::string, std::string> aliasMap(std::u16string_view statement, const CompletionNames& names,
                                                     const SQLLexerRules& rules = {});
  // The distinct tables of `objects` that the statement names, in no defined order.
  static std::vector<std::string> referencedTables(std::u16string_view statement,
                                                   const std::vector<SchemaObject>& objects,
                                                   const SQLLexerRules& rules = {});
  static std::vector<std::string> referencedTables(std::u16string_view statement, const CompletionNames& names,
                                                   const SQLLexerRules& rules = {});
  // Those whose text starts with the prefix, then those containing it (both ignoring
  // case, in given order), de-duplicated; an empty prefix only de-duplicates.
  static std::vector<Suggestion> rank(const std::vector<Suggestion>& suggestions, std::string_view prefix);
  // Character (grapheme) positions of `typed` matched greedily in `candidate`, ignoring
  // case; empty when `typed` is empty or does not match in full.
  static std::vector<std::size_t> matchOffsets(std::string_view typed, std::string_view candidate);
  // Only names of lower-case ASCII letters, digits and "_", not starting with a digit,
  // go in bare.
  static bool identifierNeedsQuoting(std::string_view name);

  // The 133 keywords and phrases of completion, also the editor's highlighting set.
  static const std::vector<std::string>& keywords();
  // The three built-in templates ("crview", "crfunc", "crtrig").
  static const std::vector<Suggestion>& snippets();

  static std::vector<Suggestion> dedupe(const std::vector<Suggestion>& suggestions);
};

}  // namespace orvel
