/*
 * Builds the key browser's widgets once and afterwards redraws them from KeyValueBrowserState.
 * Input in the picker, the pattern field, the buttons and the list calls a method of the state;
 * the state reports which property changed, and the watcher connected in the constructor runs the
 * matching show method. The model holds its own copy of the entries, so the selected key is looked
 * up again whenever the selection is drawn. While updatingSelection_ is set, selection changes
 * come from the code and are not sent back to the state. The delete alert and the new-key sheet
 * open and close through the same watcher.
 */
#include "OrvelUI/Views/KeyValue/KeyValueBrowserView.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include "OrvelPlatform/RawEnum.h"
#include "OrvelUI/Views/KeyValue/KeyValueDetailView.h"
#include "OrvelUI/Views/KeyValue/KeyValueLook.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/SharedControls.h"
#include "OrvelUI/Views/KeyValue/NewKeyValueSheet.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"

namespace orvel {

// The listed keys: the key, its type as a badge and, with write access, the trash button.
class KeyValueKeyListModel : public QAbstractTableModel {
 public:
  KeyValueKeyListModel(bool canDelete, QObject* parent) : QAbstractTableModel(parent), canDelete_(canDelete) {}

  // Replaces the whole list under a model reset. The view forgets its selection with it, so the
  // caller has to select the row of the current key again, as showEntries does.
  void setEntries(const std::vector<KeyValueEntry>& entries) {
    beginResetModel();
    entries_ = entries;
    endResetModel();
  }
  // `row` is not checked and must come from the current list. The reference is good until the next
  // setEntries.
  const KeyValueEntry& entry(int row) const { return entries_[static_cast<std::size_t>(row)]; }
  // Compares whole keys from the top, so the first match wins; -1 means the key is not listed.
  int rowOf(const std::string& key) const {
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].key == key) return static_cast<int>(i);
    return -1;
  }

  int rowCount(const QModelIndex& parent = {}) const override {
    // Rows have no children: the tree view asks this for a row as well, and 0 keeps the list flat.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
  }
  // The trash column comes last, so leaving it out for a read-only list does not shift the key and
  // type columns.
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : (canDelete_ ? 3 : 2); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const auto& entry = entries_[static_cast<std::size_t>(index.row())];
    switch (index.column()) {
      case 0:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return storeText(entry.key);
        break;
      case 1:
        // The type's name as the server's documentation writes it, not translated: the
        // case name, with a sorted set in two words.
        if (role == Qt::DisplayRole)
          return entry.type == KeyValueType::sortedSet ? QStringLiteral("sorted set")
                                                       : QString::fromLatin1(rawValue(entry.type).data());
        break;
      case KeyValueBrowserView::trashColumn:
        if (role == Qt::DecorationRole) return themeSymbol("trash");
        if (role == Qt::ToolTipRole) return L("Delete");
        break;
    }
    return {};
  }

 private:
  bool canDelete_;
  std::vector<KeyValueEntry> entries_;
};

namespace {

// The type badge: caption2 text in the secondary colour on a faint capsule.
class TypeBadgeDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Lets the style draw the cell with its text removed, which keeps the selection background, and
  // then paints the capsule and the type name over it.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
    QString text = index.data().toString();
    QFont font = caption2Font(option.font);
    QFontMetrics metrics(font);
    // The margins are 6 pixels at either side and 2 above and below. A text 40 wide and 14 high
    // gets a capsule of 52 by 18; the radius of 9, half the height, makes its ends round.
    QSize size(metrics.horizontalAdvance(text) + 12, metrics.height() + 4);
    QRect capsule(option.rect.right() - size.width() - 4, option.rect.center().y() - size.height() / 2, size.width(),
                  size.height());
    // The view goes on to paint other cells with this painter, so its pen, brush, font and hints
    // are put back at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(secondaryFillColor(option.widget));
    painter->drawRoundedRect(capsule, size.height() / 2.0, size.height() / 2.0);
    painter->setFont(font);
    painter->setPen(secondaryTextColor(option.widget));
    painter->drawText(capsule, Qt::AlignCenter, text);
    painter->restore();
  }
  // The column is sized to this hint, so it must leave room for the capsule and the gap to its
  // right. For a text 40 wide it asks for 60 against a capsule of 52. Change it together with the
  // margins in paint.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QFontMetrics metrics(caption2Font(option.font));
    return {metrics.horizontalAdvance(index.data().toString()) + 20, metrics.height() + 8};
  }
};

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

