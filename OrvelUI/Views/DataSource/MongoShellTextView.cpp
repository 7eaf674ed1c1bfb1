/*
 * Colours a script line by line and keeps a completion list informed of edits. The highlighter
 * applies its word rules first and block comments last, carrying an open comment to the next line
 * through the block state. The editor reports each text change to the completion as an old and a
 * new length, except while setScript() replaces the text.
 */
#include "OrvelUI/Views/DataSource/MongoShellTextView.h"

#include <QFontDatabase>
#include <QRegularExpression>

#include "OrvelDataSourceKit/MongoShellVocabulary.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"

namespace orvel {
namespace {

QTextCharFormat colored(const QColor& color, bool bold = false) {
  QTextCharFormat format;
  format.setForeground(color);
  if (bold) format.setFontWeight(QFont::Bold);
  return format;
}

// Builds one alternation of all method names after a dot. The closing \b makes the name match as a
// whole: ".limit(" matches, ".limits(" does not, and a name that is a prefix of another cannot cut
// the longer one short.
QString methodPattern() {
  QStringList names;
  for (const auto& method : MongoShellBuiltins::methods()) names << QRegularExpression::escape(QString::fromStdString(method.name));
  names << "limit" << "sort" << "skip" << "projection" << "getCollection";
  return "\\.(" + names.join('|') + ")\\b";
}

}  // namespace

MongoShellHighlighter::MongoShellHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

void MongoShellHighlighter::highlightBlock(const QString& text) {
  struct Rule {
    QRegularExpression pattern;
    QTextCharFormat format;
    int group;
  };
  // Built once and shared by all highlighters. Order matters, since a later setFormat() overwrites
  // an earlier one: in "db 12" the word and the number are coloured first, then the string rule
  // repaints the whole literal. Group 1 of the method rule leaves the dot uncoloured.
  static const std::vector<Rule> rules = {
      {QRegularExpression("\\bdb\\b"), colored(QColor(175, 82, 222), true), 0},
      {QRegularExpression(methodPattern()), colored(QColor(0, 122, 255)), 1},
      {QRegularExpression("\\$[A-Za-z]+"), colored(QColor(255, 149, 0)), 0},
      {QRegularExpression("\\b(true|false|null|new|ObjectId|ISODate|NumberLong|NumberInt)\\b"), colored(QColor(175, 82, 222)), 0},
      {QRegularExpression("-?\\b\\d+(\\.\\d+)?\\b"), colored(QColor(28, 0, 207)), 0},
      {QRegularExpression(R"("(\\.|[^"\\])*"|'(\\.|[^'\\])*')"), colored(QColor(196, 26, 22)), 0},
      {QRegularExpression("//[^\\n]*"), colored(QColor(0, 116, 0)), 0},
  };
  for (const auto& rule : rules) {
    auto matches = rule.pattern.globalMatch(text);
    while (matches.hasNext()) {
      auto match = matches.next();
      setFormat(static_cast<int>(match.capturedStart(rule.group)), static_cast<int>(match.capturedLength(rule.group)),
                rule.format);
    }
  }
  // Block comments may span lines: state 1 means the previous line ended inside one.
  static const QRegularExpression open("/\\*"), close("\\*/");
  int start = previousBlockState() == 1 ? 0 : static_cast<int>(text.indexOf(open));
  // Reset first, so a line that closes its comment does not pass state 1 on to the next.
  setCurrentBlockState(0);
  while (start >= 0) {
    auto end = close.match(text, start + (previousBlockState() == 1 && start == 0 ? 0 : 2));
    int length;
    if (!end.hasMatch()) {
      setCurrentBlockState(1);
      length = static_cast<int>(text.length()) - start;
    } else {
      length = static_cast<int>(end.capturedEnd()) - start;
    }
    setFormat(start, length, colored(QColor(0, 116, 0)));
    start = static_cast<int>(text.indexOf(open, start + length));
  }
}

MongoShellTextView::MongoShellTextView(QWidget* parent) : RunnableTextView(parent) {
  setObjectName("mongoShellEditor");
  setFont(OrvelTheme::Typeface::fixedPitch());
  setLineWrapMode(QPlainTextEdit::NoWrap);
  highlighter_ = new MongoShellHighlighter(document());
  completion_ = new TextViewCompletion(this);
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    auto length = static_cast<std::size_t>(toPlainText().size());
    auto previous = lastTextLength_;
    // Updated even during a replacement, so the next keystroke is compared with the right length.
    lastTextLength_ = length;
    if (!replacing_) completion_->textChanged(previous, length);
  });
}

void MongoShellTextView::setScript(const QString& text) {
  // Equal text is left alone, because setPlainText() would reset the caret and the undo history.
  if (toPlainText() == text) return;
  int caret = textCursor().position();
  replacing_ = true;
  setPlainText(text);
  replacing_ = false;
  auto cursor = textCursor();
  // A caret at 40 stays at 40 in a longer text and moves to 25 when the new text has 25
  // characters.
  cursor.setPosition(std::min(caret, static_cast<int>(text.size())));
  setTextCursor(cursor);
}

}  // namespace orvel
