#pragma once
// The one-line toolbar of a query tab: Run, while running a spinner and Stop, the tab's
// leading controls, a flexible space, the tab's trailing controls and, for a production
// connection, the production badge. It owns no query state. The buttons show their
// titles beside their icons while the setting "orvel.showButtonLabels" is on.
#include <functional>

#include <QWidget>

#include "OrvelPlatform/Signal.h"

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

 private:
  void showRunShortcut();
  void applyLabels();

  QToolButton* run_;
  QProgressBar* spinner_;
  QToolButton* stop_;
  QHBoxLayout* leading_;
  QHBoxLayout* trailing_;
  ProductionBadge* badge_;
  bool showButtonLabels_ = false;
  ScopedConnection settings_;
};

}  // namespace orvel