QWidget* centredProgress(QWidget* parent) {
  auto* page = new QWidget(parent);
  auto* layout = new QVBoxLayout(page);
  auto* spinner = new QProgressBar(page);
  // An equal minimum and maximum of 0 turns the bar into a busy indicator without a percentage.
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setMaximumWidth(120);
  layout->addStretch();
  layout->addWidget(spinner, 0, Qt::AlignHCenter);
  layout->addStretch();
  return page;
}

}  // namespace

// Creates the widgets, then connects the watcher, then draws the state once and starts the first
// scan. The show methods use the widgets without checking most of them, so the watcher must not be
// connected before they exist.
KeyValueBrowserView::KeyValueBrowserView(KeyValueCapabilities capabilities, int initialDatabase,
                                         KeyValueBrowserActions actions, QWidget* parent)
    : QWidget(parent) {
  state_ = KeyValueBrowserState::make(capabilities, initialDatabase, std::move(actions));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // Header.
  auto* header = new QHBoxLayout;
  header->setContentsMargins(10, 10, 10, 10);
  auto* symbol = new QLabel(this);
  symbol->setPixmap(themeSymbol("memorychip").pixmap(16, 16));
  header->addWidget(symbol);
  auto* title = new QLabel(L("Keys"), this);
  title->setFont(headlineFont());
  header->addWidget(title);
  if (capabilities.numberedDatabases) {
    database_ = new QComboBox(this);
    database_->setToolTip(L("Database"));
    database_->setAccessibleName(L("Database"));
    database_->setFixedWidth(100);
    for (int number = 0; number < KeyValueBrowserState::databaseChoices; ++number)
      database_->addItem(L("DB %lld", number), number);
    // A database outside the choices still shows as itself.
    if (database_->findData(initialDatabase) < 0) database_->addItem(L("DB %lld", initialDatabase), initialDatabase);
    // `activated` fires for the user's choice and not for setCurrentIndex, so showDatabase cannot
    // trigger another switch. The number is read from the item's data because an added database
    // outside the choices may sit at an index unlike its number.
    connect(database_, &QComboBox::activated, this,
            [this](int index) { state_->setCurrentDatabase(database_->itemData(index).toInt()); });
    header->addWidget(database_);
  }
  pattern_ = new QLineEdit(this);
  pattern_->setPlaceholderText(L("Pattern (e.g. user:*)"));
  pattern_->setFixedWidth(220);
  // Typing just hands the text to the state. Return and "Scan" start a new scan with true, while
  // "Load More" passes false to go on with the next page.
  connect(pattern_, &QLineEdit::textChanged, this,
          [this](const QString& text) { state_->setPattern(storeBytes(text)); });
  connect(pattern_, &QLineEdit::returnPressed, this, [this] { state_->runScan(true); });
  header->addWidget(pattern_);
  scan_ = new QPushButton(themeSymbol("arrow.clockwise"), L("Scan"), this);
  connect(scan_, &QPushButton::clicked, this, [this] { state_->runScan(true); });
  header->addWidget(scan_);
  header->addStretch();
  if (capabilities.write) {
    newKey_ = new QPushButton(themeSymbol("plus"), L("New Key…"), this);
    connect(newKey_, &QPushButton::clicked, this, [this] { state_->setShowNewKeySheet(true); });
    header->addWidget(newKey_);
  }
  layout->addLayout(header);
  layout->addWidget(divider(this));

  auto* split = new QSplitter(Qt::Horizontal, this);
  split->setChildrenCollapsible(false);

  // Key list pane.
  listStack_ = new QStackedWidget(split);
  listStack_->setMinimumWidth(240);
  progressPage_ = centredProgress(listStack_);
  scanFailed_ = new KeyValueEmptyState("xmark.octagon", L("Scan failed"), QString(), listStack_);
  noKeys_ = new KeyValueEmptyState("memorychip", L("No keys"), L("Matching keys appear here"), listStack_);
  listPage_ = new QWidget(listStack_);
  auto* listLayout = new QVBoxLayout(listPage_);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->setSpacing(0);
  list_ = new QTreeView(listPage_);
  model_ = new KeyValueKeyListModel(capabilities.write, list_);
  list_->setModel(model_);
  list_->setRootIsDecorated(false);
  // With equal heights the view need not measure every row, which matters for long key lists.
  list_->setUniformRowHeights(true);
  list_->setHeaderHidden(true);
  // Keys often share a prefix and differ at the end; cutting the middle keeps both ends readable.
  list_->setTextElideMode(Qt::ElideMiddle);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The view does not take ownership of a column delegate; the parent given here deletes it.
  list_->setItemDelegateForColumn(1, new TypeBadgeDelegate(list_));
  // The header has sections only once the model is set, so this follows setModel. The key column
  // takes the spare width, which would otherwise go to the last column.
  list_->header()->setStretchLastSection(false);
  list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  list_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  // Without write access the model has two columns, so section 2 does not exist and must not be
  // configured.
  if (capabilities.write) list_->header()->setSectionResizeMode(trashColumn, QHeaderView::Fixed);
  if (capabilities.write) list_->header()->resizeSection(trashColumn, 28);
  // The selection model was created by setModel; setting another model would replace it and leave
  // this connection behind.
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (updatingSelection_) return;
    // An emptied selection is not passed on, so the state keeps its selected key and the detail
    // pane stays as it is.
    auto rows = list_->selectionModel()->selectedRows();
    if (!rows.isEmpty()) state_->select(model_->entry(rows.first().row()).key);
  });
  // The trash cell asks for the delete and nothing else: it must not select the row.
  if (capabilities.write) list_->viewport()->installEventFilter(this);
  listLayout->addWidget(list_, 1);
  // The button belongs to the list page and so disappears with it when another page is shown.
  loadMore_ = new QPushButton(L("Load More"), listPage_);
  loadMore_->setFlat(true);
  connect(loadMore_, &QPushButton::clicked, this, [this] { state_->runScan(false); });
  listLayout->addWidget(loadMore_);
  for (QWidget* page : {progressPage_, static_cast<QWidget*>(scanFailed_), listPage_, static_cast<QWidget*>(noKeys_)})
    listStack_->addWidget(page);

  // Detail pane.
  detailStack_ = new QStackedWidget(split);
  detailStack_->setMinimumWidth(320);
  selectPrompt_ = new KeyValueEmptyState("memorychip", L("Select a key"),
                                         L("Pick a key from the list to see its value"), detailStack_);
  detailStack_->addWidget(selectPrompt_);

  split->addWidget(listStack_);
  split->addWidget(detailStack_);
  // Extra width goes to the detail pane: from 300 and 600, widening by 100 gives 300 and 700.
  split->setStretchFactor(0, 0);
  split->setStretchFactor(1, 1);
  split->setSizes({300, 600});
  layout->addWidget(split, 1);

  // The connection is kept in watch_, because the lambda uses this view and must not be called
  // after it is gone.
  watch_ = state_->changed.connect([this](KeyValueBrowserProperty property) {
    using P = KeyValueBrowserProperty;
    switch (property) {
      case P::entries:
        showEntries();
        break;
      case P::isLoading:
        showLoading();
        break;
      // Both properties affect the list page alone: the error decides which page shows, the cursor
      // whether more can be loaded.
      case P::loadError:
      case P::nextCursor:
        showListPage();
        break;
      case P::selectedKey:
        showSelection();
        showDetail();
        break;
      case P::currentDatabase:
        showDatabase();
        break;
      case P::pendingDelete:
        showDeleteAlert();
        break;
      case P::showNewKeySheet:
        showNewKeySheet();
        break;
      // The text came from the field itself. Writing it back would move the cursor while the user
      // types.
      case P::pattern:
        break;
    }
  });
  // The watcher reports changes from now on, so what the state already holds is drawn here once.
  // The scan comes last, when its changes can be shown.
  showDatabase();
  showEntries();
  showLoading();
  showDetail();
  state_->runScan(true);
}

