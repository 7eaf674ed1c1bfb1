/*
 * Shows one turn of a chat and is reused as that turn, or the role it shows, changes. The
 * constructor builds each fixed part once, mostly hidden; setTurn then fills the parts and decides
 * from the role, the text and the streaming flag which are visible. Costlier work, such as styling
 * mentions, laying out the header or making artifact chips and sub-agent cards, is skipped while
 * its input equals what was last shown. Clicks leave through the callbacks in the copied actions.
 */
#include "OrvelUI/Views/Assistant/TurnView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

#include "OrvelCore/DiagnosticLog.h"
#include "OrvelUI/Models/Assistant/ChatMentions.h"
#include "OrvelUI/Views/Assistant/CopyButton.h"
#include "OrvelUI/Views/Assistant/MarkdownMessageView.h"
#include "OrvelUI/Views/Assistant/PlanView.h"
#include "OrvelUI/Views/Assistant/TurnWorkSummary.h"
#include "OrvelUI/Views/Assistant/TypingIndicator.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"
#include "OrvelUI/Views/KeyValue/KeyValueLook.h"

namespace orvel {

namespace {

// Gives the kind its name for the log entry written when a chip is clicked. The switch has no
// default, so a compiler can warn about a kind that is not handled; a value outside the enum
// yields an empty string.
QString artifactKindName(Artifact::Kind kind) {
  switch (kind) {
    case Artifact::Kind::editorTab: return QStringLiteral("editorTab");
    case Artifact::Kind::mongoShell: return QStringLiteral("mongoShell");
    case Artifact::Kind::qdrantQuery: return QStringLiteral("qdrantQuery");
    case Artifact::Kind::elasticsearchQuery: return QStringLiteral("elasticsearchQuery");
    case Artifact::Kind::table: return QStringLiteral("table");
    case Artifact::Kind::view: return QStringLiteral("view");
    case Artifact::Kind::trigger: return QStringLiteral("trigger");
    case Artifact::Kind::function: return QStringLiteral("function");
    case Artifact::Kind::other: return QStringLiteral("other");
  }
  return {};
}

// The frame a message sits in: for the user's own messages a rounded bubble in the accent
// colour with white text, for the assistant's replies nothing but a small inset.
class MessageBubble : public QFrame {
 public:
  explicit MessageBubble(QWidget* parent) : QFrame(parent) {
    setObjectName("chatMessageBubble");
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    // The flag is already false, but this call also sets the margins for the unfilled look, which
    // is why setFilled does not return early on an equal value.
    setFilled(false);
  }
  bool isFilled() const { return filled_; }
  void setFilled(bool filled) {
    filled_ = filled;
    if (filled) {
      layout()->setContentsMargins(12, 8, 12, 8);
      // Starts from the current palette and turns just the text roles white, placeholder and link
      // colours included, so that child widgets that inherit the palette stay readable on the
      // accent colour.
      QPalette white = palette();
      for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::Link,
                        QPalette::LinkVisited, QPalette::PlaceholderText})
        white.setColor(role, Qt::white);
      setPalette(white);
    } else {
      layout()->setContentsMargins(4, 4, 4, 4);
      // An empty palette drops the white override, and the bubble inherits its colours from its
      // parent again.
      setPalette(QPalette());
    }
    update();
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (filled_) {
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      // Resolved for the parent, whose palette setFilled leaves alone.
      const QColor accent = OrvelTheme::accent().resolve(parentWidget());
      QColor faded = accent;
      faded.setAlphaF(0.85);
      QLinearGradient fill(rect().topLeft(), rect().bottomRight());
      fill.setColorAt(0, accent);
      fill.setColorAt(1, faded);
      painter.setPen(Qt::NoPen);
      painter.setBrush(fill);
      painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }
    QFrame::paintEvent(event);
  }

 private:
  bool filled_ = false;
};

}  // namespace

