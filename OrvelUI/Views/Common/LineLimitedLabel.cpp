/*
 * Breaks the text into lines itself and hands QLabel the finished result. full_ stays whole while
 * text() holds only what fits the current width; reflow derives it again after a resize or a font
 * change. The height answers use the same linesWithin, so the room asked for matches the lines
 * shown.
 */
#include "OrvelUI/Views/Common/LineLimitedLabel.h"

#include <QFontMetrics>
#include <QResizeEvent>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace orvel {

LineLimitedLabel::LineLimitedLabel(QString text, int maxLines, QWidget* parent)
    : QLabel(parent), full_(std::move(text)), maxLines_(std::max(1, maxLines)) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);  // the lines are broken here, to the width given
  // With the width ignored, the layout alone decides it, and a long text does not push its column
  // wider.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setToolTip(full_);
  setAccessibleName(full_);
  reflow(width());
}

QString linesWithin(const QString& full, const QFont& font, int width, int maxLines) {
  width = std::max(1, width);
  maxLines = std::max(1, maxLines);
  const QFontMetrics metrics(font);
  QString text = full;
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);  // a break the layout keeps
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // textLength() is known only once the line has its width, so this must precede the test below.
    line.setLineWidth(width);
    if (lines.size() + 1 == maxLines && line.textStart() + line.textLength() < text.size()) {
      // The last line allowed, with more to come: the rest on one line, cut to fit.
      QString rest = text.mid(line.textStart());
      // One line cannot hold a break, so breaks become spaces: "a\nb\nc" with two lines allowed
      // ends as "a" and "b c" where the width holds it.
      rest.replace(QChar::LineSeparator, QLatin1Char(' '));
      lines << metrics.elidedText(rest, Qt::ElideRight, width);
      break;
    }
    // The break and spaces at the end are dropped; a blank line stays as an empty string and still
    // counts.
    QString shown = text.mid(line.textStart(), line.textLength());
    while (!shown.isEmpty() && (shown.back() == QChar::LineSeparator || shown.back().isSpace())) shown.chop(1);
    lines << shown;
  }
  layout.endLayout();
  return lines.join(QLatin1Char('\n'));
}

QString LineLimitedLabel::shownText(int width) const {
  return linesWithin(full_, font(), width - 2 * margin() - 2 * frameWidth(), maxLines_);
}

int LineLimitedLabel::heightForWidth(int width) const {
  // Lines are joined by breaks, so two breaks mean three lines, and an empty text still takes one.
  const auto lines = static_cast<int>(shownText(width).count(QLatin1Char('\n'))) + 1;
  return lines * fontMetrics().lineSpacing() + 2 * margin() + 2 * frameWidth();
}

QSize LineLimitedLabel::sizeHint() const {
  const int width = std::max(1, this->width());
  return {QLabel::minimumSizeHint().width(), heightForWidth(width)};
}

QSize LineLimitedLabel::minimumSizeHint() const { return {0, heightForWidth(std::max(1, width()))}; }

void LineLimitedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  reflow(event->size().width());
}

void LineLimitedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) reflow(width());
}

void LineLimitedLabel::reflow(int width) {
  const QString shown = shownText(width);
  // New text may change the height and bring another resize; stopping at unchanged text ends that
  // round.
  if (shown == text()) return;
  setText(shown);
  updateGeometry();
}

}  // namespace orvel
