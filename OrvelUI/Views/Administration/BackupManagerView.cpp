/*
 * Lists the backup files the model knows and lets the user make, restore, reveal and delete them.
 * The selection is kept as a file path, and refresh() redraws the list, the buttons and the status
 * area from that path, the model's files and the restoring flags; whatever changes one of these
 * calls refresh() afterwards. Work runs through the model's administration part and reports back
 * in callbacks, which hold the view by QPointer because its tab may be closed before they arrive.
 */
#include "OrvelUI/Views/Administration/BackupManagerView.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "OrvelUI/Models/Administration/BackupsFolder.h"
#include "OrvelUI/Views/Administration/BackupProgressRow.h"
#include "OrvelUI/Views/Administration/BackupSheet.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"

namespace orvel {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

QString kindWord(SchemaObjectKind kind) { return QString::fromLatin1(rawValue(kind).data()); }

// Kinds without a case of their own share the function symbol.
QString kindSymbol(SchemaObjectKind kind) {
  switch (kind) {
    case SchemaObjectKind::table: return "tablecells";
    case SchemaObjectKind::view: return "rectangle.on.rectangle";
    case SchemaObjectKind::trigger: return "bolt";
    case SchemaObjectKind::index: return "list.bullet.indent";
    default: return "function";
  }
}

QString modifiedText(const BackupFile& file) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(file.modified.time_since_epoch()).count();
  // The minimum date stands for an unknown one; the empty text lets refresh() leave the date out.
  if (file.modified == StoreDate::min()) return QString();
  return QLocale().toString(QDateTime::fromMSecsSinceEpoch(ms), QLocale::ShortFormat);
}

// What the sheet says of a backup made without some objects (the file names them too).
std::optional<std::string> leftOutNote(const std::vector<std::string>& leftOut) {
  // No note at all, rather than a heading with nothing under it.
  if (leftOut.empty()) return std::nullopt;
  std::string note = "The backup was made without what it could not read; its file names them too:";
  for (const auto& line : leftOut) note += "\n" + line;
  return note;
}

}  // namespace

