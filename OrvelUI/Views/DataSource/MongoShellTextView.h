#pragma once
// The script editor of the shell tab and of the search and vector query tabs: a
// plain-text editor with the run keys, colouring the shell's words (db, the collection
// methods, $operators, strings, numbers, comments), and the completion list of the
// owner's provider (none: no list).
#include <QSyntaxHighlighter>

#include "OrvelUI/Views/Editor/RunnableTextView.h"
#include "OrvelUI/Views/Editor/TextViewCompletion.h"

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
  void setCompletionItems(TextViewCompletion::Provider provider) { completion_->provider = std::move(provider); }
  TextViewCompletion* completion() const { return completion_; }
  // Replaces the text as the owner holds it, keeping the caret where it can stay; no
  // completion list opens for it.
  void setScript(const QString& text);

 private:
  MongoShellHighlighter* highlighter_;
  TextViewCompletion* completion_;
  std::size_t lastTextLength_ = 0;
  bool replacing_ = false;
};

}  // namespace orvel
