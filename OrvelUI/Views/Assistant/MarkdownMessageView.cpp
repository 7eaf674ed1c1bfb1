/*
 * Turns Markdown text into a column of widgets, one for each parsed block. setText decides when to
 * parse, parseNow passes the result to showBlocks, and showBlocks compares it with the blocks on
 * show and asks blockView for widgets only where something changed. blocks_ and blockViews_ run in
 * parallel: one index names a block, its widget and its place in the layout. Clicked links come
 * back from the labels through activateLink, which hands them to the callbacks in actions_.
 */
#include "OrvelUI/Views/Assistant/MarkdownMessageView.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "OrvelUI/Models/Assistant/ChatMentions.h"
#include "OrvelUI/Views/Assistant/CodeBlockView.h"
#include "OrvelUI/Views/Assistant/MarkdownTableView.h"
#include "OrvelUI/Views/Assistant/MermaidViews.h"
#include "OrvelUI/Views/Common/Localized.h"

namespace orvel {

namespace {

// inlineLabel passes one of these two tests to inlineHTML; activateLink makes the same checks
// again at the click.
bool mentionLinkOnly(const std::string& url) { return ChatMentions::isMentionLink(url); }
bool webLinkOnly(const std::string& url) { return ChatMarkdown::isOpenableLink(url); }

}  // namespace

MarkdownMessageView::MarkdownMessageView(const ChatActions& actions, QWidget* parent)
    : QWidget(parent), actions_(actions), pendingParse_(new QTimer(this)), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(8);
  // setText does not restart a running timer, so steady streaming cannot keep pushing the parse
  // back: changes at 0, 30 and 60 ms give one parse at about 100 ms, of the text from 60 ms.
  pendingParse_->setSingleShot(true);
  pendingParse_->setInterval(100);
  connect(pendingParse_, &QTimer::timeout, this, &MarkdownMessageView::parseNow);
}

void MarkdownMessageView::setText(const std::string& text, bool isStreaming) {
  // Before the first parse even an empty text counts as changed, although it equals the initial
  // latestText_.
  const bool changed = parses_ == 0 || text != latestText_;
  const bool ended = streaming_ && !isStreaming;
  streaming_ = isStreaming;
  latestText_ = text;
  if (changed) {
    // While nothing is on show there is no reason to wait, so a streamed text that gave no blocks
    // is followed by an immediate parse too.
    if (!isStreaming || blocks_.empty()) {
      pendingParse_->stop();
      parseNow();
    } else if (!pendingParse_->isActive()) {
      // Streaming: at most one parse per 100 ms, of the newest text when it runs.
      pendingParse_->start();
    }
  } else if (ended) {
    // The final call can repeat the text of the last streamed one, whose parse may still be
    // waiting for the timer.
    pendingParse_->stop();
    parseNow();
  }
}

void MarkdownMessageView::parseNow() {
  ++parses_;
  showBlocks(ChatMarkdown::parse(latestText_));
}

// Blocks are kept by position: while a message grows, the views of blocks that did not
// change stay, and a diagram whose source did not change keeps its drawn page.
void MarkdownMessageView::showBlocks(std::vector<ChatBlock> blocks) {
  // Blocks A, B, C becoming A, X, C, D: the first loop takes out only B's view and leaves a null
  // in its place; the second keeps A and C, inserts X at 1 and D at 3.
  std::vector<QWidget*> views;
  std::vector<MermaidBlock*> drawn;
  for (std::size_t i = 0; i < blockViews_.size(); ++i) {
    if (i < blocks.size() && blocks_[i] == blocks[i]) continue;
    layout_->removeWidget(blockViews_[i]);
    // A diagram is set aside, not deleted, because the same source may turn up at another
    // position, for example after a paragraph was added above it.
    if (auto* diagram = qobject_cast<MermaidBlock*>(blockViews_[i]))
      drawn.push_back(diagram);
    else
      delete blockViews_[i];
    blockViews_[i] = nullptr;
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i < blockViews_.size() && blockViews_[i]) {
      views.push_back(blockViews_[i]);
      continue;
    }
    QWidget* view = nullptr;
    if (blocks[i].kind == ChatBlock::Kind::mermaid) {
      auto reused = std::find_if(drawn.begin(), drawn.end(), [&](auto* d) { return d->source() == blocks[i].text; });
      if (reused != drawn.end()) {
        view = *reused;
        // Taken out of the list so that two blocks with equal sources never share one widget, and
        // so that the clean-up below does not delete it.
        drawn.erase(reused);
      }
    }
    if (!view) view = blockView(blocks[i]);
    // Positions before i are already filled, so the block's index is also its layout index.
    layout_->insertWidget(static_cast<int>(i), view);
    views.push_back(view);
  }
  for (auto* unused : drawn) delete unused;
  blocks_ = std::move(blocks);
  blockViews_ = std::move(views);
}

