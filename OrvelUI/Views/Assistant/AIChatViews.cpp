/*
 * Draws the messages of an assistant chat: Markdown text, code, tables, diagrams, tool work, plan
 * and artifact links. A turn enters at TurnView::setTurn, which hands the text to a
 * MarkdownMessageView, the tool steps to a TurnWorkSummary and the plan to a PlanView. The same
 * views are updated repeatedly while a reply streams, so text, steps, sub-agents and chips are
 * compared with what was last shown before they are rebuilt. ChatActions carries the callbacks out
 * to the host and is copied into slots; where one is unset, the action is left out or a default
 * takes its place.
 */
#include "OrvelUI/Views/Assistant/AIChatViews.h"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSpacerItem>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "OrvelCore/DiagnosticLog.h"
#include "OrvelUI/Views/Assistant/CopyButton.h"
#include "OrvelUI/Views/Assistant/MermaidViews.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"
#include "OrvelUI/Views/KeyValue/KeyValueLook.h"

namespace orvel {

namespace {

struct ToolDisplay {
  const char* label;
  const char* symbol;
};

// Built on the first call and shared by both lookups. Labels are translated at lookup, not here. A
// tool that is absent still shows, under its raw name and with a gear symbol.
const std::map<std::string, ToolDisplay>& toolTable() {
  static const std::map<std::string, ToolDisplay> table = {
      {"get_schema", {"Reading schema", "list.bullet.rectangle"}},
      {"propose_sql", {"Drafting SQL", "pencil"}},
      {"propose_query", {"Drafting query", "pencil"}},
      {"run_sql", {"Running SQL", "bolt"}},
      {"get_sample_rows", {"Sampling rows", "tablecells"}},
      {"read_current_tab", {"Reading tab", "doc.text"}},
      {"get_open_tabs", {"Reading tabs", "doc.on.doc"}},
      {"run_tab_statements", {"Running statements", "bolt"}},
      {"explain_query", {"Explaining query", "text.magnifyingglass"}},
      {"create_debug_tab", {"Creating tab", "plus.rectangle"}},
      {"get_stats", {"Analyzing stats", "chart.bar"}},
      {"graph_query", {"Querying graph", "point.3.connected.trianglepath.dotted"}},
      {"preview_migration", {"Reviewing migration", "arrow.triangle.branch"}},
      {"simulate_impact", {"Analyzing impact", "bolt.badge.a"}},
      {"get_daily_review", {"Reading review", "doc.text.magnifyingglass"}},
      {"get_ui_state", {"Reading UI state", "macwindow"}},
      {"query_ui_graph", {"Querying UI", "point.3.connected.trianglepath.dotted"}},
      {"search_conversation", {"Searching history", "magnifyingglass"}},
      {"search_schema", {"Searching schema", "magnifyingglass"}},
      {"get_slow_queries", {"Analyzing queries", "tortoise"}},
      {"perform_ui_action", {"Navigating UI", "cursorarrow.click"}},
      {"list_skills", {"Listing skills", "list.bullet"}},
      {"load_skill", {"Loading skill", "puzzlepiece"}},
      {"get_artifact", {"Reading artifact", "doc"}},
      {"get_artifact_overview", {"Reading artifact", "doc"}},
      {"read_artifact_chunk", {"Reading artifact", "doc"}},
  };
  return table;
}

QString statusText(AIToolAction::Status status) {
  switch (status) {
    case AIToolAction::Status::running: return L("Running");
    case AIToolAction::Status::completed: return L("Completed");
    case AIToolAction::Status::denied: return L("Denied");
    case AIToolAction::Status::failed: return L("Failed");
  }
  return {};
}

// A payload's words on one line, separated by single spaces.
QString oneLine(const std::string& text) {
  // Splitting at runs of white space and dropping empty parts also trims both ends: "SELECT *", a
  // line break and an indented "FROM t" become "SELECT * FROM t". A blank payload gives an empty
  // string.
  return QString::fromStdString(text).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).join(' ');
}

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

// Functions and triggers share one symbol; kinds without a case of their own fall to the document
// symbol.
QString artifactSymbol(Artifact::Kind kind) {
  switch (kind) {
    case Artifact::Kind::table: return QStringLiteral("tablecells");
    case Artifact::Kind::view: return QStringLiteral("eye");
    case Artifact::Kind::function:
    case Artifact::Kind::trigger: return QStringLiteral("function");
    default: return QStringLiteral("doc.text");
  }
}

// Qt guesses whether a tooltip is rich text; a title that came from the assistant is
// escaped inside markup of our own so that it always shows as written.
QString plainToolTip(const QString& text) { return QStringLiteral("<p>") + text.toHtmlEscaped() + QStringLiteral("</p>"); }

// The one-line digest of a payload, cut at the end to the width it is given. It remembers
// the keys held when it was clicked: with Ctrl the payload goes to a tab instead of a popup.
class PayloadPreview : public QPushButton {
 public:
  // The Ignored horizontal policy takes the text's width out of the layout's reckoning. Without
  // it, the elided text set on each resize would change the size hint and could move the layout
  // again.
  PayloadPreview(QString text, QWidget* parent) : QPushButton(parent), full_(std::move(text)) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setText(full_);
    setAccessibleName(full_);  // the whole digest, however little of it fits
  }
  Qt::KeyboardModifiers clickModifiers() const { return modifiers_; }

