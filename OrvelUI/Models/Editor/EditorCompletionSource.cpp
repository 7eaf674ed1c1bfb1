/*
 * Asks the completion provider for suggestions at the caret and turns each into a popup item. The
 * session supplies the driver, which selects the built-in functions and statements, and the
 * dialect, which quotes identifiers. Both items() overloads end in the same code; the one taking
 * schema objects first builds the name list, on every call.
 */
#include "OrvelUI/Models/Editor/EditorCompletionSource.h"

#include "OrvelCore/SQLVocabularies.h"

namespace orvel {

namespace {

// The name comes back unchanged when there is no session, when the session has no dialect, or when
// the provider finds that it needs no quoting.
std::string quotedWhenNeeded(const std::string& name, const Session* session) {
  if (session && session->dialect && CompletionProvider::identifierNeedsQuoting(name)) {
    return session->dialect->quoteIdentifier(name);
  }
  return name;
}

}  // namespace

CompletionItem EditorCompletionSource::item(const CompletionProvider::Suggestion& suggestion, const Session* session) {
  using Kind = CompletionProvider::Suggestion::Kind;
  const auto& text = suggestion.text();
  // Inserted and shown text start out equal. The cases below change only what is inserted, so the
  // popup shows a name unquoted even where quotation marks go into the script.
  CompletionItem item{text, text, "", suggestion.detail()};
  switch (suggestion.kind()) {
    case Kind::keyword:
      item.icon = "textformat.abc";
      break;
    case Kind::table:
      item.insert = quotedWhenNeeded(text, session);
      item.icon = "tablecells";
      break;
    case Kind::column:
      item.insert = quotedWhenNeeded(text, session);
      item.icon = "cylinder.split.1x2";
      break;
    case Kind::routine:
      item.insert = quotedWhenNeeded(text, session);
      // Any routine that is neither a trigger nor a procedure gets the function symbol.
      item.icon = suggestion.routineKind() == SchemaObjectKind::trigger     ? "bolt"
                  : suggestion.routineKind() == SchemaObjectKind::procedure ? "gearshape.2"
                                                                            : "function";
      break;
    case Kind::builtin:
      // A built-in named count is shown as count and inserted as count().
      item.insert = text + "()";
      item.icon = "function";
      break;
    case Kind::snippet:
      // A snippet shows its short text but inserts its whole template.
      item.insert = suggestion.templateText();
      item.icon = "square.and.pencil";
      break;
  }
  return item;
}

std::vector<CompletionItem> EditorCompletionSource::items(std::u16string_view script, std::size_t utf16Cursor,
                                                          const Session* session,
                                                          const std::vector<SchemaObject>& objects,
                                                          const CompletionProvider::ColumnMap& columnsByTable,
                                                          const SQLLexerRules& rules) {
  return items(script, utf16Cursor, session, CompletionNames(objects), columnsByTable, rules);
}

std::vector<CompletionItem> EditorCompletionSource::items(std::u16string_view script, std::size_t utf16Cursor,
                                                          const Session* session, const CompletionNames& names,
                                                          const CompletionProvider::ColumnMap& columnsByTable,
                                                          const SQLLexerRules& rules) {
  // Stands in for both lists when there is no session, so the provider call is the same in either
  // case.
  static const std::vector<std::string> none;
  const auto& builtins = session ? SQLBuiltins::functions(session->config.driver) : none;
  const auto& statements = session ? SQLStatements::statements(session->config.driver) : none;
  // The limit is handed to the provider, so quoting and item building run only for the suggestions
  // it returns. Their order is kept, and the popup highlights the first one.
  const auto suggestions = CompletionProvider::suggestions(script, utf16Cursor, names, columnsByTable, builtins,
                                                           statements, rules, maxItems);
  std::vector<CompletionItem> out;
  out.reserve(suggestions.size());
  for (const auto& suggestion : suggestions) out.push_back(item(suggestion, session));
  return out;
}

}  // namespace orvel
