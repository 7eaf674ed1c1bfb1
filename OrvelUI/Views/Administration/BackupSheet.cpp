/*
 * Builds the dialog in which a backup is named, narrowed down to some items and run. The controls
 * write their changes into state_ and then call refresh(), which derives the buttons, the progress
 * row and the status line from state_, noted_ and the stop request. start() marks the state as
 * running and passes it with the shared progress_ to createAction_, whose answer ends the run and
 * either closes the sheet or leaves a message on it.
 */
#include "OrvelUI/Views/Administration/BackupSheet.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "OrvelUI/Views/Administration/BackupProgressRow.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/SharedLabels.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"

namespace orvel {

BackupSheet::BackupSheet(BackupSheetState state, std::vector<Item> items, Create create, QWidget* parent)
    : QDialog(parent), state_(std::move(state)), createAction_(std::move(create)) {
  setObjectName("newBackupSheet");
  setWindowTitle(L("New Backup"));
  resize(500, 480);
  auto* layout = new QVBoxLayout(this);
  auto* header = boldLabel(L("New Backup"), this);
  layout->addWidget(header);

  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(new QLabel(L("Name"), this));
  name_ = new QLineEdit(QString::fromStdString(state_.name), this);
  name_->setObjectName("backupName");
  nameRow->addWidget(name_, 1);
  layout->addLayout(nameRow);
  connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
    state_.name = text.toStdString();
    refresh();
  });
  // Without the structure choice both checkbox pointers stay null, so users of structureToggle()
  // and dataToggle() have to allow for that.
  if (state_.hasStructureChoice) {
    auto* toggles = new QHBoxLayout;
    structure_ = new QCheckBox(L("Structure"), this);
    structure_->setObjectName("backupStructure");
    structure_->setChecked(state_.includeStructure);
    data_ = new QCheckBox(L("Data"), this);
    data_->setObjectName("backupData");
    data_->setChecked(state_.includeData);
    toggles->addWidget(structure_);
    toggles->addWidget(data_);
    toggles->addStretch();
    layout->addLayout(toggles);
    connect(structure_, &QCheckBox::toggled, this, [this](bool on) {
      state_.includeStructure = on;
      refresh();
    });
    connect(data_, &QCheckBox::toggled, this, [this](bool on) {
      state_.includeData = on;
      refresh();
    });
  }

  auto* listHeader = new QHBoxLayout;
  listHeader->addWidget(new QLabel(state_.hasStructureChoice ? L("Objects") : L("Collections"), this));
  listHeader->addStretch();
  auto* selectAll = new QPushButton(L("Select All"), this);
  selectAll->setObjectName("backupSelectAll");
  selectAll->setFlat(true);
  auto* deselectAll = new QPushButton(L("Deselect All"), this);
  deselectAll->setObjectName("backupDeselectAll");
  deselectAll->setFlat(true);
  listHeader->addWidget(selectAll);
  listHeader->addWidget(deselectAll);
  layout->addLayout(listHeader);

  list_ = new QListWidget(this);
  list_->setObjectName("backupItems");
  for (const auto& item : items) {
    QString text = item.kindWord.isEmpty() ? item.title : item.title + QStringLiteral("  ") + item.kindWord;
    auto* row = new QListWidgetItem(themeSymbol(item.symbol), text, list_);
    row->setData(Qt::UserRole, QString::fromStdString(item.id));
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    // Every row starts checked without a look at state_, so the state passed in must already have
    // all items selected for the two to agree.
    row->setCheckState(Qt::Checked);
  }
  layout->addWidget(list_, 1);
  // Connected after the rows are filled, because setting their data and check state above would
  // otherwise fire this handler, and refresh() needs the footer widgets that are created further
  // down.
  connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* row) {
    state_.setSelected(row->data(Qt::UserRole).toString().toStdString(), row->checkState() == Qt::Checked);
    refresh();
  });
  auto setAll = [this](bool on) {
    // Blocked so that the rows do not each fire itemChanged, which would call setSelected() and
    // refresh() once per row; the state is changed in one call instead.
    QSignalBlocker block(list_);
    for (int i = 0; i < list_->count(); ++i) list_->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    if (on) state_.selectAll();
    else state_.deselectAll();
    refresh();
  };
  connect(selectAll, &QPushButton::clicked, this, [setAll] { setAll(true); });
  connect(deselectAll, &QPushButton::clicked, this, [setAll] { setAll(false); });

  auto* footer = new QHBoxLayout;
  progressRow_ = new BackupProgressRow(progress_, QString(), this);
  footer->addWidget(progressRow_);
  status_ = new QLabel(this);
  status_->setObjectName("backupStatus");
  status_->setWordWrap(true);
  status_->setTextFormat(Qt::PlainText);
  status_->setStyleSheet("color: #d70015;");
  footer->addWidget(status_, 1);
  footer->addStretch();
  cancel_ = new QPushButton(L("Cancel"), this);
  cancel_->setObjectName("backupCancel");
  cancel_->setAutoDefault(false);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  create_ = new QPushButton(L("Create"), this);
  create_->setObjectName("backupCreate");
  create_->setAutoDefault(false);  // "Create" has no key of its own
  connect(create_, &QPushButton::clicked, this, [this] { start(); });
  footer->addWidget(cancel_);
  footer->addWidget(create_);
  layout->addLayout(footer);
  // Has to come last: refresh() uses create_, cancel_, progressRow_ and status_, which have no
  // value before the lines above.
  refresh();
}

