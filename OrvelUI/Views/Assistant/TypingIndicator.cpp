/*
 * Draws three pulsing dots to the left of a text label. A timer that runs only between the show
 * and hide events asks for a repaint about thirty times a second, and paintEvent works out each
 * dot's opacity from the wall clock. No animation state is kept between frames, so a late or
 * missed frame cannot put the pulse out of step.
 */
#include "OrvelUI/Views/Assistant/TypingIndicator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <numbers>

#include "OrvelUI/Views/Common/Localized.h"

namespace orvel {

TypingIndicator::TypingIndicator(QWidget* parent) : QWidget(parent), frames_(new QTimer(this)) {
  setObjectName("chatTypingIndicator");
  auto* row = new QHBoxLayout(this);
  // Keeps the text clear of the painted dots: 4 inset, three dots of 6, two gaps of 5 and 10 more,
  // 42 in all. paintEvent uses the same sizes, so change both together.
  row->setContentsMargins(4 + 3 * 6 + 2 * 5 + 10, 4, 4, 4);
  auto* text = new QLabel(L("Preparing response…"), this);
  text->setObjectName("chatTypingText");
  text->setForegroundRole(QPalette::PlaceholderText);
  row->addWidget(text);
  row->addStretch();
  setAccessibleName(L("Preparing response…"));
  frames_->setInterval(33);
  connect(frames_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

// The dots animate only while they can be seen.
void TypingIndicator::showEvent(QShowEvent*) { frames_->start(); }
void TypingIndicator::hideEvent(QHideEvent*) { frames_->stop(); }

double TypingIndicator::dotOpacity(double seconds, int index) {
  // At 0.15 s dot 0 has phase 0.25, where the sine is 1 and the opacity 1.0; at 0.45 s the sine is
  // -1 and the opacity 0.25, so a dot never vanishes.
  const double phase = seconds / 0.6 - index / 3.0;
  return (std::sin(2 * std::numbers::pi * phase) * 0.5 + 0.5) * 0.75 + 0.25;
}

void TypingIndicator::paintEvent(QPaintEvent*) {
  // Every indicator reads the same clock, so all of them pulse in step.
  const double seconds =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() - 978307200.0;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const QColor colour = palette().color(QPalette::PlaceholderText);
  const int y = height() / 2 - 3;
  for (int i = 0; i < 3; ++i) {
    QColor dot = colour;
    dot.setAlphaF(dotOpacity(seconds, i));
    painter.setBrush(dot);
    painter.drawEllipse(QRectF(4 + i * 11, y, 6, 6));
  }
}

}  // namespace orvel
