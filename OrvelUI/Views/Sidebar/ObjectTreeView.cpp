/*
 * Shows what the current session offers: a SQL schema's objects by kind, a data source's
 * collections by database, or a few facts about a key-value store. Chips, search field and section
 * arrows only write to the window state, and refresh() reads state and model back into the
 * widgets, rebuilding the tree when a text of its inputs has changed. SQL rows are queued in
 * pending_ and added in batches by fillSome(), the first at once and the others from a timer. Rows
 * carry an id that clicks and menus look up in the model's current lists. While rebuilding_ is
 * set, the tree's own selection and expansion signals are ignored.
 */
#include "OrvelUI/Views/Sidebar/ObjectTreeView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "OrvelUI/Models/Sidebar/SidebarObjectActions.h"
#include "OrvelUI/Views/Common/FlowLayout.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"
#include "OrvelUI/Views/Grids/ExportPanel.h"

namespace orvel {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
constexpr int idRole = Qt::UserRole;           // a row's object or collection id
// Tells which of the model's lists the id belongs to, collections or schema objects.
constexpr int isCollectionRole = Qt::UserRole + 1;
constexpr int sectionKeyRole = Qt::UserRole + 2;  // "kind:<raw>" or "group:<key>"

struct KindSection {
  SchemaObjectKind kind;
  const char* title;
};
// The sections appear in this order. A kind without an entry here, such as index, gets no section
// and so no rows.
constexpr KindSection sections[] = {
    {SchemaObjectKind::table, "Tables (%lld)"},       {SchemaObjectKind::view, "Views (%lld)"},
    {SchemaObjectKind::function, "Functions (%lld)"}, {SchemaObjectKind::procedure, "Procedures (%lld)"},
    {SchemaObjectKind::trigger, "Triggers (%lld)"},
};

// The function filter covers procedures as well, so it can show two sections; the other single
// filters show one.
bool filterShows(ObjectTypeFilter filter, SchemaObjectKind kind) {
  switch (filter) {
    case ObjectTypeFilter::all: return true;
    case ObjectTypeFilter::table: return kind == SchemaObjectKind::table;
    case ObjectTypeFilter::view: return kind == SchemaObjectKind::view;
    case ObjectTypeFilter::function: return kind == SchemaObjectKind::function || kind == SchemaObjectKind::procedure;
    case ObjectTypeFilter::trigger: return kind == SchemaObjectKind::trigger;
  }
  return false;
}

// The filter that names this kind itself (so its section shows even when empty).
bool filterNames(ObjectTypeFilter filter, SchemaObjectKind kind) {
  return filter != ObjectTypeFilter::all && filterShows(filter, kind);
}

QTreeWidget* makeTree(QWidget* parent) {
  auto* tree = new QTreeWidget(parent);
  tree->setObjectName("objectTree");
  tree->setColumnCount(2);
  tree->header()->hide();
  tree->header()->setStretchLastSection(false);
  tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  tree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tree->setContextMenuPolicy(Qt::CustomContextMenu);
  tree->setFont(OrvelTheme::Typeface::sidebarRow());
  return tree;
}

}  // namespace

