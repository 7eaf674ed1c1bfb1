#include "OrvelUI/Views/Intelligence/TimeMachineView.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <map>

#include "OrvelUI/Views/Shell/Localized.h"
#include "OrvelUI/Views/Shell/SharedControls.h"
#include "OrvelUI/Views/Shell/ThemeSymbols.h"

namespace orvel {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

QLabel* placeholder(const QString& title, const QString& description, QWidget* parent, const char* name) {
  auto* label = new QLabel(title + QStringLiteral("\n") + description, parent);
  label->setObjectName(name);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  return label;
}

QString kindWord(NodeKind kind) {
  switch (kind) {
    case NodeKind::table: return L("table");
    case NodeKind::index: return L("index");
    case NodeKind::column: return L("column");
    default: return QString::fromLatin1(rawValue(kind).data());
  }
}

}  // namespace

TimeMachineView::TimeMachineView(Operations operations, QWidget* parent) : QWidget(parent), ops_(std::move(operations)) {
  setObjectName("timeMachine");
  auto* layout = new QVBoxLayout(this);
  auto* header = new QHBoxLayout;
  auto* title = new QLabel(L("Time Machine"), this);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  header->addWidget(title);
  header->addStretch();
  auto* close = new QPushButton(L("Close"), this);
  close->setObjectName("timeMachineClose");
  connect(close, &QPushButton::clicked, this, [this] {
    if (ops_.onClose) ops_.onClose();
  });
  header->addWidget(close);
  layout->addLayout(header);
  content_ = new QStackedWidget(this);
  content_->addWidget(placeholder(L("Not enough history yet"),
                                  L("Time Machine needs at least two recorded schema snapshots \xE2\x80\x94 keep "
                                    "refreshing the schema as it evolves."),
                                  content_, "timelineEmpty"));
  auto* split = new QSplitter(Qt::Horizontal, content_);
  list_ = new QListWidget(split);
  list_->setObjectName("timelineSnapshots");
  list_->setMaximumWidth(260);
  connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    selectedID_.reset();
    if (item) selectedID_ = Uuid::parse(item->data(Qt::UserRole).toString().toStdString());
    showDetail();
  });
  auto* scroll = new QScrollArea(split);
  scroll->setWidgetResizable(true);
  detail_ = new QWidget;
  detail_->setObjectName("timelineDetail");
  detailLayout_ = new QVBoxLayout(detail_);
  scroll->setWidget(detail_);
  split->addWidget(list_);
  split->addWidget(scroll);
  split->setStretchFactor(1, 1);
  content_->addWidget(split);
  layout->addWidget(content_, 1);
}

void TimeMachineView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  snapshots_ = ops_.snapshots ? ops_.snapshots() : std::vector<GraphSnapshotRecord>{};
  {
    QSignalBlocker block(list_);
    list_->clear();
    for (const auto& snapshot : snapshots_) {
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(snapshot.takenAt.time_since_epoch()).count();
      QString text = QLocale().toString(QDateTime::fromMSecsSinceEpoch(ms), QLocale::ShortFormat) +
                     QStringLiteral("\n%1 ").arg(snapshot.nodeCount) + L("nodes");
      auto* item = new QListWidgetItem(text, list_);
      item->setData(Qt::UserRole, q(snapshot.id.uppercaseString()));
    }
    selectedID_ = snapshots_.empty() ? std::nullopt : std::optional(snapshots_.front().id);
    if (list_->count() > 0) list_->setCurrentRow(0);
  }
  content_->setCurrentIndex(snapshots_.size() < 2 ? 0 : 1);
  showDetail();
}

void TimeMachineView::showDetail() {
  while (auto* item = detailLayout_->takeAt(0)) {
    if (auto* w = item->widget()) w->deleteLater();
    delete item;
  }
  std::size_t at = snapshots_.size();
  for (std::size_t i = 0; i < snapshots_.size(); ++i)
    if (selectedID_ && snapshots_[i].id == *selectedID_) {
      at = i;
      break;
    }
  if (at == snapshots_.size()) {
    detailLayout_->addWidget(
        placeholder(L("Select a snapshot"), L("Pick a date to see what changed."), detail_, "timelineSelectPrompt"));
    return;
  }
  if (at + 1 == snapshots_.size()) {
    detailLayout_->addWidget(placeholder(L("First recorded snapshot"), L("Nothing earlier to compare against."), detail_,
                                         "timelineFirst"));
    return;
  }
  auto changes = ops_.changes ? ops_.changes(snapshots_[at + 1].takenAt, snapshots_[at].takenAt)
                              : std::vector<TimelineChange>{};
  if (changes.empty()) {
    auto* none = new QLabel(L("No structural changes since the previous snapshot."), detail_);
    none->setObjectName("timelineNoChanges");
    detailLayout_->addWidget(none);
    detailLayout_->addStretch();
    return;
  }
  std::map<std::string, std::vector<TimelineChange>> groups;
  for (const auto& change : changes) groups[change.tableName.value_or(change.name)].push_back(change);
  for (const auto& [key, members] : groups) {
    auto* card = new SharedBentoCard(12, detail_);
    card->setObjectName("timelineGroup");
    card->setProperty("groupKey", q(key));
    auto* column = new QVBoxLayout(card);
    auto* top = new QHBoxLayout;
    auto* title = new QLabel(q(key), card);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    top->addWidget(title);
    top->addStretch();
    auto* reveal = new QPushButton(themeSymbol("arrow.right.circle"), L("Reveal"), card);
    reveal->setObjectName("timelineReveal");
    reveal->setFlat(true);
    connect(reveal, &QPushButton::clicked, this, [this, key] {
      if (ops_.onReveal) ops_.onReveal(key);
    });
    top->addWidget(reveal);
    column->addLayout(top);
    for (const auto& change : members) {
      auto* line = new QLabel(q(change.name) + QStringLiteral(" (") + kindWord(change.kind) + QStringLiteral(")"), card);
      line->setObjectName(change.isAdded ? "timelineAdded" : "timelineRemoved");
      line->setStyleSheet(change.isAdded ? "color: #248a3d;" : "color: #d70015;");
      line->setToolTip(change.isAdded ? L("Added") : L("Removed"));
      column->addWidget(line);
    }
    detailLayout_->addWidget(card);
  }
  detailLayout_->addStretch();
}

}  // namespace orvel
