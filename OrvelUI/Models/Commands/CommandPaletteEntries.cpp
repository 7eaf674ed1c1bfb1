/*
 * Builds the command palette's entries from the menu actions and filters them by typed text.
 * build() takes whether a command is enabled and what it runs from the same actions object, and
 * translates the titles and subtitles. matching() then searches those translated texts, so what a
 * query finds depends on the current language.
 */
#include "OrvelUI/Models/Commands/CommandPaletteEntries.h"

#include "OrvelCore/EditorText.h"

namespace orvel::CommandPaletteEntries {

// Whether an entry is enabled is read once here, so entries must be built again after the window's
// state changes.
std::vector<CommandPaletteEntry> build(const WorkspaceMenuActions& a, const Translate& translate) {
  struct Row {
    const char* title;
    const char* subtitle;
    const char* action;
    bool enabled;
    // Refers into the actions object, which outlives this local table; each finished entry holds
    // its own copy of the callable.
    const WorkspaceMenuActions::Action& perform;
  };
  // The English texts are the lookup keys for the translation, so a changed wording also needs a
  // changed key there. The action ids are passed on untranslated. The bytes E2 80 A6 are an
  // ellipsis in UTF-8.
  const Row rows[] = {
      {"New SQL Tab", "Open a new query editor", "new_sql_tab", a.canOpenQueryTab, a.newSQLTab},
      {"Go to Table\xE2\x80\xA6", "Jump to a table or collection", "go_to_table", a.hasAnySession, a.goToTable},
      {"New Table\xE2\x80\xA6", "Create a table", "new_table", a.hasSession, a.newTable},
      {"Refresh Schema", "Re-read tables, views, and indexes", "refresh_schema", a.hasSession, a.refreshSchema},
      {"History", "Recently run queries", "history", a.hasAnySession, a.showHistory},
      {"Saved Queries", "Open a saved query", "saved_queries", a.hasAnySession, a.showSavedQueries},
      {"Insights", "Schema and index findings", "insights", true, a.showInsights},
      {"Graph Explorer", "Table dependencies and blast radius", "graph_explorer", true,
       a.showGraphExplorer},
      {"Time Machine", "Schema change history", "timeline", true, a.showTimeline},
      {"Import CSV\xE2\x80\xA6", "Load a CSV file into a table", "import_csv", a.canImport, a.importCSV},
      {"Backup\xE2\x80\xA6", "Export a backup of this connection", "backup", a.hasAnySession, a.backup},
      {"AI Assistant", "Ask about this schema", "ai_assistant", a.hasAnyConnection, a.toggleAI},
      {"New Connection\xE2\x80\xA6", "Connect to a database", "new_connection", true, a.newConnection},
      {"Disconnect", "Close the current connection", "disconnect", a.hasAnyConnection, a.disconnect},
      {"Apply Changes", "Write the staged edits", "apply_changes", a.hasPendingChanges, a.applyChanges},
      {"Discard Changes", "Drop the staged edits", "discard_changes", a.hasPendingChanges, a.discardChanges},
  };
  std::vector<CommandPaletteEntry> entries;
  for (const auto& row : rows)
    entries.push_back({translate(row.title), translate(row.subtitle), row.enabled, row.action, row.perform});
  return entries;
}

// Disabled entries are kept too. With English texts, "edits" finds "Apply Changes" and "Discard
// Changes" through their subtitles.
std::vector<CommandPaletteEntry> matching(const std::string& query, const std::vector<CommandPaletteEntry>& entries) {
  if (query.empty()) return entries;
  std::string needle = editortext::lowerCased(query);
  auto contains = [&](const std::string& text) { return editortext::lowerCased(text).find(needle) != std::string::npos; };
  std::vector<CommandPaletteEntry> kept;
  for (const auto& entry : entries)
    if (contains(entry.title) || contains(entry.subtitle)) kept.push_back(entry);
  return kept;
}

}  // namespace orvel::CommandPaletteEntries