 protected:
  // The modifiers are stored before the base class runs, because the base class emits clicked()
  // from the release and the slot reads clickModifiers() at once. The press is recorded too; a
  // release overwrites it, so for a mouse click the keys held at release count.
  void mousePressEvent(QMouseEvent* event) override {
    modifiers_ = event->modifiers();
    QPushButton::mousePressEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    modifiers_ = event->modifiers();
    QPushButton::mouseReleaseEvent(event);
  }
  // Covers clicks made by keyboard: the button can fire from a key press or from the release after
  // it, and in both cases the press has been seen here first.
  void keyPressEvent(QKeyEvent* event) override {
    modifiers_ = event->modifiers();
    QPushButton::keyPressEvent(event);
  }
  void resizeEvent(QResizeEvent* event) override {
    QPushButton::resizeEvent(event);
    // The cut starts from `full_`, not from the text on show, so widening the button brings words
    // back. A width of 200 leaves 188 pixels for the text; the lower bound of 0 covers a button
    // narrower than 12.
    setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, width() - 12)));
  }

 private:
  QString full_;
  Qt::KeyboardModifiers modifiers_;
};

// The frame a message sits in: for the user's own messages a rounded bubble in the accent
// colour with white text, for the assistant's replies nothing but a small inset.
class MessageBubble : public QFrame {
 public:
  // The layout must exist before setFilled(), which sets its margins. The call is needed although
  // `filled_` is already false: it gives the bubble its small inset, since setTurn() skips
  // setFilled() when nothing changes.
  explicit MessageBubble(QWidget* parent) : QFrame(parent) {
    setObjectName("chatMessageBubble");
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    setFilled(false);
  }
  bool isFilled() const { return filled_; }
  void setFilled(bool filled) {
    filled_ = filled;
    if (filled) {
      layout()->setContentsMargins(12, 8, 12, 8);
      // Child labels inherit the palette, so the text inside turns white without being told.
      // Setting a default-constructed palette on the way back clears these roles and lets the
      // inherited colours through again.
      QPalette white = palette();
      for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::Link,
                        QPalette::LinkVisited, QPalette::PlaceholderText})
        white.setColor(role, Qt::white);
      setPalette(white);
    } else {
      layout()->setContentsMargins(4, 4, 4, 4);
      setPalette(QPalette());
    }
    update();
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (filled_) {
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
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

bool mentionLinkOnly(const std::string& url) { return ChatMentions::isMentionLink(url); }
bool webLinkOnly(const std::string& url) { return ChatMarkdown::isOpenableLink(url); }

}  // namespace

// A name missing from the table is shown as it is: "run_sql" gives the translation of "Running
// SQL", an unknown "my_tool" gives "my_tool".
QString AIToolDisplay::label(const std::string& name) {
  const auto& table = toolTable();
  auto found = table.find(name);
  return found == table.end() ? QString::fromStdString(name) : L(found->second.label);
}

QString AIToolDisplay::systemImage(const std::string& name) {
  const auto& table = toolTable();
  auto found = table.find(name);
  return found == table.end() ? QStringLiteral("gearshape") : QString::fromLatin1(found->second.symbol);
}

// The format is set before the text, so QLabel does not guess that a string with tags is rich
// text.
QLabel* plainTextLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  return label;
}

// Builds a header bar over a read-only text field. The code is copied into the slots, so the
// buttons work on the code as it was at construction; a changed block gets a new view from
// MarkdownMessageView.
CodeBlockView::CodeBlockView(const std::optional<std::string>& language, const std::string& code,
                             const ChatActions& actions, QWidget* parent)
    : QWidget(parent) {
  setObjectName("chatCodeBlock");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(10, 5, 10, 5);
  header->setSpacing(6);
  if (language && !language->empty()) {
    auto* label = plainTextLabel(QString::fromStdString(*language), this);
    label->setObjectName("chatCodeLanguage");
    header->addWidget(label);
  }
  header->addStretch();
  const QString text = QString::fromStdString(code);
  // Without a host callback the button is not made at all, so the slot can call it unchecked.
  if (actions.openTextInTab) {
    auto* open = new QPushButton(L("Open in Editor"), this);
    open->setObjectName("chatOpenInEditor");
    open->setAutoDefault(false);
    connect(open, &QPushButton::clicked, this, [actions, code] { actions.openTextInTab(code); });
    header->addWidget(open);
  }
  auto* copy = new CopyButton([text] { return text; }, L("Copy code"), this);
  copy->setObjectName("chatCopyCode");
  header->addWidget(copy);
  layout->addLayout(header);
  auto* view = new QPlainTextEdit(text, this);
  view->setReadOnly(true);
  view->setLineWrapMode(QPlainTextEdit::NoWrap);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QFont mono = OrvelTheme::Typeface::fixedPitch();
  view->setFont(mono);
  // The block grows with its lines; a long line scrolls sideways.
  const int lines = static_cast<int>(text.count('\n')) + 1;
  // Newlines plus one gives the line count: "a", a newline and "b" make two lines, an empty block
  // one. With wrapping off, each line needs just one line spacing, which lets the height be fixed
  // and the vertical scroll bar be switched off.
  view->setFixedHeight(QFontMetrics(mono).lineSpacing() * lines + 16);
  layout->addWidget(view);
}

