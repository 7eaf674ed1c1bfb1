#pragma once
// The transcript's pieces: a message rendered from its Markdown blocks (prose with tables
// and links, code blocks with a copy button, drawn Mermaid diagrams with "Open in Tab"),
// and one turn with its tool rows. Mention tokens that name an artifact or a schema object
// show as links that open it.
#include <QWidget>
#include <functional>

#include "OrvelAI/AITurn.h"
#include "OrvelUI/Models/Assistant/ChatMarkdown.h"
#include "OrvelUI/Models/Assistant/ChatMentions.h"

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
  // Mentions: the names a token may stand for, and what a clicked mention link opens.
  ChatMentions::Candidates mentionCandidates;
  std::function<void(const Uuid& artifactID)> openArtifact;
  std::function<void(const std::string& objectID)> openObject;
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
  // A user's message opens its mention links and nothing else, web links included.
  void setOpensMentionsOnly(bool only) { mentionsOnly_ = only; }

 private:
  void activateLink(const QString& url);

  ChatActions actions_;
  bool mentionsOnly_ = false;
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
  ChatActions actions_;
  std::string styledFrom_;
  std::string styled_;
  QLabel* role_;
  QLabel* tools_;
  MarkdownMessageView* message_;
};

}  // namespace orvel