// The state is shared and may outlive the view. Dropping the connection first keeps a late change
// from reaching a view that is being destroyed.
KeyValueBrowserView::~KeyValueBrowserView() { watch_ = ScopedConnection(); }

// Installed on the list's viewport with write access. Returning true swallows the event before the
// list sees it; everything but left-button events on a trash cell passes through.
bool KeyValueBrowserView::eventFilter(QObject* watched, QEvent* event) {
  if (watched != list_->viewport()) return QWidget::eventFilter(watched, event);
  const auto type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
    return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  QModelIndex index = list_->indexAt(mouse->position().toPoint());
  if (!index.isValid() || index.column() != trashColumn || mouse->button() != Qt::LeftButton) return false;
  // The press is swallowed too, since the list selects on it, but the request goes out on release.
  // It does not delete yet: the pending delete opens the alert.
  if (type == QEvent::MouseButtonRelease) state_->requestDelete(model_->entry(index.row()).key);
  return true;
}

QWidget* KeyValueBrowserView::keyListPage() const { return listStack_->currentWidget(); }

// The progress and list pages are plain widgets, so the cast gives null for them.
KeyValueEmptyState* KeyValueBrowserView::keyListEmptyState() const {
  return qobject_cast<KeyValueEmptyState*>(listStack_->currentWidget());
}