// Keeps header and rows as members because the copy button builds its text from them on each
// click.
MarkdownTableView::MarkdownTableView(std::vector<std::string> header, std::vector<std::vector<std::string>> rows,
                                     QWidget* parent)
    : QWidget(parent), header_(std::move(header)), rows_(std::move(rows)) {
  setObjectName("chatTable");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(8, 5, 8, 0);
  bar->addStretch();
  auto* copy = new CopyButton([this] { return tsv(); }, L("Copy table"), this);
  copy->setObjectName("chatCopyTable");
  bar->addWidget(copy);
  layout->addLayout(bar);
  auto* scroll = new QScrollArea(this);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget(scroll);
  auto* grid = new QGridLayout(content);
  grid->setContentsMargins(10, 0, 10, 8);
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(6);
  const int columns = static_cast<int>(header_.size());
  for (int c = 0; c < columns; ++c) {
    auto* cell = plainTextLabel(QString::fromStdString(header_[c]), content);
    cell->setObjectName("chatTableHeader");
    QFont bold = cell->font();
    bold.setBold(true);
    cell->setFont(bold);
    cell->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(cell, 0, c, Qt::AlignLeft);
  }
  auto* rule = new QFrame(content);
  rule->setFrameShape(QFrame::HLine);
  // Grid row 0 is the header and row 1 the rule, so data row r lands in row r + 2. The rule spans
  // at least one column, since a table without header cells would otherwise ask for a span of 0.
  grid->addWidget(rule, 1, 0, 1, std::max(columns, 1));
  // Every row has the header's cells: missing ones are blank, extra ones are not shown
  // (but copied).
  for (std::size_t r = 0; r < rows_.size(); ++r)
    for (int c = 0; c < columns; ++c) {
      const auto& row = rows_[r];
      // With three header cells, a row of two gets a blank third cell and a row of four loses its
      // fourth on screen.
      auto* cell = plainTextLabel(c < static_cast<int>(row.size()) ? QString::fromStdString(row[c]) : QString(), content);
      cell->setObjectName("chatTableCell");
      cell->setTextInteractionFlags(Qt::TextSelectableByMouse);
      grid->addWidget(cell, static_cast<int>(r) + 2, c, Qt::AlignLeft);
    }
  // The stretch goes to the column after the last one in use: with three headers that is column 3,
  // which stays empty and takes the spare width, so the cells stay packed to the left.
  grid->setColumnStretch(std::max(columns, 1), 1);
  scroll->setWidget(content);
  scroll->setWidgetResizable(true);
  // Measured once, after all cells are in the grid; asked earlier, the size hint would miss them.
  // With no vertical scroll bar the area must be as tall as its content.
  scroll->setFixedHeight(content->sizeHint().height() + 4);
  layout->addWidget(scroll);
}

QString MarkdownTableView::tsv() const { return QString::fromStdString(ChatMarkdown::tableTSV(header_, rows_)); }

MarkdownMessageView::MarkdownMessageView(const ChatActions& actions, QWidget* parent)
    : QWidget(parent), actions_(actions), pendingParse_(new QTimer(this)), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(8);
  pendingParse_->setSingleShot(true);
  pendingParse_->setInterval(100);
  connect(pendingParse_, &QTimer::timeout, this, &MarkdownMessageView::parseNow);
}

// Decides when to parse. A finished text, and a new one while no blocks are on show, is parsed at
// once; a changed text during streaming waits for the timer, which is not restarted. If the first
// of three texts at 0, 30 and 60 ms yields a block, the parses come at 0 and at 130, the second
// with the third text.
void MarkdownMessageView::setText(const std::string& text, bool isStreaming) {
  // `parses_ == 0` makes the first call count as a change even when its text is empty and so equal
  // to the initial `latestText_`.
  const bool changed = parses_ == 0 || text != latestText_;
  const bool ended = streaming_ && !isStreaming;
  streaming_ = isStreaming;
  latestText_ = text;
  if (changed) {
    if (!isStreaming || blocks_.empty()) {
      pendingParse_->stop();
      parseNow();
    } else if (!pendingParse_->isActive()) {
      // Streaming: at most one parse per 100 ms, of the newest text when it runs.
      pendingParse_->start();
    }
  } else if (ended) {
    // The last text may have arrived before the stream was marked as ended, with its parse still
    // waiting; it is shown now rather than up to 100 ms later.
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
  // `blocks_` and `blockViews_` run in parallel by position, and the method keeps that true. The
  // first loop removes the views whose block changed or no longer exists, the second fills the
  // gaps in order, and the members are replaced at the very end, since the loops still read the
  // old ones.
  std::vector<QWidget*> views;
  std::vector<MermaidBlock*> drawn;
  for (std::size_t i = 0; i < blockViews_.size(); ++i) {
    if (i < blocks.size() && blocks_[i] == blocks[i]) continue;
    layout_->removeWidget(blockViews_[i]);
    // Diagrams are set aside instead of deleted, because a block inserted above shifts their
    // position while their source stays the same; the second loop looks them up by source.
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
        // Taken out of the list, so that two diagrams with the same source do not end up with one
        // view.
        drawn.erase(reused);
      }
    }
    if (!view) view = blockView(blocks[i]);
    // Index i is right because the positions below i are already filled and later kept views
    // follow. Going from A, B, C to A, X, C, the layout holds A, C, and X is inserted at 1.
    layout_->insertWidget(static_cast<int>(i), view);
    views.push_back(view);
  }
  // What was set aside and found no matching source is deleted only now, when no later block can
  // claim it.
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
  // QLabel must not open links by itself: with this off it emits linkActivated, and activateLink()
  // decides.
  label->setOpenExternalLinks(false);
  label->setText(QString::fromStdString(ChatMarkdown::inlineHTML(text, mentionsOnly_ ? mentionLinkOnly : webLinkOnly)));
  connect(label, &QLabel::linkActivated, this, &MarkdownMessageView::activateLink);
  return label;
}

