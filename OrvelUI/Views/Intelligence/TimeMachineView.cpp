/*
 * Lists recorded schema snapshots and shows what changed between the chosen one and the one before
 * it. showEvent reloads snapshots_ and selects the first entry, the list handler moves
 * selectedID_, and showDetail finds that id in snapshots_ and asks for the changes. The comparison
 * depends on snapshots_ being ordered newest first, because the next index is taken as the earlier
 * state.
 */
#include "OrvelUI/Views/Intelligence/TimeMachineView.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <map>

#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/SharedControls.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"

namespace orvel {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Kinds without a case of their own appear under their raw name, untranslated.
QString kindWord(NodeKind kind) {
  switch (kind) {
    case NodeKind::table: return L("table");
    case NodeKind::index: return L("index");
    case NodeKind::column: return L("column");
    default: return QString::fromLatin1(rawValue(kind).data());
  }
}

}  // namespace

// As ops_ is initialized after the base class, the close lambda reads it through this at click
// time. The detail column stays empty until the first showEvent.
TimeMachineView::TimeMachineView(Operations operations, QWidget* parent)
    : ListDetailFrame(L("Time Machine"), L("Not enough history yet"),
                      L("Time Machine needs at least two recorded schema snapshots \xE2\x80\x94 keep "
                        "refreshing the schema as it evolves."),
                      {"timeMachine", "timeMachineClose", "timelineEmpty", "timelineSnapshots", "timelineDetail"},
                      [this] {
                        if (ops_.onClose) ops_.onClose();
                      },
                      parent),
      ops_(std::move(operations)) {
  connect(list(), &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    selectedID_.reset();
    // The row carries its snapshot's id as text, so the selection does not depend on row numbers
    // or on the displayed date.
    if (item) selectedID_ = Uuid::parse(item->data(Qt::UserRole).toString().toStdString());
    showDetail();
  });
}

void TimeMachineView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  snapshots_ = ops_.snapshots ? ops_.snapshots() : std::vector<GraphSnapshotRecord>{};
  {
    // Keeps clear() and setCurrentRow() from running the handler on a half-filled list; the detail
    // is drawn once, at the end.
    QSignalBlocker block(list());
    list()->clear();
    for (const auto& snapshot : snapshots_) {
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(snapshot.takenAt.time_since_epoch()).count();
      QString text = QLocale().toString(QDateTime::fromMSecsSinceEpoch(ms), QLocale::ShortFormat) +
                     QStringLiteral("\n%1 ").arg(snapshot.nodeCount) + L("nodes");
      auto* item = new QListWidgetItem(text, list());
      item->setData(Qt::UserRole, q(snapshot.id.uppercaseString()));
    }
    // Showing the tab again returns to the first snapshot, whatever was selected before.
    selectedID_ = snapshots_.empty() ? std::nullopt : std::optional(snapshots_.front().id);
    if (list()->count() > 0) list()->setCurrentRow(0);
  }
  // A single snapshot has nothing to be compared with, so the notice stays until there are two.
  showEmpty(snapshots_.size() < 2);
  showDetail();
}

void TimeMachineView::showDetail() {
  clearDetail();
  // The size serves as the "not found" value, covering both no selection and an id that is no
  // longer listed.
  std::size_t at = snapshots_.size();
  for (std::size_t i = 0; i < snapshots_.size(); ++i)
    if (selectedID_ && snapshots_[i].id == *selectedID_) {
      at = i;
      break;
    }
  if (at == snapshots_.size()) {
    detailLayout()->addWidget(
        noticeLabel(L("Select a snapshot"), L("Pick a date to see what changed."), detail(), "timelineSelectPrompt"));
    return;
  }
  // The last entry is the oldest. With three snapshots, index 0 is compared with 1 and index 1
  // with 2, while index 2 gets this notice.
  if (at + 1 == snapshots_.size()) {
    detailLayout()->addWidget(noticeLabel(L("First recorded snapshot"), L("Nothing earlier to compare against."), detail(),
                                         "timelineFirst"));
    return;
  }
  // The earlier time goes first, so the changes read forward from the previous snapshot to the
  // chosen one.
  auto changes = ops_.changes ? ops_.changes(snapshots_[at + 1].takenAt, snapshots_[at].takenAt)
                              : std::vector<TimelineChange>{};
  if (changes.empty()) {
    auto* none = new QLabel(L("No structural changes since the previous snapshot."), detail());
    none->setObjectName("timelineNoChanges");
    detailLayout()->addWidget(none);
    detailLayout()->addStretch();
    return;
  }
  std::map<std::string, std::vector<TimelineChange>> groups;
  // A change without a table name is grouped under its own name. A change named "orders" with no
  // table name thus shares a card with a column change whose table is "orders". The map sorts the
  // cards by key, and within a card the reported order is kept.
  for (const auto& change : changes) groups[change.tableName.value_or(change.name)].push_back(change);
  for (const auto& [key, members] : groups) {
    auto* card = new SharedBentoCard(12, detail());
    card->setObjectName("timelineGroup");
    card->setProperty("groupKey", q(key));
    auto* column = new QVBoxLayout(card);
    auto* top = new QHBoxLayout;
    auto* title = boldLabel(q(key), card);
    top->addWidget(title);
    top->addStretch();
    auto* reveal = new QPushButton(themeSymbol("arrow.right.circle"), L("Reveal"), card);
    reveal->setObjectName("timelineReveal");
    reveal->setFlat(true);
    // The key is copied because groups is local and gone before a click can arrive.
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
    detailLayout()->addWidget(card);
  }
  detailLayout()->addStretch();
}

}  // namespace orvel
