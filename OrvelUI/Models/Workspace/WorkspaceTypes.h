#pragma once
// The small value types of the workspace model: tool tabs, diagram tabs, panes and rows,
// the pending host-key change, the outcome of a data-source write and the names of the
// model's observable properties.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrvelPlatform/RawEnum.h"
#include "OrvelPlatform/Uuid.h"

namespace orvel {

enum class WorkspaceToolKind {
  history,
  savedQueries,
  artifacts,
  newTable,
  importCSV,
  processes,
  backup,
  insights,
  graphExplorer,
  timeline,
  users,
};

template <>
struct RawEnumCases<WorkspaceToolKind> {
  using K = WorkspaceToolKind;
  static constexpr std::array<std::pair<K, std::string_view>, 11> table{{
      {K::history, "history"},
      {K::savedQueries, "savedQueries"},
      {K::artifacts, "artifacts"},
      {K::newTable, "newTable"},
      {K::importCSV, "importCSV"},
      {K::processes, "processes"},
      {K::backup, "backup"},
      {K::insights, "insights"},
      {K::graphExplorer, "graphExplorer"},
      {K::timeline, "timeline"},
      {K::users, "users"},
  }};
};

// The tab chip's text of a tool tab.
std::string title(WorkspaceToolKind kind);
// The system symbol name the tab strip shows for a tool tab.
std::string systemImage(WorkspaceToolKind kind);

struct MermaidTabState {
  Uuid id;
  std::string source;
  std::string title;
  bool operator==(const MermaidTabState&) const = default;
};

// One pane: a strip of tab ids and the tab it shows.
struct EditorGroup {
  std::string id;
  std::vector<std::string> tabIDs;
  std::optional<std::string> activeTabID;
  bool operator==(const EditorGroup&) const = default;
};

// One row of panes, left to right.
struct EditorLayoutRow {
  std::string id;
  std::vector<std::string> groupIDs;
  bool operator==(const EditorLayoutRow&) const = default;
};

// Where a dragged tab lands on a pane.
enum class DropZone { center, left, right, top, bottom };

// An SSH server whose host key differs from the trusted one, waiting for the user.
struct HostKeyChange {
  std::string host;
  int port = 0;
  std::string stored;     // "SHA256:..." on record
  std::string presented;  // "SHA256:..." shown this time
  bool operator==(const HostKeyChange&) const = default;
};

struct DataSourceWriteOutcome {
  enum class Kind { failed, succeeded, cancelled };
  Kind kind = Kind::succeeded;
  std::string message;  // failed only
  static DataSourceWriteOutcome failed(std::string m) { return {Kind::failed, std::move(m)}; }
  static DataSourceWriteOutcome succeeded() { return {Kind::succeeded, {}}; }
  static DataSourceWriteOutcome cancelled() { return {Kind::cancelled, {}}; }
  bool operator==(const DataSourceWriteOutcome&) const = default;
};

// The observable properties of the workspace model, as its change signal names them.
enum class WorkspaceProperty {
  profiles,
  storeError,
  session,
  activeProfileID,
  catalog,
  transaction,
  objects,
  selectedObjectIDs,
  selectedObjectID,
  errorMessage,
  failedConnect,
  isConnecting,
  dataSourceSession,
  collections,
  keyValueSession,
  selectedCollectionID,
  tabs,
  groups,
  layoutRows,
  focusedGroupID,
  editorCounter,
  mermaidDiagramCounter,
  pendingSecretClones,
  hostKeyChange,
  retryProfileID,
  quickActionError,
  detachedTabIDs,
  savedQueries,
  backupFiles,
  artifacts,
  historyEntries,
  hasMoreHistory,
  isLoadingHistory,
  historySearch,
};

}  // namespace orvel
