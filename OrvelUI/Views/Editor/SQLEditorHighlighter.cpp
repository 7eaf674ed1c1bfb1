/*
 * Gives each character of the document a colour from a fixed list of regular expressions and hands
 * those colours to Qt block by block. recompute() fills colors_ from spans() and then asks for a
 * repaint; highlightBlock() matches nothing itself and only reads colors_. Between two recomputes
 * the contentsChange handler shifts colors_ along with each edit, so that a document offset can
 * serve directly as an index into it.
 */
#include "OrvelUI/Views/Editor/SQLEditorHighlighter.h"

#include <algorithm>

#include <QTextDocument>

#include "OrvelCore/SQLCompletion.h"

namespace orvel {

namespace {

// An entry of several words is split and each word kept once, so "GROUP BY" would add GROUP and BY
// as separate alternatives. The words enter the pattern unescaped, so they must hold no regex
// characters.
QString keywordPattern() {
  QStringList words;
  for (const auto& entry : CompletionProvider::keywords()) {
    for (const auto& word : QString::fromStdString(entry).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      if (!words.contains(word)) words.push_back(word);
    }
  }
  return QStringLiteral("\\b(") + words.join(QLatin1Char('|')) + QStringLiteral(")\\b");
}

struct Pass {
  QRegularExpression pattern;
  QColor color;
};

// The order decides which colour wins, since recompute() writes the spans in this order: the 12 in
// '12' turns purple first and then red with its string.
const std::vector<Pass>& passes() {
  static const std::vector<Pass> list = [] {
    auto unicode = QRegularExpression::UseUnicodePropertiesOption;
    return std::vector<Pass>{
        {QRegularExpression(QStringLiteral("\\b\\d+(?:\\.\\d+)?\\b"), unicode), QColor(0xAF, 0x52, 0xDE)},
        {QRegularExpression(keywordPattern(), unicode | QRegularExpression::CaseInsensitiveOption),
         QColor(0x00, 0x7A, 0xFF)},
        {QRegularExpression(QStringLiteral("'(?:[^']|'')*'"), unicode), QColor(0xFF, 0x3B, 0x30)},
        {QRegularExpression(QStringLiteral("--[^\\n]*|/\\*(?:.|\\n)*?\\*/"), unicode), QColor(0x28, 0xA7, 0x45)},
    };
  }();
  return list;
}

}  // namespace

// The cast picks the QObject constructor, which attaches no document; the QTextDocument one would
// connect Qt's own handler ahead of the lambda below.
SQLEditorHighlighter::SQLEditorHighlighter(QTextDocument* document) : QSyntaxHighlighter(static_cast<QObject*>(document)) {
  // Keep the colours on their characters while the text changes, and leave what was just
  // typed plain until the next recompute(). Connected before the highlighter's own
  // handler, which repaints the changed blocks from these colours.
  connect(document, &QTextDocument::contentsChange, this, [this](int position, int removed, int added) {
    if (position < 0 || position > static_cast<int>(colors_.size())) return;
    auto at = colors_.begin() + position;
    auto removable = std::min<std::ptrdiff_t>(removed, colors_.end() - at);
    at = colors_.erase(at, at + removable);
    colors_.insert(at, static_cast<std::size_t>(std::max(added, 0)), QColor());
  });
  setDocument(document);
}

std::vector<SQLEditorHighlighter::Span> SQLEditorHighlighter::spans(const QString& text) {
  std::vector<Span> out;
  for (const auto& pass : passes()) {
    auto matches = pass.pattern.globalMatch(text);
    while (matches.hasNext()) {
      auto match = matches.next();
      if (match.capturedLength() > 0) {
        out.push_back({static_cast<int>(match.capturedStart()), static_cast<int>(match.capturedLength()), pass.color});
      }
    }
  }
  return out;
}

void SQLEditorHighlighter::recompute() {
  // The text view keeps line feeds as paragraph separators; the patterns want "\n".
  QString text = document()->toPlainText();
  colors_.assign(static_cast<std::size_t>(text.size()), QColor());
  for (const auto& span : spans(text)) {
    for (int i = span.start; i < span.start + span.length && i < text.size(); ++i) {
      colors_[static_cast<std::size_t>(i)] = span.color;
    }
  }
  ++passes_;
  rehighlight();
}

QColor SQLEditorHighlighter::colorAt(int offset) const {
  if (offset < 0 || offset >= static_cast<int>(colors_.size())) return {};
  return colors_[static_cast<std::size_t>(offset)];
}

// Joins neighbours of one colour into a single setFormat() call. For "+ 12" the run that starts at
// 0 is plain and is skipped, the colour changes at 2, and the flush after the loop formats 2 units
// from there.
void SQLEditorHighlighter::highlightBlock(const QString& text) {
  int base = currentBlock().position();
  int runStart = 0;
  QColor runColor;
  auto flush = [&](int end) {
    if (runColor.isValid() && end > runStart) setFormat(runStart, end - runStart, runColor);
  };
  for (int i = 0; i < text.size(); ++i) {
    QColor color = colorAt(base + i);
    if (color != runColor) {
      flush(i);
      runStart = i;
      runColor = color;
    }
  }
  flush(static_cast<int>(text.size()));
}

}  // namespace orvel
