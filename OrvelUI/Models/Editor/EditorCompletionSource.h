#pragma once
// The completion source of an SQL editor tab: the provider's suggestions for the caret,
// cut to the first 50 and turned into popup items; `rules`: how the session's engine
// reads the script. Without a session there are no
// built-in functions or statement snippets, and identifiers go in unquoted.
#include <cstddef>
#include <string>
#include <vector>

#include "OrvelCore/SQLCompletion.h"
#include "OrvelCore/Session.h"
#include "OrvelUI/Models/Editor/CompletionItem.h"

namespace orvel {

class EditorCompletionSource {
 public:
  EditorCompletionSource() = delete;
  static constexpr std::size_t maxItems = 50;

  static std::vector<CompletionItem> items(std::u16string_view script, std::size_t utf16Cursor,
                                           const Session* session, const std::vector<SchemaObject>& objects,
                                           const CompletionProvider::ColumnMap& columnsByTable,
                                           const SQLLexerRules& rules = {});
  // The same from the schema's names prepared once (the editor keeps them until the
  // schema changes): only the items shown are made.
  static std::vector<CompletionItem> items(std::u16string_view script, std::size_t utf16Cursor,
                                           const Session* session, const CompletionNames& names,
                                           const CompletionProvider::ColumnMap& columnsByTable,
                                           const SQLLexerRules& rules);
  static CompletionItem item(const CompletionProvider::Suggestion& suggestion, const Session* session);
};

}  // namespace orvel
