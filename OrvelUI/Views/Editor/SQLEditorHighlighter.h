#pragma once
// SQL colouring: numbers purple, keywords blue, string literals red, comments green, in
// that order over the whole text, each later pass over the earlier ones. The passes run
// over the whole document (a block comment spans lines) when recompute() is called; the
// highlighter then paints each block from those spans.
#include <vector>

#include <QColor>
#include <QRegularExpression>
#include <QSyntaxHighlighter>

namespace orvel {

class SQLEditorHighlighter : public QSyntaxHighlighter {
  Q_OBJECT
 public:
  struct Span {
    int start = 0;  // UTF-16 offset in the document
    int length = 0;
    QColor color;
  };

  explicit SQLEditorHighlighter(QTextDocument* document);
  // Recolours the whole text now.
  void recompute();
  // The coloured spans of `text`, later ones over earlier ones.
  static std::vector<Span> spans(const QString& text);
  // The colour a character at `offset` gets, or none (the plain text colour).
  QColor colorAt(int offset) const;
  int passCount() const { return passes_; }

 protected:
  void highlightBlock(const QString& text) override;

 private:
  std::vector<QColor> colors_;  // one per UTF-16 unit; invalid: plain
  int passes_ = 0;
};

}  // namespace orvel
