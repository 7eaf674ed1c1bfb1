#pragma once
// Read-only views of the workspace's tabs as the assistant's tools see them, supplied by
// the workspace through the query tool executor's callbacks.
#include <optional>
#include <string>
#include <vector>

namespace orvel {

struct ActiveTabSnapshot {
  struct Range {
    long long location = 0;
    long long length = 0;
    bool operator==(const Range&) const = default;
  };

  // "editor:", "mongoShell:", "qdrantQuery:" or "elasticsearchQuery:" and the tab's UUID.
  std::string tabID;
  std::string tabTitle;
  std::string text;  // for Qdrant and Elasticsearch tabs the raw JSON request
  long long cursorLocation = 0;
  Range selectedRange;
  std::optional<int> pane;  // 1 = top pane
  bool operator==(const ActiveTabSnapshot&) const = default;
};

struct OpenTabsSnapshot {
  struct Pane {
    std::string id;
    int number = 0;  // as shown, 1 = top pane
    bool focused = false;
    std::string kind;  // "editor", "table", "tool", "mermaidDiagram", "collection", ...
    std::string title;
    std::optional<std::string> sql;
    bool operator==(const Pane&) const = default;
  };
  std::vector<Pane> panes;  // in display order
  bool operator==(const OpenTabsSnapshot&) const = default;
};

}  // namespace orvel
