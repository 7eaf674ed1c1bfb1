/*
 * Provides a row of one or two text fields with an Add button and a preview line beneath. The
 * widget makes no decisions itself: edits and clicks go out through onEdited and onAdd, and the
 * owner answers with setAddable, setPreviewText and clearFields.
 */
#include "OrvelUI/Views/KeyValue/KeyValueAddRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "OrvelUI/Views/KeyValue/KeyValueLook.h"
#include "OrvelUI/Views/Common/Localized.h"

namespace orvel {

KeyValueAddRow::KeyValueAddRow(const QString& placeholder1, const std::optional<QString>& placeholder2, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  auto* row = new QHBoxLayout;
  // onEdited is looked up at each edit, so the owner may assign it after construction. Both fields
  // share this handler.
  auto edited = [this] {
    if (onEdited) onEdited();
  };
  first_ = new QLineEdit(this);
  first_->setPlaceholderText(placeholder1);
  connect(first_, &QLineEdit::textChanged, this, edited);
  row->addWidget(first_, 1);
  // Without a second placeholder there is no second field, which is why the methods below test
  // second_.
  if (placeholder2) {
    second_ = new QLineEdit(this);
    second_->setPlaceholderText(*placeholder2);
    connect(second_, &QLineEdit::textChanged, this, edited);
    row->addWidget(second_, 1);
  }
  add_ = new QPushButton(L("Add"), this);
  // Stays disabled until the owner calls setAddable(true).
  add_->setEnabled(false);
  connect(add_, &QPushButton::clicked, this, [this] {
    if (onAdd) onAdd();
  });
  row->addWidget(add_);
  layout->addLayout(row);
  preview_ = new QLabel(this);
  // Plain text keeps markup in the previewed value visible as typed.
  preview_->setTextFormat(Qt::PlainText);
  preview_->setFont(caption2Font(monospacedFont()));
  preview_->setWordWrap(true);
  preview_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QPalette palette = preview_->palette();
  palette.setColor(QPalette::WindowText, secondaryTextColor(this));
  preview_->setPalette(palette);
  preview_->hide();
  layout->addWidget(preview_);
}

QString KeyValueAddRow::field1() const { return first_->text(); }
QString KeyValueAddRow::field2() const { return second_ ? second_->text() : QString(); }

// Clearing a filled field emits textChanged, so onEdited runs once for each field that had text.
void KeyValueAddRow::clearFields() {
  first_->clear();
  if (second_) second_->clear();
}

// No value hides the line, whereas an empty string leaves it visible but blank.
void KeyValueAddRow::setPreviewText(const std::optional<QString>& text) {
  preview_->setText(text.value_or(QString()));
  preview_->setVisible(text.has_value());
}

void KeyValueAddRow::setAddable(bool addable) { add_->setEnabled(addable); }

}  // namespace orvel