// Returns a new child view for one block and must not return null, since showBlocks() puts the
// result straight into the layout.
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
        // Ordered lists count on from the block's own first number: a startIndex of 3 gives "3.",
        // "4.", "5.".
        const QString marker = block.kind == K::bulletList
                                   ? QStringLiteral("•")
                                   : QStringLiteral("%1.").arg(block.startIndex + static_cast<std::int64_t>(i));
        auto* mark = plainTextLabel(marker, list);
        mark->setObjectName("chatListMarker");
        mark->setForegroundRole(QPalette::PlaceholderText);
        // inlineLabel() parents the label to the message view; it moves to the list so that
        // deleting the list deletes it too. Its links still reach activateLink().
        auto* item = inlineLabel(block.items[i], "chatListItem");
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
  // Reached only by a kind the switch does not list; an empty widget keeps showBlocks() from
  // handling a null view.
  return new QWidget(this);
}

// A mention link opens its artifact or object. Of other links only web addresses in the
// assistant's replies open, and only after the user has seen where the link leads.
void MarkdownMessageView::activateLink(const QString& url) {
  // A mention is settled entirely in this branch: one that does not parse, or whose callback is
  // unset, does nothing and does not go on to the browser path below.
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
  // The link is checked again here, at activation, although the label was built with a filter; in
  // a user's message no web link opens.
  if (mentionsOnly_ || !ChatMarkdown::isOpenableLink(url.toStdString())) return;
  // A host can replace both the question and the opening. With neither callback set, a message box
  // asks and the desktop's handler opens the address.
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

TypingIndicator::TypingIndicator(QWidget* parent) : QWidget(parent), frames_(new QTimer(this)) {
  setObjectName("chatTypingIndicator");
  auto* row = new QHBoxLayout(this);
  // The dots are painted, not laid out, so the left margin reserves their room: 4 to the first
  // dot, three dots of 6, two gaps of 5 and 10 before the text, 42 pixels in all. Changing the dot
  // positions in paintEvent() means changing this sum.
  row->setContentsMargins(4 + 3 * 6 + 2 * 5 + 10, 4, 4, 4);
  auto* text = new QLabel(L("Preparing response…"), this);
  text->setObjectName("chatTypingText");
  text->setForegroundRole(QPalette::PlaceholderText);
  row->addWidget(text);
  row->addStretch();
  setAccessibleName(L("Preparing response…"));
  frames_->setInterval(33);
  connect(frames_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

// The dots animate only while they can be seen.
void TypingIndicator::showEvent(QShowEvent*) { frames_->start(); }
void TypingIndicator::hideEvent(QHideEvent*) { frames_->stop(); }

// One pulse lasts 0.6 seconds and each dot trails the one before it by a third of a pulse. The
// sine is brought to 0..1 and then to 0.25..1, so a dot does not vanish. Dot 0 at 0.15 s has phase
// 0.25, sine 1 and opacity 1; at 0.45 s the sine is -1 and the opacity 0.25.
double TypingIndicator::dotOpacity(double seconds, int index) {
  const double phase = seconds / 0.6 - index / 3.0;
  return (std::sin(2 * std::numbers::pi * phase) * 0.5 + 0.5) * 0.75 + 0.25;
}

void TypingIndicator::paintEvent(QPaintEvent*) {
  // Every indicator reads the same clock, so all of them pulse in step.
  const double seconds =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() - 978307200.0;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const QColor colour = palette().color(QPalette::PlaceholderText);
  const int y = height() / 2 - 3;
  for (int i = 0; i < 3; ++i) {
    QColor dot = colour;
    dot.setAlphaF(dotOpacity(seconds, i));
    painter.setBrush(dot);
    painter.drawEllipse(QRectF(4 + i * 11, y, 6, 6));
  }
}

// Rounds to whole seconds first, so 59.6 reads 01:00. From an hour on the hours lead without
// padding: 3725 gives 1:02:05. A negative time, as after a clock set back, is shown as 00:00.
QString TurnWorkSummary::elapsedLabel(double seconds) {
  const auto rounded = static_cast<long long>(std::round(seconds));
  const long long t = rounded > 0 ? rounded : 0;
  const long long h = t / 3600, m = (t % 3600) / 60, s = t % 60;
  if (rounded < 3600) return QString::asprintf("%02lld:%02lld", m, s);
  return QString::asprintf("%lld:%02lld:%02lld", h, m, s);
}

TurnWorkSummary::TurnWorkSummary(const ChatActions& actions, QWidget* parent)
    : QWidget(parent), actions_(actions), clock_(new QTimer(this)) {
  setObjectName("chatWorkSummary");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 2, 0, 2);
  layout->setSpacing(3);
  header_ = new QToolButton(this);
  header_->setObjectName("chatWorkHeader");
  header_->setAutoRaise(true);
  header_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  header_->setArrowType(Qt::RightArrow);
  QFont mono = OrvelTheme::Typeface::fixedPitch();
  header_->setFont(mono);
  layout->addWidget(header_, 0, Qt::AlignLeft);
  body_ = new QWidget(this);
  bodyLayout_ = new QVBoxLayout(body_);
  bodyLayout_->setContentsMargins(0, 3, 0, 0);
  bodyLayout_->setSpacing(8);
  body_->hide();
  layout->addWidget(body_);
  connect(header_, &QToolButton::clicked, this, [this] {
    if (!steps_.empty()) setExpanded(!expanded_);
  });
  clock_->setInterval(1000);
  connect(clock_, &QTimer::timeout, this, &TurnWorkSummary::refreshHeader);
}

bool TurnWorkSummary::isExpanded() const { return expanded_; }

void TurnWorkSummary::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QColor rule = palette().color(QPalette::PlaceholderText);
  rule.setAlphaF(0.25);
  painter.fillRect(QRect(0, 0, 2, height()), rule);
}

// `expanded_` records the wish, this applies it: without steps the body stays hidden and the arrow
// is dropped, but the wish is kept and takes effect when the first step arrives.
void TurnWorkSummary::showExpansion() {
  body_->setVisible(expanded_ && !steps_.empty());
  header_->setArrowType(steps_.empty() ? Qt::NoArrow : (expanded_ ? Qt::DownArrow : Qt::RightArrow));
}

// Tells the host through layoutChanged that the height may have changed, and only on a real
// change.
void TurnWorkSummary::setExpanded(bool expanded) {
  if (expanded == expanded_) return;
  expanded_ = expanded;
  showExpansion();
  if (actions_.layoutChanged) actions_.layoutChanged();
}

QString TurnWorkSummary::headerText() const { return header_->text(); }

void TurnWorkSummary::refreshHeader() {
  // A settled duration wins over the start time; with neither, the header shows no time.
  if (duration_) {
    header_->setText(L("Worked") + ' ' + elapsedLabel(*duration_));
  } else if (startedAt_) {
    const double elapsed = std::chrono::duration<double>(std::chrono::system_clock::now() - *startedAt_).count();
    header_->setText(L("Working…") + ' ' + elapsedLabel(elapsed));
  } else {
    header_->setText(L("Working…"));
  }
}

// Takes the latest state of the work and may be called again for each update. Work counts as live
// while it has no duration; that one flag drives the clock, the header and the folding.
void TurnWorkSummary::setWork(const AIWorkBlock& work) {
  const bool live = !work.duration().has_value();
  duration_ = work.duration() ? std::optional(work.duration()->count()) : std::nullopt;
  startedAt_ = work.startedAt();
  if (live && startedAt_) {
    // Starting an active QTimer restarts its interval, so frequent updates would keep putting off
    // the tick without this check.
    if (!clock_->isActive()) clock_->start();
  } else {
    clock_->stop();
  }
  refreshHeader();
  // Rows are rebuilt only when the steps differ. A rebuild loses what the user has unfolded inside
  // the rows, so an update that changes just the time must not cause one.
  if (work.steps() != steps_) {
    steps_ = work.steps();
    // takeAt() hands over the layout item alone; the row widget is still a child of the body and
    // has to be deleted separately.
    while (auto* item = bodyLayout_->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    for (const auto& step : steps_) {
      auto* row = new QWidget(body_);
      row->setObjectName("chatWorkStep");
      auto* rowLayout = new QVBoxLayout(row);
      rowLayout->setContentsMargins(0, 0, 0, 0);
      rowLayout->setSpacing(3);
      for (const auto* text : {&step.provisionalText, &step.narration}) {
        if (text->empty()) continue;
        auto* message = new MarkdownMessageView(actions_, row);
        message->setObjectName("chatStepText");
        message->setText(*text, live);
        rowLayout->addWidget(message);
      }
      for (const auto& action : step.actions) {
        auto* actionRow = new QWidget(row);
        actionRow->setObjectName("chatToolRow");
        auto* actionLayout = new QVBoxLayout(actionRow);
        actionLayout->setContentsMargins(0, 0, 0, 0);
        actionLayout->setSpacing(2);
        auto* header = new QHBoxLayout;
        header->setSpacing(6);
        // A row with something to unfold has its own disclosure arrow, so the label keeps
        // the tool's symbol.
        QToolButton* disclosure = nullptr;
        // Must be the same condition as the one for the detail below: the unfold slot uses
        // `disclosure` without a null check.
        if (action.hasDetail() || action.isInspectable()) {
          disclosure = new QToolButton(actionRow);
          disclosure->setObjectName("chatToolDisclosure");
          disclosure->setAutoRaise(true);
          disclosure->setArrowType(Qt::RightArrow);
          header->addWidget(disclosure);
        }
        auto* label = new QToolButton(actionRow);
        label->setObjectName("chatToolLabel");
        label->setAutoRaise(true);
        label->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        label->setIcon(themeSymbol(AIToolDisplay::systemImage(action.name)));
        label->setProperty(symbolProperty, AIToolDisplay::systemImage(action.name));
        label->setText(AIToolDisplay::label(action.name));
        label->setFont(OrvelTheme::Typeface::ui(9, QFont::DemiBold));
        QPalette accent = label->palette();
        accent.setColor(QPalette::ButtonText, OrvelTheme::accent().resolve(label));
        label->setPalette(accent);
        header->addWidget(label);
        header->addStretch();
        auto* status = plainTextLabel(statusText(action.status), actionRow);
        status->setObjectName("chatToolStatus");
        status->setFont(OrvelTheme::Typeface::ui(9, QFont::Normal));
        // All states but completed stand out in red, the running one included.
        if (action.status != AIToolAction::Status::completed)
          status->setStyleSheet("color: red;");
        else
          status->setForegroundRole(QPalette::PlaceholderText);
        header->addWidget(status);
        actionLayout->addLayout(header);
        if (action.hasDetail() || action.isInspectable()) {
          auto* detail = new QWidget(actionRow);
          detail->setObjectName("chatToolDetail");
          auto* detailLayout = new QVBoxLayout(detail);
          detailLayout->setContentsMargins(0, 2, 0, 0);
          detailLayout->setSpacing(1);
          const QFont small = OrvelTheme::Typeface::mono(9);
          if (action.isInspectable()) {
            // isInspectable() has to imply that a payload is present, as it is dereferenced here
            // and copied into the slot below.
            auto* preview = new PayloadPreview(oneLine(*action.payload), detail);
            preview->setObjectName("chatToolPayload");
            preview->setFlat(true);
            preview->setToolTip(L("Click to view, Ctrl-click to open in a tab"));
            preview->setFont(OrvelTheme::Typeface::mono(9));
            QPalette tinted = preview->palette();
            tinted.setColor(QPalette::ButtonText, OrvelTheme::accent().resolve(preview));
            preview->setPalette(tinted);
            preview->setStyleSheet(QStringLiteral("text-align: left;"));
            // The popup belongs to the summary, not the row: rows are made again as the work
            // streams, and an open popup should not vanish with the row it came from.
            connect(preview, &QPushButton::clicked, this,
                    [this, preview, title = AIToolDisplay::label(action.name), payload = *action.payload] {
                      auto openInTab = actions_.openTextInTab;
                      // Ctrl, as recorded by the preview at the click, sends the payload straight
                      // to a tab; if no tab callback is set, nothing happens, not even the popup.
                      if (preview->clickModifiers() & Qt::ControlModifier) {
                        if (openInTab) openInTab(payload);
                        return;
                      }
                      auto* popover = new PayloadPopover(title, payload, openInTab, this);
                      popover->popUp(preview);
                    });
            detailLayout->addWidget(preview);
          }
          auto lines = [&](const std::vector<std::string>& items) {
            for (const auto& line : items) {
              auto* entry = plainTextLabel(QStringLiteral("• ") + QString::fromStdString(line), detail);
              entry->setFont(small);
              entry->setWordWrap(true);
              entry->setTextInteractionFlags(Qt::TextSelectableByMouse);
              entry->setForegroundRole(QPalette::PlaceholderText);
              detailLayout->addWidget(entry);
            }
          };
          lines(action.inputs);
          if (!action.outputs.empty()) {
            auto* result = plainTextLabel(L("Result"), detail);
            result->setObjectName("chatToolResult");
            result->setFont(OrvelTheme::Typeface::ui(9, QFont::DemiBold));
            result->setForegroundRole(QPalette::PlaceholderText);
            result->setContentsMargins(0, 2, 0, 0);
            detailLayout->addWidget(result);
            lines(action.outputs);
          }
          detail->hide();
          auto unfold = [detail, disclosure] {
            // isHidden() asks for the detail's own flag. isVisible() would also be false while the
            // summary around it is folded.
            detail->setVisible(detail->isHidden());
            disclosure->setArrowType(detail->isHidden() ? Qt::RightArrow : Qt::DownArrow);
          };
          // Arrow and label both unfold. The detail is the context object, so the connections end
          // with the row it belongs to.
          connect(disclosure, &QToolButton::clicked, detail, unfold);
          connect(label, &QToolButton::clicked, detail, unfold);
          actionLayout->addWidget(detail);
        }
        rowLayout->addWidget(actionRow);
      }
      for (const auto& ref : step.artifactRefs) {
        auto* link = new QToolButton(row);
        link->setObjectName("chatStepArtifact");
        link->setAutoRaise(true);
        link->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        link->setFont(OrvelTheme::Typeface::ui(9, QFont::DemiBold));
        QPalette tinted = link->palette();
        tinted.setColor(QPalette::ButtonText, OrvelTheme::accent().resolve(link));
        link->setPalette(tinted);
        setSymbol(link, artifactSymbol(ref.kind));
        link->setText(QString::fromStdString(ref.title));
        link->setToolTip(plainToolTip(L("Open %@", QString::fromStdString(ref.title))));
        connect(link, &QToolButton::clicked, this, [actions = actions_, id = ref.artifactID] {
          if (actions.openArtifact) actions.openArtifact(id);
        });
        rowLayout->addWidget(link, 0, Qt::AlignLeft);
      }
      bodyLayout_->addWidget(row);
    }
  }
  // The summary opens while the work is live and folds once it settles; a summary first
  // shown for settled work starts folded.
  if (!live_) {
    // On the first call the state is set directly, without layoutChanged, as there is no earlier
    // fold to change.
    expanded_ = live;
  } else if (*live_ != live) {
    // Only a change between live and settled moves the fold, so a user who folds live work is not
    // overruled by the next update. `live_` is stored first, so that code run from layoutChanged
    // finds it current.
    live_ = live;
    setExpanded(live);
  }
  live_ = live;
  // Needed even when the fold did not move: the steps may have gone from none to some, which
  // changes the arrow and the body.
  showExpansion();
}

// A popup window that frees itself on closing, so the code that opens it keeps no pointer. The
// payload is copied, which lets the popup outlive the row it came from.
PayloadPopover::PayloadPopover(const QString& title, const std::string& payload,
                               std::function<void(const std::string&)> openInTab, QWidget* parent)
    : QFrame(parent, Qt::Popup) {
  setObjectName("chatPayloadPopover");
  setAttribute(Qt::WA_DeleteOnClose);
  setFrameShape(QFrame::StyledPanel);
  setFixedSize(420, 260);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(8);
  auto* header = new QHBoxLayout;
  auto* name = plainTextLabel(title, this);
  name->setObjectName("chatPayloadTitle");
  name->setFont(OrvelTheme::Typeface::ui(11, QFont::DemiBold));
  header->addWidget(name);
  header->addStretch();
  const QString text = QString::fromStdString(payload);
  auto* copy = new CopyButton([text] { return text; }, L("Copy"), this);
  copy->setObjectName("chatPayloadCopy");
  header->addWidget(copy);
  layout->addLayout(header);
  // The payload exactly as the tool got it: no JSON or SQL formatting, nothing to edit.
  auto* body = new QPlainTextEdit(this);
  body->setObjectName("chatPayloadText");
  body->setReadOnly(true);
  body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  body->setFont(OrvelTheme::Typeface::mono(11));
  body->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  body->setPlainText(text);
  layout->addWidget(body, 1);
  auto* open = new QPushButton(L("Open in a tab"), this);
  open->setObjectName("chatPayloadOpenInTab");
  open->setFlat(true);
  open->setAutoDefault(false);
  open->setFont(OrvelTheme::Typeface::ui(10, QFont::Normal));
  QPalette link = open->palette();
  link.setColor(QPalette::ButtonText, OrvelTheme::accent().resolve(open));
  open->setPalette(link);
  layout->addWidget(open, 0, Qt::AlignLeft);
  // Closed first, then opened: the tab should not come up under a popup that still grabs input.
  connect(open, &QPushButton::clicked, this, [this, openInTab = std::move(openInTab), payload] {
    // Deletion on close is deferred to the event loop, so the callback and payload held by this
    // slot are still valid on the next line.
    close();
    if (openInTab) openInTab(payload);
  });
  // popUp() gives focus to the frame, and this passes it to the text, so keys for selecting and
  // scrolling work at once.
  setFocusProxy(body);
}

// Opens under the anchor with left edges aligned, or above it when there is no room below. With an
// anchor at 700, 20 high, and a screen ending at 767, the popup would run from 720 to 980, so it
// moves up to 440.
void PayloadPopover::popUp(QWidget* anchor) {
  QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height()));
  if (const QScreen* screen = anchor->screen()) {
    const QRect room = screen->availableGeometry();
    if (at.y() + height() > room.bottom()) at.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - height());
    // std::clamp needs a lower bound not above the upper one; on a screen narrower than the popup
    // the inner std::max makes both equal, and the popup sits at the left edge.
    at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - width())));
    // Applied last, so the top edge stays on screen even where the popup fits neither below nor
    // above.
    at.setY(std::max(at.y(), room.top()));
  }
  move(at);
  show();
  setFocus();
}

