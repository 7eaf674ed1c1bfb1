/*
 * Lets the user view, re-record and reset one shortcut per action, and offers a confirmed wipe of
 * local data. recording_ holds the action waiting for a key and is set exactly while this view
 * filters the application's events, so both change together in toggleRecording() and
 * stopRecording(). A pressed key goes through eventFilter() and recorded() into the store; the
 * store's revision key then changes in the user defaults, and the watch on it rebuilds the rows.
 * The rows hold no state of their own and are replaced as a whole.
 */
#include "OrvelUI/Views/Settings/ShortcutSettingsView.h"

#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "OrvelUI/Views/Commands/ShortcutKeys.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"

namespace orvel {

namespace {
QString rowName(const char* prefix, ShortcutAction action) {
  return QString::fromLatin1(prefix) + QString::fromLatin1(rawValue(action).data(), int(rawValue(action).size()));
}
}  // namespace

ShortcutSettingsView::ShortcutSettingsView(UserDefaults& defaults,
                                           std::function<std::optional<std::string>()> resetLocalData, QWidget* parent)
    : QWidget(parent), defaults_(defaults), store_(defaults), resetLocalData_(std::move(resetLocalData)) {
  setObjectName("shortcutSettings");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(10);
  auto* title = new QLabel(L("Keyboard Shortcuts"), this);
  QFont font = title->font();
  font.setBold(true);
  title->setFont(font);
  layout->addWidget(title);

  auto* group = new QGroupBox(this);
  rows_ = group;
  rowsLayout_ = new QVBoxLayout(group);
  layout->addWidget(group);
  rebuildRows();

  auto* noteRow = new QHBoxLayout;
  auto* note = new QLabel(L("Editor keys (%1 run, %2 completion) are fixed.")
                              .arg(nativeText(QKeySequence(Qt::CTRL | Qt::Key_Return)),
                                   nativeText(QKeySequence(Qt::CTRL | Qt::Key_Space))),
                          this);
  note->setObjectName("editorKeysNote");
  noteRow->addWidget(note);
  noteRow->addStretch();
  auto* resetAll = new QPushButton(L("Reset All"), this);
  resetAll->setObjectName("resetAllShortcuts");
  resetAll->setAutoDefault(false);
  // Does not redraw here: the rows follow when the revision key changes, as with the reset button
  // of a single row.
  connect(resetAll, &QPushButton::clicked, this, [this] { store_.resetAll(); });
  noteRow->addWidget(resetAll);
  layout->addLayout(noteRow);

  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  layout->addWidget(divider);
  auto* heading = new QLabel(L("Local Data"), this);
  heading->setFont(font);
  layout->addWidget(heading);
  auto* dataRow = new QHBoxLayout;
  auto* dataText = new QLabel(L("Deletes all saved queries, connection profiles with their keyring secrets, and AI chat "
                                "history stored on this computer. DizuvAD will quit \xE2\x80\x94 reopen it to start fresh."),
                              this);
  dataText->setWordWrap(true);
  dataRow->addWidget(dataText, 1);
  auto* reset = new QPushButton(L("Reset Local Data\xE2\x80\xA6"), this);
  reset->setObjectName("resetLocalData");
  reset->setAutoDefault(false);
  connect(reset, &QPushButton::clicked, this, [this] { confirmReset(); });
  dataRow->addWidget(reset, 0, Qt::AlignTop);
  layout->addLayout(dataRow);
  resetError_ = new QLabel(this);
  resetError_->setObjectName("resetLocalDataError");
  resetError_->setWordWrap(true);
  resetError_->setStyleSheet(QStringLiteral("color: red;"));
  resetError_->hide();
  layout->addWidget(resetError_);
  layout->addStretch();

  revisionWatch_ = defaults_.changed.connect([this](const std::string& key) {
    // Other settings share these defaults, so changes to other keys are passed over.
    if (key == ShortcutStore::revisionKey) rebuildRows();
  });
}

ShortcutSettingsView::~ShortcutSettingsView() { stopRecording(); }

void ShortcutSettingsView::rebuildRows() {
  while (auto* item = rowsLayout_->takeAt(0)) {
    // Deleted later, since a rebuild can run inside the click of a button in the very row it
    // replaces. takeAt() hands over the layout item, which can be freed at once.
    if (auto* w = item->widget()) w->deleteLater();
    delete item;
  }
  for (auto action : allCases<ShortcutAction>()) {
    auto* row = new QWidget(rows_);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(new QLabel(L(title(action)), row));
    line->addStretch();
    // An empty optional equals no action, so outside a recording no row shows the prompt.
    bool recordingThis = recording_ == action;
    auto* key = new QPushButton(recordingThis ? L("Press keys\xE2\x80\xA6")
                                              : nativeText(keySequence(store_.resolved(action))),
                                row);
    key->setObjectName(rowName("shortcut_", action));
    key->setMinimumWidth(96);
    key->setAutoDefault(false);
    if (recordingThis) key->setStyleSheet(QStringLiteral("color: orange;"));
    connect(key, &QPushButton::clicked, this, [this, action] { toggleRecording(action); });
    line->addWidget(key);
    auto* reset = new QPushButton(row);
    setSymbol(reset, QStringLiteral("arrow.uturn.backward"));
    reset->setObjectName(rowName("reset_", action));
    reset->setFlat(true);
    reset->setAutoDefault(false);
    reset->setToolTip(L("Reset to default"));
    reset->setEnabled(store_.isCustomized(action));
    connect(reset, &QPushButton::clicked, this, [this, action] { store_.reset(action); });
    line->addWidget(reset);
    rowsLayout_->addWidget(row);
  }
}

QPushButton* ShortcutSettingsView::shortcutButton(ShortcutAction action) const {
  // Rows replaced by a rebuild are gone from the layout before they are deleted.
  for (auto* b : findChildren<QPushButton*>(rowName("shortcut_", action)))
    if (rowsLayout_->indexOf(b->parentWidget()) >= 0) return b;
  return nullptr;
}

// Same lookup as shortcutButton(): an old row awaiting deletion has index -1 and is skipped.
QPushButton* ShortcutSettingsView::resetButton(ShortcutAction action) const {
  for (auto* b : findChildren<QPushButton*>(rowName("reset_", action)))
    if (rowsLayout_->indexOf(b->parentWidget()) >= 0) return b;
  return nullptr;
}

void ShortcutSettingsView::toggleRecording(ShortcutAction action) {
  // Read before stopRecording() clears it. Clicking the row being recorded ends the recording;
  // clicking another row moves it there.
  bool same = recording_ == action;
  stopRecording();
  if (!same) {
    recording_ = action;
    // Every key press of the application comes here first while recording.
    qApp->installEventFilter(this);
  }
  rebuildRows();
}

void ShortcutSettingsView::stopRecording() {
  if (!recording_) return;
  qApp->removeEventFilter(this);
  recording_.reset();
}

// Turns a key press into a storable shortcut, or nothing when it cannot be one. Ctrl+Shift+K has
// key 0x4B and gives "k" with cmd and shift; F1 lies far above 0xff and gives nothing.
std::optional<StoredShortcut> ShortcutSettingsView::recorded(int key, Qt::KeyboardModifiers modifiers) {
  if (key == Qt::Key_Escape || key == Qt::Key_unknown) return std::nullopt;
  // Qt names a printable key by its (shifted) character; keys beyond Latin-1 are no shortcut.
  if (key < 0x21 || key > 0xff) return std::nullopt;
  QString character = QString(QChar(key)).toLower();
  // The no-break space, 0xA0, is inside the range above but still counts as a space.
  if (character.isEmpty() || character[0].isSpace()) return std::nullopt;
  std::vector<std::string> names;
  // Control is stored as "cmd" and Meta as "ctrl"; the names must stay as they are for saved
  // shortcuts to keep their meaning.
  if (modifiers.testFlag(Qt::ControlModifier)) names.push_back("cmd");
  if (modifiers.testFlag(Qt::ShiftModifier)) names.push_back("shift");
  if (modifiers.testFlag(Qt::AltModifier)) names.push_back("opt");
  if (modifiers.testFlag(Qt::MetaModifier)) names.push_back("ctrl");
  // Shift alone is enough: Shift+A passes, a plain A does not.
  if (names.empty()) return std::nullopt;
  return StoredShortcut{character.toStdString(), names};
}

bool ShortcutSettingsView::eventFilter(QObject* watched, QEvent* event) {
  if (!recording_) return QWidget::eventFilter(watched, event);
  // The press is taken whole: no shortcut and no window sees it.
  if (event->type() == QEvent::ShortcutOverride) {
    // Accepting the override tells Qt to skip its shortcut matching and deliver the press as a
    // KeyPress, which is the event recorded below.
    event->accept();
    return true;
  }
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* press = static_cast<QKeyEvent*>(event);
  switch (press->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr: return true;  // a modifier alone: wait for the key
    default: break;
  }
  // Copied, because stopRecording() empties recording_.
  auto action = *recording_;
  auto shortcut = recorded(press->key(), press->modifiers());
  // Comes before the store changes, so that the rebuild this sets off shows the new shortcut and
  // not the prompt. When recorded() gives nothing, as for Escape, the recording ends and the old
  // shortcut stays.
  stopRecording();
  if (shortcut)
    store_.set(*shortcut, action);  // the revision change rebuilds the rows
  else
    rebuildRows();
  return true;
}

void ShortcutSettingsView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // A hidden view, for example behind another tab, would otherwise go on swallowing the
  // application's key presses.
  if (recording_) {
    stopRecording();
    rebuildRows();
  }
}

