/*
 * Shows insights in severity sections under a header with a score, a busy label and a summary box.
 * State lives in insights_, summary_ and loading_, and rebuild() derives the visible content from
 * these three. refresh() starts a load and its callback stores the results, while a dismissal
 * edits insights_ directly; both end in rebuild(). Code that changes the state must therefore call
 * rebuild() afterwards, or the widgets go stale.
 */
#include "OrvelUI/Views/Intelligence/InsightPanelView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "OrvelGraph/ArchitectureScore.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"

namespace orvel {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

struct SeverityLook {
  Insight::Severity severity;
  const char* symbol;
  const char* colour;
  const char* word;
};
// The order here is the order of the sections on screen. lookOf also relies on it, since its
// fallback is the third entry.
constexpr SeverityLook looks[] = {
    {Insight::Severity::critical, "exclamationmark.octagon.fill", "#d70015", "Critical"},
    {Insight::Severity::warning, "exclamationmark.triangle.fill", "#c93400", "Warnings"},
    {Insight::Severity::info, "lightbulb", "#0040dd", "Suggestions"},
};

// The reference points into the constant table above, so it stays valid for the life of the
// program. A severity without an entry is drawn as a suggestion.
const SeverityLook& lookOf(Insight::Severity severity) {
  for (const auto& look : looks)
    if (look.severity == severity) return look;
  return looks[2];
}

QPushButton* flatButton(const QString& text, const char* symbol, QWidget* parent) {
  auto* button = new QPushButton(themeSymbol(symbol), text, parent);
  button->setFlat(true);
  return button;
}

}  // namespace

InsightPanelView::InsightPanelView(Operations operations, QWidget* parent) : QWidget(parent), ops_(std::move(operations)) {
  setObjectName("insightPanel");
  auto* layout = new QVBoxLayout(this);
  auto* header = new QHBoxLayout;
  auto* title = new QLabel(L("Database Insights"), this);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  header->addWidget(title);
  score_ = new QLabel(this);
  score_->setObjectName("architectureScore");
  header->addWidget(score_);
  header->addStretch();
  busy_ = new QLabel(L("Analyzing\xE2\x80\xA6"), this);
  busy_->setObjectName("insightsBusy");
  header->addWidget(busy_);
  refresh_ = flatButton(L("Refresh"), "arrow.clockwise", this);
  refresh_->setObjectName("insightsRefresh");
  connect(refresh_, &QPushButton::clicked, this, [this] { refresh(); });
  header->addWidget(refresh_);
  auto* close = new QPushButton(L("Close"), this);
  close->setObjectName("insightsClose");
  connect(close, &QPushButton::clicked, this, [this] {
    if (ops_.onClose) ops_.onClose();
  });
  header->addWidget(close);
  layout->addLayout(header);

  summaryBox_ = new QWidget(this);
  auto* summaryLayout = new QVBoxLayout(summaryBox_);
  auto* summaryTitle = new QLabel(L("Today's Summary"), summaryBox_);
  summaryTitle->setFont(bold);
  summaryLayout->addWidget(summaryTitle);
  summaryText_ = new QLabel(summaryBox_);
  summaryText_->setObjectName("dailyReview");
  summaryText_->setTextFormat(Qt::PlainText);
  summaryLayout->addWidget(summaryText_);
  layout->addWidget(summaryBox_);

  listArea_ = new QScrollArea(this);
  listArea_->setWidgetResizable(true);
  auto* content = new QWidget;
  list_ = new QVBoxLayout(content);
  // This stretch stays the last item for good: it pushes short lists to the top, and rebuild()
  // inserts in front of it.
  list_->addStretch();
  listArea_->setWidget(content);
  layout->addWidget(listArea_, 1);
  empty_ = new QLabel(this);
  empty_->setObjectName("insightsEmpty");
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setWordWrap(true);
  // The scroll area and the placeholder both take the spare height, which works because rebuild()
  // shows one and hides the other.
  layout->addWidget(empty_, 1);
  // Must come last, as rebuild() touches nearly all the widgets created above.
  rebuild();
}

// Each time the panel is shown it loads afresh; if a load is still running, refresh() returns at
// once.
void InsightPanelView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh();
}

// Runs one load at a time, with loading_ as the gate. The first rebuild() shows the busy state
// while the old insights stay listed. The load operation has to call its callback, because that is
// where loading_ is reset and the Refresh button comes back.
void InsightPanelView::refresh() {
  if (loading_ || !ops_.load) return;
  loading_ = true;
  rebuild();
  // The load may finish after the panel is destroyed. QPointer turns null in that case and the
  // callback drops the result.
  QPointer<InsightPanelView> self(this);
  ops_.load([self](std::vector<Insight> found) {
    if (!self) return;
    self->insights_ = std::move(found);
    if (self->ops_.dailyReview) self->summary_ = self->ops_.dailyReview();
    // Reset before rebuild(), which reads the flag to choose the busy label, the placeholder text
    // and the button state.
    self->loading_ = false;
    self->rebuild();
  });
}

