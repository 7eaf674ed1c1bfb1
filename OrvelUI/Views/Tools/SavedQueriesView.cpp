/*
 * Lists the saved queries by folder in a tree, and opens, renames, deletes and saves them through
 * the model's library. `queries_` holds the list last read; `reload` refreshes it, and `redraw`
 * filters and groups it and rebuilds the tree from scratch. Item data roles tie a row to its
 * query, and both the row delegate and the rename handler read them. Each change made here ends in
 * a reload, so the tree shows what the library holds.
 */
#include "OrvelUI/Views/Tools/SavedQueriesView.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "OrvelCore/EditorText.h"
#include "OrvelUI/Views/Common/LineLimitedLabel.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"
#include "OrvelUI/Views/Tools/ToolPanelParts.h"

namespace orvel {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }

// Unicode space separators and tabs at either end; line breaks stay.
QString trimmedBlanks(const QString& text) {
  auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
  int start = 0, end = static_cast<int>(text.size());
  while (start < end && blank(text[start])) ++start;
  while (end > start && blank(text[end - 1])) --end;
  return text.mid(start, end - start);
}

// The roles below this one are taken by addRow: the id, the mark of a query row, the stored name
// and the symbol's name.
constexpr int kSQLRole = Qt::UserRole + 4;  // a query row's statement

// A query's row: its name on the first line (renamed in place there), and below it the
// statement in at most two lines of the small fixed-pitch font, in the secondary colour.
// The statement is broken at the width the name column gives it, so a row is as tall as
// its lines; the view lays the rows out again when its width changes.
class SavedQueryRowDelegate : public QStyledItemDelegate {
 public:
  explicit SavedQueryRowDelegate(QTreeWidget* tree) : QStyledItemDelegate(tree), tree_(tree) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QString sql = index.data(kSQLRole).toString();
    // Folder rows carry no statement and are drawn in the usual way.
    if (sql.isEmpty()) return QStyledItemDelegate::paint(painter, option, index);
    QStyleOptionViewItem row(option);
    // This fills in the text and icon from the model, so they can be cleared only afterwards. What
    // remains is the background over the row's full height; the name is then painted separately.
    initStyleOption(&row, index);
    row.text.clear();
    row.icon = QIcon();
    styleOf(row)->drawControl(QStyle::CE_ItemViewItem, &row, painter, row.widget);  // background and selection
    QStyleOptionViewItem name(option);
    // In the full row height the name would be centred vertically and run into the statement, so
    // it gets a rectangle of its own line's height.
    name.rect.setHeight(nameHeight(option, index));
    QStyledItemDelegate::paint(painter, name, index);
    painter->save();
    painter->setFont(previewFont());
    const bool selected = option.state & QStyle::State_Selected;
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
    // The rectangle has the height of the whole row but starts below the name, so it reaches past
    // the row's bottom; the clip keeps the drawing inside the row.
    const QRect text(textLeft(option, index), option.rect.top() + name.rect.height() + kSpacing,
                     previewWidth(index), option.rect.height());
    painter->setClipRect(option.rect);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignTop, linesWithin(sql, previewFont(), text.width(), 2));
    painter->restore();
  }

  // The line breaking here must use the same font, width and limit as `paint`, or the row would be
  // too tall or cut its text.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QString sql = index.data(kSQLRole).toString();
    if (sql.isEmpty()) return size;
    // The lines come joined by line breaks, so one break means two lines. The row then grows by 3
    // pixels of spacing, two line heights and 2 pixels below.
    const auto lines = linesWithin(sql, previewFont(), previewWidth(index), 2).count(QLatin1Char('\n')) + 1;
    return {size.width(),
            size.height() + kSpacing + static_cast<int>(lines) * QFontMetrics(previewFont()).lineSpacing() + 2};
  }

  // The name's editor covers the name's line only.
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override {
    QStyleOptionViewItem name(option);
    name.rect.setHeight(nameHeight(option, index));
    QStyledItemDelegate::updateEditorGeometry(editor, name, index);
  }

 private:
  static constexpr int kSpacing = 3;

  static const QFont& previewFont() {
    static const QFont font = OrvelTheme::Typeface::mono(10);
    return font;
  }
  int nameHeight(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The qualified call gives the plain row's height. This class's own sizeHint would add the
    // statement's lines.
    return QStyledItemDelegate::sizeHint(option, index).height();
  }
  // Where the name's text begins in the row, and so the statement's.
  int textLeft(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem row(option);
    initStyleOption(&row, index);
    return styleOf(row)->subElementRect(QStyle::SE_ItemViewItemText, &row, row.widget).left();
  }
  // An option may come without a widget, and then the application's style is used.
  static const QStyle* styleOf(const QStyleOptionViewItem& row) {
    return row.widget ? row.widget->style() : QApplication::style();
  }
  // The same width whether a row is measured or painted: what the name column leaves of the
  // viewport after the row's indentation and its symbol.
  int previewWidth(const QModelIndex& index) const {
    int depth = 0;
    // A query under a folder has depth 1 and so is charged two indentations. With a column of 300,
    // an indentation of 20 and a symbol of 16, 300 - 40 - 16 - 12 leaves 232. In a column of 100
    // only 32 would remain, and the minimum of 40 applies.
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) ++depth;
    // An icon size that was never set is invalid, and the view then uses the style's small icon
    // size.
    const int symbol = tree_->iconSize().isValid() ? tree_->iconSize().width()
                                                   : tree_->style()->pixelMetric(QStyle::PM_SmallIconSize);
    return std::max(40, tree_->columnWidth(0) - tree_->indentation() * (depth + 1) - symbol - 12);
  }

  // Not owned: the tree is the delegate's parent and outlives it.
  QTreeWidget* tree_;
};
}  // namespace

