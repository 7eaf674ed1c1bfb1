#include "OrvelApp/DizuvADApp.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

#include "OrvelApp/DeferredTermination.h"
#include "OrvelApp/DriverRegistration.h"
#include "OrvelUI/Views/Shell/QtMainLoop.h"
#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/QueryService.h"
#include "OrvelStore/OrvelStore.h"
#include "OrvelStore/StoreSinks.h"
#include "OrvelUI/Views/Shell/AlertDangerConfirmer.h"
#include "OrvelPlatform/UserDefaults.h"

namespace orvel {

namespace {
constexpr const char* kDocumentationKey = "orvel.documentationURL";
constexpr const char* kDefaultDocumentationURL = "https://dizuvad.dev/docs";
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
  registerAllDrivers();
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  app->setApplicationName("DizuvAD");
  app->setApplicationVersion(kVersion);
  // Closing the last window quits, but only through the delegate's deferred termination.
  app->setQuitOnLastWindowClosed(false);
  connect(app, &QGuiApplication::lastWindowClosed, this, [this] { delegate_.applicationShouldTerminate(); });
}

DizuvADApp::~DizuvADApp() {
  delete mainWindow_.data();
  delete settingsWindow_.data();
}

// What the main window's workspace sets up when it is made: the local store, and the
// query service's history sink, danger confirmation and data-deletion warning.
void DizuvADApp::installWorkspaceHooks() {
  QueryService::setDangerConfirmer(std::make_shared<AlertDangerConfirmer>());
  QueryService::setConfirmsDataDeletion(UserDefaults::standard().boolValue("orvel.warnDataDeletion", true));
  try {
    QueryService::setHistorySink(std::make_shared<StoreHistorySink>(OrvelStore::open()));
    storeError_.clear();
  } catch (const std::exception& e) {
    storeError_ = QString::fromStdString(e.what());
  }
}

void DizuvADApp::showMainWindow() {
  if (!mainWindow_) {
    installWorkspaceHooks();
    mainWindow_ = new MainWindow({
        [this] { showAboutPanel(); },
        [this] { delegate_.updater().checkForUpdates(); },
        [this] { openDocumentation(); },
        [this] { showSettingsWindow(); },
        [this] { delegate_.applicationShouldTerminate(); },
        [this](const std::string& sceneID, const std::string& value) {
          if (sceneID == "detached-tab") openDetachedTab(QString::fromStdString(value));
        },
    });
    mainWindow_->setAttribute(Qt::WA_DeleteOnClose);
    if (!storeError_.isEmpty()) mainWindow_->showStoreError(storeError_);
  }
  mainWindow_->show();
}

void DizuvADApp::showSettingsWindow() {
  if (!settingsWindow_) {
    settingsWindow_ = new SettingsWindow;
    settingsWindow_->setAttribute(Qt::WA_DeleteOnClose);
  }
  settingsWindow_->show();
  settingsWindow_->raise();
}

DetachedTabWindow* DizuvADApp::openDetachedTab(const QString& tabID) {
  auto* window = new DetachedTabWindow(tabID);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  return window;
}

void DizuvADApp::showAboutPanel() {
  QMessageBox::about(mainWindow_, "About DizuvAD",
                     QString("<b>DizuvAD</b><br>Version %1 (%2)<br><br>"
                             "<small>DizuvAD \xE2\x80\x94 a desktop client for SQL, document, key-value, "
                             "search and vector databases.<br>Made for people who live in their data.</small>")
                         .arg(kVersion, kBuild));
}

void DizuvADApp::openDocumentation() {
  QUrl url(QString::fromStdString(UserDefaults::standard().stringValue(kDocumentationKey, kDefaultDocumentationURL)));
  if (url.isValid() && !url.scheme().isEmpty()) QDesktopServices::openUrl(url);
}

}  // namespace orvel
