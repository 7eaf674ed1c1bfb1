/*
 * Holds the default keyboard shortcuts and stores the user's changes to them as one JSON object
 * keyed by action id. Lookups read that object through overrides() and fall back to
 * defaultShortcut(). Changes read the whole object, edit it and hand it to write(), which also
 * raises the revision number. Nothing is cached, so every lookup sees the settings as they are
 * now.
 */
#include "OrvelUI/Models/Commands/ShortcutStore.h"

#include <unicode/unistr.h>

#include <algorithm>

namespace orvel {

namespace {
using nlohmann::json;

// Checks everything decode() relies on. An empty modifier list passes, and so does an empty key,
// which resolved() deals with.
bool isStoredShortcut(const json& value) {
  if (!value.is_object() || !value.contains("key") || !value.contains("modifiers")) return false;
  if (!value["key"].is_string() || !value["modifiers"].is_array()) return false;
  return std::all_of(value["modifiers"].begin(), value["modifiers"].end(), [](const json& m) { return m.is_string(); });
}

// Throws on a value of another shape, so call it only on entries that isStoredShortcut() has
// accepted.
StoredShortcut decode(const json& value) {
  return StoredShortcut{value["key"].get<std::string>(), value["modifiers"].get<std::vector<std::string>>()};
}
}  // namespace

bool StoredShortcut::has(std::string_view modifier) const {
  return std::find(modifiers.begin(), modifiers.end(), modifier) != modifiers.end();
}

// The symbols appear in a fixed order whatever the stored order: "r" with "cmd" and "shift" shows
// as ⇧⌘R. Unknown modifiers are left out.
std::string StoredShortcut::display() const {
  std::string text;
  if (has("ctrl")) text += "\xE2\x8C\x83";
  if (has("opt")) text += "\xE2\x8C\xA5";
  if (has("shift")) text += "\xE2\x87\xA7";
  if (has("cmd")) text += "\xE2\x8C\x98";
  std::string upper;
  // ICU converts the whole key as Unicode, so letters outside ASCII get their capitals too.
  icu::UnicodeString::fromUTF8(key).toUpper().toUTF8String(upper);
  return text + upper;
}

const char* title(ShortcutAction action) {
  using A = ShortcutAction;
  switch (action) {
    case A::run: return "Run";
    case A::format: return "Format";
    case A::explain: return "Explain";
    case A::saveSQL: return "Save SQL";
    case A::toggleComment: return "Toggle Comment";
    case A::newSQLTab: return "New SQL Tab";
    case A::splitEditor: return "Split Editor";
    case A::history: return "History";
    case A::savedQueries: return "Saved Queries";
    case A::refreshSchema: return "Refresh Schema";
    case A::aiAssistant: return "AI Assistant";
    case A::goToTable: return "Go to Table\xE2\x80\xA6";
    case A::commandPalette: return "Command Palette";
    case A::applyChanges: return "Apply Changes";
    case A::discardChanges: return "Discard Changes";
  }
  return "";
}

// Some keys serve two actions and differ only by shift: "r" runs with "cmd" alone and refreshes
// the schema with "shift" added, and "p" is shared in the same way.
StoredShortcut defaultShortcut(ShortcutAction action) {
  using A = ShortcutAction;
  switch (action) {
    case A::run: return {"r", {"cmd"}};
    case A::format: return {"f", {"cmd", "shift"}};
    case A::explain: return {"e", {"cmd"}};
    case A::saveSQL: return {"s", {"cmd"}};
    case A::toggleComment: return {"/", {"cmd"}};
    case A::newSQLTab: return {"t", {"cmd"}};
    case A::splitEditor: return {"\\", {"cmd"}};
    case A::history: return {"h", {"cmd"}};
    case A::savedQueries: return {"b", {"cmd"}};
    case A::refreshSchema: return {"r", {"cmd", "shift"}};
    case A::aiAssistant: return {"j", {"cmd"}};
    case A::goToTable: return {"p", {"cmd"}};
    case A::commandPalette: return {"p", {"cmd", "shift"}};
    case A::applyChanges: return {"a", {"cmd", "shift"}};
    case A::discardChanges: return {"d", {"cmd", "shift"}};
  }
  return {};
}

json ShortcutStore::overrides() const {
  auto stored = defaults_.value(storageKey);
  if (!stored) return json::object();
  json value = *stored;
  // Older settings may hold the JSON as text.
  if (value.is_string()) {
    // With exceptions turned off, unreadable text gives a discarded value, which the object check
    // below turns into no overrides.
    value = json::parse(value.get<std::string>(), nullptr, false);
  }
  if (!value.is_object()) return json::object();
  for (const auto& action : allCases<ShortcutAction>()) {
    std::string id(rawValue(action));
    // One malformed entry of a known action makes the whole object count as empty, so all actions
    // show their defaults. Entries under unknown ids are neither checked nor removed.
    if (value.contains(id) && !isStoredShortcut(value[id])) return json::object();
  }
  return value;
}

// The revision is raised after the shortcuts are stored, so code that reacts to the new number
// already finds the new values.
void ShortcutStore::write(const json& overrides) {
  defaults_.set(storageKey, overrides);
  defaults_.set(revisionKey, revision() + 1);
}

StoredShortcut ShortcutStore::shortcut(ShortcutAction action) const {
  auto set = overrides();
  std::string id(rawValue(action));
  if (set.contains(id)) return decode(set[id]);
  return defaultShortcut(action);
}

// An override with an empty key counts as unset here, while shortcut() returns it as stored.
StoredShortcut ShortcutStore::resolved(ShortcutAction action) const {
  auto chosen = shortcut(action);
  return chosen.key.empty() ? defaultShortcut(action) : chosen;
}

// Tells whether an override is stored, not whether it differs: one equal to the default still
// counts as customized.
bool ShortcutStore::isCustomized(ShortcutAction action) const {
  return overrides().contains(std::string(rawValue(action)));
}

void ShortcutStore::set(const StoredShortcut& shortcut, ShortcutAction action) {
  auto set = overrides();
  // Two pairs that each begin with a string make the braces build a JSON object rather than an
  // array.
  set[std::string(rawValue(action))] = json{{"key", shortcut.key}, {"modifiers", shortcut.modifiers}};
  write(set);
}

void ShortcutStore::reset(ShortcutAction action) {
  auto set = overrides();
  // Erasing an id that is not there does nothing, but the revision still rises.
  set.erase(std::string(rawValue(action)));
  write(set);
}

void ShortcutStore::resetAll() { write(json::object()); }

long long ShortcutStore::revision() const { return defaults_.integerValue(revisionKey, 0); }

}  // namespace orvel
