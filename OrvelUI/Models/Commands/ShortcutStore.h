#pragma once
// The fourteen menu commands whose keyboard shortcuts the user can rebind, one shortcut, and
// the store of the user's overrides. The overrides live in the user defaults under
// "orvel.shortcuts" (a JSON object from action id to {"key", "modifiers"}); every write
// bumps "orvel.shortcutsRev", which the menus and the settings pane watch. The store keeps
// nothing in memory, so every reader sees the same state. Main thread only.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrvelPlatform/RawEnum.h"
#include "OrvelPlatform/UserDefaults.h"

namespace orvel {

enum class ShortcutAction {
  run,
  format,
  explain,
  saveSQL,
  toggleComment,
  newSQLTab,
  splitEditor,
  history,
  savedQueries,
  refreshSchema,
  aiAssistant,
  goToTable,
  commandPalette,
  applyChanges,
  discardChanges,
};

template <>
struct RawEnumCases<ShortcutAction> {
  using A = ShortcutAction;
  static constexpr std::array<std::pair<A, std::string_view>, 15> table{{
      {A::run, "run"},
      {A::format, "format"},
      {A::explain, "explain"},
      {A::saveSQL, "saveSQL"},
      {A::toggleComment, "toggleComment"},
      {A::newSQLTab, "newSQLTab"},
      {A::splitEditor, "splitEditor"},
      {A::history, "history"},
      {A::savedQueries, "savedQueries"},
      {A::refreshSchema, "refreshSchema"},
      {A::aiAssistant, "aiAssistant"},
      {A::goToTable, "goToTable"},
      {A::commandPalette, "commandPalette"},
      {A::applyChanges, "applyChanges"},
      {A::discardChanges, "discardChanges"},
  }};
};

// One shortcut: a key (one character, lower case for letters) and the modifier names
// "cmd", "shift", "opt" and "ctrl" in the order they were recorded. On this platform "cmd"
// is Control, "opt" Alt and "ctrl" the Meta (Super) key.
struct StoredShortcut {
  std::string key;
  std::vector<std::string> modifiers;

  bool has(std::string_view modifier) const;
  // The compact symbol form (⌃⌥⇧⌘ then the key in upper case), as the stored names read;
  // views show the desktop's own form instead.
  std::string display() const;
  bool operator==(const StoredShortcut&) const = default;
};

// The English title of an action (the key of its translation).
const char* title(ShortcutAction action);
// The factory shortcut. Where the stored default would collide with a common binding of
// the Linux desktop or of Qt's text fields, it is the nearest free combination:
// Format is Ctrl+Shift+F (Super combinations belong to the desktop), History Ctrl+H
// (Ctrl+Y is Redo in text fields) and the command palette Ctrl+Shift+P (Ctrl+K deletes
// to the end of the line in text fields). Apply and Discard of staged edits take
// Ctrl+Shift+A and Ctrl+Shift+D, which no other item and no text field uses.
StoredShortcut defaultShortcut(ShortcutAction action);

class ShortcutStore {
 public:
  static constexpr const char* storageKey = "orvel.shortcuts";
  static constexpr const char* revisionKey = "orvel.shortcutsRev";

  explicit ShortcutStore(UserDefaults& defaults) : defaults_(defaults) {}

  // The override, else the default.
  StoredShortcut shortcut(ShortcutAction action) const;
  // What a menu item carries: as shortcut(), but an override with an empty key gives the
  // whole default (its key and its modifiers).
  StoredShortcut resolved(ShortcutAction action) const;
  bool isCustomized(ShortcutAction action) const;
  void set(const StoredShortcut& shortcut, ShortcutAction action);
  void reset(ShortcutAction action);
  void resetAll();
  long long revision() const;

 private:
  // The stored object, or an empty one when missing or not of the stored shape.
  nlohmann::json overrides() const;
  void write(const nlohmann::json& overrides);

  UserDefaults& defaults_;
};

}  // namespace orvel
