/*
 * Lays out a label, a percent bar and a Stop button in one row. The owner feeds it through
 * showRows() and receives the click through onStop; the strip itself neither stops a copy nor
 * hides.
 */
#include "OrvelUI/Views/Grids/GridCopyProgress.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"

namespace orvel {

GridCopyProgress::GridCopyProgress(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("copyProgress"));
  setFrameShape(QFrame::StyledPanel);
  setAutoFillBackground(true);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 2, 4, 2);
  row->setSpacing(8);
  text_ = new QLabel(this);
  text_->setObjectName(QStringLiteral("copyProgressText"));
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("copyProgressBar"));
  bar_->setTextVisible(false);
  bar_->setFixedHeight(10);
  // In whole percents: each step repaints the bar, and a slice is a fraction of one.
  bar_->setRange(0, 100);
  stop_ = new QToolButton(this);
  stop_->setObjectName(QStringLiteral("stopCopyButton"));
  stop_->setText(L("Stop"));
  stop_->setToolTip(L("Stop the copy; the clipboard stays as it was (%@)",
                      QKeySequence(Qt::Key_Escape).toString(QKeySequence::NativeText)));
  setSymbol(stop_, QStringLiteral("stop.fill"));
  stop_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // onStop is read at the time of the click, so it may be set after construction or left empty.
  connect(stop_, &QToolButton::clicked, this, [this] {
    if (onStop) onStop();
  });
  row->addWidget(text_);
  row->addWidget(bar_, 1);
  row->addWidget(stop_);
  // Starts the label and bar at zero before the first slice is reported.
  showRows(0, 0);
}

void GridCopyProgress::showRows(std::size_t rows, std::size_t total) {
  text_->setText(L("Copying\u2026 %lld rows", static_cast<long long>(rows)));
  // Integer division rounds down: 2000 of 4500 rows shows 44. A total of zero is caught first, as
  // it would divide by zero.
  bar_->setValue(total == 0 ? 0 : static_cast<int>(rows * 100 / total));
}

}  // namespace orvel
