// Artifacts of the active profile: listing, saving the active script tab, deleting, and
// opening one (the tab already showing it, or a new tab from its newest version).
#include <nlohmann/json.hpp>

#include "OrvelCore/DiagnosticLog.h"
#include "OrvelPlatform/Unicode.h"
#include "OrvelUI/Models/Workspace/WorkspaceConnection.h"
#include "OrvelUI/Models/Workspace/WorkspaceLibrary.h"
#include "OrvelUI/Models/Workspace/WorkspaceSchemaActions.h"
#include "OrvelUI/Models/Workspace/WorkspaceTabs.h"

namespace orvel {
namespace {

// Links the active profile's artifacts in the store to the window's tabs. Saving writes an
// artifact row, then a first version holding the active script's text, and marks the tab with the
// artifact's id. Opening runs the other way: schema artifacts are looked up among the loaded
// objects and selected, while script artifacts refocus the tab carrying their id or get a new tab
// from their latest version. The open steps log why they stop, since they return nothing to the
// caller. Stored result snapshots are parsed from JSON when an editor tab is rebuilt.
std::optional<Artifact::Kind> artifactKind(WorkspaceTab::Kind kind) {
  switch (kind) {
    case WorkspaceTab::Kind::editor: return Artifact::Kind::editorTab;
    case WorkspaceTab::Kind::mongoShell: return Artifact::Kind::mongoShell;
    case WorkspaceTab::Kind::qdrantQuery: return Artifact::Kind::qdrantQuery;
    case WorkspaceTab::Kind::elasticsearchQuery: return Artifact::Kind::elasticsearchQuery;
    default: return std::nullopt;
  }
}

void logEvent(const std::string& kind, const std::string& detail) { DiagnosticLog::shared().event(kind, detail); }

}  // namespace

void WorkspaceLibrary::refreshArtifacts() {
  // The list starts empty and stays so without a profile or store or after a failed read, so the
  // artifacts of an earlier profile do not stay on show.
  std::vector<Artifact> list;
  if (connection_.activeProfileID() && context_.store()) {
    try {
      list = context_.store()->artifacts(*connection_.activeProfileID());
    } catch (...) {
      list.clear();
    }
  }
  setOnChange(artifacts_, std::move(list), WorkspaceProperty::artifacts);
}

std::optional<std::string> WorkspaceLibrary::activeArtifactPayload() const {
  // A tab without a script, such as a table tab, has no payload and gives nullopt, as does having
  // no active tab.
  if (auto t = tabs_.activeTab(); t && t->script()) return t->script()->script();
  return std::nullopt;
}

// Needs a store, an active profile and an active script tab, otherwise nothing is written and
// nullopt comes back. The row goes in before its first version, and a row that cannot be saved
// ends the method before any version is attempted.
std::optional<Artifact> WorkspaceLibrary::saveArtifact(const std::string& title) {
  if (!context_.store() || !connection_.activeProfileID()) return std::nullopt;
  auto active = tabs_.activeTab();
  if (!active || !active->script()) return std::nullopt;
  // The text is taken once, before the store is touched, so the version holds the script as it was
  // when saving began.
  auto payload = active->script()->script();
  Artifact artifact;
  artifact.id = Uuid::random();
  artifact.profileID = *connection_.activeProfileID();
  artifact.kind = *artifactKind(active->kind());
  artifact.title = title;
  // One clock reading serves both fields, so a new artifact has equal creation and update times.
  artifact.createdAt = artifact.updatedAt = std::chrono::system_clock::now();
  try {
    context_.store()->saveArtifact(artifact);
  } catch (...) {
    return std::nullopt;
  }
  context_.runQuietly([&](OrvelStore& store) { store.appendArtifactVersion(artifact.id, payload, std::nullopt); });
  // The id on the tab is what openArtifact searches for. Without it, opening the artifact just
  // saved would build a second tab beside this one.
  if (auto again = tabs_.activeTab(); again && again->script()) {
    again->script()->artifactID = artifact.id;
    again->script()->changed.emit();
    // Editor tabs are persisted again here so that the new artifact link is part of what is kept.
    if (auto editor = again->editor()) tabs_.persistEditor(*editor);
  }
  return artifact;
}

void WorkspaceLibrary::deleteArtifact(const Uuid& id) {
  context_.runQuietly([&](OrvelStore& store) { store.deleteArtifact(id); });
}

// Resolves the id to its row and hands over to the overload below. A missing store, a store error
// and a missing row each end here with their own log text.
void WorkspaceLibrary::openArtifact(const Uuid& id) {
  if (!context_.store()) return logEvent("artifact open failed", "no store id=" + id.uppercaseString());
  std::optional<Artifact> artifact;
  try {
    artifact = context_.store()->artifact(id);
  } catch (const StoreError& e) {
    return logEvent("artifact open failed", "store threw id=" + id.uppercaseString() + " error=" + e.description());
  }
  if (!artifact) return logEvent("artifact open failed", "no row id=" + id.uppercaseString());
  logEvent("artifact open", "kind=" + std::string(rawValue(artifact->kind)) + " title=" + artifact->title +
                                " objectRef=" + artifact->objectRef.value_or("nil"));
  openArtifact(*artifact);
}

void WorkspaceLibrary::openArtifact(const Artifact& artifact) {
  using Kind = Artifact::Kind;
  // Evaluated at each call and not when declared, so the log line after the focus change shows the
  // state that change produced.
  auto groupsText = [this] {
    return "activeTabID=" + tabs_.activeTabID().value_or("nil") + " groups=" + std::to_string(tabs_.groups().size());
  };
  switch (artifact.kind) {
    // These kinds hold no script to put in a tab. Their objectRef is compared with the ids of the
    // objects loaded now, so an object that was dropped, or that belongs to a list not yet loaded,
    // ends in the log line below the loop.
    case Kind::table:
    case Kind::view:
    case Kind::trigger:
    case Kind::function: {
      if (!artifact.objectRef) {
        return logEvent("artifact open failed", "kind=" + std::string(rawValue(artifact.kind)) +
                                                    " has no objectRef title=" + artifact.title);
      }
      for (const auto& o : connection_.objects()) {
        if (o.id() == *artifact.objectRef) return schema_.select(o);
      }
      return logEvent("artifact open failed", "objectRef=" + *artifact.objectRef + " not among " +
                                                  std::to_string(connection_.objects().size()) +
                                                  " loaded objects title=" + artifact.title);
    }
    case Kind::other:
      return logEvent("artifact open failed", "kind=.other not openable title=" + artifact.title);
    default: break;
  }
  // Script kinds alone get this far. An open tab wins over the stored version, which keeps edits
  // made in that tab since the last save.
  for (const auto& t : tabs_.tabs()) {
    if (auto script = t.script(); script && script->artifactID == artifact.id) {
      logEvent("artifact refocus existing tab", "tab=" + t.id());
      tabs_.setActiveTab(t.id());
      if (t.editor()) logEvent("artifact refocus result", groupsText());
      return;
    }
  }
  logEvent("artifact has no open tab yet", "tabs=" + std::to_string(tabs_.tabs().size()) + " building a new one");
  if (!context_.store()) return logEvent("artifact open failed", "no store for new tab title=" + artifact.title);
  // A failed read and an artifact without versions both leave this empty and are reported alike
  // below, and no tab is opened for either.
  std::optional<ArtifactVersion> version;
  try {
    version = context_.store()->latestArtifactVersion(artifact.id);
  } catch (...) {
    version.reset();
  }
  if (!version) {
    return logEvent("artifact open failed",
                    "no version rows id=" + artifact.id.uppercaseString() + " title=" + artifact.title);
  }
  // The tab gets an id of its own. The link to the artifact is carried separately in artifactID.
  Uuid id = Uuid::random();
  switch (artifact.kind) {
    case Kind::editorTab: {
      auto document = EditorDocument::make(id, artifact.title, unicode::toUTF16(version->payload));
      document->artifactID = artifact.id;
      if (version->resultSnapshotJSON) {
        // The payload goes along as the SQL to show for snapshots that do not name their own
        // statement.
        document->loadSnapshotResults(parseResultSnapshots(*version->resultSnapshotJSON, version->payload));
      }
      openScriptTab(document, document);
      tabs_.persistEditor(*document);
      logEvent("artifact opened new editor tab",
               "tab=editor:" + id.uppercaseString() + " activeTabID=" + tabs_.activeTabID().value_or("nil") +
                   " tabs=" + std::to_string(tabs_.tabs().size()) + " groups=" + std::to_string(tabs_.groups().size()) +
                   " payloadBytes=" + std::to_string(version->payload.size()));
      return;
    }
    case Kind::mongoShell: {
      auto s = MongoShellTabState::make(id, artifact.title, version->payload);
      s->artifactID = artifact.id;
      return openScriptTab(s, s);
    }
    case Kind::qdrantQuery: {
      auto s = QdrantQueryTabState::make(id, artifact.title, version->payload, "");
      s->artifactID = artifact.id;
      return openScriptTab(s, s);
    }
    case Kind::elasticsearchQuery: {
      auto s = ElasticsearchQueryTabState::make(id, artifact.title, version->payload, "");
      s->artifactID = artifact.id;
      return openScriptTab(s, s);
    }
    default: return;
  }
}

std::vector<ResultSnapshot> WorkspaceLibrary::parseResultSnapshots(const std::string& json,
                                                                     const std::string& fallbackSQL) {
  // Parsing runs with exceptions off, so malformed text comes back as a discarded value and yields
  // an empty list, not a throw.
  auto root = nlohmann::json::parse(json, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return {};
  // A statement is taken whole or not at all: a missing array, one column name that is not a
  // string or one row that is not an array rejects it.
  auto extract = [](const nlohmann::json& statement, const std::string& sql) -> std::optional<ResultSnapshot> {
    auto columns = statement.find("columns");
    auto rows = statement.find("rows");
    if (columns == statement.end() || !columns->is_array() || rows == statement.end() || !rows->is_array()) {
      return std::nullopt;
    }
    ResultSnapshot snapshot{sql, {}, {}};
    for (const auto& c : *columns) {
      if (!c.is_string()) return std::nullopt;
      snapshot.columns.push_back(c.get<std::string>());
    }
    for (const auto& r : *rows) {
      if (!r.is_array()) return std::nullopt;
      std::vector<std::optional<std::string>> cells;
      // Cells that are not strings become nullopt, so the row ["a", null, 3] is read as "a",
      // nullopt, nullopt. The number of cells is not compared with the number of columns.
      for (const auto& cell : r)
        cells.push_back(cell.is_string() ? std::optional(cell.get<std::string>()) : std::nullopt);
      snapshot.rows.push_back(std::move(cells));
    }
    return snapshot;
  };
  std::vector<ResultSnapshot> out;
  auto statements = root.find("statements");
  // Two shapes are accepted. {"statements":[{"sql":"SELECT 1","columns":["n"],"rows":[["1"]]}]}
  // gives one snapshot titled with its own SQL, while a bare {"columns":["n"],"rows":[["1"]]}
  // gives one under fallbackSQL. An empty statements array still counts as the first shape and
  // gives no snapshots.
  bool manyShape = !root.empty() && statements != root.end() && statements->is_array() &&
                   std::all_of(statements->begin(), statements->end(), [](const auto& s) { return s.is_object(); });
  if (manyShape) {
    for (const auto& s : *statements) {
      auto sql = s.contains("sql") && s["sql"].is_string() ? s["sql"].template get<std::string>() : fallbackSQL;
      // A statement that cannot be read is left out, and the others keep their order.
      if (auto snapshot = extract(s, sql)) out.push_back(std::move(*snapshot));
    }
    return out;
  }
  if (auto snapshot = extract(root, fallbackSQL)) out.push_back(std::move(*snapshot));
  return out;
}

}  // namespace orvel
