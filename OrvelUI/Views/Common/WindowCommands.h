#pragma once
// The few things only the main window can do, offered to its parts (toolbar, sidebar,
// panes, tab strips, sheets, alerts) so that none of them needs the root view: connect a
// profile, open files and schema objects, save the active SQL, ask before closing tabs
// with unsaved text, and open windows of the application's scenes.
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "OrvelDriverKit/SchemaModel.h"
#include "OrvelPlatform/UserDefaults.h"
#include "OrvelStore/ConnectionProfile.h"
#include "OrvelUI/Models/Commands/WorkspaceMenuActions.h"
#include "OrvelUI/Models/Workspace/WorkspaceTab.h"

namespace orvel {

// What the assistant made of a question typed into the command palette: it ran a command
// itself, or it answers in words (or not at all).
struct PaletteAnswer {
  bool performed = false;
  std::optional<std::string> reply;
};

class WindowCommands {
 public:
  virtual ~WindowCommands() = default;

  // Sends a profile chosen in the sidebar to the connect of its engine family, unless a
  // connection attempt is running.
  virtual void connectProfile(const ConnectionProfile& profile) = 0;
  // Asks for a SQLite file and opens it.
  virtual void openFilePanel() = 0;
  // Opens a SQLite file, asking first when tabs hold unsaved text.
  virtual void openSQLiteFile(const QString& path) = 0;
  // Tables and views in their data tab; other kinds in an editor tab with their definition.
  virtual void open(const SchemaObject& object) = 0;
  // Saves back to the linked saved query, or asks for a name.
  virtual void beginSaveSQL() = 0;
  // The text and title of the active SQL editor or document-store shell tab.
  struct ActiveQuery {
    std::string sql;
    std::string title;
  };
  virtual std::optional<ActiveQuery> activeQuery() const = 0;
  virtual void runAll() = 0;
  // Runs `action` after asking once when any of `tabs` holds unsaved changes.
  virtual void closeTabWithConfirmation(const std::vector<WorkspaceTab>& tabs, std::function<void()> action) = 0;
  // Whether the application can open windows of its scenes, and opening one showing `value`
  // (a detached tab window for "detached-tab").
  virtual bool canOpenWindows() const = 0;
  virtual void openWindow(const std::string& sceneID, const std::string& value) = 0;
  virtual void checkForUpdates() = 0;
  virtual UserDefaults& defaults() const = 0;
  virtual bool warnDataDeletion() const = 0;
  // The window's menu record, built afresh (flags now, actions on the live window).
  virtual WorkspaceMenuActions menuActions() = 0;
  // Hands a palette question to the assistant. `isCurrent` turns false once the palette
  // has closed: no command may run after that. Without an assistant the answer is empty.
  virtual void askAssistantFromPalette(const std::string& query, std::function<bool()> isCurrent,
                                       std::function<void(PaletteAnswer)> done) = 0;
  virtual bool showButtonLabels() const = 0;
};

}  // namespace orvel
