#include "OrvelApp/DizuvADApp.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QUrl>
#include <QLocale>
#include <QStandardPaths>
#include <QTranslator>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "OrvelApp/AfterDialogs.h"
#include "OrvelApp/DeferredTermination.h"
#include "OrvelApp/DriverRegistration.h"
#include "OrvelAI/MCPServerConnection.h"
#include "OrvelUI/Views/Shell/QtMainLoop.h"
#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/DiagnosticLog.h"
#include "OrvelCore/QueryService.h"
#include "OrvelStore/OrvelStore.h"
#include "OrvelStore/StoreSinks.h"
#include "OrvelUI/Models/Workspace/WorkspaceViewModel.h"
#include "OrvelUI/Views/DataSource/AlertDataSourceWriteConfirmer.h"
#include "OrvelUI/Views/Common/AlertDangerConfirmer.h"
#include "OrvelPlatform/TerminationSignals.h"
#include "OrvelPlatform/UserDefaults.h"
#include "OrvelUI/Models/Workspace/LocalDataReset.h"
#include "OrvelUI/Views/Settings/SettingsPanes.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Shell/WorkspaceView.h"
#include "OrvelUI/Views/Shell/OpenTransactionQuestion.h"

namespace orvel {

namespace {
constexpr const char* kDocumentationKey = "orvel.documentationURL";
constexpr const char* kDefaultDocumentationURL = "https://dizuvad.dev/docs";

std::atomic<DizuvADApp*> runningApp{nullptr};

// Asked to end from outside (the session ending, kill, Ctrl+C in a terminal): the tool
// servers stop first, at once, since no later step is sure to run; then the window quits
// as Quit does, without asking. With no window, the process ends as the sender asked.
void endOnRequest(int signal) {
  ProcessMCPServerConnection::shutdownAllForExit();
  if (!runningApp.load()) return TerminationSignals::endAsAsked(signal);
  MainActor::post([signal] {
    if (auto* app = runningApp.load())
      app->delegate().applicationShouldTerminate();
    else
      TerminationSignals::endAsAsked(signal);
  });
}
}  // namespace

AppDelegate::AppDelegate() : updater_(makeUpdater()) {}

void AppDelegate::applicationShouldTerminate() {
  if (terminating_) return;
  terminating_ = true;
  terminateAfterClosingConnections([] { ConnectionManager::shared().closeAll(); },
                                   [] { QCoreApplication::quit(); });
}

DizuvADApp::DizuvADApp() {
  MainActor::install(std::make_shared<QtMainLoop>());
  runningApp = this;
  TerminationSignals::install(endOnRequest);
  registerAllDrivers();
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  app->setApplicationName("DizuvAD");
  app->setApplicationVersion(kVersion);
  // The menu entry's name: the window system matches windows to it and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("dev.dizuvad.DizuvAD"));
  if (QApplication::windowIcon().isNull()) QApplication::setWindowIcon(QIcon(QStringLiteral(":/orvel/dizuvad.svg")));
  // What the About sheet reads as the version and build.
  app->setProperty("bundleInfo", QVariantMap{{QStringLiteral("CFBundleShortVersionString"), QString::fromLatin1(kVersion)},
                                             {QStringLiteral("CFBundleVersion"), QString::fromLatin1(kBuildNumber)}});
  installTranslation();
  // Closing the last window quits, but only through the delegate's deferred termination.
  app->setQuitOnLastWindowClosed(false);
  connect(app, &QGuiApplication::lastWindowClosed, this, [this] { delegate_.applicationShouldTerminate(); });
}

// The interface texts in the user's language when a catalogue "dizuvad_<locale>.qm" is
// installed in a "translations" folder of the data directories or beside the program;
// English (the texts as written) otherwise.
void DizuvADApp::installTranslation() {
  QStringList folders = QStandardPaths::locateAll(
      QStandardPaths::GenericDataLocation, QStringLiteral("DizuvAD/translations"), QStandardPaths::LocateDirectory);
  folders << QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
  for (const auto& folder : folders) {
    auto translator = std::make_unique<QTranslator>(this);
    if (translator->load(QLocale(), QStringLiteral("dizuvad"), QStringLiteral("_"), folder)) {
      QCoreApplication::installTranslator(translator.release());
      return;
    }
  }
}

DizuvADApp::~DizuvADApp() {
  runningApp = nullptr;
  delete mainWindow_.data();
  delete settingsWindow_.data();
  // The windows' assistants stop their tool servers on threads that may not finish before
  // the process ends; none is left running past it.
  ProcessMCPServerConnection::shutdownAllForExit();
}

// What the main window's workspace sets up when it is made: the local store, and the
// query service's history sink, danger confirmation and data-deletion warning, and the
// confirmation of dangerous data-source writes.
void DizuvADApp::installWorkspaceHooks() {
  QueryService::setDangerConfirmer(std::make_shared<AlertDangerConfirmer>());
  WorkspaceDataSources::setDataSourceWriteConfirmer(std::make_shared<AlertDataSourceWriteConfirmer>());
  QueryService::setConfirmsDataDeletion(UserDefaults::standard().boolValue("orvel.warnDataDeletion", true));
  try {
    auto store = OrvelStore::open();
    historyStore_ = store;
    QueryService::setHistorySink(std::make_shared<StoreHistorySink>(store));
    storeError_.clear();
  } catch (const std::exception&) {
    storeError_ = storeFailureText(std::current_exception());
  }
}

// Quit from the menu or its key: the window's open transaction would end with the
// connection, so its uncommitted changes are asked about first, as when the window leaves
// its connection.
void DizuvADApp::quitAskingAboutAnOpenTransaction() {
  auto* workspace = mainWindow_ ? mainWindow_->workspace() : nullptr;
  auto model = workspace ? workspace->viewModel() : nullptr;
  const bool open = model && model->connection().transaction() && model->connection().transaction()->isActive();
  askBeforeEndingOpenTransaction(workspace, open, [this] { delegate_.applicationShouldTerminate(); });
}

MainWindow::Actions DizuvADApp::mainWindowActions() {
  return {
      [this] { showAboutPanel(); },
      [this] { checkForUpdates(); },
      [this] { openDocumentation(); },
      [this] { showSettingsWindow(); },
      [this] { quitAskingAboutAnOpenTransaction(); },
      [this](const std::string& sceneID, const std::string& value) {
        if (sceneID == "detached-tab") openDetachedTab(QString::fromStdString(value));
      },
      [this] { showKeyboardShortcuts(); },
      [this] { return delegate_.isTerminating(); },
  };
}

void DizuvADApp::showMainWindow() {
  if (!mainWindow_) {
    installWorkspaceHooks();
    mainWindow_ = new MainWindow(mainWindowActions());
    mainWindow_->setAttribute(Qt::WA_DeleteOnClose);
    if (!storeError_.isEmpty()) mainWindow_->showStoreError(storeError_);
  }
  mainWindow_->show();
}

void DizuvADApp::openFile(const QString& path) {
  if (!mainWindow_ || !mainWindow_->workspace()) return;
  mainWindow_->workspace()->openSQLiteFile(QFileInfo(path).absoluteFilePath());
}

void DizuvADApp::openFromAnotherStart(const QStringList& files) {
  if (delegate_.isTerminating()) return;
  showMainWindow();
  mainWindow_->setWindowState((mainWindow_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  mainWindow_->raise();
  mainWindow_->activateWindow();
  if (files.isEmpty()) return;
  // The window works on one database: each file opened replaces the one before at once,
  // so of the files handed over meanwhile only the newest is opened (a burst of starts
  // would otherwise begin a connection for every one of them).
  newestHandedFile_ = files.last();
  if (handedFileOpening_) {
    // The file before it is still opening: that attempt is given up, and this file opens
    // once it has ended.
    auto* workspace = mainWindow_->workspace();
    if (workspace) workspace->viewModel()->connection().abandonConnect();
    return;
  }
  if (handedFilesWait_) return;
  handedFilesWait_ = true;
  if (dialogRuns()) DiagnosticLog::shared().event("instance files wait for the open dialog");
  whenNoDialogRuns(this, [this] { openNewestHandedFile(); });
}

void DizuvADApp::openNewestHandedFile() {
  handedFilesWait_ = false;
  const auto file = std::exchange(newestHandedFile_, {});
  if (delegate_.isTerminating() || file.isEmpty() || !mainWindow_ || !mainWindow_->workspace()) return;
  handedFileOpening_ = true;
  QPointer<DizuvADApp> self(this);
  mainWindow_->workspace()->openSQLiteFile(QFileInfo(file).absoluteFilePath(), [self] {
    if (!self) return;
    self->handedFileOpening_ = false;
    if (self->newestHandedFile_.isEmpty() || self->handedFilesWait_) return;
    self->handedFilesWait_ = true;
    whenNoDialogRuns(self, [self] { self->openNewestHandedFile(); });
  });
}

void DizuvADApp::showSettingsWindow() {
  if (!settingsWindow_) {
    settingsWindow_ = new SettingsWindow(UserDefaults::standard(), [this] { return resetLocalData(); });
    settingsWindow_->setAttribute(Qt::WA_DeleteOnClose);
    // It opens over the main window, not wherever the screen's origin is.
    if (mainWindow_ && mainWindow_->isVisible()) {
      settingsWindow_->adjustSize();
      settingsWindow_->move(mainWindow_->frameGeometry().center() - settingsWindow_->rect().center());
    }
  }
  settingsWindow_->show();
  settingsWindow_->raise();
}

void DizuvADApp::showKeyboardShortcuts() {
  showSettingsWindow();
  settingsWindow_->panes()->showShortcuts();
}

DetachedTabWindow* DizuvADApp::openDetachedTab(const QString& tabID) {
  auto* window = new DetachedTabWindow(tabID, mainWindow_ ? mainWindow_->workspace() : nullptr);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  return window;
}

// Deletes the profiles' keychain secrets, closes every holder of the local store, deletes
// the store's files and quits. Each step that fails
// stops the reset and says what is left; the window never runs on a half-deleted store.
std::optional<std::string> DizuvADApp::resetLocalData() {
  std::vector<ConnectionProfile> profiles;
  std::weak_ptr<OrvelStore> windowStore;
  if (mainWindow_ && mainWindow_->workspace()) {
    auto model = mainWindow_->workspace()->viewModel();
    model->connection().disconnect();
    if (const auto& store = model->store()) {
      windowStore = store;
      try {
        profiles = store->allProfiles();
      } catch (const StoreError& e) {
        return "The connection profiles could not be read, so nothing was deleted: " + e.description();
      }
    }
  }
  KeychainSecretsProvider keychain;
  auto kept = LocalDataReset::deleteSecrets(profiles, keychain);
  if (!kept.empty()) {
    std::string names;
    for (const auto& name : kept) names += (names.empty() ? "" : ", ") + name;
    return "The keyring secrets of " + names + " could not be deleted, so the local store was kept.";
  }

  if (mainWindow_) mainWindow_->removeWorkspace(L("Resetting local data\u2026"));
  QueryService::setHistorySink(nullptr);
  // Work already queued for the old window may still hold the store for a moment.
  for (int i = 0; i < 50 && !(windowStore.expired() && historyStore_.expired()); ++i) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto reopen = [this] {
    installWorkspaceHooks();
    if (!mainWindow_) return;
    if (storeError_.isEmpty())
      mainWindow_->setWorkspace(new WorkspaceView(mainWindowActions().checkForUpdates));
    else
      mainWindow_->showStoreError(storeError_);
  };
  if (!windowStore.expired() || !historyStore_.expired()) {
    reopen();
    return "The local store is still in use, so its files were not deleted. The keyring secrets of its "
           "profiles were deleted.";
  }
  std::optional<std::string> failure;
  try {
    failure = LocalDataReset::deleteStoreFiles(OrvelStore::defaultStorePath());
  } catch (const StoreError& e) {
    failure = e.description();
  }
  if (failure) {
    // No fresh store over what is left: the window says what happened instead.
    if (mainWindow_) mainWindow_->showStoreError(QString::fromStdString(*failure));
    return failure;
  }
  // Then the application quits the usual way; the next start begins with an empty store.
  delegate_.applicationShouldTerminate();
  return std::nullopt;
}

void DizuvADApp::showAboutPanel() {
  QMessageBox::about(mainWindow_, "About DizuvAD",
                     QString("<b>DizuvAD</b><br>Version %1 (%2)<br><br>"
                             "<small>DizuvAD \xE2\x80\x94 a desktop client for SQL, document, key-value, "
                             "search and vector databases.<br>Made for people who live in their data.</small>")
                         .arg(QString::fromLatin1(kVersion), QStringLiteral("Build ") + kBuildNumber));
}

void DizuvADApp::openDocumentation() {
  QUrl url(QString::fromStdString(UserDefaults::standard().stringValue(kDocumentationKey, kDefaultDocumentationURL)));
  if (url.isValid() && !url.scheme().isEmpty() && QDesktopServices::openUrl(url)) return;
  tell("documentationNotice", L("The documentation could not be opened"),
       L("No web browser could open %@. Open it in a browser of your choice.", url.toString()));
}

void DizuvADApp::checkForUpdates() {
  auto& updater = delegate_.updater();
  if (updater.canCheckForUpdates()) return updater.checkForUpdates();
  tell("updatesNotice", L("Updates are not checked here"),
       L("This build (version %@) does not update itself; new versions come through your system's package "
         "manager.", QString::fromLatin1(kVersion)));
}

// A notice over the main window that does not hold up the event loop.
void DizuvADApp::tell(const char* objectName, const QString& title, const QString& text) {
  auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("DizuvAD"), title, QMessageBox::Ok, mainWindow_);
  box->setObjectName(QString::fromLatin1(objectName));
  box->setInformativeText(text);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

}  // namespace orvel