// `queries_` is read through model_, since the parameter has been moved from by then; model_
// therefore has to be initialised before it.
SavedQueriesView::SavedQueriesView(std::shared_ptr<WorkspaceViewModel> model, std::string groupID,
                                   std::function<void()> onClose, QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      groupID_(std::move(groupID)),
      onClose_(std::move(onClose)),
      queries_(model_->library().savedQueries()) {
  setObjectName("savedQueriesView");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(makeToolHeader("bookmark", L("Saved Queries"), this, &search_, L("Search saved queries")));

  form_ = new QWidget(this);
  form_->setObjectName("savedQueryForm");
  auto* formLayout = new QVBoxLayout(form_);
  formLayout->setContentsMargins(10, 10, 10, 10);
  formLayout->setSpacing(8);
  draftName_ = new QLineEdit(form_);
  draftName_->setObjectName("savedQueryName");
  draftName_->setPlaceholderText(L("Name"));
  formLayout->addWidget(draftName_);
  auto* formRow = new QHBoxLayout;
  draftFolder_ = new QLineEdit(form_);
  draftFolder_->setObjectName("savedQueryFolder");
  draftFolder_->setPlaceholderText(L("Folder (optional)"));
  draftFolder_->setFixedWidth(260);
  formRow->addWidget(draftFolder_);
  draftGlobal_ = new QCheckBox(L("Global (all connections)"), form_);
  draftGlobal_->setObjectName("savedQueryGlobal");
  formRow->addWidget(draftGlobal_);
  formRow->addStretch();
  saveButton_ = new QPushButton(L("Save"), form_);
  saveButton_->setObjectName("savedQuerySave");
  // In a dialog, Return in a text field would otherwise press this button.
  saveButton_->setAutoDefault(false);
  formRow->addWidget(saveButton_);
  formLayout->addLayout(formRow);
  saveError_ = new QLabel(form_);
  saveError_->setObjectName("savedQueryError");
  saveError_->setStyleSheet(QStringLiteral("color: red;"));
  saveError_->setWordWrap(true);
  saveError_->hide();
  formLayout->addWidget(saveError_);
  form_->hide();
  layout->addWidget(form_);

  body_ = new QStackedWidget(this);
  body_->addWidget(makeToolEmptyState("bookmark", L("No saved queries yet"), L("Save Current SQL"), body_));
  tree_ = new QTreeWidget(body_);
  tree_->setObjectName("savedQueriesList");
  tree_->setColumnCount(2);
  tree_->setHeaderHidden(true);
  tree_->header()->setStretchLastSection(false);
  // The name column takes what the buttons leave, so its width changes with the panel and with the
  // buttons.
  tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  tree_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  tree_->setItemDelegateForColumn(0, new SavedQueryRowDelegate(tree_));
  // A statement's preview takes one or two lines depending on the name column's width.
  connect(tree_->header(), &QHeaderView::sectionResized, tree_, [this](int section) {
    if (section == 0) tree_->doItemsLayout();
  }, Qt::QueuedConnection);
  body_->addWidget(tree_);
  layout->addWidget(body_, 1);

  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(10, 10, 10, 10);
  showForm_ = new QPushButton(themeSymbol("plus"), L("Save Current SQL"), this);
  showForm_->setObjectName("savedQueryShowForm");
  footer->addWidget(showForm_);
  footer->addStretch();
  auto* close = new QPushButton(L("Close"), this);
  close->setObjectName("toolClose");
  footer->addWidget(close);
  layout->addLayout(footer);

  connect(search_, &QLineEdit::textChanged, this, [this] { redraw(); });
  connect(showForm_, &QPushButton::clicked, this, [this] {
    // Hiding the form keeps what was typed; only a successful save clears it.
    form_->setVisible(!form_->isVisible());
    if (form_->isVisible()) draftName_->setFocus();  // the name is what the user types first
  });
  // Whether Save is enabled depends on the name and is decided in `redraw`.
  connect(draftName_, &QLineEdit::textChanged, this, [this] { redraw(); });
  connect(saveButton_, &QPushButton::clicked, this, [this] { save(); });
  connect(close, &QPushButton::clicked, this, [this] {
    if (onClose_) onClose_();
  });
  // A rename is typed in place; Return ends it.
  connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    // The signal reports any change of an item's data, so only the name column of rows marked as
    // queries is taken as a rename.
    if (column != 0 || !item->data(0, Qt::UserRole + 1).toBool()) return;
    auto id = Uuid::parse(item->data(0, Qt::UserRole).toString().toStdString());
    // A name that is blank or unchanged is not sent to the library; the reload below then puts the
    // stored name back in the row.
    QString name = trimmedBlanks(item->text(0));
    if (id && !name.isEmpty() && name.toStdString() != item->data(0, Qt::UserRole + 2).toString().toStdString())
      model_->library().renameSavedQuery(*id, name.toStdString());
    // Queued because a reload clears the tree, which would delete the item while Qt is still
    // handling its change.
    QMetaObject::invokeMethod(this, [this] { reload(); }, Qt::QueuedConnection);
  });
  redraw();
}

