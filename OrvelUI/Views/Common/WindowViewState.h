#pragma once
// The main window's own state, apart from the workspace model: which sheets and panels
// show, the sidebar's tab and filters, the pane under a dragged tab, and the buffers of
// the process and user lists. The window's parts read and change it; the root view
// watches `changed` to present sheets and redraw. Main thread only.
#include <QString>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "OrvelCore/ResultBuffer.h"
#include "OrvelDriverKit/SchemaModel.h"
#include "OrvelPlatform/Signal.h"
#include "OrvelUI/Views/Common/WorkspaceViewState.h"

namespace orvel {

enum class WindowStateField {
  connectionSheetTarget,
  showAIPanel,
  showAbout,
  showQuickOpen,
  showCommandPalette,
  showNewCollectionSheet,
  ddlObject,
  statsObject,
  showSaveSQL,
  columnVisibility,
  sidebarTab,
  objectTree,  // the object tree's filter, search or collapsed sections and groups
  dropTargetGroup,
};

class WindowViewState {
 public:
  const std::optional<ConnectionSheetTarget>& connectionSheetTarget() const { return connectionSheetTarget_; }
  void setConnectionSheetTarget(std::optional<ConnectionSheetTarget> target);
  bool showAIPanel() const { return showAIPanel_; }
  void setShowAIPanel(bool show) { setFlag(showAIPanel_, show, WindowStateField::showAIPanel); }
  bool showAbout() const { return showAbout_; }
  void setShowAbout(bool show) { setFlag(showAbout_, show, WindowStateField::showAbout); }
  bool showQuickOpen() const { return showQuickOpen_; }
  void setShowQuickOpen(bool show) { setFlag(showQuickOpen_, show, WindowStateField::showQuickOpen); }
  bool showCommandPalette() const { return showCommandPalette_; }
  void setShowCommandPalette(bool show) { setFlag(showCommandPalette_, show, WindowStateField::showCommandPalette); }
  bool showNewCollectionSheet() const { return showNewCollectionSheet_; }
  void setShowNewCollectionSheet(bool show) {
    setFlag(showNewCollectionSheet_, show, WindowStateField::showNewCollectionSheet);
  }
  const std::optional<SchemaObject>& ddlObject() const { return ddlObject_; }
  void setDDLObject(std::optional<SchemaObject> object);
  const std::optional<SchemaObject>& statsObject() const { return statsObject_; }
  void setStatsObject(std::optional<SchemaObject> object);
  bool showSaveSQL() const { return showSaveSQL_; }
  void setShowSaveSQL(bool show) { setFlag(showSaveSQL_, show, WindowStateField::showSaveSQL); }
  const QString& saveSQLName() const { return saveSQLName_; }
  void setSaveSQLName(const QString& name) { saveSQLName_ = name; }
  ColumnVisibility columnVisibility() const { return columnVisibility_; }
  void setColumnVisibility(ColumnVisibility visibility);
  SidebarTab sidebarTab() const { return sidebarTab_; }
  void setSidebarTab(SidebarTab tab);
  ObjectTypeFilter objectTypeFilter() const { return objectTypeFilter_; }
  const QString& objectSearch() const { return objectSearch_; }
  const std::set<SchemaObjectKind>& collapsedKinds() const { return collapsedKinds_; }
  const std::set<std::string>& collapsedGroupKeys() const { return collapsedGroupKeys_; }
  void setObjectTypeFilter(ObjectTypeFilter filter);
  void setObjectSearch(const QString& text);
  void setKindCollapsed(SchemaObjectKind kind, bool collapsed);
  void setGroupCollapsed(const std::string& key, bool collapsed);
  // The pane under a dragged tab.
  const std::optional<std::string>& dropTargetGroup() const { return dropTargetGroup_; }
  void setDropTargetGroup(std::optional<std::string> groupID);

  const std::shared_ptr<ResultBuffer>& processBuffer() const { return processBuffer_; }
  const std::shared_ptr<ResultBuffer>& usersBuffer() const { return usersBuffer_; }

  // After every change, with the field that changed.
  Signal<WindowStateField> changed;

 private:
  void setFlag(bool& field, bool value, WindowStateField which);

  std::optional<ConnectionSheetTarget> connectionSheetTarget_;
  bool showAIPanel_ = false;
  bool showAbout_ = false;
  bool showQuickOpen_ = false;
  bool showCommandPalette_ = false;
  bool showNewCollectionSheet_ = false;
  ColumnVisibility columnVisibility_ = ColumnVisibility::all;
  SidebarTab sidebarTab_ = SidebarTab::connections;
  ObjectTypeFilter objectTypeFilter_ = ObjectTypeFilter::all;
  QString objectSearch_;
  std::set<SchemaObjectKind> collapsedKinds_;
  std::set<std::string> collapsedGroupKeys_;
  std::optional<SchemaObject> ddlObject_;
  std::optional<SchemaObject> statsObject_;
  std::optional<std::string> dropTargetGroup_;
  bool showSaveSQL_ = false;
  QString saveSQLName_;
  std::shared_ptr<ResultBuffer> processBuffer_ = ResultBuffer::make();
  std::shared_ptr<ResultBuffer> usersBuffer_ = ResultBuffer::make();
};

}  // namespace orvel
