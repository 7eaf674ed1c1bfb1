#pragma once
// The root view of a main window: the sidebar column and the working area side by side,
// the rail that stands in for a hidden sidebar, the AI side panel, the toolbar, the
// window's sheets and alerts, and the menu actions the window publishes.
//
// The view owns the window's WorkspaceViewModel and its WindowViewState, and holds no
// logic beyond wiring: every action reads or changes the model or the view state. Its
// parts get a WindowContext (model, state, the window commands it implements), never the
// view itself. Sheets and the AI panel are presented only by setting their state; alerts
// follow the model. The window redraws after model or view-state changes, once per turn of the event loop, so
// that a control is never torn down while its own handler runs. Main thread only.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "OrvelPlatform/Signal.h"
#include "OrvelPlatform/UserDefaults.h"
#include "OrvelUI/Models/Workspace/WorkspaceViewModel.h"
#include "OrvelUI/Views/Shell/WorkspaceAIBinding.h"
#include "OrvelUI/Views/Shell/WorkspaceMenuActions.h"
#include "OrvelUI/Views/Common/WindowCommands.h"
#include "OrvelUI/Views/Common/WindowContext.h"
#include "OrvelUI/Views/Common/WindowViewState.h"

class QSplitter;

class QMimeData;

namespace orvel {

class AIPanelController;

class WindowAlerts;
class WindowSheets;
class WorkspaceDetailArea;
class WorkspaceSidebar;
class WorkspaceToolbar;

class WorkspaceView : public QWidget, public WindowCommands {
  Q_OBJECT

 public:
  static constexpr const char* warnDataDeletionKey = "orvel.warnDataDeletion";
  // The sidebar's width as the user last left it.
  static constexpr const char* sidebarWidthKey = "orvel.sidebarWidth";
  static constexpr const char* showButtonLabelsKey = "orvel.showButtonLabels";

  // Over a new model of the default store and the standard user defaults.
  explicit WorkspaceView(std::function<void()> checkForUpdates, QWidget* parent = nullptr);
  // Over the given model and settings (kept by reference; they must outlive the view).
  WorkspaceView(std::shared_ptr<WorkspaceViewModel> model, UserDefaults& defaults,
                std::function<void()> checkForUpdates, QWidget* parent = nullptr);
  ~WorkspaceView() override;

  const std::shared_ptr<WorkspaceViewModel>& viewModel() const { return viewModel_; }
  // The window's own state (sheets, panels, sidebar); its parts share it.
  WindowViewState& state() { return state_; }
  const WindowViewState& state() const { return state_; }
  // What the window's parts are given.
  WindowContext context() { return WindowContext{viewModel_, state_, *this}; }

  // ---- Window commands -----------------------------------------------------------------
  void connectProfile(const ConnectionProfile& profile) override;
  void openFilePanel() override;
  // Opens a chosen file as an SQL session without a profile; it gives up an attempt still
  // connecting, since the newest choice wins.
  void openSQLiteFile(const QString& path) override;
  // The same; `ended` runs once the attempt it begins is over (opened, failed or given up
  // for a newer choice), and also when the user keeps the tabs instead, so that no attempt
  // is begun at all.
  void openSQLiteFile(const QString& path, std::function<void()> ended);
  // The SQLite file among dropped data (a file manager's drag): the first local file named
  // .sqlite, .sqlite3, .db or .db3; empty when there is none.
  static QString droppedDatabaseFile(const QMimeData* data);
  void open(const SchemaObject& object) override;
  void beginSaveSQL() override;
  std::optional<ActiveQuery> activeQuery() const override;
  void runAll() override;
  void closeTabWithConfirmation(const std::vector<WorkspaceTab>& tabs, std::function<void()> action) override;
  bool canOpenWindows() const override { return static_cast<bool>(openWindowHandler); }
  void openWindow(const std::string& sceneID, const std::string& value) override;
  void checkForUpdates() override;
  UserDefaults& defaults() const override { return defaults_; }
  bool warnDataDeletion() const override;
  bool showButtonLabels() const override;