void SavedQueriesView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  reload();
}

void SavedQueriesView::reload() {
  model_->library().refreshSavedQueries();
  queries_ = model_->library().savedQueries();
  redraw();
}

// The active editor comes first. If there is none, as when this panel is the tab in front, the
// nearest editor tab to the panel's left in its group is used: with editors A and B, the panel and
// editor C in that order, it is B. Tabs to the right are not considered. If the panel is not in
// the group, the search starts from the last tab.
std::optional<std::string> SavedQueriesView::currentSQL() const {
  if (auto sql = model_->library().activeEditorSQL()) return sql;
  auto group = model_->tabs().group(groupID_);
  if (!group) return std::nullopt;
  const std::string panelID = "tool:savedQueries";
  auto at = std::find(group->tabIDs.begin(), group->tabIDs.end(), panelID);
  while (at != group->tabIDs.begin()) {
    // Stepping back before reading means that the end iterator, which std::find returns when
    // nothing matches, is never dereferenced.
    --at;
    if (auto tab = model_->tabs().tab(*at); tab && tab->editor()) return tab->editor()->script();
  }
  return std::nullopt;
}

std::vector<std::pair<std::optional<std::string>, std::vector<SavedQuery>>> SavedQueriesView::grouped() const {
  // Both sides are lower-cased, and a query stays if its name or its statement contains the text.
  // Folder names are not searched.
  std::string needle = editortext::lowerCased(search_->text().toStdString());
  auto keeps = [&](const SavedQuery& query) {
    return needle.empty() || editortext::lowerCased(query.name).find(needle) != std::string::npos ||
           editortext::lowerCased(query.sql).find(needle) != std::string::npos;
  };
  std::vector<std::pair<std::optional<std::string>, std::vector<SavedQuery>>> groups;
  for (const auto& query : queries_) {
    if (!keeps(query)) continue;
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == query.folder; });
    if (it == groups.end()) {
      groups.push_back({query.folder, {}});
      // push_back may move the vector's storage, so the iterator is taken anew.
      it = groups.end() - 1;
    }
    it->second.push_back(query);
  }
  // Queries without a folder sort as the empty string and so come first. Names compare by their
  // bytes, which puts "Zeta" before "alpha". Queries within a folder keep the order of `queries_`.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const auto& a, const auto& b) { return a.first.value_or("") < b.first.value_or(""); });
  return groups;
}

