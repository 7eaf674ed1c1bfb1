/*
 * Builds the toolbar and keeps its labels and tooltips in step with the user's settings. The host
 * pushes run state in through setState and receives clicks through onRun and onStop. A change of
 * setting arrives by key: one key rebuilds the shortcut tooltips, another restyles the buttons,
 * and both do so in a posted call.
 */
#include "OrvelUI/Views/Commands/ShortcutKeys.h"
#include "OrvelUI/Views/Editor/QueryTabToolbar.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QProgressBar>
#include <QToolButton>

#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/UserDefaults.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ProductionBadge.h"

namespace orvel {

void QueryTabToolbar::styleButton(QToolButton* button, bool showsLabel) {
  button->setAutoRaise(true);
  button->setIconSize(QSize(13, 13));
  button->setMinimumSize(24, 20);
  button->setToolButtonStyle(showsLabel ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
}

QueryTabToolbar::QueryTabToolbar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("queryTabToolbar"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 4, 8, 4);
  row->setSpacing(3);

  run_ = new QToolButton(this);
  run_->setObjectName(QStringLiteral("runButton"));
  run_->setText(L("Run"));
  showShortcut(run_, L("Run"), ShortcutAction::run);
  setSymbol(run_, QStringLiteral("play.fill"));
  connect(run_, &QToolButton::clicked, this, [this] {
    if (onRun) onRun();
  });

  spinner_ = new QProgressBar(this);
  spinner_->setObjectName(QStringLiteral("runSpinner"));
  spinner_->setRange(0, 0);  // indeterminate
  spinner_->setTextVisible(false);
  spinner_->setFixedSize(40, 10);
  spinner_->hide();

  stop_ = new QToolButton(this);
  stop_->setObjectName(QStringLiteral("stopButton"));
  stop_->setText(L("Stop"));
  stop_->setToolTip(L("Stop"));
  setSymbol(stop_, QStringLiteral("stop.fill"));
  stop_->hide();
  connect(stop_, &QToolButton::clicked, this, [this] {
    if (onStop) onStop();
  });

  leading_ = new QHBoxLayout;
  leading_->setSpacing(3);
  trailing_ = new QHBoxLayout;
  trailing_->setSpacing(3);
  badge_ = new ProductionBadge(this);
  badge_->setObjectName(QStringLiteral("productionBadge"));
  badge_->hide();

  row->addWidget(run_);
  row->addWidget(spinner_);
  row->addWidget(stop_);
  // Widgets the host adds to these nested rows become children of the toolbar, which lets
  // applyLabels find them.
  row->addLayout(leading_);
  row->addStretch(1);
  row->addLayout(trailing_);
  row->addWidget(badge_);

  showButtonLabels_ = UserDefaults::standard().boolValue(showButtonLabelsKey, false);
  QPointer<QueryTabToolbar> self(this);
  // The posted call may run after the toolbar is gone, so it holds a guarded pointer and tests it
  // then. The label setting is read again at that moment, so several quick changes end on the
  // latest value.
  settings_ = UserDefaults::standard().changed.connect([self](const std::string& key) {
    if (key == ShortcutStore::revisionKey) {
      MainActor::post([self] {
        if (self) self->showShortcuts();
      });
      return;
    }
    if (key != showButtonLabelsKey) return;
    MainActor::post([self] {
      if (!self) return;
      self->showButtonLabels_ = UserDefaults::standard().boolValue(showButtonLabelsKey, false);
      self->applyLabels();
    });
  });
  applyLabels();
}

// Adds an entry without replacing an earlier one for the same button; entries are applied in
// order, so the last one gives the tooltip. An entry whose button was deleted is skipped.
void QueryTabToolbar::showShortcut(QToolButton* button, const QString& title, ShortcutAction action) {
  shortcutTips_.push_back({button, title, action});
  showShortcuts();
}

// The tooltips name the keys bound now, which the user may have changed.
void QueryTabToolbar::showShortcuts() {
  ShortcutStore store(UserDefaults::standard());
  for (const auto& tip : shortcutTips_)
    if (tip.button) tip.button->setToolTip(withShortcut(tip.title, keySequence(store.resolved(tip.action))));
}

// Apart from Run and Stop, only buttons whose "toolbarButton" property is true are restyled. One
// added later keeps its own look until the setting next changes, unless the host calls styleButton
// with showsButtonLabels().
void QueryTabToolbar::applyLabels() {
  styleButton(run_, showButtonLabels_);
  styleButton(stop_, showButtonLabels_);
  for (auto* button : findChildren<QToolButton*>()) {
    if (button->property("toolbarButton").toBool()) styleButton(button, showButtonLabels_);
  }
}

// The flags are independent: Run is enabled by canRun alone, even while a statement is running.
void QueryTabToolbar::setState(bool canRun, bool isRunning, bool isProduction) {
  run_->setEnabled(canRun);
  spinner_->setVisible(isRunning);
  stop_->setVisible(isRunning);
  badge_->setVisible(isProduction);
}

}  // namespace orvel
