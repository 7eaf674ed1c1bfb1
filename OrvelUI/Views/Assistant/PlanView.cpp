/*
 * Draws a foldable card with an arrow button and a titled button in its header, over a selectable
 * text label. Both buttons run the same toggle, which flips one flag and sets the label's
 * visibility and the arrow from it. New text goes straight into the label and leaves that flag
 * alone, so an update neither opens nor folds the card.
 */
#include "OrvelUI/Views/Assistant/PlanView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "OrvelUI/Views/Assistant/ChatViewSupport.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"

namespace orvel {

PlanView::PlanView(QWidget* parent) : QFrame(parent) {
  setObjectName("chatPlanCard");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 6, 10, 6);
  layout->setSpacing(4);
  auto* header = new QHBoxLayout;
  header->setSpacing(2);
  disclosure_ = new QToolButton(this);
  disclosure_->setObjectName("chatPlanDisclosure");
  disclosure_->setAutoRaise(true);
  disclosure_->setArrowType(Qt::RightArrow);
  header->addWidget(disclosure_);
  auto* label = new QToolButton(this);
  label->setObjectName("chatPlanToggle");
  label->setAutoRaise(true);
  label->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setSymbol(label, QStringLiteral("list.bullet.rectangle"));
  label->setText(L("Plan"));
  label->setFont(OrvelTheme::Typeface::ui(10, QFont::DemiBold));
  label->setForegroundRole(QPalette::PlaceholderText);
  header->addWidget(label);
  header->addStretch();
  layout->addLayout(header);
  text_ = plainTextLabel({}, this);
  text_->setObjectName("chatPlan");
  text_->setWordWrap(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text_->setFont(OrvelTheme::Typeface::ui(11, QFont::Normal));
  text_->setForegroundRole(QPalette::PlaceholderText);
  // Hidden to match expanded_, which starts false. If the text began visible, the first click
  // would set the flag to true and turn the arrow, but leave the text as it was.
  text_->hide();
  layout->addWidget(text_);
  connect(disclosure_, &QToolButton::clicked, this, &PlanView::toggle);
  connect(label, &QToolButton::clicked, this, &PlanView::toggle);
}

void PlanView::setPlan(const std::string& plan) { text_->setText(QString::fromStdString(plan)); }

void PlanView::toggle() {
  expanded_ = !expanded_;
  text_->setVisible(expanded_);
  disclosure_->setArrowType(expanded_ ? Qt::DownArrow : Qt::RightArrow);
}

void PlanView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The colour is resolved on each paint and not stored, so a repaint picks up the current theme.
  QColor fill = OrvelTheme::bento().resolve(this);
  fill.setAlphaF(0.5);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(QRectF(rect()), 10, 10);
  // The base class paints last, so that a frame it draws lies over the fill.
  QFrame::paintEvent(event);
}

}  // namespace orvel