void SavedQueriesView::redraw() {
  auto sql = currentSQL();
  bool hasSQL = sql && !sql->empty();
  showForm_->setEnabled(hasSQL);
  saveButton_->setEnabled(hasSQL && !draftName_->text().isEmpty());
  // Filling the rows changes item data, which the rename handler would see as edits; each would
  // queue a reload, and that another redraw, without end.
  const QSignalBlocker quiet(tree_);
  tree_->clear();
  auto groups = grouped();
  for (const auto& [folder, items] : groups) {
    auto* section = new QTreeWidgetItem(tree_, QStringList{q(folder.value_or(""))});
    // Not selectable or editable, so that a folder cannot be renamed in place.
    section->setFlags(Qt::ItemIsEnabled);
    section->setFirstColumnSpanned(false);
    for (const auto& query : items) addRow(section, query);
  }
  // The items are new after each rebuild and start out collapsed.
  tree_->expandAll();
  // The empty state also appears when a search matches nothing.
  body_->setCurrentIndex(groups.empty() ? 0 : 1);
}

void SavedQueriesView::addRow(QTreeWidgetItem* section, const SavedQuery& query) {
  auto* item = new QTreeWidgetItem(section);
  item->setText(0, q(query.name));
  // A query tied to a profile gets the cylinder, and one for all connections the globe.
  item->setIcon(0, themeSymbol(query.profileID ? "cylinder.split.1x2" : "globe"));
  item->setData(0, Qt::UserRole, q(query.id.string()));
  item->setData(0, Qt::UserRole + 1, true);
  // Kept beside the visible text, which editing overwrites, so that the handler can tell whether
  // the name really changed.
  item->setData(0, Qt::UserRole + 2, q(query.name));
  item->setData(0, Qt::UserRole + 3, q(query.profileID ? "cylinder.split.1x2" : "globe"));
  item->setToolTip(0, q(query.sql));
  item->setData(0, kSQLRole, q(query.sql));
  QFont medium = item->font(0);
  medium.setWeight(QFont::Medium);
  item->setFont(0, medium);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
  auto* buttons = new QWidget(tree_);
  auto* row = new QHBoxLayout(buttons);
  row->setContentsMargins(0, 0, 0, 0);
  auto button = [&](const char* symbol, const char* tip, const char* name) {
    auto* b = new QToolButton(buttons);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(themeSymbol(QString::fromLatin1(symbol)));
    b->setToolTip(L(tip));
    b->setAutoRaise(true);
    row->addWidget(b);
    return b;
  };
  std::weak_ptr<WorkspaceViewModel> weak = model_;
  connect(button("arrow.up.right.square", "Open in Editor", "savedQueryOpen"), &QToolButton::clicked, this,
          [this, query] {
            // The handler owns a copy of the query, so it does not depend on `queries_`, which a
            // reload replaces.
            model_->library().openSavedQuery(query);
            if (onClose_) onClose_();
          });
  connect(button("pencil", "Rename", "savedQueryRename"), &QToolButton::clicked, this,
          [this, item] { tree_->editItem(item, 0); });
  connect(button("trash", "Delete", "savedQueryDelete"), &QToolButton::clicked, this, [this, query] {
    // The confirmation's callback can run after the panel is gone, so it checks for that and
    // carries only the id.
    QPointer<SavedQueriesView> self(this);
    confirmDestructive(this, L("Delete saved query?"),
                       L("\xE2\x80\x9C%@\xE2\x80\x9D will be deleted. This cannot be undone.", q(query.name)),
                       L("Delete"), [self, id = query.id] {
                         if (!self) return;
                         self->model_->library().deleteSavedQuery(id);
                         self->reload();
                       });
  });
  // The tree owns the buttons from here on and removes them along with the item.
  tree_->setItemWidget(item, 1, buttons);
}

void SavedQueriesView::save() {
  auto sql = currentSQL();
  // The conditions are checked again because the editor may have changed since the last redraw set
  // the button; the text that is saved is the one read here.
  if (!sql || sql->empty() || draftName_->text().isEmpty()) return;
  auto failure = model_->library().saveSavedQuery(draftName_->text().toStdString(), *sql,
                                                  draftFolder_->text().toStdString(), draftGlobal_->isChecked());
  // On failure the form stays open with its fields intact, so the user can correct them and save
  // again.
  if (failure) {
    saveError_->setText(q(*failure));
    saveError_->show();
    return;
  }
  saveError_->hide();
  // Clearing the name triggers a redraw, which disables Save until a new name is typed. The new
  // query appears with the reload at the end.
  draftName_->clear();
  draftFolder_->clear();
  draftGlobal_->setChecked(false);
  form_->hide();
  reload();
}

}  // namespace orvel
