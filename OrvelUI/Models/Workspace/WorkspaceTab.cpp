/*
 * Derives the id, title, icon name and kind word of a tab from its payload, and narrows script
 * tabs to their common base types. The members switch on kind(), which is the index of the
 * payload's variant alternative, so the enum and the variant must list their entries in the same
 * order. That match is what lets each case dereference its accessor without a null check. Ids
 * double as lookup keys for the tab list, so two payloads that give the same id count as the same
 * tab.
 */
#include "OrvelUI/Models/Workspace/WorkspaceTab.h"

namespace orvel {

// The switch has no default, so a compiler that checks enum switches can point out a new tool kind
// with no title. The empty string after it is reached only by a value outside the enum.
std::string title(WorkspaceToolKind kind) {
  switch (kind) {
    case WorkspaceToolKind::history: return "History";
    case WorkspaceToolKind::savedQueries: return "Saved Queries";
    case WorkspaceToolKind::artifacts: return "Artifacts";
    case WorkspaceToolKind::newTable: return "New Table";
    case WorkspaceToolKind::importCSV: return "Import CSV";
    case WorkspaceToolKind::processes: return "Processes";
    case WorkspaceToolKind::backup: return "Backup";
    case WorkspaceToolKind::insights: return "Database Insights";
    case WorkspaceToolKind::graphExplorer: return "Graph Explorer";
    case WorkspaceToolKind::timeline: return "Time Machine";
    case WorkspaceToolKind::users: return "Users";
  }
  return {};
}

std::string systemImage(WorkspaceToolKind kind) {
  switch (kind) {
    case WorkspaceToolKind::history: return "clock.arrow.circlepath";
    case WorkspaceToolKind::savedQueries: return "bookmark";
    case WorkspaceToolKind::artifacts: return "shippingbox";
    case WorkspaceToolKind::newTable: return "tablecells.badge.ellipsis";
    case WorkspaceToolKind::importCSV: return "square.and.arrow.down";
    case WorkspaceToolKind::processes: return "cpu";
    case WorkspaceToolKind::backup: return "externaldrive";
    case WorkspaceToolKind::insights: return "lightbulb";
    case WorkspaceToolKind::graphExplorer: return "point.3.connected.trianglepath.dotted";
    case WorkspaceToolKind::timeline: return "clock.arrow.2.circlepath";
    case WorkspaceToolKind::users: return "person.2";
  }
  return {};
}

// Tool ids hold only the raw value, so a tool kind has one id however often it is opened, while
// editors, diagrams and query tabs differ by UUID. A design named users with no database gives
// "alter:.users".
std::string WorkspaceTab::id() const {
  switch (kind()) {
    case Kind::table: return tableTabID(table()->object);
    case Kind::editor: return "editor:" + editor()->id.uppercaseString();
    case Kind::tool: return "tool:" + std::string(rawValue(*tool()));
    case Kind::alterTable: return alterTabID(*alterTable());
    case Kind::mermaidDiagram: return "mermaidDiagram:" + mermaid()->id.uppercaseString();
    case Kind::collection: return collectionTabID(collection()->ref);
    case Kind::mongoShell: return "mongoShell:" + mongoShell()->id.uppercaseString();
    case Kind::qdrantQuery: return "qdrantQuery:" + qdrantQuery()->id.uppercaseString();
    case Kind::elasticsearchQuery: return "elasticsearchQuery:" + elasticsearchQuery()->id.uppercaseString();
  }
  return {};
}

std::string WorkspaceTab::title() const {
  switch (kind()) {
    case Kind::table: return table()->object.name;
    // The orvel:: prefix is needed because the member title() hides the free function of that
    // name.
    case Kind::tool: return orvel::title(*tool());
    case Kind::alterTable: return "Edit Table: " + alterTable()->name;
    case Kind::mermaidDiagram: return mermaid()->title;
    case Kind::collection: return collection()->ref.name;
    // Reached by the editor and the three query kinds, for which script() is non-null. A new kind
    // without a script state needs its own case above, or this would dereference null.
    default: return script()->title;
  }
}

std::string WorkspaceTab::systemImage() const {
  switch (kind()) {
    case Kind::table: return "tablecells";
    case Kind::editor: return "curlybraces.square";
    case Kind::tool: return orvel::systemImage(*tool());
    case Kind::alterTable: return "tablecells.badge.ellipsis";
    case Kind::mermaidDiagram: return "point.3.connected.trianglepath.dotted";
    case Kind::collection:
      return collection()->kind == DataSourceKind::vector ? "point.3.filled.connected.trianglepath.dotted" : "tray.full";
    case Kind::mongoShell: return "curlybraces.square";
    case Kind::qdrantQuery: return "point.3.filled.connected.trianglepath.dotted";
    case Kind::elasticsearchQuery: return "magnifyingglass";
  }
  return {};
}

std::string WorkspaceTab::kindWord(bool forOpenTabs) const {
  switch (kind()) {
    case Kind::table: return "table";
    case Kind::editor: return "editor";
    case Kind::tool: return "tool";
    case Kind::alterTable: return forOpenTabs ? "table" : "alterTable";
    case Kind::mermaidDiagram: return "mermaidDiagram";
    case Kind::collection: return "collection";
    case Kind::mongoShell: return "mongoShell";
    case Kind::qdrantQuery: return "qdrantQuery";
    case Kind::elasticsearchQuery: return "elasticsearchQuery";
  }
  return {};
}

// The returned pointer shares ownership with the tab's payload, so the state outlives the tab for
// as long as a caller holds it.
std::shared_ptr<ScriptTabState> WorkspaceTab::script() const {
  if (auto e = editor()) return e;
  return dataSourceScript();
}

// The variant holds one alternative, so at most one of these tests succeeds and their order does
// not matter.
std::shared_ptr<DataSourceScriptTabState> WorkspaceTab::dataSourceScript() const {
  if (auto s = mongoShell()) return s;
  if (auto q = qdrantQuery()) return q;
  if (auto e = elasticsearchQuery()) return e;
  return nullptr;
}

}  // namespace orvel
