#pragma once
// The script editor of the shell tab: a plain-text editor with the run keys, colouring
// the shell's words (db, the collection methods, $operators, strings, numbers, comments).
#include <QSyntaxHighlighter>

#include "OrvelUI/Views/Editor/RunnableTextView.h"

namespace orvel {

class MongoShellHighlighter : public QSyntaxHighlighter {
  Q_OBJECT
 public:
  explicit MongoShellHighlighter(QTextDocument* document);

 protected:
  void highlightBlock(const QString& text) override;
};

class MongoShellTextView : public RunnableTextView {
  Q_OBJECT
 public:
  explicit MongoShellTextView(QWidget* parent = nullptr);
  MongoShellHighlighter* highlighter() const { return highlighter_; }

 private:
  MongoShellHighlighter* highlighter_;
};

}  // namespace orvel
