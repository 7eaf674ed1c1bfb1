#pragma once
// The command palette's fixed catalogue of sixteen workspace commands, built afresh from
// the window's menu actions each time it is needed, and the text filter over it. "AI
// Assistant" and "Disconnect" serve every kind of connection, key-value included. The same
// entries, by their action ids, are what the assistant's UI-action tool can run.
#include <functional>
#include <string>
#include <vector>

#include "OrvelUI/Models/Commands/WorkspaceMenuActions.h"

namespace orvel {

struct CommandPaletteEntry {
  std::string title;     // localised; also the entry's identity
  std::string subtitle;  // localised
  bool isEnabled = false;
  std::string action;  // stable id in lower-case words joined by "_", never localised
  std::function<void()> perform;

  const std::string& id() const { return title; }
};

namespace CommandPaletteEntries {

// Looks an English interface text up in the current language.
using Translate = std::function<std::string(const char* english)>;

// The sixteen entries in catalogue order, disabled ones included; runs nothing.
std::vector<CommandPaletteEntry> build(const WorkspaceMenuActions& actions, const Translate& translate);
// Entries whose title, or else subtitle, contains `query` without regard to letter case,
// in the order given. An empty query keeps every entry; the query is not trimmed.
std::vector<CommandPaletteEntry> matching(const std::string& query, const std::vector<CommandPaletteEntry>& entries);

}  // namespace CommandPaletteEntries

}  // namespace orvel