// Builds both pages once; later changes only show, hide or refill what is created here. The
// widgets' object names matter, since refresh() finds the filter chips by theirs.
ObjectTreeView::ObjectTreeView(WindowContext window, QWidget* parent) : QWidget(parent), window_(std::move(window)) {
  setObjectName("objectList");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  pages_ = new QStackedWidget(this);
  layout->addWidget(pages_);

  // Without a connection.
  auto* empty = new QWidget(pages_);
  empty->setObjectName("noConnection");
  auto* emptyLayout = new QVBoxLayout(empty);
  emptyLayout->addStretch();
  auto* title = new QLabel(L("No Active Connection"), empty);
  title->setAlignment(Qt::AlignCenter);
  auto* note = new QLabel(L("Double-click a connection in the Connections tab to view tables and objects."), empty);
  note->setWordWrap(true);
  note->setAlignment(Qt::AlignCenter);
  note->setContentsMargins(16, 0, 16, 0);
  auto* back = new QPushButton(L("Go to Connections"), empty);
  back->setObjectName("goToConnections");
  back->setFlat(true);
  connect(back, &QPushButton::clicked, this, [this] { window_.state.setSidebarTab(SidebarTab::connections); });
  emptyLayout->addWidget(title);
  emptyLayout->addWidget(note);
  emptyLayout->addWidget(back, 0, Qt::AlignCenter);
  emptyLayout->addStretch();
  // This page has to be added first: refresh() chooses by index, 0 without a session and 1 with
  // one.
  pages_->addWidget(empty);

  auto* content = new QWidget(pages_);
  auto* contentLayout = new QVBoxLayout(content);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  contentLayout->setSpacing(0);
  chips_ = new QWidget(content);
  // However narrow the sidebar, every chip shows whole: those that do not fit go on a line
  // of their own.
  auto* chipRow = new FlowLayout(chips_, 4);
  chipRow->setContentsMargins(8, 4, 8, 4);
  for (auto filter : allCases<ObjectTypeFilter>()) {
    auto* chip = new QToolButton(chips_);
    // refresh() looks the chip up by this name, so both places must build it alike.
    chip->setObjectName(QStringLiteral("filter_") + rawValue(filter).data());
    chip->setText(orvel::title(filter));
    chip->setCheckable(true);
    chip->setAutoRaise(true);
    connect(chip, &QToolButton::clicked, this, [this, filter] { window_.state.setObjectTypeFilter(filter); });
    chipRow->addWidget(chip);
  }
  contentLayout->addWidget(chips_);

  searchRow_ = new QWidget(content);
  auto* searchLayout = new QHBoxLayout(searchRow_);
  searchLayout->setContentsMargins(8, 2, 8, 2);
  searchLayout->setSpacing(5);
  search_ = new QLineEdit(searchRow_);
  search_->setObjectName("objectSearch");
  search_->setPlaceholderText(L("Filter tables"));
  search_->setFrame(false);
  // Typing, the clear button and setText() in refresh() all reach the state through this one
  // signal.
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { window_.state.setObjectSearch(text); });
  clear_ = new QToolButton(searchRow_);
  clear_->setObjectName("objectSearchClear");
  setSymbol(clear_, QStringLiteral("xmark.circle"));
  clear_->setToolTip(L("Clear"));
  clear_->setAccessibleName(L("Clear"));
  clear_->setAutoRaise(true);
  connect(clear_, &QToolButton::clicked, this, [this] { search_->clear(); });
  auto* reload = new QToolButton(searchRow_);
  reload->setObjectName("objectRefresh");
  setSymbol(reload, QStringLiteral("arrow.clockwise"));
  reload->setToolTip(L("Refresh Schema"));
  reload->setAccessibleName(L("Refresh Schema"));
  reload->setAutoRaise(true);
  connect(reload, &QToolButton::clicked, this, [this] { window_.model->connection().refreshSchema(); });
  searchLayout->addWidget(search_, 1);
  searchLayout->addWidget(clear_);
  searchLayout->addWidget(reload);
  contentLayout->addWidget(searchRow_);

  // The key-value note wraps to as many lines as the column needs; a row of the tree would
  // keep it to one line's height and draw it over the rows.
  keyValueNote_ = new QLabel(
      L("Redis has no table/collection tree \xE2\x80\x94 browse and search keys directly in the main panel (Scan)."),
      content);
  keyValueNote_->setObjectName("keyValueNote");
  keyValueNote_->setWordWrap(true);
  keyValueNote_->setContentsMargins(8, 6, 8, 6);
  keyValueNote_->setForegroundRole(QPalette::PlaceholderText);
  keyValueNote_->hide();
  contentLayout->addWidget(keyValueNote_);
  tree_ = makeTree(content);
  contentLayout->addWidget(tree_, 1);
  exportStatus_ = new QLabel(content);
  exportStatus_->setObjectName("sidebarExportStatus");
  exportStatus_->setWordWrap(true);
  exportStatus_->setContentsMargins(8, 4, 8, 4);
  exportStatus_->setForegroundRole(QPalette::PlaceholderText);
  exportStatus_->hide();
  contentLayout->addWidget(exportStatus_);
  pages_->addWidget(content);

  // With a zero interval the timer fires once the event loop has dealt with what is waiting, so
  // input is handled between two batches of rows.
  fillTimer_.setSingleShot(true);
  fillTimer_.setInterval(0);
  connect(&fillTimer_, &QTimer::timeout, this, [this] { fillSome(); });
  // Mouse presses go to the tree's viewport and not to the tree, so the filter has to sit there
  // for eventFilter() to see them.
  tree_->viewport()->installEventFilter(this);
  connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { rowClicked(item); });
  connect(tree_, &QTreeWidget::itemSelectionChanged, this, [this] { syncSelection(); });
  // Stores a section's open state under the kind or the group named by its key: "group:sales"
  // loses its first 6 characters and gives "sales". The key-value header has no key, so neither
  // prefix matches and nothing is stored. Expansion done by the code itself is skipped through
  // rebuilding_.
  auto collapse = [this](QTreeWidgetItem* item, bool collapsed) {
    if (rebuilding_) return;
    auto key = item->data(0, sectionKeyRole).toString();
    if (key.startsWith(QStringLiteral("kind:"))) {
      if (auto kind = fromRawValue<SchemaObjectKind>(key.mid(5).toStdString()))
        window_.state.setKindCollapsed(*kind, collapsed);
    } else if (key.startsWith(QStringLiteral("group:"))) {
      window_.state.setGroupCollapsed(key.mid(6).toStdString(), collapsed);
    }
  };
  connect(tree_, &QTreeWidget::itemCollapsed, this, [collapse](QTreeWidgetItem* item) { collapse(item, true); });
  connect(tree_, &QTreeWidget::itemExpanded, this, [collapse](QTreeWidgetItem* item) { collapse(item, false); });
  // The point is in the viewport's coordinates, which is why the viewport maps it to the screen.
  // Headers and the key-value rows have no id and get no menu.
  connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    auto* item = tree_->itemAt(at);
    if (!item || !item->data(0, idRole).isValid()) return;
    QMenu menu(this);
    menu.addActions(menuActions(item));
    menu.exec(tree_->viewport()->mapToGlobal(at));
  });
}

