/*
 * Builds the window's menu bar and keeps its items in line with the current state. Items hold no
 * state of their own: each asks record_ for a fresh WorkspaceMenuActions when triggered and calls
 * one of its functions, chosen by member pointer. The constructor creates every item, assigns Alt
 * letters once and then calls rebuild(), which sets enabling, shortcuts, check marks, visibility
 * and the go-to title. rebuild() runs again whenever one of the menus is about to open and when
 * the stored shortcuts change.
 */
#include "OrvelUI/Views/Commands/WorkspaceCommands.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>

#include "OrvelUI/Views/Commands/ShortcutKeys.h"
#include "OrvelUI/Views/Grids/DataGridView.h"
#include "OrvelUI/Views/Common/Localized.h"

namespace orvel {

namespace {
using M = WorkspaceMenuActions;

bool isTextField(QWidget* w) {
  return qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w);
}

// Runs one of the text slots (undo, redo, cut, copy, paste, selectAll) on the focused
// text field, or copies or selects in the focused grid.
void editFocused(const char* slot) {
  QWidget* focus = QApplication::focusWidget();
  // Nothing has the focus, so there is nothing to edit.
  if (!focus) return;
  if (isTextField(focus)) {
    // The slot is called by name because the three text classes share these slots but no common
    // base that declares them.
    QMetaObject::invokeMethod(focus, slot);
    return;
  }
  // The focus may sit on a child inside a grid or list, so the search climbs to the nearest
  // enclosing one and stops there. Slots that it does not handle, such as "paste" on a grid, do
  // nothing.
  for (QWidget* w = focus; w; w = w->parentWidget()) {
    if (auto* grid = qobject_cast<DataGridView*>(w)) {
      if (qstrcmp(slot, "copy") == 0) grid->copySelection();
      if (qstrcmp(slot, "selectAll") == 0) grid->selectAll();
      return;
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
      if (qstrcmp(slot, "selectAll") == 0) view->selectAll();
      return;
    }
  }
}
}  // namespace

WorkspaceCommands::WorkspaceCommands(QMenuBar* bar, RecordSource record, AppActions app, UserDefaults& defaults)
    : QObject(bar), bar_(bar), record_(std::move(record)), app_(std::move(app)), store_(defaults) {
  using A = ShortcutAction;

  QMenu* file = addMenu("File");
  // Shortcuts set directly like this one are fixed. Those passed through bind() get their keys
  // from the store in rebuild() and have none until then.
  addItem(file, "New Connection\xE2\x80\xA6", &M::newConnection)->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
  bind(addItem(file, "New SQL Tab", &M::newSQLTab, &M::canOpenQueryTab), A::newSQLTab);
  addItem(file, "Open SQLite File\xE2\x80\xA6", &M::openFile)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  file->addSeparator();
  addItem(file, "Close Tab", &M::closeTab, &M::hasActiveTab)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
  file->addSeparator();
  addAppItem(file, "Quit DizuvAD", app_.quit)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

  addEditItems(addMenu("Edit"));

  QMenu* view = addMenu("View");
  labelsItem_ = addItem(view, "Show Button Labels", &M::toggleButtonLabels);
  // Qt flips the check mark itself on a click; rebuild() then sets it to what the record says.
  labelsItem_->setCheckable(true);
  bind(addItem(view, "Command Palette", &M::commandPalette), A::commandPalette);
  // The assistant and Disconnect serve every kind of connection, not only SQL.
  bind(addItem(view, "AI Assistant", &M::toggleAI, &M::hasAnyConnection), A::aiAssistant);
  view->addSeparator();
  addItem(view, "Next Tab", &M::nextTab, &M::canSwitchTabs)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab));
  // Shown as Ctrl+Shift+Tab. The keyboard delivers Shift+Tab as Backtab, which Qt's shortcut
  // map also tries as Shift+Tab; a second sequence for Backtab would fire the item twice.
  addItem(view, "Previous Tab", &M::previousTab, &M::canSwitchTabs)
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab));

  QMenu* query = addMenu("Query");
  bind(addItem(query, "Run", &M::runAll, &M::focusedTabRuns), A::run);
  bind(addItem(query, "Format", &M::format, &M::focusedTabIsEditor), A::format);
  bind(addItem(query, "Explain", &M::explain, &M::focusedTabExplains), A::explain);
  bind(addItem(query, "Toggle Comment", &M::toggleComment, &M::focusedTabIsEditor), A::toggleComment);
  bind(addItem(query, "Save SQL", &M::saveCurrentSQL, &M::focusedTabIsQueryable), A::saveSQL);
  query->addSeparator();
  warnItem_ = addItem(query, "Warn Before Deleting Data", &M::toggleDeleteWarnings);
  warnItem_->setCheckable(true);
  query->addSeparator();
  bind(addItem(query, "Split Editor", &M::splitEditor, &M::hasSession), A::splitEditor);
  query->addSeparator();
  bind(addItem(query, "History", &M::showHistory, &M::hasAnySession), A::history);
  bind(addItem(query, "Saved Queries", &M::showSavedQueries, &M::hasAnySession), A::savedQueries);
  // The stored artifacts (query texts kept by the user or the assistant) have no other way in.
  addItem(query, "Artifacts", &M::showArtifacts, &M::hasAnySession);

  QMenu* database = addMenu("Database");
  goToItem_ = addItem(database, "Go to Table\xE2\x80\xA6", &M::goToTable, &M::hasAnySession);
  bind(goToItem_, A::goToTable);
  database->addSeparator();
  addItem(database, "New Table\xE2\x80\xA6", &M::newTable, &M::hasSession);
  addItem(database, "Import CSV\xE2\x80\xA6", &M::importCSV, &M::canImport);
  processesItem_ = addItem(database, "Processes", &M::showProcesses);
  usersItem_ = addItem(database, "Users", &M::showUsers);
  database->addSeparator();
  addItem(database, "Backup\xE2\x80\xA6", &M::backup, &M::hasAnySession);
  database->addSeparator();
  bind(addItem(database, "Refresh Schema", &M::refreshSchema, &M::hasSession), A::refreshSchema);
  addItem(database, "Disconnect", &M::disconnect, &M::hasAnyConnection);

  QMenu* intelligence = addMenu("Intelligence");
  addItem(intelligence, "Insights", &M::showInsights);
  addItem(intelligence, "Graph Explorer", &M::showGraphExplorer);
  addItem(intelligence, "Time Machine", &M::showTimeline);

  QMenu* help = addMenu("Help");
  addAppItem(help, "DizuvAD Documentation", app_.openDocumentation);
  // Falls back to the settings when the application gives no separate view of the shortcuts.
  addAppItem(help, "Keyboard Shortcuts", app_.showKeyboardShortcuts ? app_.showKeyboardShortcuts : app_.showSettings);
  addAppItem(help, "Check for Updates\xE2\x80\xA6", app_.checkForUpdates);
  help->addSeparator();
  addItem(help, "About DizuvAD", &M::showAbout);

  // Must follow the last added item and run only once: a second pass would take the markers
  // already inserted for literal ampersands and double them.
  assignMnemonics();
  // F10 reaches the menu bar, as in other desktop applications (Alt with a title's letter
  // opens that menu).
  auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), bar_->window());
  // Works wherever in the window the focus is, not only while the menu bar has it.
  menuKey->setContext(Qt::WindowShortcut);
  connect(menuKey, &QShortcut::activated, this, [this] {
    auto actions = bar_->actions();
    if (actions.isEmpty()) return;
    bar_->setFocus(Qt::ShortcutFocusReason);
    bar_->setActiveAction(actions.first());
  });

  defaultsWatch_ = defaults.changed.connect([this](const std::string& key) {
    // Other defaults change too; only the shortcut store's revision key calls for a rebuild.
    if (key == ShortcutStore::revisionKey) rebuild();
  });
  // Comes last because rebuild() uses warnItem_, labelsItem_, goToItem_ and the other kept items
  // without checking them for null.
  rebuild();
}

