/*
 * Builds a dialog with a number field and a check box, and turns what they hold into export
 * options. The static entry point creates the dialog on the stack, runs it, and reads the fields
 * after it was accepted but before it is destroyed, so the caller gets a plain value and never
 * handles a widget.
 */
#include "OrvelUI/Views/Grids/SQLExportOptionsSheet.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "OrvelUI/Views/Common/Localized.h"

namespace orvel {

SQLExportOptionsSheet::SQLExportOptionsSheet(const std::string& tableName, bool canCreate, QWidget* parent)
    : QDialog(parent) {
  setObjectName("sqlExportOptions");
  setWindowTitle(L("Export %@ as SQL", QString::fromStdString(tableName)));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  batchSize_ = new QSpinBox(this);
  batchSize_->setObjectName("sqlExportBatchSize");
  batchSize_->setRange(1, static_cast<int>(SQLExportOptions::largestBatchSize));
  batchSize_->setValue(static_cast<int>(SQLExportOptions::defaultBatchSize));
  form->addRow(L("Rows per INSERT"), batchSize_);
  includeCreate_ = new QCheckBox(L("Start with CREATE TABLE"), this);
  includeCreate_->setObjectName("sqlExportIncludeCreate");
  // A disabled box cannot be ticked, and the tooltip below tells the user why.
  includeCreate_->setEnabled(canCreate);
  if (!canCreate) includeCreate_->setToolTip(L("The table's columns are not known"));
  form->addRow(QString(), includeCreate_);
  layout->addLayout(form);

  auto* buttons = new QDialogButtonBox(this);
  auto* go = buttons->addButton(L("Export…"), QDialogButtonBox::AcceptRole);
  go->setObjectName("sqlExportContinue");
  go->setDefault(true);
  auto* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  cancel->setObjectName("sqlExportCancel");
  // The standard button brings the reject role; only its text is replaced, by the application's
  // own translation.
  cancel->setText(L("Cancel"));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

SQLExportOptions SQLExportOptionsSheet::options() const {
  SQLExportOptions options;
  options.batchSize = batchSize_->value();
  // A disabled box counts as unticked, so a sheet made with `canCreate` false asks for no CREATE
  // whatever the box's check state.
  options.includeCreate = includeCreate_->isEnabled() && includeCreate_->isChecked();
  return options;
}

std::optional<SQLExportOptions> SQLExportOptionsSheet::ask(const std::string& tableName, bool canCreate,
                                                           QWidget* parent) {
  SQLExportOptionsSheet sheet(tableName, canCreate, parent);
  // Closing the window or pressing Escape also ends the sheet as rejected, and gives none.
  if (sheet.exec() != QDialog::Accepted) return std::nullopt;
  return sheet.options();
}

}  // namespace orvel