  // Built afresh from the current state at every call; the flags are a snapshot, the
  // actions act on the live window.
  WorkspaceMenuActions menuActions() override;
  void askAssistantFromPalette(const std::string& query, std::function<bool()> isCurrent,
                               std::function<void(PaletteAnswer)> done) override;
  // Set by the assistant's panel controller: answers palette questions (see
  // askAssistantFromPalette). Until it is set, questions get the empty answer.
  std::function<void(const std::string&, std::function<bool()>, std::function<void(PaletteAnswer)>)>
      paletteQuestionRouter;
  void toggleDeleteWarnings();
  void toggleButtonLabels();
  // Closes the focused pane's active tab, asking first when it holds unsaved text.
  void closeActiveTab();
  // Activates the next (+1) or previous (-1) tab of the focused pane.
  void switchTab(int step);

  // Opens a window of the application's scene `sceneID` showing `value`. Without it, tabs
  // are not offered a window of their own.
  std::function<void(const std::string& sceneID, const std::string& value)> openWindowHandler;
  // The AI panel controller's binding; called as described in WorkspaceAIBinding.h.
  void setAIBinder(WorkspaceAIBinder binder) { aiBinder_ = std::move(binder); }
  // Puts the assistant's panel in place (the application does it for every window; until
  // then the window has no panel): the controller gets the window's services and follows
  // the window's connection.
  void installAIPanel(std::shared_ptr<AIPanelController> controller);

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
  void connectProfileNow(const ConnectionProfile& profile);
  // Asks about the tabs with unsaved text before the connection is replaced or closed; on
  // "Close Anyway" those tabs are closed for good with it, and `action` runs.
  void confirmReplacingTabs(std::function<void()> action);
  void build();
  QWidget* makeRail();
  void scheduleRefresh();
  void refresh();
  // Follows the active table tab, so that the menus see its staged edits come and go.
  void watchActiveTable();
  void bindAI(int times);
  // Presents or dismisses what a state change shows, then redraws.
  void stateChanged(WindowStateField field);

  std::shared_ptr<WorkspaceViewModel> viewModel_;
  UserDefaults& defaults_;
  // The profile whose connect the user agreed should replace these unsaved tabs.
  std::optional<std::pair<Uuid, std::set<std::string>>> replaceAgreed_;
  // The remembered width, else the width the sidebar's content asks for (at least the ideal).
  int sidebarWidth() const;
  // Tells what holds the splitter that the least size of its widgets changed, so that the
  // sidebar gives way rather than the panes or the assistant being cut.
  static void passOnLeastSize(QSplitter* splitter);
  std::function<void()> checkForUpdates_;
  WindowViewState state_;

  WorkspaceAIBinder aiBinder_;
  std::shared_ptr<AIPanelController> aiController_;
  WorkspaceAIBindingWatch aiWatch_;
  bool startedUp_ = false;
  bool refreshPending_ = false;

  WorkspaceToolbar* toolbar_ = nullptr;
  QSplitter* columns_ = nullptr;
  WorkspaceSidebar* sidebar_ = nullptr;
  QWidget* rail_ = nullptr;
  QWidget* railDivider_ = nullptr;
  QSplitter* detailSplit_ = nullptr;
  WorkspaceDetailArea* detail_ = nullptr;
  QWidget* aiPanel_ = nullptr;
  WindowSheets* sheets_ = nullptr;
  WindowAlerts* alerts_ = nullptr;
  ScopedConnection modelWatch_;
  ScopedConnection stateWatch_;
  // The active table tab, whose staged edits enable Apply and Discard in the menus.
  std::weak_ptr<TableTabState> watchedTable_;
  ScopedConnection tableWatch_;
};

}  // namespace orvel
