#pragma once
// A message rendered from its Markdown blocks: headings, paragraphs and lists as escaped
// rich text, tables and code blocks with copy buttons, drawn Mermaid diagrams, rules.
// Mention tokens that name an artifact or a schema object show as links that open it.
//
// Model output is never handed to Qt as markup: prose is the escaped rich text of
// ChatMarkdown::inlineHTML, every other text sits in plain-text labels.
#include <QWidget>
#include <string>
#include <vector>

#include "OrvelUI/Models/Assistant/ChatMarkdown.h"
#include "OrvelUI/Views/Assistant/ChatViewSupport.h"

class QLabel;
class QTimer;
class QVBoxLayout;

namespace orvel {

class MarkdownMessageView : public QWidget {
  Q_OBJECT
 public:
  MarkdownMessageView(const ChatActions& actions, QWidget* parent = nullptr);
  // While a reply streams the text is parsed at most every 100 ms, always the newest text;
  // the first text and the text once streaming ends are parsed at once.
  void setText(const std::string& text, bool isStreaming = false);
  // A user's message opens its mention links and nothing else, web links included.
  void setOpensMentionsOnly(bool only) { mentionsOnly_ = only; }
  const std::vector<ChatBlock>& blocks() const { return blocks_; }
  int parseCount() const { return parses_; }

 private:
  void parseNow();
  void showBlocks(std::vector<ChatBlock> blocks);
  QWidget* blockView(const ChatBlock& block);
  QLabel* inlineLabel(const std::string& text, const char* name);
  void activateLink(const QString& url);

  ChatActions actions_;
  bool mentionsOnly_ = false;
  bool streaming_ = false;
  std::string latestText_;
  std::vector<ChatBlock> blocks_;
  std::vector<QWidget*> blockViews_;
  QTimer* pendingParse_;
  int parses_ = 0;
  QVBoxLayout* layout_;
};

}  // namespace orvel
