#pragma once
// The application object and its delegate: registers the drivers, opens the main window,
// quits when the last window closes, and closes every connection (at most 3 s) first. A
// request to end from outside (SIGTERM, SIGINT, SIGHUP) quits the same way, and no tool
// server of the assistant outlives the application.
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrvelApp/AppWindows.h"
#include "OrvelApp/Updater.h"

namespace orvel {

class OrvelStore;

class AppDelegate : public QObject {
  Q_OBJECT
 public:
  AppDelegate();
  UpdaterControlling& updater() { return *updater_; }
  // Defers termination until every connection is closed or 3 seconds have passed.
  void applicationShouldTerminate();
  bool isTerminating() const { return terminating_; }

 private:
  std::unique_ptr<UpdaterControlling> updater_;
  bool terminating_ = false;
};

class DizuvADApp : public QObject {
  Q_OBJECT
 public:
  // The QApplication must exist; installs the main actor on its thread.
  DizuvADApp();
  ~DizuvADApp() override;

  void showMainWindow();
  MainWindow* mainWindow() const { return mainWindow_; }
  void showSettingsWindow();
  // The settings window with its Keyboard Shortcuts pane in front.
  void showKeyboardShortcuts();
  SettingsWindow* settingsWindow() const { return settingsWindow_; }
  // The settings window's Reset Local Data; none on success, else what failed and what is left.
  std::optional<std::string> resetLocalData();
  DetachedTabWindow* openDetachedTab(const QString& tabID);
  AppDelegate& delegate() { return delegate_; }
  // The error of opening the local store, when the main window could not open it.
  const QString& storeError() const { return storeError_; }

  // One version everywhere (About, Check for Updates, --version, the AppStream release),
  // the project's version from the build.
  static constexpr const char* kVersion = DIZUVAD_VERSION;
  static constexpr const char* kBuildNumber = "2026.1";

  // Opens a SQLite file in the main window's workspace, as File > Open does (the command
  // line's file).
  void openFile(const QString& path);
  // What a later start of the program hands over: the main window comes to the front and
  // opens each file (absolute paths) as File > Open does, once no dialog of the window is
  // open (opening one switches the connection, which replaces the tabs' views).
  void openFromAnotherStart(const QStringList& files);

 private:
  void showAboutPanel();
  void openDocumentation();
  void checkForUpdates();
  void tell(const char* objectName, const QString& title, const QString& text);
  void installWorkspaceHooks();
  void installTranslation();
  MainWindow::Actions mainWindowActions();
  void quitAskingAboutAnOpenTransaction();

  AppDelegate delegate_;
  QPointer<MainWindow> mainWindow_;
  QPointer<SettingsWindow> settingsWindow_;
  QString storeError_;
  // Opens the newest file handed over since the last one opened, once no dialog runs.
  void openNewestHandedFile();

  // The newest file handed over and not yet opened (a dialog was open, or the file before
  // it was still opening); empty for none.
  QString newestHandedFile_;
  bool handedFilesWait_ = false;
  // Whether the attempt begun for a handed file has not ended yet: a file handed over
  // meanwhile gives that attempt up and waits for it to end, rather than beginning one
  // more attempt (and thread) for every start of a burst.
  bool handedFileOpening_ = false;
  std::weak_ptr<OrvelStore> historyStore_;  // the history sink's connection to the store
};

}  // namespace orvel