TurnView::TurnView(const ChatActions& actions, QWidget* parent) : QWidget(parent), actions_(actions) {
  setObjectName("chatTurn");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);
  header_ = new QHBoxLayout;
  header_->setSpacing(4);
  header_->setContentsMargins(4, 0, 4, 0);
  sparkles_ = new QLabel(this);
  sparkles_->setObjectName("chatAssistantMark");
  {
    // The mark in the accent colour, whatever colour the icon theme drew it in.
    QPixmap mark = themeSymbol(QStringLiteral("sparkles")).pixmap(12, 12);
    QPainter tint(&mark);
    // SourceIn keeps the symbol's own transparency and replaces its colour; the default mode would
    // fill the whole rectangle.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(mark.rect(), OrvelTheme::accent().resolve(this));
    // Painting has to end before the pixmap is handed to the label.
    tint.end();
    sparkles_->setPixmap(mark);
  }
  role_ = new QLabel(this);
  role_->setObjectName("chatRole");
  role_->setFont(OrvelTheme::Typeface::ui(9, QFont::DemiBold));
  role_->setForegroundRole(QPalette::PlaceholderText);
  controls_ = new QWidget(this);
  controls_->setObjectName("chatTurnControls");
  new QHBoxLayout(controls_);
  controls_->layout()->setContentsMargins(0, 0, 0, 0);
  // The lambda reads copyText_ when it runs, so setTurn has just that string to update and the
  // button needs no word of it.
  auto* copy = new CopyButton([this] { return QString::fromStdString(copyText_); }, L("Copy message"), this);
  copy->setObjectName("chatCopyMessage");
  copy_ = copy;
  layout->addLayout(header_);
  // Puts the header's widgets into their row for the first time. arrangedFor_ is still empty, so
  // the call is not taken for a repeat.
  arrangeHeader(AITurn::Role::assistant);
  plan_ = new PlanView(this);
  plan_->hide();
  layout->addWidget(plan_);
  work_ = new TurnWorkSummary(actions, this);
  work_->hide();
  layout->addWidget(work_);
  // The bubble sits in a row of its own so that a user's message can be narrower than the
  // turn and still be laid out (its height) for the width it really gets.
  bubbleRow_ = new QWidget(this);
  auto* row = new QHBoxLayout(bubbleRow_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // A fixed width of zero goes with the unfilled bubble. setTurn changes this spacer and the
  // bubble's size policy just when the fill flips, so the three must start out in agreement.
  bubbleLead_ = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
  row->addItem(bubbleLead_);
  bubble_ = new MessageBubble(bubbleRow_);
  bubble_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  message_ = new MarkdownMessageView(actions, bubble_);
  bubble_->layout()->addWidget(message_);
  row->addWidget(bubble_);
  layout->addWidget(bubbleRow_);
  typing_ = new TypingIndicator(this);
  typing_->hide();
  layout->addWidget(typing_);
  chips_ = new QWidget(this);
  chips_->setObjectName("chatArtifactChips");
  new QHBoxLayout(chips_);
  chips_->layout()->setContentsMargins(4, 0, 4, 0);
  chips_->hide();
  layout->addWidget(chips_);
  delivery_ = new QLabel(this);
  delivery_->setObjectName("chatDeliveryState");
  delivery_->setWordWrap(true);
  delivery_->setForegroundRole(QPalette::PlaceholderText);
  delivery_->setFont(caption2Font(delivery_->font()));
  delivery_->hide();
  layout->addWidget(delivery_);
  agents_ = new QVBoxLayout;
  agents_->setContentsMargins(16, 0, 0, 0);
  layout->addLayout(agents_);
}

