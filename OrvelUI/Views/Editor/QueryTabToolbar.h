#pragma once
// The one-line toolbar of a query tab: Run, while running a spinner and Stop, the tab's
// leading controls, a flexible space, the tab's trailing controls and, for a production
// connection, the production badge. It owns no query state. The buttons show their
// titles beside their icons while the setting "orvel.showButtonLabels" is on.
#include <functional>

#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

#include "OrvelPlatform/Signal.h"
#include "OrvelUI/Models/Commands/ShortcutStore.h"

class QHBoxLayout;
class QProgressBar;
class QToolButton;

namespace orvel {

class ProductionBadge;

class QueryTabToolbar : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* showButtonLabelsKey = "orvel.showButtonLabels";

  explicit QueryTabToolbar(QWidget* parent = nullptr);
  void setState(bool canRun, bool isRunning, bool isProduction);
  std::function<void()> onRun;
  std::function<void()> onStop;

  // The host's controls go into these rows.
  QHBoxLayout* leading() const { return leading_; }
  QHBoxLayout* trailing() const { return trailing_; }
  bool showsButtonLabels() const { return showButtonLabels_; }
  // Gives a toolbar button the query tabs' look: icon alone, or icon and title.
  static void styleButton(QToolButton* button, bool showsLabel);
  // The button's tooltip is `title` with the key `action` is bound to now, and follows
  // the user's rebinding.
  void showShortcut(QToolButton* button, const QString& title, ShortcutAction action);

 private:
  void showShortcuts();
  void applyLabels();

  QToolButton* run_;
  QProgressBar* spinner_;
  QToolButton* stop_;
  QHBoxLayout* leading_;
  QHBoxLayout* trailing_;
  ProductionBadge* badge_;
  bool showButtonLabels_ = false;
  struct ShortcutTip {
    QPointer<QToolButton> button;
    QString title;
    ShortcutAction action;
  };
  std::vector<ShortcutTip> shortcutTips_;
  ScopedConnection settings_;
};

}  // namespace orvel
