#pragma once
// A plain-text label wrapped to at most a few lines, the last one cut with an ellipsis when
// the text needs more. A wrapped label merely capped in height would instead show the middle
// of its text, with the lines above and below cut through.
#include <QFont>
#include <QLabel>
#include <QString>

namespace orvel {

// `text` broken into at most `maxLines` lines of `font` at `width`, joined by '\n'; the last
// one is cut with an ellipsis when more text follows. Line breaks in `text` are kept.
QString linesWithin(const QString& text, const QFont& font, int width, int maxLines);

class LineLimitedLabel : public QLabel {
 public:
  LineLimitedLabel(QString text, int maxLines, QWidget* parent = nullptr);

  const QString& fullText() const { return full_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The text as it is shown at `width`: its lines joined by '\n'.
  QString shownText(int width) const;
  void reflow(int width);

  QString full_;
  int maxLines_;
};

}  // namespace orvel
