/*
 * Shows the state of a shared BackupProgress as a bar and a line of text. The constructor
 * subscribes to its changed signal, and each signal makes refresh() read the fraction and the
 * label anew, so the row keeps no copy of either.
 */
#include "OrvelUI/Views/Administration/BackupProgressRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

#include "OrvelUI/Views/Common/Localized.h"

namespace orvel {

BackupProgressRow::BackupProgressRow(std::shared_ptr<BackupProgress> progress, QString prefix, QWidget* parent)
    : QWidget(parent), progress_(std::move(progress)), prefix_(std::move(prefix)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  bar_ = new QProgressBar(this);
  bar_->setObjectName("backupProgressBar");
  bar_->setFixedWidth(120);
  bar_->setTextVisible(false);
  row->addWidget(bar_);
  label_ = new QLabel(this);
  label_->setObjectName("backupProgressLabel");
  label_->setTextFormat(Qt::PlainText);
  row->addWidget(label_, 1);
  watch_ = progress_->changed.connect([this] { refresh(); });
  refresh();
}

void BackupProgressRow::refresh() {
  if (auto fraction = progress_->fraction()) {
    bar_->setRange(0, 1000);
    // Clamped before scaling to the 1000-step range: 0.25 gives 250, and 1.2 gives 1000 rather
    // than a value outside the range, which QProgressBar ignores.
    bar_->setValue(static_cast<int>(std::min(1.0, std::max(0.0, *fraction)) * 1000));
  } else {
    bar_->setRange(0, 0);  // busy: the size of the work is unknown
  }
  const auto& label = progress_->label();
  if (prefix_.isEmpty()) {
    label_->setText(label ? QString::fromStdString(*label) : QString());
  } else {
    // With the prefix "Restoring " and the label "users" this reads "Restoring users…"; without a
    // label the trailing space is trimmed, giving "Restoring…".
    label_->setText(label ? prefix_ + QString::fromStdString(*label) + QString::fromUtf8("\xE2\x80\xA6")
                          : prefix_.trimmed() + QString::fromUtf8("\xE2\x80\xA6"));
  }
}

}  // namespace orvel