// The tree's rows do not count here, so a long object name asks for no extra width.
int ObjectTreeView::contentWidth() const {
  return std::max(chips_->sizeHint().width(), searchRow_->sizeHint().width());
}

// Brings every widget in line with the model and the state, and may be called as often as wanted:
// the tree is rebuilt only for a changed text, while visibility, chips and selection are set each
// time.
void ObjectTreeView::refresh() {
  const auto& model = *window_.model;
  bool any =
      model.connection().session() || model.connection().dataSourceSession() || model.connection().keyValueSession();
  pages_->setCurrentIndex(any ? 1 : 0);
  // It spoke of one session's tables: another session, or none, has no use for it.
  if (!model.connection().session() || model.connection().session()->id != exportSession_) exportStatus_->hide();
  // Set only when different: setText() would move the cursor of someone typing. When it does run,
  // textChanged writes back the text the state already holds.
  if (search_->text() != window_.state.objectSearch()) search_->setText(window_.state.objectSearch());
  clear_->setVisible(!window_.state.objectSearch().isEmpty());
  chips_->setVisible(model.connection().session().has_value());
  // Only a SQL session can narrow the chips to All and Tables.
  bool tablesOnly = model.connection().session() && model.connection().session()->holdsTablesOnly();
  for (auto filter : allCases<ObjectTypeFilter>())
    if (auto* chip = chips_->findChild<QToolButton*>(QStringLiteral("filter_") + rawValue(filter).data())) {
      chip->setChecked(filter == window_.state.objectTypeFilter());
      // A filter by kinds the engine never has would only ever show nothing.
      chip->setVisible(!tablesOnly || filter == ObjectTypeFilter::all || filter == ObjectTypeFilter::table);
    }
  // Counts the objects before filtering, so a search that matches nothing does not hide the field
  // it was typed into.
  searchRow_->setVisible(model.connection().session() && !model.connection().objects().empty());
  keyValueNote_->setVisible(model.connection().keyValueSession().has_value());
  // Rebuilt only when what it shows changed, so that a click in progress keeps its row.
  QString shown = QString::number(model.connection().session()             ? 1
                                  : model.connection().dataSourceSession() ? 2
                                  : model.connection().keyValueSession()   ? 3
                                                                           : 0);
  // The session's id makes a switch between two databases with the same tables count as a change.
  if (model.connection().session()) shown += q(model.connection().session()->id.string());
  if (model.connection().dataSourceSession()) shown += q(model.connection().dataSourceSession()->id.string());
  if (model.connection().keyValueSession()) shown += q(model.connection().keyValueSession()->id.string());
  // The control characters keep the lists apart, so that an id moving from one list to another
  // still changes the text. The selection is left out on purpose of the text: it is applied below
  // without a rebuild.
  for (const auto& o : model.connection().objects()) shown += q("\x01" + o.id());
  for (const auto& c : model.connection().collections()) shown += q("\x02" + c.id());
  shown +=
      q(std::string("\x03") + std::string(rawValue(window_.state.objectTypeFilter()))) + window_.state.objectSearch();
  for (auto kind : window_.state.collapsedKinds()) shown += q("\x04" + std::string(rawValue(kind)));
  for (const auto& key : window_.state.collapsedGroupKeys()) shown += q("\x05" + key);
  // Covers both the build, which expands sections, and the selection loop. Without it
  // syncSelection() would write a half-applied selection back to the model.
  rebuilding_ = true;
  if (shown != shown_) {
    shown_ = shown;
    // The queue points at headers that clear() deletes. It must be emptied first, or a later
    // fillSome() would add rows to headers that are gone.
    pending_.clear();
    fillTimer_.stop();
    tree_->clear();
    if (model.connection().session()) buildSQLTree();
    else if (model.connection().dataSourceSession()) buildCollectionTree();
    else if (model.connection().keyValueSession()) buildKeyValue();
  }
  // The tree shows the model's selection.
  for (int s = 0; s < tree_->topLevelItemCount(); ++s) {
    auto* header = tree_->topLevelItem(s);
    for (int i = 0; i < header->childCount(); ++i) {
      auto* item = header->child(i);
      bool selected = item->data(0, idRole).isValid() &&
                      model.connection().selectedObjectIDs().count(item->data(0, idRole).toString().toStdString());
      if (item->isSelected() != selected) item->setSelected(selected);
    }
  }
  rebuilding_ = false;
}

