#pragma once
// One open tab of the window. The class payloads are shared references, so a copy of a
// tab is the same tab; id and title are computed from the payload at every read.
#include <memory>
#include <string>
#include <variant>

#include "OrvelCore/TableDesign.h"
#include "OrvelUI/Models/DataSource/DataSourceTabStates.h"
#include "OrvelUI/Models/Editor/EditorDocument.h"
#include "OrvelUI/Models/Table/TableTabState.h"
#include "OrvelUI/Models/Workspace/WorkspaceTypes.h"

namespace orvel {

class WorkspaceTab {
 public:
  enum class Kind { table, editor, tool, alterTable, mermaidDiagram, collection, mongoShell, qdrantQuery, elasticsearchQuery };
  using Payload = std::variant<std::shared_ptr<TableTabState>, std::shared_ptr<EditorDocument>, WorkspaceToolKind,
                               TableDesign, MermaidTabState, std::shared_ptr<CollectionTabState>,
                               std::shared_ptr<MongoShellTabState>, std::shared_ptr<QdrantQueryTabState>,
                               std::shared_ptr<ElasticsearchQueryTabState>>;

  template <class P>
    requires std::is_constructible_v<Payload, P&&>
  WorkspaceTab(P&& payload) : payload_(std::forward<P>(payload)) {}  // NOLINT: implicit on purpose

  Kind kind() const { return static_cast<Kind>(payload_.index()); }
  const Payload& payload() const { return payload_; }

  // "table:<object id>", "editor:<UUID>", "tool:<raw value>", "alter:<database>.<name>",
  // "mermaidDiagram:<UUID>", "collection:<collection id>", "mongoShell:<UUID>", ...
  std::string id() const;
  std::string title() const;
  std::string systemImage() const;
  // The kind word of the assistant's snapshots; the open-tabs list calls an altered
  // table a "table", the window graph "alterTable".
  std::string kindWord(bool forOpenTabs) const;

  // The payload of one kind, or null.
  std::shared_ptr<TableTabState> table() const { return get<std::shared_ptr<TableTabState>>(); }
  std::shared_ptr<EditorDocument> editor() const { return get<std::shared_ptr<EditorDocument>>(); }
  std::shared_ptr<CollectionTabState> collection() const { return get<std::shared_ptr<CollectionTabState>>(); }
  std::shared_ptr<MongoShellTabState> mongoShell() const { return get<std::shared_ptr<MongoShellTabState>>(); }
  std::shared_ptr<QdrantQueryTabState> qdrantQuery() const { return get<std::shared_ptr<QdrantQueryTabState>>(); }
  std::shared_ptr<ElasticsearchQueryTabState> elasticsearchQuery() const {
    return get<std::shared_ptr<ElasticsearchQueryTabState>>();
  }
  const WorkspaceToolKind* tool() const { return std::get_if<WorkspaceToolKind>(&payload_); }
  const TableDesign* alterTable() const { return std::get_if<TableDesign>(&payload_); }
  const MermaidTabState* mermaid() const { return std::get_if<MermaidTabState>(&payload_); }

  // The state of a script tab (editor, shell, vector or search query), else null.
  std::shared_ptr<ScriptTabState> script() const;
  // The state of a shell, vector or search query tab, else null.
  std::shared_ptr<DataSourceScriptTabState> dataSourceScript() const;

  static std::string tableTabID(const SchemaObject& object) { return "table:" + object.id(); }
  static std::string alterTabID(const TableDesign& design) {
    return "alter:" + design.database.value_or("") + "." + design.name;
  }
  static std::string collectionTabID(const CollectionRef& ref) { return "collection:" + ref.id(); }

 private:
  template <class T>
  T get() const {
    if (auto p = std::get_if<T>(&payload_)) return *p;
    return nullptr;
  }
  Payload payload_;
};

}  // namespace orvel
