#pragma once
// The root view of a main window: the sidebar column and the working area side by side,
// the rail that stands in for a hidden sidebar, the AI side panel, the toolbar, the
// window's sheets and alerts, and the menu actions the window publishes.
//
// The view owns the window's WorkspaceViewModel and holds no logic beyond wiring: every
// action reads or changes the model or one of the view state values below. Sheets and
// the AI panel are presented only by setting their state; alerts follow the model. The
// window redraws after model or view-state changes, once per turn of the event loop, so
// that a control is never torn down while its own handler runs. Main thread only.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "OrvelCore/ResultBuffer.h"
#include "OrvelPlatform/Signal.h"
#include "OrvelPlatform/UserDefaults.h"
#include "OrvelUI/Models/WorkspaceViewModel.h"
#include "OrvelUI/Views/WorkspaceAIBinding.h"
#include "OrvelUI/Views/WorkspaceMenuActions.h"
#include "OrvelUI/Views/WorkspaceViewState.h"

class QSplitter;

namespace orvel {

class WindowAlerts;
class WindowSheets;
class WorkspaceDetailArea;
class WorkspaceSidebarStandIn;
class WorkspaceToolbar;

class WorkspaceView : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* warnDataDeletionKey = "orvel.warnDataDeletion";
  static constexpr const char* showButtonLabelsKey = "orvel.showButtonLabels";

  // Over a new model of the default store and the standard user defaults.
  explicit WorkspaceView(std::function<void()> checkForUpdates, QWidget* parent = nullptr);
  // Over the given model and settings (kept by reference; they must outlive the view).
  WorkspaceView(std::shared_ptr<WorkspaceViewModel> model, UserDefaults& defaults,
                std::function<void()> checkForUpdates, QWidget* parent = nullptr);
  ~WorkspaceView() override;

  const std::shared_ptr<WorkspaceViewModel>& viewModel() const { return viewModel_; }
  UserDefaults& defaults() const { return defaults_; }
  const std::function<void()>& checkForUpdates() const { return checkForUpdates_; }
  const std::shared_ptr<ResultBuffer>& processBuffer() const { return processBuffer_; }
  const std::shared_ptr<ResultBuffer>& usersBuffer() const { return usersBuffer_; }

  // ---- View state ---------------------------------------------------------------------
  const std::optional<ConnectionSheetTarget>& connectionSheetTarget() const { return connectionSheetTarget_; }
  void setConnectionSheetTarget(std::optional<ConnectionSheetTarget> target);
  bool showAIPanel() const { return showAIPanel_; }
  void setShowAIPanel(bool show);
  bool showAbout() const { return showAbout_; }
  void setShowAbout(bool show);
  bool showQuickOpen() const { return showQuickOpen_; }
  void setShowQuickOpen(bool show);
  bool showCommandPalette() const { return showCommandPalette_; }
  void setShowCommandPalette(bool show);
  bool showNewCollectionSheet() const { return showNewCollectionSheet_; }
  void setShowNewCollectionSheet(bool show);
  const std::optional<SchemaObject>& ddlObject() const { return ddlObject_; }
  void setDDLObject(std::optional<SchemaObject> object);
  const std::optional<SchemaObject>& statsObject() const { return statsObject_; }
  void setStatsObject(std::optional<SchemaObject> object);
  bool showSaveSQL() const { return showSaveSQL_; }
  void setShowSaveSQL(bool show);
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
  // The pane under a dragged tab.
  const std::optional<std::string>& dropTargetGroup() const { return dropTargetGroup_; }
  void setDropTargetGroup(std::optional<std::string> groupID);
  bool warnDataDeletion() const;
  bool showButtonLabels() const;

  // ---- What the window's parts and the application call -------------------------------
  // Built afresh from the current state at every call; the flags are a snapshot, the
  // actions act on the live window.
  WorkspaceMenuActions menuActions();
  // Sends a profile chosen in the sidebar to the connect of its engine family, unless a
  // connection attempt is running.
  void connectProfile(const ConnectionProfile& profile);
  // Asks for a SQLite file and opens it.
  void openFilePanel();
  // Opens a chosen file as an SQL session without a profile; ignored while connecting.
  void openSQLiteFile(const QString& path);
  // Tables and views in their data tab; other kinds in an editor tab with their definition.
  void open(const SchemaObject& object);
  // Saves back to the linked saved query, or asks for a name.
  void beginSaveSQL();
  // The text and title of the active SQL editor or document-store shell tab.
  struct ActiveQuery {
    std::string sql;
    std::string title;
  };
  std::optional<ActiveQuery> activeQuery() const;
  void runAll();
  void toggleDeleteWarnings();
  void toggleButtonLabels();
  // Runs the workspace actions after asking once when any of `tabs` holds unsaved changes.
  void closeTabWithConfirmation(const std::vector<WorkspaceTab>& tabs, std::function<void()> action);

  // Opens a window of the application's scene `sceneID` showing `value` (a detached tab
  // window for "detached-tab"). Without it, tabs are not offered a window of their own.
  std::function<void(const std::string& sceneID, const std::string& value)> openWindow;
  // The AI panel controller's binding; called as described in WorkspaceAIBinding.h.
  void setAIBinder(WorkspaceAIBinder binder) { aiBinder_ = std::move(binder); }

  // Runs the start-up work now if it has not run yet (otherwise at first appearance).
  void startUp();
  // Redraws the window from the model and the view state at once.
  void refreshNow();

  // ---- Parts, for the application and tests --------------------------------------------
  WorkspaceToolbar* toolbar() const { return toolbar_; }
  WorkspaceDetailArea* detailArea() const { return detail_; }
  WindowSheets* sheets() const { return sheets_; }
  WindowAlerts* alerts() const { return alerts_; }
  QWidget* sidebar() const;
  QWidget* rail() const { return rail_; }
  QWidget* aiPanel() const { return aiPanel_; }

 Q_SIGNALS:
  // After every redraw: the menus re-read menuActions().
  void menuActionsChanged();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build();
  QWidget* makeRail();
  QWidget* makeAIPanelStandIn();
  void scheduleRefresh();
  void refresh();
  void bindAI(int times);
  void viewStateChanged() { scheduleRefresh(); }

  std::shared_ptr<WorkspaceViewModel> viewModel_;
  UserDefaults& defaults_;
  std::function<void()> checkForUpdates_;
  std::shared_ptr<ResultBuffer> processBuffer_ = ResultBuffer::make();
  std::shared_ptr<ResultBuffer> usersBuffer_ = ResultBuffer::make();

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

  WorkspaceAIBinder aiBinder_;
  WorkspaceAIBindingWatch aiWatch_;
  bool startedUp_ = false;
  bool refreshPending_ = false;

  WorkspaceToolbar* toolbar_ = nullptr;
  QSplitter* columns_ = nullptr;
  WorkspaceSidebarStandIn* sidebar_ = nullptr;
  QWidget* rail_ = nullptr;
  QWidget* railDivider_ = nullptr;
  QSplitter* detailSplit_ = nullptr;
  WorkspaceDetailArea* detail_ = nullptr;
  QWidget* aiPanel_ = nullptr;
  WindowSheets* sheets_ = nullptr;
  WindowAlerts* alerts_ = nullptr;
  ScopedConnection modelWatch_;
};

}  // namespace orvel