// Adds a top-level header. Without a key its open state is not remembered, and without onAdd it
// gets no plus button. The header is enabled but not selectable, so it never takes part in the
// selection.
QTreeWidgetItem* ObjectTreeView::section(const QString& title, const std::optional<std::string>& key,
                                         std::function<void()> onAdd, const char* addName) {
  auto* header = new QTreeWidgetItem(tree_, {title});
  header->setFont(0, OrvelTheme::Typeface::sidebarSection());
  header->setFlags(Qt::ItemIsEnabled);
  if (key) header->setData(0, sectionKeyRole, q(*key));
  if (onAdd) {
    auto* plus = new QToolButton(tree_);
    plus->setObjectName(QString::fromLatin1(addName));
    plus->setText(QStringLiteral("+"));
    plus->setToolTip(L("New"));
    plus->setAutoRaise(true);
    connect(plus, &QToolButton::clicked, this, [onAdd] { onAdd(); });
    tree_->setItemWidget(header, 1, plus);
  }
  return header;
}

void ObjectTreeView::openTemplate(const CreationTemplate& made) {
  window_.model->tabs().newEditorTab(made.text, made.title);
}

void ObjectTreeView::buildSQLTree() {
  const auto& model = *window_.model;
  auto filter = window_.state.objectTypeFilter();
  auto search = window_.state.objectSearch().toStdString();
  // The engine at the moment of the click, none once the session closed.
  auto engineNow = [this]() -> std::optional<DriverID> {
    if (auto s = window_.model->connection().session()) return s->config.driver;
    return std::nullopt;
  };
  // Builds the headers with their full counts at once, while the rows under them may still be on
  // their way.
  for (const auto& entry : sections) {
    if (!filterShows(filter, entry.kind)) continue;
    auto listed = filteredObjects(model.connection().objects(), entry.kind, search);
    // Tables keep their section even when empty; the others need a match or a filter that names
    // them. Without triggers, All shows no such section, while the trigger filter shows "Triggers
    // (0)".
    if (entry.kind != SchemaObjectKind::table && listed.empty() && !filterNames(filter, entry.kind)) continue;
    std::function<void()> onAdd;
    // The engine is asked for at the click, not now, because the button outlives this call. Tables
    // have no template here and so no plus button.
    switch (entry.kind) {
      case SchemaObjectKind::view: onAdd = [this] { openTemplate(CreationTemplates::view()); }; break;
      case SchemaObjectKind::function:
        onAdd = [this, engineNow] { openTemplate(CreationTemplates::function(engineNow())); };
        break;
      case SchemaObjectKind::procedure:
        onAdd = [this, engineNow] { openTemplate(CreationTemplates::procedure(engineNow())); };
        break;
      case SchemaObjectKind::trigger:
        onAdd = [this, engineNow] { openTemplate(CreationTemplates::trigger(engineNow())); };
        break;
      default: break;
    }
    std::string addName = std::string("add_") + std::string(rawValue(entry.kind));
    auto* header = section(L(entry.title, static_cast<long long>(listed.size())),
                           "kind:" + std::string(rawValue(entry.kind)), onAdd, addName.c_str());
    // This is the same role number as idRole, but in column 1. The id checks read column 0, so the
    // header still counts as a row without an id.
    header->setData(1, Qt::UserRole, q(std::string(rawValue(entry.kind))));
    // While searching every section is open, so that every match shows.
    bool open = !window_.state.objectSearch().isEmpty() || !window_.state.collapsedKinds().count(entry.kind);
    header->setExpanded(open);
    // The list is moved away here, so its size has to be read before, as the title does. Empty
    // lists are not queued; fillSome() relies on each entry having at least one row to add.
    if (!listed.empty()) pending_.push_back({header, std::move(listed)});
  }
  // Adds the first batch right away, so a schema that fits into one batch is complete without the
  // timer.
  fillSome();
}