void PayloadPopover::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    close();
    return;
  }
  QFrame::keyPressEvent(event);
}

PlanView::PlanView(QWidget* parent) : QFrame(parent) {
  setObjectName("chatPlanCard");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 6, 10, 6);
  layout->setSpacing(4);
  auto* header = new QHBoxLayout;
  header->setSpacing(2);
  disclosure_ = new QToolButton(this);
  disclosure_->setObjectName("chatPlanDisclosure");
  disclosure_->setAutoRaise(true);
  disclosure_->setArrowType(Qt::RightArrow);
  header->addWidget(disclosure_);
  auto* label = new QToolButton(this);
  label->setObjectName("chatPlanToggle");
  label->setAutoRaise(true);
  label->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setSymbol(label, QStringLiteral("list.bullet.rectangle"));
  label->setText(L("Plan"));
  label->setFont(OrvelTheme::Typeface::ui(10, QFont::DemiBold));
  label->setForegroundRole(QPalette::PlaceholderText);
  header->addWidget(label);
  header->addStretch();
  layout->addLayout(header);
  text_ = plainTextLabel({}, this);
  text_->setObjectName("chatPlan");
  text_->setWordWrap(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text_->setFont(OrvelTheme::Typeface::ui(11, QFont::Normal));
  text_->setForegroundRole(QPalette::PlaceholderText);
  text_->hide();
  layout->addWidget(text_);
  connect(disclosure_, &QToolButton::clicked, this, &PlanView::toggle);
  connect(label, &QToolButton::clicked, this, &PlanView::toggle);
}