namespace {
// The text with an Alt mnemonic on a letter none of its neighbours uses: a word's first
// letter when one is free, else any letter; unchanged when none is left.
QString withMnemonic(const QString& text, QString& used) {
  QString plain = text;
  // A literal ampersand has to be doubled, or Qt would read it as the mark of a mnemonic.
  plain.replace(QLatin1Char('&'), QStringLiteral("&&"));
  auto take = [&](qsizetype at) {
    used += plain[at].toLower();
    return plain.left(at) + QLatin1Char('&') + plain.mid(at);
  };
  // The first pass accepts only letters that start a word, the second any letter or digit. In the
  // English File menu "New Connection…" takes N, so "New SQL Tab" moves on to S. In Edit, "Cut"
  // has C, so "Copy" finds no free word start and the second pass gives it o.
  for (int wordStartsOnly = 1; wordStartsOnly >= 0; --wordStartsOnly) {
    for (qsizetype i = 0; i < plain.size(); ++i) {
      QChar c = plain[i];
      if (!c.isLetterOrNumber() || used.contains(c.toLower())) continue;
      bool wordStart = i == 0 || !plain[i - 1].isLetterOrNumber();
      if (wordStartsOnly && !wordStart) continue;
      if (c == QLatin1Char('&') || (i > 0 && plain[i - 1] == QLatin1Char('&'))) continue;
      return take(i);
    }
  }
  return plain;
}
}  // namespace

void WorkspaceCommands::assignMnemonics() {
  QString titles;
  // Letters need to be unique only among neighbours: the menu titles share one set, and each menu
  // starts an empty one for its items.
  for (auto* title : bar_->actions()) {
    title->setText(withMnemonic(title->text(), titles));
    auto* menu = title->menu();
    if (!menu) continue;
    QString items;
    for (auto* action : menu->actions())
      if (!action->isSeparator()) action->setText(withMnemonic(action->text(), items));
  }
}

QMenu* WorkspaceCommands::addMenu(const char* title) {
  QMenu* menu = bar_->addMenu(L(title));
  // The object name and the map key use the untranslated title, so lookups work in any interface
  // language.
  menu->setObjectName(QStringLiteral("menu_") + QString::fromUtf8(title));
  menus_[QString::fromUtf8(title)] = menu;
  // Brings the items up to date just before they are seen, as the window's state may have changed
  // since the last rebuild.
  connect(menu, &QMenu::aboutToShow, this, &WorkspaceCommands::rebuild);
  return menu;
}