// Adds at most rowsPerTurn rows over all sections, then starts the timer if any are left. If the
// limit were 500, with 300 tables and 400 views queued, the first turn would add 300 tables and
// 200 views and the second the other 200 views.
void ObjectTreeView::fillSome() {
  const auto& selected = window_.model->connection().selectedObjectIDs();
  // refresh() calls this with the flag already set, the timer with it clear. Restoring the old
  // value keeps refresh() covered until its own end.
  const bool wasRebuilding = rebuilding_;
  rebuilding_ = true;
  std::size_t budget = rowsPerTurn;
  while (!pending_.empty() && budget > 0) {
    auto& rows = pending_.front();
    QList<QTreeWidgetItem*> items;
    std::vector<QTreeWidgetItem*> chosen;
    const std::size_t end = std::min(rows.objects.size(), rows.next + budget);
    // next lives in the queue entry, so a section cut short by the budget goes on from the same
    // row in the next turn.
    for (; rows.next < end; ++rows.next) {
      const auto& object = rows.objects[rows.next];
      // Created without a parent and handed over together below, so the tree takes in one
      // insertion per batch and not one per row.
      auto* item = new QTreeWidgetItem(QStringList{q(object.name)});
      const std::string id = object.id();
      item->setData(0, idRole, q(id));
      item->setData(0, isCollectionRole, false);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      items.push_back(item);
      if (selected.count(id)) chosen.push_back(item);
    }
    budget -= static_cast<std::size_t>(items.size());
    rows.header->addChildren(items);
    // The model's selection, for rows that arrive after the tree was first shown.
    for (auto* item : chosen) item->setSelected(true);
    // Erasing ends the life of the reference rows, so nothing may use it after this line.
    if (rows.next == rows.objects.size()) pending_.erase(pending_.begin());
  }
  rebuilding_ = wasRebuilding;
  if (!pending_.empty()) fillTimer_.start();
}