// Builds one insight's box without a parent; inserting it into the list layout gives it one.
// Reveal and Open Fix appear when the insight carries a target name or suggested SQL. The handlers
// copy the strings they need, since insights_ can be replaced or shrunk while the row still
// exists.
QWidget* InsightPanelView::row(const Insight& insight) {
  const auto& look = lookOf(insight.severity);
  auto* box = new QWidget;
  box->setObjectName("insightRow");
  box->setProperty("insightID", q(insight.id));
  auto* column = new QVBoxLayout(box);
  auto* top = new QHBoxLayout;
  auto* icon = new QLabel(box);
  icon->setPixmap(themeSymbol(look.symbol).pixmap(16, 16));
  top->addWidget(icon);
  auto* title = new QLabel(q(insight.title), box);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  title->setStyleSheet(QStringLiteral("color: %1;").arg(look.colour));
  top->addWidget(title, 1);
  column->addLayout(top);
  auto* detail = new QLabel(q(insight.detail), box);
  detail->setWordWrap(true);
  detail->setTextFormat(Qt::PlainText);
  column->addWidget(detail);
  auto* actions = new QHBoxLayout;
  if (insight.targetName) {
    auto* reveal = flatButton(L("Reveal"), "arrow.right.circle", box);
    reveal->setObjectName("insightReveal");
    connect(reveal, &QPushButton::clicked, this, [this, name = *insight.targetName] {
      if (ops_.onReveal) ops_.onReveal(name);
    });
    actions->addWidget(reveal);
  }
  if (insight.suggestedSQL) {
    auto* open = flatButton(L("Open Fix in Editor"), "curlybraces.square", box);
    open->setObjectName("insightOpenFix");
    // Records the insight as applied by its id first, then hands over the SQL. Either callback may
    // be unset without affecting the other.
    connect(open, &QPushButton::clicked, this, [this, id = insight.id, sql = *insight.suggestedSQL] {
      if (ops_.onApply) ops_.onApply(id);
      if (ops_.onOpenSQL) ops_.onOpenSQL(sql);
    });
    actions->addWidget(open);
  }
  actions->addStretch();
  auto* dismiss = flatButton(L("Dismiss"), "xmark.circle", box);
  dismiss->setObjectName("insightDismiss");
  dismiss->setToolTip(L("Don't show this again"));
  connect(dismiss, &QPushButton::clicked, this, [this, id = insight.id] {
    if (ops_.onDismissInsight) ops_.onDismissInsight(id);
    // Drops the insight locally, so the row, the section count, the score and the summary change
    // without a new load. Entries sharing the id go together.
    std::erase_if(insights_, [&](const Insight& i) { return i.id == id; });
    // Rebuilt after this click has been handled: the button belongs to the row.
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
  });
  actions->addWidget(dismiss);
  column->addLayout(actions);
  return box;
}

void InsightPanelView::rebuild() {
  // Stops at one item to spare the trailing stretch. The layout item is deleted at once, but its
  // widget is left to the event loop.
  while (list_->count() > 1) {
    auto* item = list_->takeAt(0);
    if (auto* w = item->widget()) w->deleteLater();
    delete item;
  }
  // Next insert position, always in front of the stretch. With two critical insights and one
  // suggestion, the headings land at 0 and 3, the rows at 1, 2 and 4, and the stretch ends up at
  // 5.
  int at = 0;
  for (const auto& look : looks) {
    // These pointers refer into insights_, so the vector must not change during the loop.
    std::vector<const Insight*> section;
    for (const auto& insight : insights_)
      if (insight.severity == look.severity) section.push_back(&insight);
    if (section.empty()) continue;
    auto* heading = new QLabel(L(look.word) + QStringLiteral(" (%1)").arg(section.size()));
    heading->setObjectName("insightSection");
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    list_->insertWidget(at++, heading);
    for (const auto* insight : section) list_->insertWidget(at++, row(*insight));
  }
  bool none = insights_.empty();
  listArea_->setVisible(!none);  // the placeholder alone fills the panel
  empty_->setVisible(none);
  empty_->setText(L("No insights") + QStringLiteral("\n") +
                  (loading_ ? L("Analyzing schema and recent queries\xE2\x80\xA6")
                            : L("Connect and refresh the schema to analyze it.")));
  score_->setVisible(!none);
  if (!none) {
    auto score = ArchitectureScoreCalculator::score(insights_);
    // The lower bounds are inclusive: 90 gets the first colour, 89 and 70 the second, 69 the
    // third.
    const char* colour = score.overall >= 90 ? "#248a3d" : score.overall >= 70 ? "#b25000" : "#d70015";
    score_->setText(QStringLiteral("%1/100").arg(score.overall));
    score_->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(colour));
    score_->setToolTip(L("Schema") + QStringLiteral(": %1/100 \u00b7 ").arg(score.schema) + L("Index") +
                       QStringLiteral(": %1/100 \u00b7 ").arg(score.index) + L("Performance") +
                       QStringLiteral(": %1/100").arg(score.performance));
  }
  busy_->setVisible(loading_);
  refresh_->setEnabled(!loading_);
  // The summary counts what the sections below list: a review stored before the latest
  // harvest (or before a dismissal) would contradict them.
  std::optional<DailyReviewSummary> summary;
  // summary_ only helps decide whether the box appears; its own figures are not displayed. With a
  // stored review and no insights the box shows a summary of the empty list, and with neither it
  // stays hidden.
  if (!loading_ && (summary_ || !insights_.empty())) summary = DailyReviewBuilder::summarize(insights_);
  summaryBox_->setVisible(summary.has_value());
  if (summary) {
    QString text = L("1 Critical", "%lld Critical", summary->criticalCount) + QStringLiteral(" \u00b7 ") +
                   L("1 Warning", "%lld Warnings", summary->warningCount) + QStringLiteral(" \u00b7 ") +
                   L("1 Suggestion", "%lld Suggestions", summary->infoCount);
    for (const auto& title : summary->topInsightTitles) text += QStringLiteral("\n\u2022 ") + q(title);
    summaryText_->setText(text);
  }
}

}  // namespace orvel