BackupManagerView::BackupManagerView(std::shared_ptr<WorkspaceViewModel> model, std::function<void()> onClose,
                                     QWidget* parent)
    : QWidget(parent), model_(std::move(model)), onClose_(std::move(onClose)) {
  setObjectName("backupManager");
  // Held as a function member that restoring, deleting and replacing all ask through, so the
  // question can be answered without this dialog by assigning another function.
  confirm = [this](const QString& question, const QString& action) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("DizuvAD"), question, QMessageBox::NoButton, this);
    auto* yes = box.addButton(action, QMessageBox::DestructiveRole);
    box.addButton(L("Cancel"), QMessageBox::RejectRole);
    box.exec();
    // Only a click on the action button counts as yes; Escape or closing the box does not.
    return box.clickedButton() == yes;
  };
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(8, 5, 8, 5);
  bar->setSpacing(4);
  // The object name given here is what button() searches for, so refresh() depends on these exact
  // names.
  auto tool = [&](const char* name, const char* title, const char* symbol, std::function<void()> action) {
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setIcon(themeSymbol(symbol));
    button->setToolTip(L(title));
    button->setText(L(title));
    button->setAutoRaise(true);
    connect(button, &QToolButton::clicked, this, std::move(action));
    bar->addWidget(button);
  };
  tool("backupNew", "New Backup", "plus", [this] { newBackup(); });
  tool("backupRestore", "Restore", "arrow.up.doc", [this] { restoreSelected(); });
  tool("backupDelete", "Delete", "trash", [this] { deleteSelected(); });
  tool("backupReveal", "Show in Files", "folder", [this] {
    // Opens the folder that holds the file, not the file itself.
    if (auto file = selectedFile())
      QDesktopServices::openUrl(QUrl::fromLocalFile(q(file->url.parent_path().string())));
  });
  tool("backupRefresh", "Refresh", "arrow.clockwise", [this] { model_->administration().refreshBackups(); });
  bar->addStretch();
  auto* close = new QPushButton(L("Close"), this);
  close->setObjectName("backupClose");
  connect(close, &QPushButton::clicked, this, [this] {
    if (onClose_) onClose_();
  });
  bar->addWidget(close);
  layout->addLayout(bar);

  content_ = new QStackedWidget(this);
  list_ = new QListWidget(content_);
  list_->setObjectName("backupList");
  connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    // The path is kept rather than the item, because refresh() destroys and rebuilds the items.
    selection_ = item ? std::optional(item->data(Qt::UserRole).toString().toStdString()) : std::nullopt;
    refresh();
  });
  auto* empty = new QWidget(content_);
  empty->setObjectName("backupEmptyState");
  auto* emptyLayout = new QVBoxLayout(empty);
  emptyLayout->addStretch();
  auto* emptyTitle = new QLabel(L("No backups yet"), empty);
  emptyTitle->setAlignment(Qt::AlignCenter);
  auto* emptyNote = new QLabel(L("Create one with New Backup."), empty);
  emptyNote->setAlignment(Qt::AlignCenter);
  emptyLayout->addWidget(emptyTitle);
  emptyLayout->addWidget(emptyNote);
  emptyLayout->addStretch();
  // The order matters: refresh() switches by index, with 0 for the list and 1 for the empty state.
  content_->addWidget(list_);
  content_->addWidget(empty);
  layout->addWidget(content_, 1);

  statusBar_ = new QWidget(this);
  auto* statusLayout = new QVBoxLayout(statusBar_);
  statusLayout->setContentsMargins(10, 6, 10, 6);
  auto* progressLine = new QHBoxLayout;
  // The row watches the same progress object that restoreSelected() hands to the restore, so that
  // object is restarted for each restore and not replaced.
  progressRow_ = new BackupProgressRow(progress_, L("Restoring "), statusBar_);
  progressLine->addWidget(progressRow_, 1);
  // Stops the restore at its next statement (the one running is stopped on the server).
  stop_ = new QPushButton(L("Stop"), statusBar_);
  stop_->setObjectName("backupRestoreStop");
  stop_->setAutoDefault(false);
  connect(stop_, &QPushButton::clicked, this, [this] {
    // This only asks for the stop; the restore still ends through showOutcome(). The refresh greys
    // the button out, as the request has now been made.
    progress_->requestStop();
    refresh();
  });
  progressLine->addWidget(stop_);
  statusLayout->addLayout(progressLine);
  status_ = new QLabel(statusBar_);
  status_->setObjectName("backupManagerStatus");
  status_->setWordWrap(true);
  // Plain text keeps names and server messages that contain angle brackets from being read as
  // markup.
  status_->setTextFormat(Qt::PlainText);
  statusLayout->addWidget(status_);
  failures_ = new QPlainTextEdit(statusBar_);
  failures_->setObjectName("backupRestoreFailures");
  failures_->setReadOnly(true);
  failures_->setMaximumHeight(120);
  statusLayout->addWidget(failures_);
  layout->addWidget(statusBar_);

  // A session change matters here as well as a new file list, since New Backup is enabled only
  // while something is connected.
  watch_ = model_->changed.connect([this](const WorkspaceProperty& property) {
    if (property == WorkspaceProperty::backupFiles || property == WorkspaceProperty::session ||
        property == WorkspaceProperty::dataSourceSession)
      refresh();
  });
  refresh();
}

// Gives null for a name that no tool button has; refresh() uses the result unchecked, so a renamed
// button must be renamed there too.
QToolButton* BackupManagerView::button(const char* objectName) const {
  return findChild<QToolButton*>(QString::fromLatin1(objectName));
}

// Files may have changed on disk while the tab was hidden, so the list is read again each time it
// is shown.
void BackupManagerView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  model_->administration().refreshBackups();
}

