#pragma once
// The settings window's panes: General (the two window-wide switches) and Keyboard
// Shortcuts (with the local-data reset).
#include <QTabWidget>
#include <functional>
#include <optional>
#include <string>

#include "OrvelPlatform/UserDefaults.h"

namespace orvel {

class ShortcutSettingsView;

class SettingsPanes : public QTabWidget {
  Q_OBJECT

 public:
  SettingsPanes(UserDefaults& defaults, std::function<std::optional<std::string>()> resetLocalData,
                QWidget* parent = nullptr);
  ShortcutSettingsView* shortcuts() const { return shortcuts_; }
  // Brings the Keyboard Shortcuts pane to the front.
  void showShortcuts();

 private:
  ShortcutSettingsView* shortcuts_;
};

}  // namespace orvel
