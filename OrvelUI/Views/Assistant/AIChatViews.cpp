#include "OrvelUI/Views/Assistant/AIChatViews.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "OrvelUI/Views/Assistant/MermaidViews.h"
#include "OrvelUI/Views/Shell/Localized.h"
#include "OrvelUI/Views/Shell/ThemeTokens.h"

namespace orvel {

CodeBlockView::CodeBlockView(const ChatBlock& block, const ChatActions& actions, QWidget* parent) : QWidget(parent) {
  setObjectName("chatCodeBlock");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* header = new QHBoxLayout;
  header->addWidget(new QLabel(QString::fromStdString(block.language), this));
  header->addStretch();
  const QString code = QString::fromStdString(block.text);
  if (actions.openTextInTab) {
    auto* open = new QPushButton(L("Open in Editor"), this);
    open->setObjectName("chatOpenInEditor");
    open->setAutoDefault(false);
    connect(open, &QPushButton::clicked, this, [actions, text = block.text] { actions.openTextInTab(text); });
    header->addWidget(open);
  }
  auto* copy = new QPushButton(L("Copy"), this);
  copy->setObjectName("chatCopyCode");
  copy->setAutoDefault(false);
  connect(copy, &QPushButton::clicked, this, [copy, code] {
    QApplication::clipboard()->setText(code);
    copy->setText(L("Copied"));
    QTimer::singleShot(1400, copy, [copy] { copy->setText(L("Copy")); });
  });
  header->addWidget(copy);
  layout->addLayout(header);
  auto* text = new QPlainTextEdit(code, this);
  text->setReadOnly(true);
  text->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont mono = OrvelTheme::Typeface::fixedPitch();
  text->setFont(mono);
  const int lines = std::min(static_cast<int>(code.count('\n')) + 1, 16);
  text->setFixedHeight(QFontMetrics(mono).lineSpacing() * lines + 16);
  layout->addWidget(text);
}

MarkdownMessageView::MarkdownMessageView(const ChatActions& actions, QWidget* parent)
    : QWidget(parent), actions_(actions), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(6);
}

void MarkdownMessageView::setText(const std::string& text) {
  if (text == text_ && layout_->count()) return;
  text_ = text;
  // A streaming reply re-renders on every change; a diagram whose text did not change
  // keeps its drawn page instead of loading it again.
  std::vector<MermaidBlock*> drawn;
  while (auto* item = layout_->takeAt(0)) {
    if (auto* diagram = qobject_cast<MermaidBlock*>(item->widget()))
      drawn.push_back(diagram);
    else
      delete item->widget();
    delete item;
  }
  for (const auto& block : ChatMarkdown::parse(text)) {
    if (block.kind == ChatBlock::Kind::mermaid) {
      auto reused = std::find_if(drawn.begin(), drawn.end(), [&](auto* d) { return d->source() == block.text; });
      if (reused != drawn.end()) {
        layout_->addWidget(*reused);
        drawn.erase(reused);
        continue;
      }
      layout_->addWidget(new MermaidBlock(block.text, [actions = actions_](const std::string& source) {
        if (actions.openMermaidInTab) actions.openMermaidInTab(source);
      }, this));
      continue;
    }
    if (block.kind != ChatBlock::Kind::markdown) {
      layout_->addWidget(new CodeBlockView(block, actions_, this));
      continue;
    }
    auto* prose = new QLabel(this);
    prose->setObjectName("chatProse");
    prose->setTextFormat(Qt::MarkdownText);
    prose->setWordWrap(true);
    prose->setTextInteractionFlags(Qt::TextBrowserInteraction);
    prose->setOpenExternalLinks(false);
    prose->setText(QString::fromStdString(block.text));
    connect(prose, &QLabel::linkActivated, this, &MarkdownMessageView::activateLink);
    layout_->addWidget(prose);
  }
  for (auto* unused : drawn) delete unused;
}

// A mention link opens its artifact or object. Of other links only web addresses in the
// assistant's replies open, and only after the user has seen where the link leads.
void MarkdownMessageView::activateLink(const QString& url) {
  if (ChatMentions::isMentionLink(url.toStdString())) {
    auto target = ChatMentions::parseLink(url.toStdString());
    if (!target) return;
    if (auto artifactID = std::get_if<Uuid>(&*target)) {
      if (actions_.openArtifact) actions_.openArtifact(*artifactID);
    } else if (actions_.openObject) {
      actions_.openObject(std::get<std::string>(*target));
    }
    return;
  }
  if (mentionsOnly_ || !ChatMarkdown::isOpenableLink(url.toStdString())) return;
  bool confirmed = actions_.confirmOpenLink
                       ? actions_.confirmOpenLink(url)
                       : QMessageBox::question(this, L("Open Link"), L("Open this address in your browser?\n\n%@", url)) ==
                             QMessageBox::Yes;
  if (!confirmed) return;
  if (actions_.openLink)
    actions_.openLink(url);
  else
    QDesktopServices::openUrl(QUrl(url));
}

TurnView::TurnView(const ChatActions& actions, QWidget* parent) : QWidget(parent), actions_(actions) {
  setObjectName("chatTurn");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  role_ = new QLabel(this);
  QFont bold = role_->font();
  bold.setBold(true);
  role_->setFont(bold);
  layout->addWidget(role_);
  tools_ = new QLabel(this);
  tools_->setObjectName("chatToolRows");
  tools_->setWordWrap(true);
  tools_->hide();
  layout->addWidget(tools_);
  message_ = new MarkdownMessageView(actions, this);
  layout->addWidget(message_);
}

namespace {
QString statusText(AIToolAction::Status status) {
  switch (status) {
    case AIToolAction::Status::running: return L("running");
    case AIToolAction::Status::completed: return L("done");
    case AIToolAction::Status::denied: return L("denied");
    case AIToolAction::Status::failed: return L("failed");
  }
  return {};
}
}  // namespace

void TurnView::addFooter(QWidget* footer) { layout()->addWidget(footer); }

void TurnView::setTurn(const AITurn& turn, bool isStreaming) {
  role_->setText(turn.role == AITurn::Role::user ? L("You") : L("Assistant"));
  QStringList rows;
  for (const auto& step : turn.workSteps())
    for (const auto& action : step.actions)
      rows << QString::fromStdString(action.name) + QStringLiteral(" — ") + statusText(action.status);
  tools_->setText(rows.join('\n'));
  tools_->setVisible(!rows.isEmpty());
  // Mentions are the user's: a user's message shows them as links, a reply stays as it came.
  // Resolving reads the candidates, so a text is styled once, not on every redraw.
  const bool isUser = turn.role == AITurn::Role::user;
  message_->setOpensMentionsOnly(isUser);
  std::string text = turn.text;
  if (isUser) {
    if (turn.text != styledFrom_ || styled_.empty()) {
      styledFrom_ = turn.text;
      styled_ = ChatMentions::styledMarkdown(turn.text, actions_.mentionCandidates);
    }
    text = styled_;
  }
  if (text.empty() && isStreaming && turn.role == AITurn::Role::assistant) text = L("Thinking…").toStdString();
  message_->setText(text);
}

}  // namespace orvel