// Unlike the SQL tree, all rows are created at once and nothing goes into pending_.
void ObjectTreeView::buildCollectionTree() {
  const auto& model = *window_.model;
  for (const auto& group : DataSourceTree::group(model.connection().collections())) {
    std::string key = group.database.value_or(ungroupedCollectionsKey);
    // A group with a database is titled by its name and count, such as "shop (12)"; only the group
    // without one has a translated title.
    QString title = group.database ? q(*group.database) + QStringLiteral(" (") +
                                         QString::number(group.collections.size()) + QStringLiteral(")")
                                   : L("Collections (%lld)", static_cast<long long>(group.collections.size()));
    auto* header = section(title, "group:" + key, nullptr, "");
    for (const auto& collection : group.collections) {
      auto* item = new QTreeWidgetItem(header, {q(collection.name)});
      item->setData(0, idRole, q(collection.id()));
      item->setData(0, isCollectionRole, true);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    header->setExpanded(!window_.state.collapsedGroupKeys().count(key));
  }
}

// Needs a key-value session, since the optional is dereferenced unchecked; refresh() calls it only
// after testing for one. The rows carry no id, so clicks, the menu and syncSelection() pass over
// them.
void ObjectTreeView::buildKeyValue() {
  const auto& session = *window_.model->connection().keyValueSession();
  auto* header = section(q(session.displayName), std::nullopt, nullptr, "");
  new QTreeWidgetItem(header, {L("Driver") + QStringLiteral(": ") + q(session.driverDisplayName)});
  if (session.isProduction) {
    auto* production = new QTreeWidgetItem(header, {QString::fromUtf8("\xE2\x9A\xA0 ") + L("Production")});
    production->setForeground(0, QColor(0xe6, 0x7e, 0x22));
  }
  header->setExpanded(true);
}

// Finds only rows already added: while batches are still queued, a listed object can give null.
// The pointer is good until the next rebuild.
QTreeWidgetItem* ObjectTreeView::row(const std::string& id) const {
  for (int s = 0; s < tree_->topLevelItemCount(); ++s) {
    auto* header = tree_->topLevelItem(s);
    for (int i = 0; i < header->childCount(); ++i)
      if (header->child(i)->data(0, idRole).toString() == q(id)) return header->child(i);
  }
  return nullptr;
}

// Notes the modifier keys at the press for rowClicked(), as itemClicked does not pass them on. The
// event itself goes on to the tree.
bool ObjectTreeView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tree_->viewport() && event->type() == QEvent::MouseButtonPress)
    pressModifiers_ = static_cast<QMouseEvent*>(event)->modifiers();
  return QWidget::eventFilter(watched, event);
}

// Replaces the model's selection with the ids of the selected rows; with none selected, the
// model's set becomes empty.
void ObjectTreeView::syncSelection() {
  if (rebuilding_) return;
  std::set<std::string> ids;
  for (auto* item : tree_->selectedItems())
    if (item->data(0, idRole).isValid()) ids.insert(item->data(0, idRole).toString().toStdString());
  window_.model->connection().setSelectedObjectIDs(std::move(ids));
}

void ObjectTreeView::rowClicked(QTreeWidgetItem* item) {
  if (!item || !item->data(0, idRole).isValid()) return;
  // Ctrl and Shift extend the selection and open nothing.
  if (pressModifiers_ & (Qt::ControlModifier | Qt::ShiftModifier)) return;
  auto id = item->data(0, idRole).toString().toStdString();
  auto model = window_.model;
  model->connection().setSelectedObjectIDs({id});
  // The id is looked up in the model's current list. If the object has gone since the row was
  // made, nothing opens.
  if (item->data(0, isCollectionRole).toBool()) {
    for (const auto& c : model->connection().collections())
      if (c.id() == id) return model->dataSources().openCollection(c);
  } else {
    for (const auto& o : model->connection().objects())
      if (o.id() == id) return window_.commands.open(o);
  }
}

// The item must not be null. It gives an empty list when the model no longer has the row's object.
QList<QAction*> ObjectTreeView::menuActions(QTreeWidgetItem* item) {
  auto id = item->data(0, idRole).toString().toStdString();
  if (item->data(0, isCollectionRole).toBool()) {
    for (const auto& c : window_.model->connection().collections())
      if (c.id() == id) return collectionActions(c);
  } else {
    for (const auto& o : window_.model->connection().objects())
      if (o.id() == id) return objectActions(o);
  }
  return {};
}

namespace {
QAction* divider(QObject* parent) {
  auto* action = new QAction(parent);
  action->setSeparator(true);
  return action;
}
}  // namespace

