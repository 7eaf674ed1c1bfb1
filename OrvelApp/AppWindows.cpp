#include "OrvelApp/AppWindows.h"

#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QVBoxLayout>

#include "OrvelUI/Views/Commands/WorkspaceCommands.h"
#include "OrvelUI/Views/Shell/WorkspaceView.h"

namespace orvel {

MainWindow::MainWindow(Actions actions, QWidget* parent)
    : MainWindow(new WorkspaceView(actions.checkForUpdates), std::move(actions), UserDefaults::standard(), parent) {}

MainWindow::MainWindow(WorkspaceView* workspace, Actions actions, UserDefaults& defaults, QWidget* parent)
    : QMainWindow(parent) {
  setWindowTitle("DizuvAD");
  setMinimumSize(kMainWindowMinimumSize);
  resize(kMainWindowDefaultSize);
  setUnifiedTitleAndToolBarOnMac(true);
  workspace->setParent(this);
  workspace->setObjectName("workspace");
  workspace->openWindowHandler = actions.openWindow;
  setCentralWidget(workspace);
  workspace_ = workspace;

  // The menus act on this window's workspace; without one (the store failed) every item
  // that needs a window is disabled.
  QPointer<WorkspaceView> target(workspace);
  commands_ = new WorkspaceCommands(
      menuBar(),
      [target]() -> std::optional<WorkspaceMenuActions> {
        if (!target) return std::nullopt;
        return target->menuActions();
      },
      {actions.showShortcutSettings, actions.openDocumentation, actions.checkForUpdates, actions.quit}, defaults);
  connect(workspace, &WorkspaceView::menuActionsChanged, commands_, &WorkspaceCommands::rebuild);
}

void MainWindow::showStoreError(const QString& message) {
  auto* label = new QLabel(message, this);
  label->setObjectName("storeError");
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  setCentralWidget(label);
  commands_->rebuild();
}

SettingsWindow::SettingsWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle("Settings");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Keyboard Shortcuts", this));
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
