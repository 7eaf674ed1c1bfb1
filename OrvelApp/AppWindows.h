#pragma once
// The application's three kinds of window. Their content comes with the workspace; until
// then the main window shows an empty workspace area.
#include <QMainWindow>
#include <QWidget>
#include <functional>

namespace orvel {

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
  };
  explicit MainWindow(Actions actions, QWidget* parent = nullptr);
  // Shows why the local store could not be opened, in place of the workspace.
  void showStoreError(const QString& message);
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