bool KeyValueBrowserView::showsSelectPrompt() const { return detailStack_->currentWidget() == selectPrompt_; }

// The model must hold the new entries before showSelection looks up the row of the selected key.
void KeyValueBrowserView::showEntries() {
  updatingSelection_ = true;
  model_->setEntries(state_->entries());
  updatingSelection_ = false;
  showSelection();
  showListPage();
}

// The first matching case wins, and the progress and error pages need an empty list. With 50 keys
// listed, loading more or failing to do so leaves the list in place; with none, loading hides an
// earlier error.
void KeyValueBrowserView::showListPage() {
  const bool empty = state_->entries().empty();
  if (state_->isLoading() && empty) {
    listStack_->setCurrentWidget(progressPage_);
  } else if (state_->loadError() && empty) {
    scanFailed_->setDescription(QString::fromStdString(*state_->loadError()));
    listStack_->setCurrentWidget(scanFailed_);
  } else if (!empty) {
    listStack_->setCurrentWidget(listPage_);
  } else {
    listStack_->setCurrentWidget(noKeys_);
  }
  loadMore_->setVisible(state_->nextCursor().has_value());
  loadMore_->setText(state_->isLoading() ? L("Loading…") : L("Load More"));
  loadMore_->setEnabled(!state_->isLoading());
}

// The database cannot be switched while a scan is running.
void KeyValueBrowserView::showLoading() {
  if (database_) database_->setEnabled(!state_->isLoading());
  showListPage();
}