// The actions fit the object's kind and the session at the time of the call. Their callbacks hold
// copies of the object, since the reference points into a model list that may change before the
// click.
QList<QAction*> ObjectTreeView::objectActions(const SchemaObject& object) {
  QList<QAction*> actions;
  auto model = window_.model;
  auto add = [&](const char* title, std::function<void()> run) {
    auto* action = new QAction(L(title), this);
    connect(action, &QAction::triggered, this, [run] { run(); });
    actions << action;
    return action;
  };
  bool relational = object.kind == SchemaObjectKind::table || object.kind == SchemaObjectKind::view;
  if (relational) add("Open Data", [model, object] { model->schema().select(object); });
  switch (object.kind) {
    case SchemaObjectKind::table:
      add("Edit Table\xE2\x80\xA6", [model, object] {
        // The design arrives through a callback, and without one no tab opens.
        model->schema().tableDesign(object, [model](std::optional<TableDesign> design) {
          if (design) model->schema().openAlterTable(*design);
        });
      });
      break;
    case SchemaObjectKind::view:
      add("Edit View\xE2\x80\xA6", [model, object] { model->schema().openRoutineTab(object); });
      break;
    // Procedures share the function's title here, though their drop action has a title of its own.
    case SchemaObjectKind::function:
    case SchemaObjectKind::procedure:
      add("Edit Function\xE2\x80\xA6", [model, object] { model->schema().openRoutineTab(object); });
      break;
    case SchemaObjectKind::trigger:
      add("Edit Trigger\xE2\x80\xA6", [model, object] { model->schema().openRoutineTab(object); });
      break;
    case SchemaObjectKind::index: break;
  }
  add("Copy Name", [object] { QApplication::clipboard()->setText(q(object.name)); });
  add("Copy Qualified Name", [object] { QApplication::clipboard()->setText(q(object.qualifiedName())); });
  add("Show DDL", [this, object] { window_.state.setDDLObject(object); });
  if (relational) add("Quick Info\xE2\x80\xA6", [this, object] { window_.state.setStatsObject(object); });
  auto session = model->connection().session();
  if (object.kind == SchemaObjectKind::table && session)
    add("Export\xE2\x80\xA6", [this, object] { exportTable(object); });
  actions << divider(this);
  if (object.kind == SchemaObjectKind::table) {
    // The session is read again at the click, since the one seen while building the menu may have
    // closed by then; in that case nothing runs.
    add("Truncate Table\xE2\x80\xA6", [model, object] {
      if (auto s = model->connection().session())
        model->schema().runDestructiveStatements({SchemaObjectStatements::truncate(object, *s->dialect)});
    });
  }
  const char* dropTitle = object.kind == SchemaObjectKind::table       ? "Drop Table\xE2\x80\xA6"
                          : object.kind == SchemaObjectKind::view      ? "Drop View\xE2\x80\xA6"
                          : object.kind == SchemaObjectKind::function  ? "Drop Function\xE2\x80\xA6"
                          : object.kind == SchemaObjectKind::procedure ? "Drop Procedure\xE2\x80\xA6"
                                                                       : "Drop Trigger\xE2\x80\xA6";
  // drop() may have no statement for this object and engine, so the click runs one only if it gets
  // one.
  auto* drop = add(dropTitle, [model, object] {
    auto s = model->connection().session();
    if (!s) return;
    if (auto statement = SchemaObjectStatements::drop(object, s->config.driver, *s->dialect))
      model->schema().runDestructiveStatements({*statement});
  });
  // A PostgreSQL trigger is dropped with its table, which the listing does not carry.
  if (session && !SchemaObjectStatements::drop(object, session->config.driver, *session->dialect)) {
    // The check makes the same drop() call as the action, so the entry is greyed out when a click
    // would find no statement to run.
    drop->setEnabled(false);
    drop->setToolTip(L("This object cannot be dropped from here; use its DDL."));
  }
  auto selected = static_cast<long long>(model->connection().selectedObjectIDs().size());
  // Counts the model's whole selection, not just the clicked object. A single selected object is
  // already served by the entry above.
  if (selected >= 2) {
    actions << divider(this);
    // add() translates a fixed title, so the text with the number is put together and set
    // afterwards, as in "Drop Selected Objects (3)…".
    add("", [model] { model->schema().dropSelectedObjects(); })
        ->setText(L("Drop Selected Objects (") + QString::number(selected) + QString::fromUtf8(")\xE2\x80\xA6"));
  }
  return actions;
}

