/*
 * Plain value types that describe the window's tabs and panes at one moment. They hold copies
 * rather than references, so a later change in the window does not reach them, and their defaulted
 * equality compares every field, including the order of lists.
 */
#pragma once
// Read-only views of the window that the assistant's tools are handed.
#include <optional>
#include <string>
#include <vector>

#include "OrvelCore/TextRange.h"

namespace orvel {

struct ActiveTabSnapshot {
  std::string tabID;
  std::string tabTitle;
  std::string text;
  // Not a byte index into the text: "é" counts as one unit here but takes two bytes in UTF-8.
  std::size_t cursorLocation = 0;  // UTF-16 units
  TextRange selectedRange;
  std::optional<int> pane;  // 1-based
  bool operator==(const ActiveTabSnapshot&) const = default;
};

struct OpenTabsSnapshot {
  struct Pane {
    std::string id;  // the shown tab's id
    int number = 0;
    bool focused = false;
    std::string kind;
    std::string title;
    std::optional<std::string> sql;
    bool operator==(const Pane&) const = default;
  };
  std::vector<Pane> panes;
  bool operator==(const OpenTabsSnapshot&) const = default;
};

// Panes name their tabs by id, and the tabs' details are kept in the separate list.
struct UIGraphSnapshot {
  struct Pane {
    std::string id;
    int number = 0;
    bool focused = false;
    std::vector<std::string> tabIDs;
    bool operator==(const Pane&) const = default;
  };
  struct Tab {
    std::string id;
    std::string kind;
    std::string title;
    bool operator==(const Tab&) const = default;
  };
  std::vector<Pane> panes;
  std::vector<Tab> tabs;
  std::optional<std::string> activeTabID;
  bool operator==(const UIGraphSnapshot&) const = default;
};

}  // namespace orvel