// Leaves the fold alone, so a plan that grows while streaming stays open if the user opened it.
void PlanView::setPlan(const std::string& plan) { text_->setText(QString::fromStdString(plan)); }

// Both header buttons lead here, which keeps flag, text and arrow in step.
void PlanView::toggle() {
  expanded_ = !expanded_;
  text_->setVisible(expanded_);
  disclosure_->setArrowType(expanded_ ? Qt::DownArrow : Qt::RightArrow);
}

void PlanView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill = OrvelTheme::bento().resolve(this);
  fill.setAlphaF(0.5);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(QRectF(rect()), 10, 10);
  QFrame::paintEvent(event);
}

// Makes the parts once, most of them empty or hidden; setTurn() then fills and shows them, so one
// view can serve turns of either role.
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
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(mark.rect(), OrvelTheme::accent().resolve(this));
    // The painter has to be finished before the pixmap is handed on, as it is still painting on it
    // until then.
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
  // Reads `copyText_` at the click, so it copies the text of the latest setTurn(), as it was
  // before mention styling.
  auto* copy = new CopyButton([this] { return QString::fromStdString(copyText_); }, L("Copy message"), this);
  copy->setObjectName("chatCopyMessage");
  copy_ = copy;
  layout->addLayout(header_);
  // Fills the still empty header row, so the mark, role label, controls and copy button must all
  // exist by now.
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
  // The row's layout owns the spacer; the pointer is kept so that setTurn() can let it grow for a
  // user's message and push the bubble to the far side.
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
  agents_ = new QVBoxLayout;
  agents_->setContentsMargins(16, 0, 0, 0);
  layout->addLayout(agents_);
}