// Once noted_ is set, Create is hidden and the other button reads "Close", so the same sheet
// cannot make a second backup. After a stop request that button is disabled until the run has
// answered, which keeps the request from being repeated.
void BackupSheet::refresh() {
  create_->setEnabled(state_.canCreate() && !noted_);
  create_->setVisible(!noted_);
  cancel_->setText(noted_ ? L("Close") : state_.isRunning ? L("Stop") : L("Cancel"));
  cancel_->setEnabled(!(state_.isRunning && progress_->stopRequested()));
  progressRow_->setVisible(state_.isRunning);
  status_->setVisible(!state_.isRunning && state_.status.has_value());
  status_->setText(state_.status ? QString::fromStdString(*state_.status) : QString());
  status_->setStyleSheet(noted_ ? QString() : QStringLiteral("color: #d70015;"));
}

// Cancel and Escape both arrive here. During a run the dialog is kept open and the stop is merely
// requested; the callback in start() clears isRunning, and from then on a further call closes the
// sheet.
void BackupSheet::reject() {
  if (!state_.isRunning) return QDialog::reject();
  progress_->requestStop();
  refresh();
}

void BackupSheet::start() {
  // The proceed check is asked after canCreate() has passed, so no question comes up for a state
  // that could not be started anyway.
  if (!state_.canCreate() || (proceedCheck_ && !proceedCheck_(state_))) return;
  state_.isRunning = true;
  state_.status.reset();
  progress_->restart();
  // A fraction of 0.0 shows an empty bar; with no fraction at all the progress row would show its
  // busy indicator.
  progress_->setFraction(0.0);
  progress_->setLabel(std::nullopt);
  refresh();
  QPointer<BackupSheet> self(this);
  // The answer may come after the sheet is gone, hence the guarded pointer instead of this. It
  // touches widgets, so it must be called on the GUI thread.
  createAction_(state_, progress_, [self](std::optional<std::string> failure, std::optional<std::string> note) {
    if (!self) return;  // closed meanwhile: the backup ran to its end all the same
    self->state_.isRunning = false;
    // A failure wins over a note: failure and note together show the failure in red and leave
    // noted_ false, so another try is possible. A note alone sets noted_, and neither of them
    // closes the sheet through accept().
    self->state_.status = failure ? failure : note;
    self->noted_ = !failure && note;
    self->refresh();
    if (!failure && !note) self->accept();
  });
}

}  // namespace orvel
