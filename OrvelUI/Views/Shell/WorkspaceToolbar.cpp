/*
 * Builds the toolbar's buttons once and from then on only changes their state. Clicks go straight
 * to the model's tabs or to the window state; the toolbar does not redraw itself after them but
 * waits for the owner to call refresh. That method derives what is enabled and what is visible
 * from the open sessions, and the look of the AI button from the window state. The toolbar also
 * listens to the defaults, so that rebound keys show up in the tooltips.
 */
#include "OrvelUI/Views/Shell/WorkspaceToolbar.h"

#include <QPointer>
#include <QPushButton>

#include "OrvelPlatform/MainActor.h"
#include "OrvelUI/Views/Commands/ShortcutKeys.h"

#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/SharedControls.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"

namespace orvel {

WorkspaceToolbar::WorkspaceToolbar(WindowContext window, QWidget* parent)
    : QToolBar(parent), window_(std::move(window)) {
  setObjectName("workspaceToolbar");
  setMovable(false);
  setFloatable(false);
  // Looks the model up at the time of the click. The lambda holds `this`, which is sound because
  // the connections have the toolbar as context and end with it.
  auto model = [this] { return window_.model; };

  newQueryTab_ = item("toolbarNewQueryTab", "plus.square.on.square", "New SQL/Query Tab");
  connect(newQueryTab_, &QAbstractButton::clicked, this, [model] { model()->tabs().newQueryTab(); });
  addWidget(newQueryTab_);
  history_ = item("toolbarHistory", "clock.arrow.circlepath", "History");
  connect(history_, &QAbstractButton::clicked, this, [model] { model()->tabs().openTool(WorkspaceToolKind::history); });
  addWidget(history_);
  savedQueries_ = item("toolbarSavedQueries", "bookmark", "Saved Queries");
  connect(savedQueries_, &QAbstractButton::clicked, this,
          [model] { model()->tabs().openTool(WorkspaceToolKind::savedQueries); });
  addWidget(savedQueries_);
  newTable_ = item("toolbarNewTable", "tablecells.badge.ellipsis", "New Table\xE2\x80\xA6");
  connect(newTable_, &QAbstractButton::clicked, this,
          [model] { model()->tabs().openTool(WorkspaceToolKind::newTable); });
  // The action returned by addWidget is kept because a widget on a QToolBar is shown and hidden
  // through its action, not through its own setVisible.
  newTableAction_ = addWidget(newTable_);
  newCollection_ = item("toolbarNewCollection", "folder.badge.plus", "New Collection\xE2\x80\xA6");
  connect(newCollection_, &QAbstractButton::clicked, this, [this] { window_.state.setShowNewCollectionSheet(true); });
  newCollectionAction_ = addWidget(newCollection_);

  auto* spacer = new QWidget(this);
  // The expanding spacer takes up the free width and so pushes the items added after it to the
  // trailing edge.
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  addWidget(spacer);

  ai_ = new QPushButton(QStringLiteral("AI"), this);
  ai_->setObjectName("toolbarAI");
  setSymbol(ai_, QStringLiteral("sparkles"));
  ai_->setFont(OrvelTheme::Typeface::ui(11, QFont::DemiBold));
  ai_->setFocusPolicy(Qt::NoFocus);
  // The button only flips the state; the panel and the button's colours follow from the state
  // change.
  connect(ai_, &QPushButton::clicked, this, [this] { window_.state.setShowAIPanel(!window_.state.showAIPanel()); });
  addWidget(ai_);
  insights_ = item("toolbarInsights", "lightbulb", "Insights");
  connect(insights_, &QAbstractButton::clicked, this,
          [model] { model()->tabs().openTool(WorkspaceToolKind::insights); });
  addWidget(insights_);
  graphExplorer_ = item("toolbarGraphExplorer", "point.3.connected.trianglepath.dotted", "Graph Explorer");
  connect(graphExplorer_, &QAbstractButton::clicked, this,
          [model] { model()->tabs().openTool(WorkspaceToolKind::graphExplorer); });
  addWidget(graphExplorer_);
  timeMachine_ = item("toolbarTimeMachine", "clock.arrow.2.circlepath", "Time Machine");
  connect(timeMachine_, &QAbstractButton::clicked, this,
          [model] { model()->tabs().openTool(WorkspaceToolKind::timeline); });
  addWidget(timeMachine_);
  backup_ = item("toolbarBackup", "externaldrive", "Backup");
  connect(backup_, &QAbstractButton::clicked, this, [model] { model()->tabs().openTool(WorkspaceToolKind::backup); });
  addWidget(backup_);
  // The posted call can run after the toolbar has been destroyed, so it holds a QPointer and tests
  // it just before use. Changes to other defaults keys are ignored.
  QPointer<WorkspaceToolbar> self(this);
  shortcutsWatch_ = window_.commands.defaults().changed.connect([self](const std::string& key) {
    if (key != ShortcutStore::revisionKey) return;
    MainActor::post([self] {
      if (self) self->refresh();
    });
  });
  // Must come last, because refresh touches the buttons and both stored actions.
  refresh();
}

void WorkspaceToolbar::showShortcuts() {
  ShortcutStore store(window_.commands.defaults());
  auto tip = [&](QWidget* button, const char* title, ShortcutAction action) {
    // The tooltip joins the translated title with the key bound at this moment; a fresh store is
    // read on each call, so nothing has to be invalidated.
    button->setToolTip(withShortcut(L(title), keySequence(store.resolved(action))));
  };
  tip(newQueryTab_, "New SQL/Query Tab", ShortcutAction::newSQLTab);
  tip(history_, "History", ShortcutAction::history);
  tip(savedQueries_, "Saved Queries", ShortcutAction::savedQueries);
  tip(ai_, window_.state.showAIPanel() ? "Close AI Assistant" : "AI Assistant", ShortcutAction::aiAssistant);
}

SharedIconButton* WorkspaceToolbar::item(const char* objectName, const char* symbol, const char* title) {
  // Symbol only, whatever the button-labels setting; the title is the help text.
  auto* button = new SharedIconButton(QString::fromLatin1(symbol), L(title), IconButtonStyle{13, false, false}, this);
  button->setLabelStyle({false});
  button->setObjectName(QString::fromLatin1(objectName));
  return button;
}

// Asks the stored actions for the two items that come and go. Any other widget counts as shown.
bool WorkspaceToolbar::isShown(QWidget* item) const {
  if (item == newTable_) return newTableAction_->isVisible();
  if (item == newCollection_) return newCollectionAction_->isVisible();
  return true;
}

void WorkspaceToolbar::refresh() {
  const auto& model = *window_.model;
  // With an SQL session the whole bar is enabled and New Table is visible. With only a data source
  // session, insights, graph explorer and time machine stay disabled and New Collection is
  // visible. With neither, everything is disabled and both of these items are hidden.
  bool sql = model.connection().session().has_value();
  bool dataSource = model.connection().dataSourceSession().has_value();
  bool any = sql || dataSource;
  for (auto* button : {newQueryTab_, history_, savedQueries_, backup_}) button->setEnabled(any);
  for (auto* button : {insights_, graphExplorer_, timeMachine_}) button->setEnabled(sql);
  newTableAction_->setVisible(sql);
  newCollectionAction_->setVisible(dataSource);

  bool shown = window_.state.showAIPanel();
  ai_->setEnabled(any);
  // Called on every refresh and not only on a key change, because the AI button's title depends on
  // whether the panel is open.
  showShortcuts();
  ai_->setProperty("pulsing", shown);
  QColor tint = shown ? OrvelTheme::accent().resolve(this) : palette().color(QPalette::Button);
  QColor text = shown ? QColor(Qt::white) : palette().color(QPalette::ButtonText);
  const QString sheet =
      QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 5px; padding: 2px 8px; }"
                     "QPushButton:disabled { color: %3; }")
          .arg(tint.name(), text.name(), palette().color(QPalette::PlaceholderText).name());
  // Set again, the same sheet gives the button a palette of its own anew, and the style
  // draws its panel into the shared pixmap cache once more under that palette's key: at
  // every refresh (each connect and disconnect) another drawing that is never used again.
  if (ai_->styleSheet() != sheet) ai_->setStyleSheet(sheet);
}

}  // namespace orvel