// Looks the remembered path up in the model's current files. If the file has gone the result is
// empty, even though selection_ still holds its path, and the buttons that need a file go off.
std::optional<BackupFile> BackupManagerView::selectedFile() const {
  if (!selection_) return std::nullopt;
  for (const auto& file : model_->administration().backupFiles())
    if (file.url.string() == *selection_) return file;
  return std::nullopt;
}

void BackupManagerView::refresh() {
  const auto& files = model_->administration().backupFiles();
  {
    // Clearing the list and setting its current item would fire currentItemChanged, whose handler
    // overwrites selection_ and calls refresh() again. Blocking the signals keeps the selection
    // across the rebuild.
    QSignalBlocker block(list_);
    list_->clear();
    for (const auto& file : files) {
      // A partial file says so beside its date, so it is not taken for a whole backup.
      QString when = modifiedText(file);
      if (file.isPartial) when = when.isEmpty() ? L("Incomplete") : L("Incomplete") + QStringLiteral(" \u2014 ") + when;
      // The name stands on the first line and the date on the second. A partial file shows
      // "Incomplete", a dash and the date, or "Incomplete" alone when the date is unknown.
      QString text = q(file.url.filename().string()) + QStringLiteral("\n") + when;
      auto* item = new QListWidgetItem(themeSymbol(file.isBundle ? "shippingbox" : "doc.text"), text, list_);
      // The full path identifies the row; the handler above reads it back into selection_.
      item->setData(Qt::UserRole, q(file.url.string()));
      item->setToolTip(file.isBundle ? L("Bundle") : file.isPartial ? L("Incomplete SQL backup") : L("SQL"));
      if (selection_ && file.url.string() == *selection_) list_->setCurrentItem(item);
    }
  }
  content_->setCurrentIndex(files.empty() ? 1 : 0);
  bool hasSelection = selectedFile().has_value();
  // Off while the catalogue is being read, so a second click cannot start another read.
  button("backupNew")->setEnabled(!readingCatalogue_ &&
                                  (model_->connection().session() || model_->connection().dataSourceSession()));
  button("backupRestore")->setEnabled(hasSelection && !restoring_);
  button("backupDelete")->setEnabled(hasSelection);
  button("backupReveal")->setEnabled(hasSelection);
  progressRow_->setVisible(restoring_);
  stop_->setVisible(restoring_ && stoppable_);
  stop_->setEnabled(restoring_ && !progress_->stopRequested());
  // The text of the last outcome stays hidden during a restore and shows again only once
  // restoring_ is false.
  status_->setVisible(!restoring_ && !status_->text().isEmpty());
  failures_->setVisible(!restoring_ && !failures_->toPlainText().isEmpty());
  // The failures list sits inside this bar, so it can be seen only when there is status text as
  // well.
  statusBar_->setVisible(restoring_ || !status_->text().isEmpty());
}

void BackupManagerView::newBackup() {
  // sheet_ turns null once the closed sheet is deleted, which is what allows the next one to open.
  if (sheet_ || readingCatalogue_) return;
  // Objects made outside the window since it connected belong in the backup too: the
  // catalogue is read again before the sheet offers its list.
  readingCatalogue_ = true;
  refresh();
  // The answer may come after the tab has closed; the QPointer is then null and nothing is
  // touched.
  QPointer<BackupManagerView> self(this);
  model_->connection().refreshSchema([self] {
    if (!self) return;
    self->readingCatalogue_ = false;
    // The callback carries no result, so the sheet opens with whatever catalogue the model holds
    // by then.
    self->openBackupSheet();
    self->refresh();
  });
}

BackupSheet* BackupManagerView::newBackupSheet() const { return sheet_.data(); }

