#pragma once
// The transcript's pieces: a message rendered from its Markdown blocks (prose with tables
// and links, code blocks with a copy button, drawn Mermaid diagrams with "Open in Tab"),
// and one turn with its tool rows.
#include <QWidget>
#include <functional>

#include "OrvelAI/AITurn.h"
#include "OrvelUI/Models/Assistant/ChatMarkdown.h"

class QLabel;
class QVBoxLayout;

namespace orvel {

// What a message's links and buttons reach outside the transcript.
struct ChatActions {
  // Asked before a web link opens; the default shows the address and asks.
  std::function<bool(const QString& url)> confirmOpenLink;
  std::function<void(const QString& url)> openLink;  // default: the desktop's browser
  std::function<void(const std::string& text)> openTextInTab;
  std::function<void(const std::string& source)> openMermaidInTab;
};

class CodeBlockView : public QWidget {
  Q_OBJECT
 public:
  CodeBlockView(const ChatBlock& block, const ChatActions& actions, QWidget* parent = nullptr);
};

class MarkdownMessageView : public QWidget {
  Q_OBJECT
 public:
  MarkdownMessageView(const ChatActions& actions, QWidget* parent = nullptr);
  // Re-renders only when the text changed (a streaming reply grows).
  void setText(const std::string& text);

 private:
  void activateLink(const QString& url);

  ChatActions actions_;
  std::string text_;
  QVBoxLayout* layout_;
};

class TurnView : public QWidget {
  Q_OBJECT
 public:
  TurnView(const ChatActions& actions, QWidget* parent = nullptr);
  void setTurn(const AITurn& turn, bool isStreaming);
  // A row shown under the message (the user's edit and version controls).
  void addFooter(QWidget* footer);

 private:
  QLabel* role_;
  QLabel* tools_;
  MarkdownMessageView* message_;
};

}  // namespace orvel
