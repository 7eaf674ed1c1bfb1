#pragma once
// What the key window can do and how to do it, for the application's menus, shortcuts
// and command palette: capability flags, a snapshot taken when the value is built, and
// actions that act on the window's live state when called. Main actor only.
#include <functional>

namespace orvel {

struct WorkspaceMenuActions {
  using Action = std::function<void()>;

  bool hasSession = false;         // an SQL session is open
  bool canOpenQueryTab = false;    // an SQL or a data-source session is open
  bool hasAnySession = false;      // the same rule; a key-value session alone counts for neither
  bool canImport = false;          // the model lists an importable table
  bool processListSupported = false;
  bool userManagementSupported = false;
  bool focusedTabIsEditor = false;     // the active tab is an SQL editor
  bool focusedTabExplains = false;     // ... on a connection whose engine explains a plan
  bool focusedTabIsQueryable = false;  // an SQL editor or a document-store shell
  Action newConnection;
  Action openFile;
  Action newSQLTab;
  Action runCurrent;
  Action runAll;
  Action format;
  Action explain;
  Action toggleComment;
  Action saveCurrentSQL;
  Action splitEditor;
  bool warnsOnDataDeletion = true;  // "orvel.warnDataDeletion"
  Action toggleDeleteWarnings;
  bool showsButtonLabels = false;  // "orvel.showButtonLabels"
  Action toggleButtonLabels;
  Action showHistory;
  Action showSavedQueries;
  Action showArtifacts;
  Action showInsights;
  Action showGraphExplorer;
  Action showTimeline;
  Action newTable;
  Action importCSV;
  Action showProcesses;
  Action showUsers;
  Action refreshSchema;
  Action showAbout;
  Action disconnect;
  Action toggleAI;
  Action backup;
  Action goToTable;
  Action commandPalette;

  // Desktop habits beyond the record above: closing and switching tabs from the keyboard.
  bool hasAnyConnection = false;  // any session, key-value included: Disconnect, AI Assistant
  bool hasActiveTab = false;  // the focused pane shows a tab
  bool focusedTabRuns = false;  // Run reaches it: a queryable tab, or a vector or search query tab in either mode
  bool canSwitchTabs = false;  // the focused pane holds more than one tab
  // The go-to item's English title, after what the store holds: tables, collections
  // (document and vector stores) or indexes (search stores).
  const char* goToTitle = "Go to Table\xE2\x80\xA6";
  Action closeTab;            // asks first when the tab holds unsaved text
  Action nextTab;
  Action previousTab;

  // The active table tab holds staged edits and no apply of them is running.
  bool hasPendingChanges = false;
  Action applyChanges;    // writes the staged edits of the active table tab
  Action discardChanges;  // drops them
};

}  // namespace orvel