// Prepares the sheet for the kind of connection: its items, its starting state and the function
// that makes the backup. SQL sessions offer schema objects by id, data sources offer collections
// by name. Without a connection no sheet opens, which can happen when it was lost while the
// catalogue was read.
void BackupManagerView::openBackupSheet() {
  auto model = model_;
  std::vector<BackupSheet::Item> items;
  std::optional<BackupSheetState> state;
  BackupSheet::Create create;
  if (model->connection().session()) {
    std::vector<std::string> ids;
    for (const auto& object : model->connection().objects()) {
      ids.push_back(object.id());
      items.push_back({object.id(), q(object.name), kindWord(object.kind), kindSymbol(object.kind)});
    }
    state.emplace(model->connection().session()->config.name, ids, true);
    QPointer<BackupManagerView> self(this);
    // Runs when the sheet asks for the backup, not now. The chosen ids are matched against the
    // model's objects at that moment, so an object that has since gone is dropped and the backup
    // follows the model's order rather than the order of the ids.
    create = [model, self](const BackupSheetState& s, std::shared_ptr<BackupProgress> progress, auto done) {
      std::vector<SchemaObject> chosen;
      auto ids = s.chosen();
      for (const auto& object : model->connection().objects())
        if (std::find(ids.begin(), ids.end(), object.id()) != ids.end()) chosen.push_back(object);
      BackupService::SQLBackupOptions options{s.includeStructure, s.includeData, 100};
      // Worked out before the call, since the sheet's state is only borrowed and the outcome comes
      // later.
      const QString name = q(BackupsFolder::entryName(s.name));
      model->administration().createSQLBackup(
          s.name, chosen, options, progress, [done, self, name](WorkspaceAdministration::BackupOutcome outcome) {
            // The tab keeps saying what the backup left out once its sheet is closed.
            if (!outcome.failure && self) self->showLeftOut(name, outcome.leftOut);
            done(outcome.failure, leftOutNote(outcome.leftOut));
          });
    };
  } else if (model->connection().dataSourceSession()) {
    std::vector<std::string> names;
    for (const auto& collection : model->connection().collections()) {
      names.push_back(collection.name);
      items.push_back({collection.name, q(collection.name), QString(), "square.stack.3d.up"});
    }
    state.emplace(model->connection().dataSourceSession()->displayName, names, false);
    // This path reports only a failure, so the sheet never gets a note about things left out.
    create = [model](const BackupSheetState& s, std::shared_ptr<BackupProgress> progress, BackupSheet::Done done) {
      model->administration().createDataSourceBackup(
          s.name, s.chosen(), progress, [done](std::optional<std::string> failure) { done(failure, std::nullopt); });
    };
  } else {
    return;
  }
  // Adds one step to either kind of create: after a success the file list is read again, before
  // the sheet hears of it. It holds the model and not the view, so it works even when the view has
  // gone.
  auto wrapped = [model, create](const BackupSheetState& s, std::shared_ptr<BackupProgress> progress,
                                 BackupSheet::Done done) {
    create(s, progress, [model, done](std::optional<std::string> failure, std::optional<std::string> note) {
      if (!failure) model->administration().refreshBackups();
      done(failure, note);
    });
  };
  // state has a value here, because the branch without a connection has returned.
  sheet_ = new BackupSheet(std::move(*state), std::move(items), wrapped, this);
  // A backup under the name of one that exists replaces it: asked first.
  sheet_->setProceedCheck([this, model](const BackupSheetState& s) {
    if (!model->administration().holdsBackupNamed(s.name)) return true;
    const QString entry = q(BackupsFolder::entryName(s.name));
    return confirm(L("A backup named \xE2\x80\x9C%@\xE2\x80\x9D exists. Replace it?", entry), L("Replace"));
  });
  sheet_->setAttribute(Qt::WA_DeleteOnClose);
  sheet_->setWindowModality(Qt::WindowModal);
  // open() returns at once, unlike exec(), so the rest of the window's event handling goes on
  // while the sheet is up.
  sheet_->open();
}

