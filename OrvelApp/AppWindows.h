#pragma once
// The application's three kinds of window. Their content comes with the workspace; until
// then the main window shows an empty workspace area.
#include <QMainWindow>
#include <QWidget>
#include <functional>
#include <string>

#include "OrvelPlatform/UserDefaults.h"

namespace orvel {

class WorkspaceCommands;
class WorkspaceView;

inline constexpr QSize kMainWindowMinimumSize{900, 560};
inline constexpr QSize kMainWindowDefaultSize{1240, 800};
inline constexpr QSize kDetachedTabDefaultSize{900, 620};

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  struct Actions {
    std::function<void()> showAbout;
    std::function<void()> checkForUpdates;
    std::function<void()> openDocumentation;
    std::function<void()> showShortcutSettings;
    std::function<void()> quit;
    // Opens a window of a scene ("detached-tab") showing a value.
    std::function<void(const std::string& sceneID, const std::string& value)> openWindow;
  };
  // Over a new workspace of the default store and the standard user defaults.
  explicit MainWindow(Actions actions, QWidget* parent = nullptr);
  // Over the given workspace, which the window takes over.
  MainWindow(WorkspaceView* workspace, Actions actions, UserDefaults& defaults, QWidget* parent = nullptr);
  WorkspaceView* workspace() const { return workspace_; }
  WorkspaceCommands* commands() const { return commands_; }
  // Shows why the local store could not be opened, in place of the workspace.
  void showStoreError(const QString& message);

 private:
  WorkspaceView* workspace_ = nullptr;
  WorkspaceCommands* commands_ = nullptr;
};

// The keyboard-shortcut settings.
class SettingsWindow : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsWindow(QWidget* parent = nullptr);
};

// One workspace tab in a window of its own, or a notice when the tab does not exist.
class DetachedTabWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit DetachedTabWindow(const QString& tabID, QWidget* parent = nullptr);
  const QString& tabID() const { return tabID_; }

 private:
  QString tabID_;
};

}  // namespace orvel
