#pragma once
// The settings window's content: the twelve rebindable shortcuts with their current keys,
// recording a new one from the next key press, resetting one or all, and the local-data
// reset, asked first. Shortcut changes go through the store, whose revision rebuilds this
// pane and the menus at once.
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "OrvelPlatform/Signal.h"
#include "OrvelUI/Models/Commands/ShortcutStore.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orvel {

class ShortcutSettingsView : public QWidget {
  Q_OBJECT

 public:
  // `resetLocalData` runs the whole reset; none on success, else what went wrong and what is left.
  ShortcutSettingsView(UserDefaults& defaults, std::function<std::optional<std::string>()> resetLocalData,
                       QWidget* parent = nullptr);
  ~ShortcutSettingsView() override;

  std::optional<ShortcutAction> recordingAction() const { return recording_; }
  QPushButton* shortcutButton(ShortcutAction action) const;
  QPushButton* resetButton(ShortcutAction action) const;
  // Starts recording `action`, or stops when it is being recorded.
  void toggleRecording(ShortcutAction action);

  // The stored form of a key press: the key (lower case) and the modifiers ("cmd" for
  // Control, "opt" Alt, "ctrl" Meta, "shift"); none for Escape, whitespace, a key without a
  // character or a press without modifiers.
  static std::optional<StoredShortcut> recorded(int key, Qt::KeyboardModifiers modifiers);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void rebuildRows();
  void stopRecording();
  void confirmReset();

  UserDefaults& defaults_;
  ShortcutStore store_;
  std::function<std::optional<std::string>()> resetLocalData_;
  std::optional<ShortcutAction> recording_;
  QWidget* rows_;
  QVBoxLayout* rowsLayout_;
  QLabel* resetError_;
  ScopedConnection revisionWatch_;
};

}  // namespace orvel