QLabel* MarkdownMessageView::inlineLabel(const std::string& text, const char* name) {
  auto* label = new QLabel(this);
  label->setObjectName(name);
  label->setTextFormat(Qt::RichText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextBrowserInteraction);
  // With this off, Qt emits linkActivated and leaves the opening to activateLink.
  label->setOpenExternalLinks(false);
  label->setText(QString::fromStdString(ChatMarkdown::inlineHTML(text, mentionsOnly_ ? mentionLinkOnly : webLinkOnly)));
  connect(label, &QLabel::linkActivated, this, &MarkdownMessageView::activateLink);
  return label;
}

QWidget* MarkdownMessageView::blockView(const ChatBlock& block) {
  using K = ChatBlock::Kind;
  switch (block.kind) {
    case K::heading: {
      auto* label = inlineLabel(block.text, "chatHeading");
      QFont font = label->font();
      font.setWeight(QFont::DemiBold);
      font.setPointSize(block.level == 1 ? 17 : block.level == 2 ? 15 : 13);
      label->setFont(font);
      return label;
    }
    case K::paragraph: return inlineLabel(block.text, "chatProse");
    case K::code: return new CodeBlockView(block.language, block.text, actions_, this);
    case K::mermaid:
      // The callback holds its own copy of the actions and does not refer back to this view.
      return new MermaidBlock(block.text, [actions = actions_](const std::string& source) {
        if (actions.openMermaidInTab) actions.openMermaidInTab(source);
      }, this);
    case K::bulletList:
    case K::orderedList: {
      auto* list = new QWidget(this);
      list->setObjectName("chatList");
      auto* rows = new QGridLayout(list);
      rows->setContentsMargins(0, 0, 0, 0);
      rows->setHorizontalSpacing(6);
      rows->setVerticalSpacing(3);
      for (std::size_t i = 0; i < block.items.size(); ++i) {
        // Numbering goes on from the block's start index: a list starting at 3 shows "3.", then
        // "4.".
        const QString marker = block.kind == K::bulletList
                                   ? QStringLiteral("•")
                                   : QStringLiteral("%1.").arg(block.startIndex + static_cast<std::int64_t>(i));
        auto* mark = plainTextLabel(marker, list);
        mark->setObjectName("chatListMarker");
        mark->setForegroundRole(QPalette::PlaceholderText);
        auto* item = inlineLabel(block.items[i], "chatListItem");
        // inlineLabel parents its label to the message; it has to belong to the list, so that it
        // goes when showBlocks deletes the list.
        item->setParent(list);
        rows->addWidget(mark, static_cast<int>(i), 0, Qt::AlignTop | Qt::AlignRight);
        rows->addWidget(item, static_cast<int>(i), 1);
      }
      rows->setColumnStretch(1, 1);
      return list;
    }
    case K::table: return new MarkdownTableView(block.header, block.rows, this);
    case K::divider: {
      auto* rule = new QFrame(this);
      rule->setObjectName("chatDivider");
      rule->setFrameShape(QFrame::HLine);
      rule->setContentsMargins(0, 4, 0, 4);
      return rule;
    }
  }
  // Even a kind with no case above gets a widget, since showBlocks needs one view for each block.
  return new QWidget(this);
}

// A mention link opens its artifact or object. Of other links only web addresses in the
// assistant's replies open, and only after the user has seen where the link leads.
void MarkdownMessageView::activateLink(const QString& url) {
  if (ChatMentions::isMentionLink(url.toStdString())) {
    auto target = ChatMentions::parseLink(url.toStdString());
    // A mention link without a readable target does nothing; it must not go on to the web link
    // path.
    if (!target) return;
    if (auto artifactID = std::get_if<Uuid>(&*target)) {
      if (actions_.openArtifact) actions_.openArtifact(*artifactID);
    } else if (actions_.openObject) {
      actions_.openObject(std::get<std::string>(*target));
    }
    return;
  }
  if (mentionsOnly_ || !ChatMarkdown::isOpenableLink(url.toStdString())) return;
  // The callbacks in actions_ take precedence; the message box and the desktop's browser are used
  // only where no callback is set.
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

}  // namespace orvel
