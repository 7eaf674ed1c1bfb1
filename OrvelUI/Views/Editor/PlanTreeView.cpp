/*
 * Builds the outline once, in the constructor: the plan nodes are moved into the widget and walked
 * recursively, each becoming a tree item, so the rows are a snapshot that stays as first built.
 */
#include "OrvelUI/Views/Editor/PlanTreeView.h"

#include <QFontDatabase>
#include <QHeaderView>

#include "OrvelUI/Views/Common/ThemeSymbols.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"

namespace orvel {

namespace {

void addRows(const std::vector<PlanNode>& nodes, QTreeWidgetItem* parent, QTreeWidget* tree, const QFont& font) {
  for (const auto& node : nodes) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    auto symbol = node.children.empty() ? QStringLiteral("line.horizontal.3") : QStringLiteral("arrow.triangle.branch");
    item->setIcon(0, themeSymbol(symbol));
    // An icon cannot be asked for its name, so the name is stored beside it, with the node's id in
    // the next role.
    item->setData(0, Qt::UserRole, symbol);
    item->setData(0, Qt::UserRole + 1, static_cast<qlonglong>(node.id));
    item->setText(0, QString::fromStdString(node.text));
    item->setFont(0, font);
    item->setFlags(Qt::ItemIsEnabled);
    addRows(node.children, item, tree, font);
  }
}

}  // namespace

ExplainTreeView::ExplainTreeView(std::vector<PlanNode> nodes, QWidget* parent)
    : QTreeWidget(parent), nodes_(std::move(nodes)) {
  setObjectName(QStringLiteral("explainTree"));
  setHeaderHidden(true);
  setColumnCount(1);
  setSelectionMode(QAbstractItemView::NoSelection);
  setIconSize(QSize(11, 11));
  setTextElideMode(Qt::ElideNone);
  // Sizing to the contents, with no stretching or eliding, lets a long plan line scroll sideways
  // instead of being cut.
  header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  header()->setStretchLastSection(false);
  setStyleSheet(QStringLiteral("QTreeView::item { padding-top: 1px; padding-bottom: 1px; }"));
  // Reads nodes_ because the parameter was already moved from.
  addRows(nodes_, nullptr, this, OrvelTheme::Typeface::fixedPitch());
}

}  // namespace orvel
