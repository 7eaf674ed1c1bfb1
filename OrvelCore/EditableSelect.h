#pragma once
// Decides from the text of a query alone whether its result is a plain projection of one
// table that a grid may edit, and names that table. A screen of the query's shape, not a
// parser: SELECT of a star or bare column names over one table, with an optional alias
// and any WHERE, ORDER BY, LIMIT or OFFSET tail. The text is read through the engine's
// lexer, so comments, strings and quoted names count as the engine reads them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrvelCore/SQLLexer.h"

namespace orvel {

class EditableSelect {
 public:
  EditableSelect() = delete;

  // The single table named after FROM (quoted parts unquoted, any qualifier kept), or none
  // when the text is not such a query. Without rules: the generic reading of the editor.
  static std::optional<std::string> baseTable(std::string_view sql,
                                              const SQLLexerRules& rules = SQLLexerRules::forEngine(std::nullopt));
  // baseTable(), or none when an item of the select list is more than a star or a name.
  static std::optional<std::string> editableTable(std::string_view sql,
                                                  const SQLLexerRules& rules = SQLLexerRules::forEngine(std::nullopt));
  // editableTable()'s name in its parts, each unquoted as the engine reads it: ["s", "t"]
  // for "s"."t".
  static std::optional<std::vector<std::string>> editableTableName(
      std::string_view sql, const SQLLexerRules& rules = SQLLexerRules::forEngine(std::nullopt));
  // The select list is a lone star.
  static bool selectsStar(std::string_view sql, const SQLLexerRules& rules = SQLLexerRules::forEngine(std::nullopt));
};

}  // namespace orvel