void TurnView::setSubAgents(const std::vector<SubAgentTranscript>& agents) {
  // One difference anywhere in the list rebuilds all cards; an equal list leaves them alone.
  if (agents == agentsShown_) return;
  agentsShown_ = agents;
  while (auto* item = agents_->takeAt(0)) {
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
    // A single space keeps one line of height in the card while the agent has no text yet.
    auto* text = plainTextLabel(agent.text.empty() ? QStringLiteral(" ") : QString::fromStdString(agent.text), card);
    text->setObjectName("chatSubAgentText");
    text->setWordWrap(true);
    rows->addWidget(text);
    agents_->addWidget(card);
  }
}

// Goes into the shared controls holder, which arrangeHeader() moves as one piece, so added
// controls survive a change of role.
void TurnView::addHeaderControls(QWidget* controls) { controls_->layout()->addWidget(controls); }

// The user's header sits at the trailing edge, its name last; the assistant's starts with
// its mark and name and ends with the copy button. A view shows turns of either role as the
// transcript changes, so the row is laid out again when the role does.
void TurnView::arrangeHeader(AITurn::Role role) {
  if (arrangedFor_ == role) return;
  arrangedFor_ = role;
  while (auto* item = header_->takeAt(0)) delete item;  // the widgets stay; spacers go
  const bool isUser = role == AITurn::Role::user;
  // The mark is not in the user's row at all, so it has to be hidden or it would float unmanaged
  // over the header.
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

// Brings the view in line with the turn and can be called again for each update of a streaming
// reply. Parts are set from the arguments or compared with what was last shown, so the same view
// may go from one role to the other.
void TurnView::setTurn(const AITurn& turn, bool isStreaming) {
  const bool isUser = turn.role == AITurn::Role::user;
  role_->setText(isUser ? L("You") : L("Assistant"));
  arrangeHeader(turn.role);
  copyText_ = turn.text;
  copy_->setVisible(isUser || !turn.text.empty());
  plan_->setVisible(!isUser && !turn.plan.empty());
  plan_->setPlan(turn.plan);
  // Work is shown for a reply that used a tool, reasoned or has steps; a user's turn shows none,
  // even if it carries some.
  const bool hasWork = !isUser && (turn.work.hadToolCall() || turn.work.hadReasoning() || !turn.work.steps().empty());
  work_->setVisible(hasWork);
  if (hasWork) work_->setWork(turn.work);
  // Mentions are the user's: a user's message shows them as links, a reply stays as it came.
  // Resolving reads the candidates, so a text is styled once, not on every redraw.
  message_->setOpensMentionsOnly(isUser);
  std::string text = turn.text;
  if (isUser) {
    // An empty `styled_` counts as not yet styled, which covers the first call. The candidates are
    // read only here, so ones that change later do not alter a text already styled.
    if (turn.text != styledFrom_ || styled_.empty()) {
      styledFrom_ = turn.text;
      styled_ = ChatMentions::styledMarkdown(turn.text, actions_.mentionCandidates);
    }
    text = styled_;
  }
  // The bubble starts unfilled and laid out for a reply, so a first reply needs no change here.
  // The cast holds because the constructor makes `bubble_` a MessageBubble.
  if (static_cast<MessageBubble*>(bubble_)->isFilled() != isUser) {
    static_cast<MessageBubble*>(bubble_)->setFilled(isUser);
    // A user's bubble is as wide as its text needs, up to the whole row; a reply takes the row.
    bubbleLead_->changeSize(0, 0, isUser ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Minimum);
    bubble_->setSizePolicy(isUser ? QSizePolicy::Preferred : QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A spacer changed after it was added needs its layout invalidated, or the old size stays
    // cached.
    bubbleRow_->layout()->invalidate();
  }
  bubbleRow_->setVisible(!text.empty());
  bubble_->setVisible(!text.empty());
  message_->setVisible(!text.empty());
  // The mention setting has to be made before this call, since the labels are built with it. A
  // user's message is passed as not streaming, so it is parsed without the delay.
  message_->setText(text, isStreaming && !isUser);
  // The dots stand in for a reply that has no text yet; the first piece of text hides them.
  typing_->setVisible(!isUser && text.empty() && isStreaming);
  // Comparing with the stored list keeps the updates of a streaming reply from replacing a chip
  // under the pointer when the references are the same.
  if (turn.artifactRefs != chipsShown_) {
    chipsShown_ = turn.artifactRefs;
    // Takes out the chips and also the trailing stretch of the last build, whose widget() is null,
    // so deleting it does nothing.
    while (auto* item = chips_->layout()->takeAt(0)) {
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
      // The colour is written with its alpha first, as #AARRGGBB, which Qt style sheets read, so
      // the half transparency survives.
      chip->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 6px; padding: 4px 8px; }")
                              .arg(fill.name(QColor::HexArgb)));
      setSymbol(chip, artifactSymbol(ref.kind));
      chip->setText(QString::fromStdString(ref.title));
      chip->setToolTip(plainToolTip(L("Open %@", QString::fromStdString(ref.title))));
      connect(chip, &QToolButton::clicked, this, [actions = actions_, ref] {
        DiagnosticLog::shared().event("artifact chip clicked", "id=" + ref.artifactID.uppercaseString() + " kind=" +
                                                                   artifactKindName(ref.kind).toStdString() +
                                                                   " title=" + ref.title);
        if (actions.openArtifact) actions.openArtifact(ref.artifactID);
      });
      chips_->layout()->addWidget(chip);
    }
    static_cast<QHBoxLayout*>(chips_->layout())->addStretch();
    chips_->setVisible(!turn.artifactRefs.empty());
  }
}

}  // namespace orvel