// Says what a restore does to what is there already: a document store refuses a document
// whose _id it holds and keeps its own, search and vector stores replace it.
QString BackupManagerView::restoreQuestion(const BackupFile& file) const {
  const auto& documents = model_->connection().dataSourceSession();
  // A bundle is never treated as SQL, even with an SQL session open. The general question at the
  // end therefore serves SQL files and also a file that does not match the connection.
  bool sql = model_->connection().session() && !file.isBundle;
  if (!sql && file.isBundle && documents) {
    if (documents->kind == DataSourceKind::document)
      return L("Restore this backup? Its documents are added to their collections; a document whose _id is there "
               "already is kept as it is and counted as refused. A restore that fails part way leaves what it "
               "restored until then.");
    return L("Restore this backup? Its documents are written into their collections; one whose id is there already "
             "is replaced by the backup's copy. A restore that fails part way leaves what it restored until then.");
  }
  return L("Restore this backup? Existing objects may be overwritten, and a restore that fails part way "
           "leaves what it restored until then.");
}

void BackupManagerView::restoreSelected() {
  auto file = selectedFile();
  // The button is disabled during a restore, but this check keeps the rule for other callers: one
  // restore at a time, as there is one progress object.
  if (!file || restoring_) return;
  if (!confirm(restoreQuestion(*file), L("Restore"))) return;
  restoring_ = true;
  stoppable_ = !file->isBundle;  // a SQL backup's restore stops at its next statement
  // The last outcome is wiped before the new restore starts, so it cannot reappear as if it
  // belonged to this one.
  status_->clear();
  failures_->clear();
  // Restarted first because the object still carries the state of the restore before it; then the
  // bar goes to zero and the label is emptied.
  progress_->restart();
  progress_->setFraction(0.0);
  progress_->setLabel(std::nullopt);
  refresh();
  QPointer<BackupManagerView> self(this);
  model_->administration().restoreBackup(*file, progress_, [self](WorkspaceAdministration::RestoreOutcome outcome) {
    if (self) self->showOutcome(outcome);
  });
}

void BackupManagerView::showOutcome(const WorkspaceAdministration::RestoreOutcome& outcome) {
  // Must come before refresh(), which hides the status and the failures while a restore runs.
  restoring_ = false;
  status_->setText(q(outcome.status));
  QString listing;
  // Each failure takes two lines: the message, then the statement indented and cut to its first
  // 300 characters, so a huge INSERT does not flood the box.
  for (const auto& failure : outcome.failures)
    listing += q(failure.message) + QStringLiteral("\n    ") + q(failure.statement).left(300) + QStringLiteral("\n");
  failures_->setPlainText(listing);
  refresh();
}

// What a backup just made leaves out of what the engine keeps, as its header names it.
void BackupManagerView::showLeftOut(const QString& backup, const std::vector<std::string>& leftOut) {
  // The box may still hold the failures of an earlier restore, which have nothing to do with this
  // backup.
  failures_->clear();
  if (leftOut.empty()) {
    // A complete backup also removes the note that an earlier, incomplete one left behind.
    status_->clear();
  } else {
    QString text = L("The backup \xE2\x80\x9C%@\xE2\x80\x9D leaves out:", backup);
    for (const auto& line : leftOut) text += QStringLiteral("\n\u2022 ") + q(line);
    status_->setText(text);
  }
  refresh();
}

// Asks first, then deletes. The file is a copy, so it stays valid while the dialog is open even if
// the model's list is read again meanwhile.
void BackupManagerView::deleteSelected() {
  auto file = selectedFile();
  if (!file) return;
  if (!confirm(
          L("Delete the backup \xE2\x80\x9C%@\xE2\x80\x9D? This cannot be undone.", q(file->url.filename().string())),
          L("Delete")))
    return;
  model_->administration().deleteBackup(*file);
  // The path is forgotten so that a later backup under the same name does not come up already
  // selected.
  selection_.reset();
  refresh();
}

}  // namespace orvel