// Builds the cards anew whenever the list differs in any way from the one shown, for instance when
// one agent's text has grown. An equal list returns at once and keeps the existing widgets.
void TurnView::setSubAgents(const std::vector<SubAgentTranscript>& agents) {
  if (agents == agentsShown_) return;
  agentsShown_ = agents;
  while (auto* item = agents_->takeAt(0)) {
    // takeAt hands over the layout item but does not delete the card, so both are deleted here;
    // the card's labels go with it as its children.
    delete item->widget();
    delete item;
  }
  for (const auto& agent : agents) {
    auto* card = new QFrame(this);
    card->setObjectName("chatSubAgent");
    card->setFrameShape(QFrame::StyledPanel);
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(10, 10, 10, 10);
    rows->setSpacing(4);
    auto* title = new QLabel(L("Sub-agent"), card);
    QFont small = title->font();
    small.setBold(true);
    title->setFont(small);
    rows->addWidget(title);
    if (!agent.tools.empty()) {
      QStringList names;
      for (const auto& tool : agent.tools) names << QString::fromStdString(tool);
      auto* tools = plainTextLabel(names.join(QStringLiteral(" · ")), card);
      tools->setObjectName("chatSubAgentTools");
      tools->setFont(OrvelTheme::Typeface::fixedPitch());
      rows->addWidget(tools);
    }
    // An agent without text yet gets a single space, so that its label keeps the height of a line.
    auto* text = plainTextLabel(agent.text.empty() ? QStringLiteral(" ") : QString::fromStdString(agent.text), card);
    text->setObjectName("chatSubAgentText");
    text->setWordWrap(true);
    rows->addWidget(text);
    agents_->addWidget(card);
  }
}

// Adding the widget to the layout also makes it a child of controls_, so it is deleted along with
// the turn.
void TurnView::addHeaderControls(QWidget* controls) { controls_->layout()->addWidget(controls); }

// The user's header sits at the trailing edge, its name last; the assistant's starts with
// its mark and name and ends with the copy button. A view shows turns of either role as the
// transcript changes, so the row is laid out again when the role does.
void TurnView::arrangeHeader(AITurn::Role role) {
  // An empty optional equals neither role, so the first call lays the row out.
  if (arrangedFor_ == role) return;
  arrangedFor_ = role;
  while (auto* item = header_->takeAt(0)) delete item;  // the widgets stay; spacers go
  const bool isUser = role == AITurn::Role::user;
  // The mark is left out of the user's row but remains a child of the view, so it must be hidden
  // or it would be drawn where it last stood.
  sparkles_->setVisible(!isUser);
  if (isUser) {
    header_->addStretch();
    header_->addWidget(controls_);
    header_->addWidget(copy_);
    header_->addWidget(role_);
  } else {
    header_->addWidget(sparkles_);
    header_->addWidget(role_);
    header_->addStretch();
    header_->addWidget(controls_);
    header_->addWidget(copy_);
  }
}

QString TurnView::deliveryText(const AITurn& turn) {
  // For a reply the delivery state is not looked at; the incomplete flag alone decides.
  if (turn.role == AITurn::Role::assistant) return turn.incomplete ? L("Incomplete: the answer was cut off.") : QString();
  using D = AITurn::Delivery;
  // An empty string means there is nothing to say, and setTurn hides the line for it.
  switch (turn.delivery) {
    case D::answered: return {};
    case D::sending: return L("Sending…");
    case D::waitingForNetwork: return L("Waiting for the network");
    case D::waitingForService: return L("Waiting to be sent");
    case D::failed: return L("Failed");
    case D::answeredInPart: return L("Answered in part");
    case D::answering: return {};  // the reply that streams below says it
    case D::stopped: return L("Stopped");
    case D::unanswered: return L("Not answered");
  }
  return {};
}