QAction* WorkspaceCommands::addItem(QMenu* menu, const char* title, Field field, Flag enabledBy) {
  QAction* action = menu->addAction(L(title));
  action->setObjectName(QString::fromUtf8(title));
  items_[QString::fromUtf8(title)] = action;
  // The record is fetched at the click, not when the item is made, so the action reaches the state
  // of that moment. No record, or an unset function in it, makes the click do nothing.
  connect(action, &QAction::triggered, this, [this, field] {
    auto record = record_ ? record_() : std::nullopt;
    if (record && (*record).*field) ((*record).*field)();
  });
  // Items without a flag get no rule, so rebuild() leaves them enabled even when there is no
  // record.
  if (enabledBy) rules_.emplace_back(action, enabledBy);
  return action;
}

QAction* WorkspaceCommands::addAppItem(QMenu* menu, const char* title, std::function<void()> run) {
  QAction* action = menu->addAction(L(title));
  action->setObjectName(QString::fromUtf8(title));
  items_[QString::fromUtf8(title)] = action;
  // An action the application did not supply leaves its item visible but without effect.
  connect(action, &QAction::triggered, this, [run = std::move(run)] {
    if (run) run();
  });
  return action;
}

// Text fields take their own standard keys first; the items reach grids and other views.
void WorkspaceCommands::addEditItems(QMenu* edit) {
  struct Row {
    const char* title;
    const char* slot;
    QKeySequence::StandardKey key;
  };
  const Row rows[] = {{"Undo", "undo", QKeySequence::Undo},   {"Redo", "redo", QKeySequence::Redo},
                      {"Cut", "cut", QKeySequence::Cut},      {"Copy", "copy", QKeySequence::Copy},
                      {"Paste", "paste", QKeySequence::Paste}, {"Select All", "selectAll", QKeySequence::SelectAll}};
  for (const auto& row : rows) {
    // The slot pointer outlives the local table because it points to a string literal.
    auto* action = addAppItem(edit, row.title, [slot = row.slot] { editFocused(slot); });
    // Sets every key sequence the platform assigns to the standard action, not just the first.
    action->setShortcuts(row.key);
    if (row.slot == std::string_view("redo") || row.slot == std::string_view("cut")) edit->addSeparator();
  }
  edit->addSeparator();
  // The staged edits of the active table tab.
  bind(addItem(edit, "Apply Changes", &M::applyChanges, &M::hasPendingChanges), ShortcutAction::applyChanges);
  bind(addItem(edit, "Discard Changes", &M::discardChanges, &M::hasPendingChanges), ShortcutAction::discardChanges);
  edit->addSeparator();
  addAppItem(edit, "Settings\xE2\x80\xA6", app_.showSettings)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
}

// Only records the pair; the key itself is applied by the next rebuild().
void WorkspaceCommands::bind(QAction* action, ShortcutAction shortcut) { rebindable_.emplace_back(action, shortcut); }

void WorkspaceCommands::rebuild() {
  auto record = record_ ? record_() : std::nullopt;
  // Without a record the flag is not read and every item that has a rule is disabled.
  for (auto& [action, flag] : rules_) action->setEnabled(record && (*record).*flag);
  // Resolved from the store each time, so a changed shortcut replaces the old one on the same
  // action.
  for (auto& [action, shortcut] : rebindable_) action->setShortcut(keySequence(store_.resolved(shortcut)));
  // With no record the warning shows as on, while the button labels below show as off.
  warnItem_->setChecked(!record || record->warnsOnDataDeletion);
  labelsItem_->setChecked(record && record->showsButtonLabels);
  processesItem_->setVisible(record && record->processListSupported);
  usersItem_->setVisible(record && record->userManagementSupported);
  // Named after what the store holds, keeping its Alt letter.
  QString goTo = L(record ? record->goToTitle : "Go to Table\xE2\x80\xA6");
  const QString current = goToItem_->text();
  // Reads the letter out of the present text: "&Go to Table…" gives G, and the mark goes before
  // the first g or G of the new title. A title without that letter is shown unmarked.
  if (auto amp = current.indexOf(QLatin1Char('&')); amp >= 0 && amp + 1 < current.size()) {
    auto at = goTo.indexOf(current[amp + 1], 0, Qt::CaseInsensitive);
    if (at >= 0) goTo.insert(at, QLatin1Char('&'));
  }
  goToItem_->setText(goTo);
}

// Takes the untranslated title exactly as given to addItem(), including any ellipsis, as in
// "Backup…"; an unknown title gives null.
QAction* WorkspaceCommands::item(const QString& title) const {
  auto it = items_.find(title);
  return it == items_.end() ? nullptr : it->second.data();
}

QMenu* WorkspaceCommands::menu(const QString& title) const {
  auto it = menus_.find(title);
  return it == menus_.end() ? nullptr : it->second.data();
}

}  // namespace orvel