void ShortcutSettingsView::confirmReset() {
  auto* ask = new QMessageBox(QMessageBox::Warning, L("Reset local data?"), L("Reset local data?"),
                              QMessageBox::NoButton, this);
  ask->setObjectName("resetLocalDataConfirm");
  ask->setAttribute(Qt::WA_DeleteOnClose);
  ask->setWindowModality(Qt::WindowModal);
  ask->setInformativeText(L("This permanently deletes all saved queries, connection profiles with their keyring "
                            "secrets, and AI chat history on this computer. This cannot be undone."));
  auto* reset = ask->addButton(L("Reset & Quit"), QMessageBox::DestructiveRole);
  auto* cancel = ask->addButton(L("Cancel"), QMessageBox::RejectRole);
  // Enter and Escape both lead to Cancel at first, so the wipe takes a deliberate choice.
  ask->setDefaultButton(cancel);
  ask->setEscapeButton(cancel);
  QPointer<ShortcutSettingsView> self(this);
  connect(ask, &QMessageBox::buttonClicked, this, [self, reset](QAbstractButton* clicked) {
    if (!self || clicked != reset || !self->resetLocalData_) return;
    auto failure = self->resetLocalData_();
    // The callback may take the view down with it, so the pointer is checked again before the
    // label is touched.
    if (!self) return;
    // No returned text means success, which clears an earlier error.
    self->resetError_->setText(failure ? QString::fromStdString(*failure) : QString());
    self->resetError_->setVisible(failure.has_value());
  });
  // Returns at once; the answer arrives in the handler above, and the dialog deletes itself on
  // closing.
  ask->open();
}

}  // namespace orvel
