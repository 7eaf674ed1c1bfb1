#pragma once
// The transcript's pieces: a message rendered from its Markdown blocks (headings,
// paragraphs and lists as escaped rich text, tables and code blocks with copy buttons,
// drawn Mermaid diagrams, rules), one turn with its plan, work summary, step and tool rows
// (a payload opens in a popup) and artifact chips, and the indicator shown while a reply
// has not begun. Mention tokens that name an artifact or a schema object show as links
// that open it.
//
// Model output is never handed to Qt as markup: prose is the escaped rich text of
// ChatMarkdown::inlineHTML, every other text sits in plain-text labels.
#include <QFrame>
#include <functional>

#include "OrvelAI/AITurn.h"
#include "OrvelUI/Models/Assistant/ChatMarkdown.h"
#include "OrvelUI/Models/Assistant/ChatMentions.h"

class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QSpacerItem;
class QTimer;
class QToolButton;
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
  // The turn's height changed (a summary folded or unfolded).
  std::function<void()> layoutChanged;
};

// The words and symbol a tool's row shows for its wire name.
struct AIToolDisplay {
  // The table's label, or the name itself for a tool the table does not know.
  static QString label(const std::string& name);
  // The table's symbol name, or "gearshape".
  static QString systemImage(const std::string& name);
};

// A label that shows model- or server-supplied text exactly as it is: never rich text.
QLabel* plainTextLabel(const QString& text, QWidget* parent);

class CodeBlockView : public QWidget {
  Q_OBJECT
 public:
  CodeBlockView(const std::optional<std::string>& language, const std::string& code, const ChatActions& actions,
                QWidget* parent = nullptr);
};

class MarkdownTableView : public QWidget {
  Q_OBJECT
 public:
  MarkdownTableView(std::vector<std::string> header, std::vector<std::vector<std::string>> rows,
                    QWidget* parent = nullptr);
  // What "Copy table" copies.
  QString tsv() const;

 private:
  std::vector<std::string> header_;
  std::vector<std::vector<std::string>> rows_;
};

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

// Three pulsing dots and "Preparing response…", in the reply's place until it begins.
class TypingIndicator : public QWidget {
  Q_OBJECT
 public:
  explicit TypingIndicator(QWidget* parent = nullptr);
  // The opacity of dot `index` at `seconds` (one pulse every 0.6 s, each dot a third behind).
  static double dotOpacity(double seconds, int index);

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  QTimer* frames_;
};

// The whole payload of one tool call, over the row that previews it: unchanged, read-only,
// in the fixed-pitch font, with a copy button and a way on to an editor tab. It is a popup:
// Escape or a click anywhere else closes it.
class PayloadPopover : public QFrame {
  Q_OBJECT
 public:
  PayloadPopover(const QString& title, const std::string& payload, std::function<void(const std::string&)> openInTab,
                 QWidget* parent);
  // Shows it under `anchor`, left edges aligned, or above it when the screen has no room below.
  void popUp(QWidget* anchor);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// The plan the assistant wrote for its answer, folded until the user opens it; it stays as
// the user left it while the turn updates.
class PlanView : public QFrame {
  Q_OBJECT
 public:
  explicit PlanView(QWidget* parent = nullptr);
  void setPlan(const std::string& plan);
  bool isExpanded() const { return expanded_; }
  void toggle();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool expanded_ = false;
  QToolButton* disclosure_;
  QLabel* text_;
};

// "Working…"/"Worked" with the clock, and the steps of the turn's work.
class TurnWorkSummary : public QWidget {
  Q_OBJECT
 public:
  TurnWorkSummary(const ChatActions& actions, QWidget* parent = nullptr);
  void setWork(const AIWorkBlock& work);
  bool isExpanded() const;
  QString headerText() const;
  // Unfolds or folds the steps, as a click on the header does.
  void toggle() { setExpanded(!expanded_); }
  // "mm:ss" below an hour, "h:mm:ss" from then on; negative as 00:00.
  static QString elapsedLabel(double seconds);

 protected:
  // The faint rule along the leading edge that ties the steps to their turn.
  void paintEvent(QPaintEvent* event) override;

 private:
  void refreshHeader();
  void setExpanded(bool expanded);
  void showExpansion();

  ChatActions actions_;
  std::optional<bool> live_;
  bool expanded_ = false;
  std::optional<AIInstant> startedAt_;
  std::optional<double> duration_;
  std::vector<AIWorkStep> steps_;
  QToolButton* header_;
  QWidget* body_;
  QVBoxLayout* bodyLayout_;
  QTimer* clock_;
};

class TurnView : public QWidget {
  Q_OBJECT
 public:
  TurnView(const ChatActions& actions, QWidget* parent = nullptr);
  void setTurn(const AITurn& turn, bool isStreaming);
  // Controls shown in the turn's header before its copy button (the user's edit and
  // version controls).
  void addHeaderControls(QWidget* controls);
  // The transcripts of the sub-agents that worked for this turn, one card each.
  void setSubAgents(const std::vector<SubAgentTranscript>& agents);

 private:
  void arrangeHeader(AITurn::Role role);

  ChatActions actions_;
  std::optional<AITurn::Role> arrangedFor_;
  std::string styledFrom_;
  std::string styled_;
  std::string copyText_;
  std::vector<ArtifactRef> chipsShown_;
  std::vector<SubAgentTranscript> agentsShown_;
  QVBoxLayout* agents_;
  QHBoxLayout* header_;
  QLabel* sparkles_;
  QWidget* controls_;
  QWidget* bubbleRow_;
  QSpacerItem* bubbleLead_;
  QFrame* bubble_;
  QLabel* role_;
  QWidget* copy_;
  PlanView* plan_;
  TurnWorkSummary* work_;
  MarkdownMessageView* message_;
  TypingIndicator* typing_;
  QWidget* chips_;
};

}  // namespace orvel
