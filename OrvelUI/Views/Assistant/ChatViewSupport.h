#pragma once
// What the transcript's views share: the actions a message reaches outside the transcript,
// and the plain-text label, tooltip and artifact symbol every view shows model text with.
//
// Model output is never handed to Qt as markup: prose is the escaped rich text of
// ChatMarkdown::inlineHTML, every other text sits in plain-text labels.
#include <QString>
#include <functional>
#include <string>

#include "OrvelAI/AITurn.h"
#include "OrvelUI/Models/Assistant/ChatMentions.h"

class QLabel;
class QWidget;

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
  // The turn's height changed (a summary folded or unfolded).
  std::function<void()> layoutChanged;
  // What a tool's row calls it; default: AIToolDisplay::label.
  std::function<QString(const std::string& toolName)> toolLabel;
};

// A label that shows model- or server-supplied text exactly as it is: never rich text.
QLabel* plainTextLabel(const QString& text, QWidget* parent);

// A tooltip that shows an assistant-supplied title exactly as written.
QString plainToolTip(const QString& text);

// The symbol an artifact's chip or link shows for its kind.
QString artifactSymbol(Artifact::Kind kind);

}  // namespace orvel