// The flag is a plain bool and not a counter: it is down when this returns, so a caller cannot
// rely on it staying up across the call.
void KeyValueBrowserView::showSelection() {
  updatingSelection_ = true;
  const auto& key = state_->selectedKey();
  // No selected key and a key that is not listed both give -1 and clear the list's selection.
  int row = key ? model_->rowOf(*key) : -1;
  if (row < 0) {
    // A selected key that the list no longer holds stays shown in the detail pane.
    list_->selectionModel()->clearSelection();
  } else {
    list_->selectionModel()->select(model_->index(row, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list_->scrollTo(model_->index(row, 0));
  }
  updatingSelection_ = false;
}

void KeyValueBrowserView::showDetail() {
  const auto& key = state_->selectedKey();
  if (!key) {
    detailStack_->setCurrentWidget(selectPrompt_);
    return;
  }
  // Created for the first selected key and reused for later ones. Without a key it stays in the
  // stack behind the prompt.
  if (!detail_) {
    detail_ = new KeyValueDetailView(*key, state_->capabilities().write, state_->actions(), detailStack_);
    detailStack_->addWidget(detail_);
  } else {
    detail_->setKey(*key);
  }
  detailStack_->setCurrentWidget(detail_);
}

void KeyValueBrowserView::showDatabase() {
  if (!database_) return;
  // A database that the picker does not offer leaves its choice unchanged.
  int index = database_->findData(state_->currentDatabase());
  if (index >= 0) database_->setCurrentIndex(index);
}

// Brings the alert in line with the pending delete: none closes it, a new one opens it, and a
// change while it is open replaces the command text.
void KeyValueBrowserView::showDeleteAlert() {
  auto preview = state_->pendingDeletePreview();
  if (!preview) {
    if (deleteAlert_) {
      // hide() does not emit `finished`, so closing the alert from here neither confirms nor
      // cancels anything.
      deleteAlert_->hide();
      deleteAlert_->deleteLater();
      deleteAlert_ = nullptr;
    }
    return;
  }
  if (deleteAlert_) {
    deleteAlert_->setInformativeText(QString::fromStdString(*preview));
    return;
  }
  deleteAlert_ = new QMessageBox(this);
  deleteAlert_->setWindowTitle(L("Delete this key?"));
  deleteAlert_->setText(L("Delete this key?"));
  deleteAlert_->setInformativeText(QString::fromStdString(*preview));
  deleteAlert_->setTextFormat(Qt::PlainText);
  auto* cancel = deleteAlert_->addButton(L("Cancel"), QMessageBox::RejectRole);
  auto* remove = deleteAlert_->addButton(L("Delete"), QMessageBox::DestructiveRole);
  // Return and Escape both land on "Cancel", so deleting takes a deliberate choice.
  deleteAlert_->setDefaultButton(cancel);
  deleteAlert_->setEscapeButton(cancel);
  keepTitleWhole(deleteAlert_);
  QMessageBox* alert = deleteAlert_;
  connect(alert, &QMessageBox::finished, this, [this, alert, remove] {
    bool confirmed = alert->clickedButton() == remove;
    // Cleared before the state is told, because its answer may run showDeleteAlert again, which
    // must not find an alert that is already finished. The alert itself is deleted later, as it is
    // still emitting this signal.
    if (deleteAlert_ == alert) deleteAlert_ = nullptr;
    alert->deleteLater();
    // Any other way out of the alert leaves the key alone.
    if (confirmed)
      state_->confirmDelete();
    else
      state_->cancelDelete();
  });
  // Does not block: the answer arrives through `finished`.
  deleteAlert_->open();
}

// Opens or closes the sheet to match the state. The sheet's own close request also goes through
// the state and comes back here, so deleteLater is needed: the sheet may still be running the
// callback.
void KeyValueBrowserView::showNewKeySheet() {
  if (!state_->showNewKeySheet()) {
    if (sheet_) {
      sheet_->hide();
      sheet_->deleteLater();
      sheet_ = nullptr;
    }
    return;
  }
  if (sheet_) return;
  // The callbacks hold the state weakly, so a sheet does not keep it alive; once the state is gone
  // they do nothing.
  std::weak_ptr<KeyValueBrowserState> weak = state_;
  sheet_ = new NewKeyValueSheet(
      state_->actions().preview,
      [weak](const KeyValueChangeSet& change, KeyValueBrowserActions::TextDone done) {
        if (auto state = weak.lock()) state->create(change, std::move(done));
      },
      [weak] {
        if (auto state = weak.lock()) state->setShowNewKeySheet(false);
      },
      this);
  sheet_->open();
}

}  // namespace orvel
