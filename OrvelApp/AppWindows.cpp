#include "OrvelApp/AppWindows.h"

#include <QLabel>
#include <QMenuBar>
#include <QVBoxLayout>

#include "OrvelUI/Views/Shell/WorkspaceView.h"

namespace orvel {

MainWindow::MainWindow(Actions actions, QWidget* parent) : QMainWindow(parent) {
  setWindowTitle("DizuvAD");
  setMinimumSize(kMainWindowMinimumSize);
  resize(kMainWindowDefaultSize);
  setUnifiedTitleAndToolBarOnMac(true);

  auto* appMenu = menuBar()->addMenu("DizuvAD");
  appMenu->addAction("About DizuvAD", this, [a = actions.showAbout] { a(); });
  appMenu->addAction("Check for Updates\xE2\x80\xA6", this, [a = actions.checkForUpdates] { a(); });
  appMenu->addSeparator();
  auto* quit = appMenu->addAction("Quit DizuvAD", this, [a = actions.quit] { a(); });
  quit->setShortcut(QKeySequence::Quit);

  auto* help = menuBar()->addMenu("Help");
  help->addAction("DizuvAD Documentation", this, [a = actions.openDocumentation] { a(); });
  help->addAction("Keyboard Shortcuts", this, [a = actions.showShortcutSettings] { a(); });

  auto* workspace = new WorkspaceView(actions.checkForUpdates, this);
  workspace->setObjectName("workspace");
  setCentralWidget(workspace);
  auto* file = menuBar()->addMenu("File");
  file->addAction("Open SQLite File\xE2\x80\xA6", workspace, [workspace] { workspace->menuActions().openFile(); })
      ->setShortcut(QKeySequence::Open);
  file->addAction("New Connection\xE2\x80\xA6", workspace, [workspace] { workspace->menuActions().newConnection(); })
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
}

void MainWindow::showStoreError(const QString& message) {
  auto* label = new QLabel(message, this);
  label->setObjectName("storeError");
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  setCentralWidget(label);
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
