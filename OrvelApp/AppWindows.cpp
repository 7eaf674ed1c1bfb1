#include "OrvelApp/AppWindows.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QTimer>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>

#include "OrvelPlatform/Error.h"
#include "OrvelStore/StoreError.h"
#include "OrvelUI/Views/Commands/WorkspaceCommands.h"
#include "OrvelUI/Views/Settings/SettingsPanes.h"
#include "OrvelUI/Views/Shell/TabContentView.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ScreenFit.h"
#include "OrvelUI/Models/Assistant/AIServiceSettings.h"
#include "OrvelUI/Views/Assistant/AIPanelView.h"
#include "OrvelUI/Views/Assistant/QtNetworkPathMonitor.h"
#include "OrvelUI/Views/Shell/OpenTransactionQuestion.h"
#include "OrvelUI/Views/Shell/WorkspaceView.h"

namespace orvel {

QString storeFailureText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const StoreError& error) {
    // Where the extension was looked for is what a moved or half-installed program lacks.
    if (error.detail().empty()) return QString::fromStdString(error.description());
    return QString::fromStdString(error.description() + "\n\n" + error.detail());
  } catch (...) {
    return QString::fromStdString(errorDescription(std::current_exception()));
  }
}

MainWindow::MainWindow(Actions actions, QWidget* parent)
    : MainWindow(new WorkspaceView(actions.checkForUpdates), std::move(actions), UserDefaults::standard(), parent) {}

MainWindow::MainWindow(WorkspaceView* workspace, Actions actions, UserDefaults& defaults, QWidget* parent)
    : QMainWindow(parent), actions_(std::move(actions)) {
  setWindowTitle("DizuvAD");
  fitWithinScreen(*this, kMainWindowDefaultSize, kMainWindowMinimumSize);
  setUnifiedTitleAndToolBarOnMac(true);
  // The menus act on this window's workspace; without one (the store failed, or local data
  // is being reset) every item that needs a window is disabled.
  commands_ = new WorkspaceCommands(
      menuBar(),
      [this]() -> std::optional<WorkspaceMenuActions> {
        if (!workspace_) return std::nullopt;
        return workspace_->menuActions();
      },
      {actions_.showShortcutSettings, actions_.openDocumentation, actions_.checkForUpdates, actions_.quit,
       actions_.showKeyboardShortcuts},
      defaults);
  setWorkspace(workspace);
}

WorkspaceView* MainWindow::workspace() const { return workspace_; }

void MainWindow::setWorkspace(WorkspaceView* workspace) {
  workspace->setParent(this);
  workspace->setObjectName("workspace");
  workspace->openWindowHandler = actions_.openWindow;
  setCentralWidget(workspace);
  // The window's assistant: conversations in the window's store, the token in the keychain.
  // Without a store it can open (not even one in memory: the sqlite-vec extension is
  // missing) the window has no assistant, and the store's failure is what the window shows.
  try {
    auto service = std::make_shared<AIServiceSettings>(workspace->defaults());
    auto assistant = AIPanelController::make(AIServiceSettings::tokenProvider(), service->baseURL(),
                                             workspace->viewModel()->store(),
                                             [] { return std::make_shared<QtNetworkPathMonitor>(); });
    workspace->installAIPanel(assistant);
    if (auto* panel = qobject_cast<AIPanelView*>(workspace->aiPanel())) panel->setServiceSettings(service);
  } catch (const std::exception&) {
    showStoreError(storeFailureText(std::current_exception()));  // deletes the workspace
    return;
  }
  workspace_ = workspace;
  connect(workspace, &WorkspaceView::menuActionsChanged, commands_, &WorkspaceCommands::rebuild);
  commands_->rebuild();
}

void MainWindow::removeWorkspace(const QString& notice) {
  // Deleted now, not later: the caller waits for the model to let go of the store.
  delete takeCentralWidget();
  showStoreError(notice);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  auto model = workspace_ ? workspace_->viewModel() : nullptr;
  const auto* transaction = model ? model->connection().transaction().get() : nullptr;
  const bool quitting = actions_.isQuitting && actions_.isQuitting();
  if (quitting || rollBackAgreed_ || !transaction || !transaction->isActive()) return QMainWindow::closeEvent(event);
  event->ignore();
  // A second click on the close button while the question is open asks nothing more.
  for (auto* alert : findChildren<QWidget*>("openTransactionAlert"))
    if (alert->isVisible()) return;
  QPointer<MainWindow> self(this);
  askBeforeEndingOpenTransaction(workspace_, true, [self] {
    if (!self) return;
    self->rollBackAgreed_ = true;
    self->close();
  });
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
  fitWithinScreen(*this, kSettingsDefaultSize, kSettingsMinimumSize);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  panes_ = new SettingsPanes(defaults, std::move(resetLocalData), this);
  layout->addWidget(panes_);
  // A window of settings closes as a dialog does, and as a tab does.
  for (const auto& key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
    auto* close = new QShortcut(key, this);
    close->setContext(Qt::WindowShortcut);
    connect(close, &QShortcut::activated, this, &QWidget::close);
  }
}

DetachedTabWindow::DetachedTabWindow(const QString& tabID, WorkspaceView* workspace, QWidget* parent)
    : QMainWindow(parent), tabID_(tabID), workspace_(workspace) {
  setWindowTitle("DizuvAD");
  fitWithinScreen(*this, kDetachedTabDefaultSize);
  // Ctrl+W closes the window as it closes a tab of the main one; the tab goes back there.
  auto* closeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
  closeKey->setContext(Qt::WindowShortcut);
  connect(closeKey, &QShortcut::activated, this, &QWidget::close);
  if (workspace) {
    // The window follows the tab list: when the tab goes, the notice takes its place.
    QPointer<DetachedTabWindow> self(this);
    watch_ = workspace->viewModel()->changed.connect([self](const WorkspaceProperty& property) {
      if (self && property == WorkspaceProperty::tabs) QTimer::singleShot(0, self, [self] {
        if (self) self->refresh();
      });
    });
  }
  refresh();
}

bool DetachedTabWindow::showsTab() const { return showsTab_; }

void DetachedTabWindow::refresh() {
  std::optional<WorkspaceTab> tab;
  if (workspace_) tab = workspace_->viewModel()->tabs().tab(tabID_.toStdString());
  if (tab && showsTab_) return;
  if (!tab) {
    if (centralWidget() && !showsTab_) return;
    showsTab_ = false;
    setMinimumSize(420, 260);
    setCentralWidget(notice(L("This tab was closed")));
    return;
  }
  showsTab_ = true;
  setWindowTitle(QString::fromStdString(tab->title()));
  setMinimumSize(640, 420);
  if (tab->kind() == WorkspaceTab::Kind::tool) {
    setCentralWidget(notice(L("This tab can't be detached")));
    return;
  }
  // The tab's own view, bound to the window's model, as a pane of the main window would show it.
  setCentralWidget(makeTabContent(workspace_->context(), tab, std::string(), this));
}

QWidget* DetachedTabWindow::notice(const QString& text) {
  auto* label = new QLabel(text, this);
  label->setObjectName("notice");
  label->setAlignment(Qt::AlignCenter);
  return label;
}

// The tab goes back to the main window, unless it is gone.
void DetachedTabWindow::closeEvent(QCloseEvent* event) {
  if (workspace_ && showsTab_) workspace_->viewModel()->tabs().returnDetachedTab(tabID_.toStdString());
  showsTab_ = false;
  QMainWindow::closeEvent(event);
}

}  // namespace orvel