void TurnView::setTurn(const AITurn& turn, bool isStreaming) {
  const bool isUser = turn.role == AITurn::Role::user;
  const QString delivery = deliveryText(turn);
  delivery_->setText(delivery);
  delivery_->setAlignment(isUser ? Qt::AlignRight : Qt::AlignLeft);
  delivery_->setVisible(!delivery.isEmpty());
  role_->setText(isUser ? L("You") : L("Assistant"));
  arrangeHeader(turn.role);
  // Copying takes the text as it was written, without the links that styling adds for mentions.
  copyText_ = turn.text;
  // A user's message can be copied at any time, a reply once it has some text.
  copy_->setVisible(isUser || !turn.text.empty());
  plan_->setVisible(!isUser && !turn.plan.empty());
  plan_->setPlan(turn.plan);
  // A reply with no tool call, no reasoning and no step has no summary, and the summary widget is
  // then not updated either.
  const bool hasWork = !isUser && (turn.work.hadToolCall() || turn.work.hadReasoning() || !turn.work.steps().empty());
  work_->setVisible(hasWork);
  if (hasWork) work_->setWork(turn.work);
  // Mentions are the user's: a user's message shows them as links, a reply stays as it came.
  // Resolving reads the candidates, so a text is styled once, not on every redraw.
  message_->setOpensMentionsOnly(isUser);
  std::string text = turn.text;
  if (isUser) {
    // The cached styling is keyed by the text alone, so new mention candidates show once the text
    // changes. The second test covers the start, when both strings are empty, and styles again if
    // the last result was empty.
    if (turn.text != styledFrom_ || styled_.empty()) {
      styledFrom_ = turn.text;
      styled_ = ChatMentions::styledMarkdown(turn.text, actions_.mentionCandidates);
    }
    text = styled_;
  }
  // The cast holds because the constructor makes bubble_ a MessageBubble; the member is a plain
  // QFrame since that class is local to this file.
  if (static_cast<MessageBubble*>(bubble_)->isFilled() != isUser) {
    static_cast<MessageBubble*>(bubble_)->setFilled(isUser);
    // A user's bubble is as wide as its text needs, up to the whole row; a reply takes the row.
    bubbleLead_->changeSize(0, 0, isUser ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Minimum);
    bubble_->setSizePolicy(isUser ? QSizePolicy::Preferred : QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A spacer does not tell its layout that its size changed, so without this the row could keep
    // the old arrangement.
    bubbleRow_->layout()->invalidate();
  }
  // The row is hidden along with the bubble, so that an empty message leaves no gap between the
  // parts around it.
  bubbleRow_->setVisible(!text.empty());
  bubble_->setVisible(!text.empty());
  message_->setVisible(!text.empty());
  message_->setText(text, isStreaming && !isUser);
  // A reply that streams with no text shows the indicator and no bubble; its first character hides
  // the one and shows the other. Once streaming ends without text, neither is visible.
  typing_->setVisible(!isUser && text.empty() && isStreaming);
  // Chips are left in place while the references stay the same, so a streaming update does not
  // delete a chip between the press and the release of a click.
  if (turn.artifactRefs != chipsShown_) {
    chipsShown_ = turn.artifactRefs;
    while (auto* item = chips_->layout()->takeAt(0)) {
      // The stretch at the end has no widget, and deleting the null pointer it returns does
      // nothing.
      delete item->widget();
      delete item;
    }
    for (const auto& ref : turn.artifactRefs) {
      auto* chip = new QToolButton(chips_);
      chip->setObjectName("chatArtifactChip");
      chip->setAutoRaise(true);
      chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
      chip->setFont(caption2Font(chip->font()));
      QColor fill = OrvelTheme::bento().resolve(chip);
      fill.setAlphaF(0.5);
      // HexArgb carries the half transparency into the style sheet; the default form of the name
      // would leave it out.
      chip->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 6px; padding: 4px 8px; }")
                              .arg(fill.name(QColor::HexArgb)));
      setSymbol(chip, artifactSymbol(ref.kind));
      chip->setText(QString::fromStdString(ref.title));
      chip->setToolTip(plainToolTip(L("Open %@", QString::fromStdString(ref.title))));
      // The actions and the reference are copied into the lambda, because the turn is borrowed for
      // this call and the click comes later.
      connect(chip, &QToolButton::clicked, this, [actions = actions_, ref] {
        DiagnosticLog::shared().event("artifact chip clicked", "id=" + ref.artifactID.uppercaseString() + " kind=" +
                                                                   artifactKindName(ref.kind).toStdString() +
                                                                   " title=" + ref.title);
        // The callback may be unset; the click is logged either way.
        if (actions.openArtifact) actions.openArtifact(ref.artifactID);
      });
      chips_->layout()->addWidget(chip);
    }
    // The stretch takes up the spare width and keeps the chips together at the leading edge.
    static_cast<QHBoxLayout*>(chips_->layout())->addStretch();
    chips_->setVisible(!turn.artifactRefs.empty());
  }
}

}  // namespace orvel