// As the table tab's Export: every row, read from the server (the engine's own CSV where
// it writes one), never the pages a grid holds.
void ObjectTreeView::exportTable(const SchemaObject& table) {
  auto session = window_.model->connection().session();
  if (!session) return;
  // The callbacks can come after this view is gone; the guarded pointer is then null and they do
  // nothing. They carry the id of the session the export began with, for showExportStatus() to
  // compare.
  QPointer<ObjectTreeView> self(this);
  const QString name = q(table.name);
  const Uuid id = session->id;
  ExportPanel::presentTable(
      TableRef{table.database, table.name}, *session, this,
      [self, name, id](std::optional<std::string> message) {
        if (self && message) self->showExportStatus(q(*message), name, id);
      },
      [self, name, id](long long rows) {
        if (self) self->showExportStatus(L("Exporting\xE2\x80\xA6 %lld rows written", rows), name, id);
      });
}

void ObjectTreeView::showExportStatus(const QString& text, const QString& table, const Uuid& session) {
  // An export that ends after a switch of connection says nothing of the new one's tables.
  const auto current = window_.model->connection().session();
  if (!current || current->id != session) return;
  // Remembered so that refresh() can hide the message once another session, or none, is current.
  exportSession_ = session;
  exportStatus_->setText(text);
  // The visible text need not name the table, so the tooltip does: “orders”: followed by the
  // message.
  exportStatus_->setToolTip(QStringLiteral("\u201C") + table + QStringLiteral("\u201D: ") + text);
  exportStatus_->setVisible(!text.isEmpty());
}

QList<QAction*> ObjectTreeView::collectionActions(const CollectionRef& collection) {
  QList<QAction*> actions;
  auto model = window_.model;
  auto add = [&](const char* title, std::function<void()> run) {
    auto* action = new QAction(L(title), this);
    connect(action, &QAction::triggered, this, [run] { run(); });
    actions << action;
    return action;
  };
  // Falls back to document when the session closed before the menu was built.
  auto kind = model->connection().dataSourceSession() ? model->connection().dataSourceSession()->kind
                                                      : DataSourceKind::document;
  // A failure is handed to the schema model as the quick action's error; success reports nothing
  // here.
  auto write = [model](DataSourceChangeSet change) {
    model->dataSources().applyDataSourceWrite(change, [model](std::optional<std::string> failure) {
      if (failure) model->schema().setQuickActionError(failure);
    });
  };
  std::string name = collection.name;
  add("Copy Name", [name] { QApplication::clipboard()->setText(q(name)); });
  add("Open Collection", [model, collection] { model->dataSources().openCollection(collection); });
  switch (kind) {
    case DataSourceKind::document:
      add("Mongo Shell Query", [model, name] { model->tabs().newMongoShellTab(mongoShellFindAll(name), name); });
      break;
    case DataSourceKind::search:
      add("New Elasticsearch Query", [model, name] { model->tabs().newElasticsearchQueryTab("", name, name); });
      break;
    case DataSourceKind::vector:
      add("New Qdrant Query", [model, name] { model->tabs().newQdrantQueryTab("", name, name); });
      break;
  }
  actions << divider(this);
  // An empty filter object sets no conditions and so matches every document. Vector collections
  // take a different change, chosen by the kind known when the menu was built.
  add("Truncate Collection\xE2\x80\xA6", [write, kind, name] {
    if (kind == DataSourceKind::vector)
      write(DataSourceChangeSet::Delete{name, OrvelDocument::null()});
    else
      write(DataSourceChangeSet::DeleteByFilter{name, OrvelDocument::object({}), true});
  });
  // Vector collections get neither the drop entry nor the one for several selected collections.
  if (kind != DataSourceKind::vector) {
    add("Drop Collection\xE2\x80\xA6", [write, name] { write(DataSourceChangeSet::DropCollection{name}); });
    auto selected = static_cast<long long>(model->connection().selectedObjectIDs().size());
    if (selected >= 2) {
      actions << divider(this);
      add("", [model] { model->schema().dropSelectedObjects(); })
          ->setText(L("Drop Selected Collections (") + QString::number(selected) + QString::fromUtf8(")\xE2\x80\xA6"));
    }
  }
  return actions;
}

}  // namespace orvel
