/*
 * Builds two dialogs that share one frame: a bold heading naming the object, a body, and a row
 * with a Close button. Each constructor first puts a placeholder in the body, then hands its
 * loader a callback that swaps in the answer or a fallback line and clears the loading flag. The
 * loader runs last in the constructor, so the callback finds its widgets built even if it is
 * called at once.
 */
#include "OrvelUI/Views/Table/ObjectSheets.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "OrvelUI/Views/Common/Localized.h"

namespace orvel {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Gives the dialog its layout, so it must run before a sheet adds its own widgets. The heading is
// the window title again, with the object's qualified name after a dash.
QVBoxLayout* titled(QDialog* dialog, const QString& title, const SchemaObject& object) {
  dialog->setWindowTitle(title + QString::fromUtf8(" \xE2\x80\x94 ") + q(object.qualifiedName()));
  auto* layout = new QVBoxLayout(dialog);
  auto* heading = new QLabel(dialog->windowTitle(), dialog);
  heading->setObjectName("sheetTitle");
  // Without this, a name containing markup could be drawn as rich text.
  heading->setTextFormat(Qt::PlainText);
  QFont font = heading->font();
  font.setBold(true);
  heading->setFont(font);
  layout->addWidget(heading);
  return layout;
}

QDialogButtonBox* closeOnly(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(dialog);
  auto* close = buttons->addButton(L("Close"), QDialogButtonBox::RejectRole);
  close->setObjectName("sheetClose");
  QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
  return buttons;
}

}  // namespace

DDLSheet::DDLSheet(SchemaObject object, Loader load, QWidget* parent) : QDialog(parent) {
  setObjectName("ddlSheet");
  auto* layout = titled(this, L("DDL"), object);
  text_ = new QPlainTextEdit(L("Loading\xE2\x80\xA6"), this);
  text_->setObjectName("sheetLoadedText");
  text_->setReadOnly(true);
  layout->addWidget(text_, 1);
  auto* buttons = closeOnly(this);
  copyButton_ = buttons->addButton(L("Copy"), QDialogButtonBox::ActionRole);
  copyButton_->setObjectName("ddlCopy");
  // Disabled until DDL arrives, so the button can't copy the placeholder.
  copyButton_->setEnabled(false);
  connect(copyButton_, &QPushButton::clicked, this, &DDLSheet::copy);
  layout->addWidget(buttons);
  resize(640, 420);
  // The answer may come after the sheet is destroyed; the guarded pointer is then null and the
  // callback does nothing.
  QPointer<DDLSheet> self(this);
  load([self](std::optional<std::string> ddl) {
    if (!self) return;
    self->loading_ = false;
    self->text_->setPlainText(ddl ? q(*ddl) : L("Schema not available"));
    // Tests presence, not length: an empty DDL string still enables Copy.
    self->copyButton_->setEnabled(ddl.has_value());
  });
}

QString DDLSheet::text() const { return text_->toPlainText(); }

void DDLSheet::copy() { QApplication::clipboard()->setText(text_->toPlainText()); }

// Adds a line for each figure that is present, so a count of zero is listed and no figures give an
// empty string. Units step by 1024: 1536 bytes reads as 1.5 kB.
QString TableStatsSheet::figures(const TableStats& stats) {
  QStringList lines;
  if (stats.estimatedRowCount) lines << L("Rows (estimated): %lld", *stats.estimatedRowCount);
  // In readable units (binary, as the cell viewer counts), with the exact count after.
  if (stats.sizeBytes)
    lines << L("Size: %@", QLocale().formattedDataSize(static_cast<qint64>(*stats.sizeBytes), 1,
                                                       QLocale::DataSizeTraditionalFormat)) +
                 QStringLiteral(" (") + L("1 byte", "%lld bytes", *stats.sizeBytes) + QStringLiteral(")");
  if (stats.engine) lines << L("Engine: %@", q(*stats.engine));
  if (stats.comment) lines << L("Comment: %@", q(*stats.comment));
  return lines.join(QLatin1Char('\n'));
}

TableStatsSheet::TableStatsSheet(SchemaObject object, Loader load, QWidget* parent) : QDialog(parent) {
  setObjectName("tableStatsSheet");
  auto* layout = titled(this, L("Table Statistics"), object);
  text_ = new QLabel(L("Loading\xE2\x80\xA6"), this);
  text_->setObjectName("sheetLoadedText");
  text_->setTextFormat(Qt::PlainText);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(text_, 1);
  layout->addWidget(closeOnly(this));
  QPointer<TableStatsSheet> self(this);
  load([self](std::optional<TableStats> stats) {
    if (!self) return;
    self->loading_ = false;
    self->text_->setText(stats ? figures(*stats) : L("Stats not available"));
  });
}

QString TableStatsSheet::text() const { return text_->text(); }

}  // namespace orvel
