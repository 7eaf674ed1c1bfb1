#pragma once
// The application's three kinds of window. Their content comes with the workspace; until
// then the main window shows an empty workspace area.
#include <QMainWindow>
#include <QPointer>
#include <QWidget>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "OrvelPlatform/Signal.h"
#include "OrvelPlatform/UserDefaults.h"

namespace orvel {

class SettingsPanes;
class WorkspaceCommands;
class WorkspaceView;

// What the window says when the local store cannot be opened: the failure's description and,
// for the store's own errors, what it looked for.
QString storeFailureText(const std::exception_ptr& failure);

inline constexpr QSize kMainWindowMinimumSize{900, 560};
inline constexpr QSize kMainWindowDefaultSize{1240, 800};
inline constexpr QSize kDetachedTabDefaultSize{900, 620};
inline constexpr QSize kSettingsMinimumSize{460, 520};
inline constexpr QSize kSettingsDefaultSize{560, 640};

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
    // The settings window at its Keyboard Shortcuts pane.
    std::function<void()> showKeyboardShortcuts;
    // Whether the program is ending (Quit was agreed to): its closing of the windows asks
    // nothing more.
    std::function<bool()> isQuitting;
  };
  // Over a new workspace of the default store and the standard user defaults.
  explicit MainWindow(Actions actions, QWidget* parent = nullptr);
  // Over the given workspace, which the window takes over.
  MainWindow(WorkspaceView* workspace, Actions actions, UserDefaults& defaults, QWidget* parent = nullptr);
  WorkspaceView* workspace() const;
  // Shows `workspace` (taken over) in place of the current content.
  void setWorkspace(WorkspaceView* workspace);
  // Deletes the workspace (and its model), showing `notice` instead; the window stays open.
  void removeWorkspace(const QString& notice);
  WorkspaceCommands* commands() const { return commands_; }
  // Shows why the local store could not be opened, in place of the workspace.
  void showStoreError(const QString& message);

 protected:
  // Closing the window ends its connection: an open transaction is asked about first, as
  // when the window leaves its connection any other way.
  void closeEvent(QCloseEvent* event) override;

 private:
  Actions actions_;
  QPointer<WorkspaceView> workspace_;
  WorkspaceCommands* commands_ = nullptr;
  bool rollBackAgreed_ = false;
};

// The keyboard-shortcut settings.
class SettingsWindow : public QWidget {
  Q_OBJECT
 public:
  // `resetLocalData`: the application's reset; none on success, else what went wrong.
  SettingsWindow(UserDefaults& defaults, std::function<std::optional<std::string>()> resetLocalData,
                 QWidget* parent = nullptr);
  SettingsPanes* panes() const { return panes_; }

 private:
  SettingsPanes* panes_;
};

// One workspace tab in a window of its own, showing the tab's own view over the model of
// the main window it came from; a notice when the tab (or that window) is gone. Closing the
// window gives the tab back to the main window.
class DetachedTabWindow : public QMainWindow {
  Q_OBJECT
 public:
  DetachedTabWindow(const QString& tabID, WorkspaceView* workspace, QWidget* parent = nullptr);
  const QString& tabID() const { return tabID_; }
  bool showsTab() const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void refresh();
  QWidget* notice(const QString& text);

  QString tabID_;
  QPointer<WorkspaceView> workspace_;
  bool showsTab_ = false;
  ScopedConnection watch_;
};

}  // namespace orvel
