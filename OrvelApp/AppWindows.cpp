#include "OrvelApp/AppWindows.h"

#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QVBoxLayout>

#include "OrvelUI/Views/Commands/WorkspaceCommands.h"
#include "OrvelUI/Views/Settings/SettingsPanes.h"
#include "OrvelUI/Views/Shell/Localized.h"
#include "OrvelUI/Views/Shell/WorkspaceView.h"

namespace orvel {

MainWindow::MainWindow(Actions actions, QWidget* parent)
    : MainWindow(new WorkspaceView(actions.checkForUpdates), std::move(actions), UserDefaults::standard(), parent) {}

MainWindow::MainWindow(WorkspaceView* workspace, Actions actions, UserDefaults& defaults, QWidget* parent)
    : QMainWindow(parent), actions_(std::move(actions)) {
  setWindowTitle("DizuvAD");
  setMinimumSize(kMainWindowMinimumSize);
  resize(kMainWindowDefaultSize);
  setUnifiedTitleAndToolBarOnMac(true);
  // The menus act on this window's workspace; without one (the store failed, or local data
  // is being reset) every item that needs a window is disabled.
  commands_ = new WorkspaceCommands(
      menuBar(),
      [this]() -> std::optional<WorkspaceMenuActions> {
        if (!workspace_) return std::nullopt;
        return workspace_->menuActions();
      },
      {actions_.showShortcutSettings, actions_.openDocumentation, actions_.checkForUpdates, actions_.quit}, defaults);
  setWorkspace(workspace);
}

WorkspaceView* MainWindow::workspace() const { return workspace_; }

void MainWindow::setWorkspace(WorkspaceView* workspace) {
  workspace->setParent(this);
  workspace->setObjectName("workspace");
  workspace->openWindowHandler = actions_.openWindow;
  setCentralWidget(workspace);
  workspace_ = workspace;
  connect(workspace, &WorkspaceView::menuActionsChanged, commands_, &WorkspaceCommands::rebuild);
  commands_->rebuild();
}

void MainWindow::removeWorkspace(const QString& notice) {
  // Deleted now, not later: the caller waits for the model to let go of the store.
  delete takeCentralWidget();
  showStoreError(notice);
}

void MainWindow::showStoreError(const QString& message) {
  auto* label = new QLabel(message, this);
  label->setObjectName("storeError");
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  setCentralWidget(label);
  commands_->rebuild();
}

SettingsWindow::SettingsWindow(UserDefaults& defaults, std::function<std::optional<std::string>()> resetLocalData,
                               QWidget* parent)
    : QWidget(parent, Qt::Window) {
  setWindowTitle(L("Settings"));
  setMinimumSize(kSettingsMinimumSize);
  resize(kSettingsDefaultSize);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new SettingsPanes(defaults, std::move(resetLocalData), this));
}

DetachedTabWindow::DetachedTabWindow(const QString& tabID, QWidget* parent) : QMainWindow(parent), tabID_(tabID) {
  setWindowTitle("DizuvAD");
  resize(kDetachedTabDefaultSize);
  // No workspace tab can be detached yet, so every id (the empty one included) shows the notice.
  auto* notice = new QLabel("This tab is no longer open.", this);
  notice->setObjectName("notice");
  notice->setAlignment(Qt::AlignCenter);
  setCentralWidget(notice);
}

}  // namespace orvel
