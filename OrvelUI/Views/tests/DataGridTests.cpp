#include <gtest/gtest.h>

#include <QStyledItemDelegate>
#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "OrvelCore/ClipboardFormatter.h"
#include "OrvelDriverKit/testing/UnmadeRows.h"
#include "OrvelDriverSQLite/SQLiteDialect.h"
#include "OrvelUI/Views/Grids/BufferStatusBar.h"
#include "OrvelUI/Views/Grids/DataGridView.h"
#include "OrvelUI/Views/Grids/GridCopy.h"
#include "OrvelUI/Views/Grids/ResultTableLook.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"
#include "ViewTestSupport.h"

using namespace orvel;
using namespace orvel::testing;

namespace {

QStringList titles(const QMenu& menu) {
  QStringList list;
  for (auto* action : menu.actions()) list << (action->isSeparator() ? QStringLiteral("—") : action->text());
  return list;
}

QAction* action(const QMenu& menu, const QString& text) {
  for (auto* a : menu.actions())
    if (a->text() == text) return a;
  return nullptr;
}

QString cellText(const DataGridView& grid, int row, int column, int role = Qt::DisplayRole) {
  return grid.model()->data(grid.model()->index(row, column), role).toString();
}

QColor cellColor(const DataGridView& grid, int row, int column) {
  return grid.model()->data(grid.model()->index(row, column), Qt::ForegroundRole).value<QBrush>().color();
}

void selectRows(DataGridView& grid, std::initializer_list<int> rows) {
  grid.clearSelection();
  for (int row : rows)
    grid.selectionModel()->select(grid.model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// What the window shows now, as the screen has it (not painted afresh, as a grab would).
QImage onScreen(QWidget& window) {
  QApplication::processEvents();
  return window.screen()->grabWindow(window.winId()).toImage();
}

// The same model with the alignment every cell has anyway given as a role of its own, which
// sends each cell down the delegate's general way of drawing.
class AlignedProxy : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return QIdentityProxyModel::data(index, role);
  }
};

// Notes the cells painted as under the pointer.
class HoverSpy : public QStyledItemDelegate {
 public:
  mutable std::vector<QModelIndex> hovered;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (option.state & QStyle::State_MouseOver) hovered.push_back(index);
    QStyledItemDelegate::paint(painter, option, index);
  }
};

class DataGridTest : public ViewTest {
 protected:
  std::shared_ptr<ResultBuffer> people() {
    return finishedBuffer({{"id", "integer"}, {"name", "text"}},
                          {{{OrvelValue::fromInt(1), OrvelValue::text("Ada")},
                            {OrvelValue::fromInt(2), OrvelValue::null()},
                            {OrvelValue::fromInt(3), OrvelValue::text(std::string(5000, 'x'))},
                            {OrvelValue::fromInt(4), OrvelValue::text("first line\nsecond line")}}});
  }
};

}  // namespace

TEST_F(DataGridTest, ShowsColumnsAndGrowsByOneInsertPerBatch) {
  auto [stream, out] = Stream<ResultEvent>::makeWithContinuation();
  auto buffer = ResultBuffer::make();
  DataGridView grid(buffer);
  ModelSignals announced(grid.model());
  buffer->consume(std::move(stream));
  out.yield(ResultEvent::columns({{"a", "int"}, {"b", "int"}}));
  ASSERT_TRUE(pumpUntil([&] { return grid.model()->columnCount() == 2; }));
  EXPECT_EQ(grid.model()->headerData(0, Qt::Horizontal).toString(), "a");
  EXPECT_EQ(grid.model()->headerData(1, Qt::Horizontal).toString(), "b");
  int resetsAfterColumns = announced.resets;

  for (int batch : {500, 500, 7}) {
    int before = grid.model()->rowCount();
    out.yield(ResultEvent::rows(intRows(batch)));
    ASSERT_TRUE(pumpUntil([&] { return grid.model()->rowCount() == before + batch; }));
  }
  out.finish();
  ASSERT_TRUE(pumpUntil([&] { return !buffer->isConsuming(); }));

  EXPECT_EQ(announced.inserted, (std::vector<std::pair<int, int>>{{0, 499}, {500, 999}, {1000, 1006}}));
  EXPECT_EQ(announced.resets, resetsAfterColumns);  // rows never reset the model
  EXPECT_EQ(cellText(grid, 1006, 1), "61");  // the seventh row of the last batch
}

// Batches arriving faster than the grid repaints are announced together; whatever is still
// held back is announced the moment the stream ends, so the grid has every row by then.
TEST_F(DataGridTest, PacedAnnouncementsEndWithEveryRowAndTheLastOnes) {
  auto [stream, out] = Stream<ResultEvent>::makeWithContinuation();
  auto buffer = ResultBuffer::make();
  DataGridView grid(buffer);
  ModelSignals announced(grid.model());
  buffer->consume(std::move(stream));
  out.yield(ResultEvent::columns({{"a", "int"}, {"b", "int"}}));
  constexpr int batches = 12;
  for (int i = 0; i < batches; ++i) out.yield(ResultEvent::rows(intRows(500)));
  out.yield(ResultEvent::rows(intRows(7)));
  out.finish();
  ASSERT_TRUE(pumpUntil([&] { return !buffer->isConsuming(); }));

  const int total = batches * 500 + 7;
  EXPECT_EQ(grid.model()->rowCount(), total);  // no further pumping: the end brought the rest
  ASSERT_FALSE(announced.inserted.empty());
  EXPECT_LE(announced.inserted.size(), static_cast<std::size_t>(batches + 1));
  int next = 0;
  for (auto [first, last] : announced.inserted) {
    EXPECT_EQ(first, next);  // contiguous, in order, none twice
    next = last + 1;
  }
  EXPECT_EQ(next, total);
  EXPECT_EQ(cellText(grid, total - 1, 1), "61");  // the seventh row of the last batch
  EXPECT_EQ(cellText(grid, 4096, 0), "960");  // the first row past a storage chunk: row 96 of batch 8
}

TEST_F(DataGridTest, NewRunRemovesTheOldRowsAndKeepsWidthsForTheSameColumns) {
  auto buffer = finishedBuffer({{"a", ""}, {"b", ""}}, {intRows(3)});
  DataGridView grid(buffer);
  EXPECT_EQ(grid.horizontalHeader()->sectionSize(0), 140);
  grid.horizontalHeader()->resizeSection(0, 300);

  ModelSignals announced(grid.model());
  auto [stream, out] = Stream<ResultEvent>::makeWithContinuation();
  buffer->consume(std::move(stream));
  EXPECT_EQ(grid.model()->rowCount(), 0);
  EXPECT_EQ(announced.removed, (std::vector<std::pair<int, int>>{{0, 2}}));
  out.yield(ResultEvent::columns({{"a", "other type"}, {"b", ""}}));
  out.yield(ResultEvent::rows(intRows(2)));
  out.finish();
  ASSERT_TRUE(pumpUntil([&] { return !buffer->isConsuming(); }));
  EXPECT_EQ(grid.model()->rowCount(), 2);
  EXPECT_EQ(grid.horizontalHeader()->sectionSize(0), 300);

  auto [wider, more] = Stream<ResultEvent>::makeWithContinuation();
  buffer->consume(std::move(wider));
  more.yield(ResultEvent::columns({{"a", ""}, {"b", ""}, {"c", ""}}));
  more.finish();
  ASSERT_TRUE(pumpUntil([&] { return !buffer->isConsuming(); }));
  ASSERT_EQ(grid.model()->columnCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(grid.horizontalHeader()->sectionSize(i), 140);
}

TEST_F(DataGridTest, NullAndLongCells) {
  DataGridView grid(people());
  auto palette = QApplication::palette();
  EXPECT_EQ(cellText(grid, 1, 1), "NULL");
  EXPECT_EQ(cellColor(grid, 1, 1), palette.color(QPalette::PlaceholderText));
  EXPECT_EQ(cellColor(grid, 0, 1), palette.color(QPalette::Text));
  // The model never shortens a value; the cell cuts it at the column edge, on one line.
  EXPECT_EQ(cellText(grid, 2, 1).size(), 5000);
  auto* delegate = qobject_cast<QStyledItemDelegate*>(grid.itemDelegate());
  ASSERT_NE(delegate, nullptr);
  EXPECT_EQ(delegate->displayText(cellText(grid, 3, 1), QLocale()), QString("first line") + QChar(0x2026));
  EXPECT_EQ(delegate->displayText(cellText(grid, 0, 1), QLocale()), "Ada");
  EXPECT_FALSE(grid.wordWrap());
  EXPECT_EQ(grid.textElideMode(), Qt::ElideRight);
  EXPECT_EQ(grid.verticalHeader()->defaultSectionSize(), 22);
}

TEST_F(DataGridTest, OverlayAppendedAndDeletedRows) {
  DataGridView grid(people());
  DataGridOptions options;
  options.appendedRowCount = 1;
  options.overlay = [](int row, int column) -> std::optional<OrvelValue> {
    if (row == 0 && column == 1) return OrvelValue::null();          // staged NULL
    if (row == 2 && column == 0) return OrvelValue::fromInt(3);      // equal to the buffer's value
    return std::nullopt;
  };
  options.isRowDeleted = [](int row) { return row == 3; };
  ModelSignals announced(grid.model());
  grid.setOptions(options);
  EXPECT_EQ(announced.inserted, (std::vector<std::pair<int, int>>{{4, 4}}));
  EXPECT_EQ(grid.model()->rowCount(), 5);

  QColor orange(255, 149, 0);
  auto palette = QApplication::palette();
  EXPECT_EQ(cellText(grid, 0, 1), "NULL");
  EXPECT_EQ(cellColor(grid, 0, 1), orange);
  EXPECT_EQ(cellColor(grid, 2, 0), orange);  // a staged value is orange even when unchanged
  EXPECT_EQ(cellText(grid, 4, 0), "NULL");
  EXPECT_EQ(cellText(grid, 4, 1), "NULL");
  EXPECT_EQ(cellColor(grid, 4, 1), palette.color(QPalette::PlaceholderText));
  EXPECT_NEAR(cellColor(grid, 3, 0).alphaF(), 0.35 * palette.color(QPalette::Text).alphaF(), 0.01);

  options.appendedRowCount = 0;
  grid.setOptions(options);
  EXPECT_EQ(announced.removed, (std::vector<std::pair<int, int>>{{4, 4}}));
  EXPECT_EQ(grid.model()->rowCount(), 4);
}

TEST_F(DataGridTest, EditingHandsTheTextToTheHostOnlyWhenEditable) {
  DataGridView grid(people());
  grid.resize(400, 300);
  grid.show();
  std::vector<std::tuple<int, int, std::string>> edits;
  DataGridOptions options;
  options.onEdit = [&](int row, int column, const std::string& text) { edits.emplace_back(row, column, text); };

  grid.setOptions(options);  // not editable
  EXPECT_FALSE(grid.model()->flags(grid.model()->index(1, 1)) & Qt::ItemIsEditable);
  EXPECT_FALSE(grid.model()->setData(grid.model()->index(1, 1), "x", Qt::EditRole));
  EXPECT_TRUE(edits.empty());

  options.isEditable = true;
  grid.setOptions(options);
  grid.setCurrentIndex(grid.model()->index(1, 1));
  grid.edit(grid.model()->index(1, 1));
  auto* editor = grid.viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), "NULL");
  pressKey(editor, Qt::Key_Return);  // ends editing without typing
  QApplication::processEvents();      // the delegate commits on the next turn
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0], std::make_tuple(1, 1, std::string("NULL")));
}

TEST_F(DataGridTest, ContextMenuItemsFollowTheCallbacks) {
  DataGridView grid(people());
  DataGridOptions options;
  EXPECT_EQ(grid.makeContextMenu(4, 0), nullptr);  // below the last row
  EXPECT_EQ(grid.makeContextMenu(-1, 0), nullptr);
  auto bare = grid.makeContextMenu(0, 0);
  ASSERT_NE(bare, nullptr);
  EXPECT_TRUE(bare->isEmpty());

  options.onViewCell = [](int, int) {};
  options.foreignKeyTarget = [](int column) -> std::optional<std::string> {
    return column == 0 ? std::optional<std::string>("customers") : std::nullopt;
  };
  options.onJumpToReference = [](int, int) {};
  options.copyFormats = {GridCopyFormat::csv, GridCopyFormat::json};
  options.isEditable = true;
  options.onPasteRows = [] {};
  QApplication::clipboard()->setText("1,2");
  grid.setOptions(options);
  EXPECT_EQ(titles(*grid.makeContextMenu(0, 0)),
            QStringList({"View Cell…", "—", "Jump to customers", "—", "Copy as CSV", "Copy as JSON", "—", "Set NULL",
                         "Delete 1 row", "—", "Paste Rows"}));
  // No reference on column 1; an empty clipboard offers no Paste Rows.
  QApplication::clipboard()->clear();
  EXPECT_EQ(titles(*grid.makeContextMenu(0, 1)),
            QStringList({"View Cell…", "—", "Copy as CSV", "Copy as JSON", "—", "Set NULL", "Delete 1 row"}));
  options.copyFormats.clear();
  options.onViewCell = nullptr;
  grid.setOptions(options);
  EXPECT_EQ(titles(*grid.makeContextMenu(0, 1)), QStringList({"Set NULL", "Delete 1 row"}));
}

TEST_F(DataGridTest, MenuActionsCallTheHostWithTheTargetRows) {
  DataGridView grid(people());
  std::vector<int> deleted;
  std::vector<std::pair<int, int>> viewed, nulled, jumped;
  DataGridOptions options;
  options.isEditable = true;
  options.onDeleteRows = [&](const std::vector<int>& rows) { deleted = rows; };
  options.onViewCell = [&](int r, int c) { viewed.emplace_back(r, c); };
  options.onSetNull = [&](int r, int c) { nulled.emplace_back(r, c); };
  options.foreignKeyTarget = [](int) -> std::optional<std::string> { return "t"; };
  options.onJumpToReference = [&](int r, int c) { jumped.emplace_back(r, c); };
  grid.setOptions(options);

  selectRows(grid, {3, 1, 2});
  struct Case {
    int clickedRow;
    QString deleteTitle;
    std::vector<int> rows;
  };
  for (const auto& c : {Case{0, "Delete 1 row", {0}}, Case{2, "Delete 3 row(s)", {1, 2, 3}}}) {
    auto menu = grid.makeContextMenu(c.clickedRow, 1);
    auto* del = action(*menu, c.deleteTitle);
    ASSERT_NE(del, nullptr) << c.deleteTitle.toStdString();
    del->trigger();
    EXPECT_EQ(deleted, c.rows);
  }
  auto menu = grid.makeContextMenu(2, 1);
  action(*menu, "View Cell…")->trigger();
  action(*menu, "Set NULL")->trigger();
  action(*menu, "Jump to t")->trigger();
  EXPECT_EQ(viewed, (std::vector<std::pair<int, int>>{{2, 1}}));
  EXPECT_EQ(nulled, (std::vector<std::pair<int, int>>{{2, 1}}));
  EXPECT_EQ(jumped, (std::vector<std::pair<int, int>>{{2, 1}}));

  // Set NULL without its callback is offered on an editable grid and does nothing.
  options.onSetNull = nullptr;
  grid.setOptions(options);
  auto again = grid.makeContextMenu(2, 1);
  action(*again, "Set NULL")->trigger();
  EXPECT_EQ(nulled.size(), 1u);
}

TEST_F(DataGridTest, SelectionIsCopiedInEachFormat) {
  auto buffer = people();
  DataGridView grid(buffer);
  auto shared = std::make_shared<const SQLiteDialect>();
  const SQLDialect& dialect = *shared;
  TableRef table{std::nullopt, "people"};
  DataGridOptions options;
  auto formats = allCases<GridCopyFormat>();
  options.copyFormats.assign(formats.begin(), formats.end());
  options.onCopy = [&](const std::vector<int>& rows, GridCopyFormat format) {
    GridCopy::copyRows(rows, format, *buffer, table, shared);
  };
  grid.setOptions(options);
  selectRows(grid, {1, 0});
  std::vector<Row> picked = {buffer->rows()[0].toRow(), buffer->rows()[1].toRow()};
  const auto& columns = buffer->columns();
  struct Case {
    GridCopyFormat format;
    std::string expected;
    std::string contains;
  };
  const Case cases[] = {
      {GridCopyFormat::csv, ClipboardFormatter::csv(columns, picked), "id,name"},
      {GridCopyFormat::json, ClipboardFormatter::json(columns, picked), "\"name\""},
      {GridCopyFormat::markdown, ClipboardFormatter::markdown(columns, picked), "| id"},
      {GridCopyFormat::sqlInsert, ClipboardFormatter::sqlInserts(table, columns, picked, dialect), "INSERT INTO \"people\""},
  };
  for (const auto& c : cases) {
    QApplication::clipboard()->clear();
    auto menu = grid.makeContextMenu(0, 0);
    auto* copy = action(*menu, title(c.format));
    ASSERT_NE(copy, nullptr);
    copy->trigger();
    auto text = QApplication::clipboard()->text().toStdString();
    EXPECT_EQ(text, c.expected) << rawValue(c.format);
    EXPECT_NE(text.find(c.contains), std::string::npos) << text;
    EXPECT_NE(text.find("Ada"), std::string::npos) << text;
  }
}

// A click selects one cell and Ctrl+C copies that cell, not its row; a click on a row's
// number selects the row; a shift-click extends a range of cells.
TEST_F(DataGridTest, SelectsByCellAndCopiesWhatIsSelected) {
  DataGridView grid(people());
  grid.resize(500, 300);
  grid.show();
  auto copied = [&] {
    QApplication::clipboard()->clear();
    QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
    return QApplication::clipboard()->text();
  };
  auto cellCenter = [&](int row, int column) { return grid.visualRect(grid.model()->index(row, column)).center(); };
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, cellCenter(0, 1));
  EXPECT_EQ(copied(), "Ada");
  EXPECT_EQ(grid.targetRows(-1), (std::vector<int>{0}));

  auto* rowNumbers = grid.verticalHeader();
  ASSERT_TRUE(rowNumbers->isVisible());
  EXPECT_EQ(grid.model()->headerData(1, Qt::Vertical).toString(), "2");
  QTest::mouseClick(rowNumbers->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(rowNumbers->width() / 2, grid.rowViewportPosition(1) + 5));
  EXPECT_EQ(copied(), "2\tNULL");
  EXPECT_EQ(grid.targetRows(-1), (std::vector<int>{1}));

  QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, cellCenter(0, 0));
  QTest::keyClick(&grid, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(&grid, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(copied(), "1\tAda\n2\tNULL");
  EXPECT_EQ(grid.targetRows(-1), (std::vector<int>{0, 1}));
}

// Ctrl+C over many selected rows of a result kept as the engine sent it copies what they
// show, each row made for the copy alone: reading one of them again makes it again, as it
// was never kept made.
TEST_F(DataGridTest, CopyingASelectionLeavesRowsKeptAsSent) {
  constexpr std::size_t kept = 1000;
  auto made = std::make_shared<std::size_t>(0);
  const auto source = intRows(static_cast<int>(10 + kept), 3);
  auto [stream, out] = Stream<ResultEvent>::makeWithContinuation();
  out.yield(ResultEvent::columns({{"a", ""}, {"b", ""}, {"c", ""}}));
  out.yield(ResultEvent::rows(std::vector<Row>(source.begin(), source.begin() + 10)));
  out.yield(ResultEvent::rows(unmade(std::vector<Row>(source.begin() + 10, source.end()), 3,
                                     std::make_shared<int>(0), made)));
  out.yield(ResultEvent::complete({}));
  out.finish();
  auto buffer = ResultBuffer::make();
  buffer->consume(std::move(stream));
  ASSERT_TRUE(pumpUntil([&] { return !buffer->isConsuming(); }));
  DataGridView grid(buffer);
  grid.resize(500, 300);
  grid.show();
  QApplication::processEvents();
  // Rows 300 to 899 of the result, its first rows shown.
  const int first = 300, last = 899;
  grid.selectionModel()->select(QItemSelection(grid.model()->index(first, 0), grid.model()->index(last, 2)),
                                QItemSelectionModel::ClearAndSelect);
  const std::size_t madeBefore = *made;
  QApplication::clipboard()->clear();
  QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
  QStringList expected;
  for (int row = first; row <= last; ++row) {
    QStringList cells;
    for (const auto& cell : source[static_cast<std::size_t>(row)]) cells << QString::fromStdString(*cell.displayString());
    expected << cells.join(QLatin1Char('\t'));
  }
  EXPECT_EQ(QApplication::clipboard()->text(), expected.join(QLatin1Char('\n')));
  EXPECT_EQ(*made, madeBefore + (last - first + 1)) << "the copy made rows other than those selected";
  EXPECT_EQ(cellText(grid, 500, 0), QString::fromStdString(*source[500][0].displayString()));
  EXPECT_EQ(*made, madeBefore + (last - first + 1) + 128) << "the copied rows were kept made";
}

TEST_F(DataGridTest, HeaderClicksAskTheHostToSort) {
  auto buffer = finishedBuffer({{"k", ""}, {"k", ""}, {"v", ""}}, {intRows(2, 3)});
  DataGridView grid(buffer);
  std::vector<std::pair<std::string, bool>> sorts;
  Q_EMIT grid.horizontalHeader()->sectionClicked(0);  // no onSort: headers do not sort
  EXPECT_FALSE(grid.horizontalHeader()->sectionsClickable());
  DataGridOptions options;
  options.onSort = [&](const std::string& column, bool ascending) { sorts.emplace_back(column, ascending); };
  grid.setOptions(options);
  EXPECT_TRUE(grid.horizontalHeader()->sectionsClickable());
  for (int section : {2, 2, 0, 1}) Q_EMIT grid.horizontalHeader()->sectionClicked(section);
  EXPECT_EQ(sorts, (std::vector<std::pair<std::string, bool>>{{"v", true}, {"v", false}, {"k", true}, {"k", true}}));
  EXPECT_EQ(cellText(grid, 0, 0), "0");  // the grid reorders nothing itself
}

TEST_F(DataGridTest, GrabbedGridLooksRight) {
  auto buffer = finishedBuffer(
      {{"id", "integer"}, {"name", "text"}, {"note", "text"}, {"payload", "blob"}},
      {{{OrvelValue::fromInt(1), OrvelValue::text("Ada Lovelace"), OrvelValue::null(), OrvelValue::bytes("\x01\x02\xff")},
        {OrvelValue::fromInt(2), OrvelValue::text("Grace Hopper"),
         OrvelValue::text("a very long note that certainly does not fit into one column of the grid"),
         OrvelValue::null()},
        {OrvelValue::fromInt(3), OrvelValue::null(), OrvelValue::text("two\nlines"), OrvelValue::bytes("abc")},
        {OrvelValue::fromInt(4), OrvelValue::text("Edsger Dijkstra"), OrvelValue::text("deleted row"),
         OrvelValue::null()}}},
      QueryStats{std::nullopt, std::chrono::milliseconds(250)});
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* grid = new DataGridView(buffer);
  DataGridOptions options;
  options.overlay = [](int row, int column) -> std::optional<OrvelValue> {
    if (row == 1 && column == 1) return OrvelValue::text("Grace B. Hopper");
    return std::nullopt;
  };
  options.isRowDeleted = [](int row) { return row == 3; };
  options.appendedRowCount = 1;
  grid->setOptions(options);
  auto* bar = new BufferStatusBar(buffer);
  BufferStatusBarOptions barOptions;
  barOptions.showsProductionBadge = true;
  barOptions.pendingCount = 2;
  barOptions.onDiscard = [] {};
  barOptions.onApply = [] {};
  bar->setOptions(barOptions);
  layout->addWidget(grid, 1);
  layout->addWidget(bar);
  window.resize(640, 220);
  window.show();
  grid->selectRow(0);
  QApplication::processEvents();
  auto image = window.grab().toImage();
  ASSERT_TRUE(image.save("/tmp/dizuvad-result-grid.png"));
  EXPECT_EQ(image.width(), 640);
}

// The grid draws in a font that really is fixed pitch on this machine, whatever fontconfig's
// "monospace" resolves to: the font the grid holds, as the window system resolved it.
TEST_F(DataGridTest, DrawsInAFixedPitchFont) {
  DataGridView grid(finishedBuffer({{"t", "text"}}, {{{OrvelValue::text("x")}}}));
  grid.show();
  QFontInfo resolved(grid.font());
  EXPECT_TRUE(resolved.fixedPitch()) << resolved.family().toStdString();
  EXPECT_EQ(resolved.family(), QFontInfo(OrvelTheme::Typeface::fixedPitch()).family());
  EXPECT_EQ(grid.font().pixelSize(), 12);
}

// Plain ASCII is laid out glyph by glyph without shaping; it must come out exactly as the
// shaped text does. A no-break space for the first space sends the same text the shaped
// way, and the font draws it as it draws a space.
TEST_F(DataGridTest, PlainTextDrawsExactlyAsShapedText) {
  auto grab = [this](const std::vector<std::string>& texts) {
    std::vector<Row> rows;
    for (const auto& text : texts) rows.push_back({OrvelValue::text(text)});
    DataGridView grid(finishedBuffer({{"t", "text"}}, {rows}));
    grid.resize(400, 140);
    grid.show();
    QApplication::processEvents();
    return grid.viewport()->grab().toImage();
  };
  const std::vector<std::string> plain{"Ada Lovelace 1815", "a long line of plain text that is cut at the edge",
                                       "x y"};
  std::vector<std::string> shaped;
  for (auto text : plain) {
    if (auto space = text.find(' '); space != std::string::npos) text.replace(space, 1, "\u00A0");
    shaped.push_back(text);
  }
  auto drawn = grab(plain);
  auto other = grab(shaped);
  EXPECT_EQ(drawn, other);
  EXPECT_NE(drawn, grab({"", "", ""}));  // the text did show
}

// Rows appended below the last row shown change nothing the grid shows: they repaint
// neither its cells nor its scroll bar, yet the screen is what a fresh paint draws, the
// scroll range reaches the last row, and a grid held at its end follows what it shows.
TEST_F(DataGridTest, RowsAppendedOutOfSightLeaveTheScreenAsAFreshPaintWould) {
  auto [stream, out] = Stream<ResultEvent>::makeWithContinuation();
  auto buffer = ResultBuffer::make();
  DataGridView grid(buffer);
  grid.resize(250, 300);  // narrower than its columns: both scroll bars show
  grid.show();
  auto shown = [&](int row) {
    return grid.viewport()->rect().contains(grid.visualRect(grid.model()->index(row, 0)).center());
  };
  buffer->consume(std::move(stream));
  out.yield(ResultEvent::columns({{"a", "int"}, {"b", "int"}}));
  for (int i = 0; i < 4; ++i) out.yield(ResultEvent::rows(intRows(500)));
  ASSERT_TRUE(pumpUntil([&] { return grid.model()->rowCount() == 2000; }));
  auto* bar = grid.verticalScrollBar();
  ASSERT_TRUE(pumpUntil([&] { return bar->isVisible() && bar->maximum() > 0; }));
  // Whatever the first rows set off (the bars appearing, the first paints) is over.
  auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  pumpUntil([&] { return std::chrono::steady_clock::now() >= settled; });
  onScreen(grid);

  PaintCounter cells(grid.viewport());
  PaintCounter rowNumbers(grid.verticalHeader()->viewport());
  PaintCounter scrollBar(bar);
  PaintCounter otherBar(grid.horizontalScrollBar());
  ASSERT_TRUE(grid.horizontalScrollBar()->isVisible());
  for (int batch = 0; batch < 6; ++batch) {
    int before = grid.model()->rowCount();
    out.yield(ResultEvent::rows(intRows(500)));
    ASSERT_TRUE(pumpUntil([&] { return grid.model()->rowCount() == before + 500; }));
  }
  auto streamed = onScreen(grid);
  EXPECT_EQ(cells.paints, 0);
  EXPECT_EQ(rowNumbers.paints, 0);
  EXPECT_EQ(scrollBar.paints, 0);
  EXPECT_EQ(otherBar.paints, 0);
  EXPECT_EQ(bar->value(), 0);
  grid.repaint();
  EXPECT_EQ(streamed, onScreen(grid));

  // At the end, appended rows move the handle: it is drawn where it now belongs.
  grid.scrollToBottom();
  ASSERT_TRUE(pumpUntil([&] { return shown(4999); }));
  int held = bar->value();
  for (int batch = 0; batch < 3; ++batch) {
    int before = grid.model()->rowCount();
    out.yield(ResultEvent::rows(intRows(500)));
    ASSERT_TRUE(pumpUntil([&] { return grid.model()->rowCount() == before + 500; }));
  }
  out.finish();
  ASSERT_TRUE(pumpUntil([&] { return !buffer->isConsuming(); }));
  auto followed = onScreen(grid);
  EXPECT_EQ(bar->value(), held);  // the rows shown stay where they were
  EXPECT_GT(bar->maximum(), held);
  grid.repaint();
  EXPECT_EQ(followed, onScreen(grid));

  // The replaced scroll bar still scrolls the cells, and its range reaches the last row.
  grid.scrollToTop();
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(grid.rowAt(0), 1);
  bar->setValue(bar->maximum());
  EXPECT_TRUE(shown(6499));
}

// The row numbers are drawn for the rows in sight, beside them: a row's number looks the
// same wherever scrolling puts it and unlike its neighbours', the column grows with the
// digits, and presses on the numbers select rows (alone, added with Ctrl, extended with
// Shift or by dragging).
TEST_F(DataGridTest, RowNumbersFollowScrollingAndSelectRows) {
  DataGridView grid(finishedBuffer({{"a", "int"}, {"b", "int"}}, {intRows(300)}));
  grid.resize(400, 300);
  grid.show();
  QApplication::processEvents();
  auto* numbers = grid.verticalHeader();
  ASSERT_TRUE(numbers->isVisible());
  EXPECT_EQ(numbers->count(), 0);  // no section per row
  const int height = grid.rowHeight();
  auto numberOf = [&](int row) {
    QApplication::processEvents();
    auto image = numbers->viewport()->grab().toImage();
    return image.copy(0, grid.rowViewportPosition(row), image.width(), height);
  };
  // The numbers line up with their rows, scrolled or not.
  EXPECT_EQ(grid.rowViewportPosition(3), grid.visualRect(grid.model()->index(3, 0)).top());
  auto fifth = numberOf(4);
  auto sixth = numberOf(5);
  EXPECT_NE(fifth, sixth);
  for (int step = 0; step < 4; ++step) grid.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  // Scrolled by moving what was drawn: the screen is what a fresh paint draws.
  auto scrolled = onScreen(grid);
  grid.repaint();
  EXPECT_EQ(scrolled, onScreen(grid));
  EXPECT_EQ(grid.rowAt(0), 4);
  EXPECT_EQ(grid.rowViewportPosition(4), 0);
  EXPECT_EQ(numberOf(4), fifth);
  EXPECT_EQ(numberOf(5), sixth);
  grid.scrollToBottom();
  EXPECT_EQ(grid.verticalScrollBar()->value(), grid.verticalScrollBar()->maximum());
  EXPECT_TRUE(grid.viewport()->rect().contains(grid.visualRect(grid.model()->index(299, 0))));
  grid.scrollToTop();

  auto press = [&](int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::mouseClick(numbers->viewport(), Qt::LeftButton, modifiers,
                      QPoint(numbers->width() / 2, grid.rowViewportPosition(row) + height / 2));
  };
  press(2);
  EXPECT_EQ(grid.targetRows(-1), (std::vector<int>{2}));
  EXPECT_EQ(grid.currentIndex().row(), 2);
  EXPECT_NE(numberOf(2), numberOf(1));  // a selected row's number is highlighted
  press(5, Qt::ControlModifier);
  EXPECT_EQ(grid.targetRows(-1), (std::vector<int>{2, 5}));
  press(7, Qt::ShiftModifier);
  EXPECT_EQ(grid.targetRows(-1), (std::vector<int>{5, 6, 7}));
  press(6, Qt::ControlModifier);
  EXPECT_EQ(grid.targetRows(-1), (std::vector<int>{5, 7}));
  // Dragging from one number to another selects the rows between.
  QPoint from(numbers->width() / 2, grid.rowViewportPosition(1) + height / 2);
  QPoint to(numbers->width() / 2, grid.rowViewportPosition(3) + height / 2);
  QTest::mousePress(numbers->viewport(), Qt::LeftButton, Qt::NoModifier, from);
  QMouseEvent move(QEvent::MouseMove, to, numbers->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(numbers->viewport(), &move);
  QTest::mouseRelease(numbers->viewport(), Qt::LeftButton, Qt::NoModifier, to);
  EXPECT_EQ(grid.targetRows(-1), (std::vector<int>{1, 2, 3}));
  // Every cell of those rows is selected, so they copy whole.
  EXPECT_TRUE(grid.selectionModel()->isRowSelected(2, {}));

  // The column fits the largest number that has been in sight: rows below leave it as it
  // is, it widens when a larger number scrolls into sight, and stays so when the rows
  // scroll back up, until another result comes.
  auto many = finishedBuffer({{"a", "int"}}, {intRows(100000)});
  DataGridView grid100k(many);
  grid100k.resize(400, 300);
  grid100k.show();
  QApplication::processEvents();
  auto* manyNumbers = grid100k.verticalHeader();
  const int narrow = manyNumbers->width();
  grid100k.verticalScrollBar()->setValue(grid100k.verticalScrollBar()->maximum());
  QApplication::processEvents();
  EXPECT_GT(manyNumbers->width(), narrow);
  const int wide = manyNumbers->width();
  grid100k.verticalScrollBar()->setValue(0);
  QApplication::processEvents();
  EXPECT_EQ(manyNumbers->width(), wide);
  grid100k.setBuffer(finishedBuffer({{"b", "int"}}, {intRows(100000)}));  // another result
  EXPECT_TRUE(pumpUntil([&] { return manyNumbers->width() == narrow; })) << manyNumbers->width();
}

// The row numbers are told of every selection change: each connection to the selection
// model is really made, which Qt refuses (with a warning) for a unique one to a lambda.
namespace {
std::vector<std::string> refusedConnections;
void recordRefusedConnection(QtMsgType, const QMessageLogContext&, const QString& message) {
  if (message.contains("QObject::connect")) refusedConnections.push_back(message.toStdString());
}
}  // namespace

TEST_F(DataGridTest, RowNumbersAreConnectedToTheSelection) {
  refusedConnections.clear();
  auto previous = qInstallMessageHandler(recordRefusedConnection);
  {
    DataGridView grid(finishedBuffer({{"a", "int"}}, {intRows(10)}));
    grid.show();
    QApplication::processEvents();
  }
  qInstallMessageHandler(previous);
  EXPECT_TRUE(refusedConnections.empty()) << refusedConnections.front();
}

// Rows scrolled under a pointer that stays put: the cell now under it is the one drawn
// hovered, as a move of the pointer would make it, and none once the pointer has left.
TEST_F(DataGridTest, TheCellUnderAStillPointerIsHoveredAfterTheRowsScroll) {
  DataGridView grid(finishedBuffer({{"a", "int"}, {"b", "int"}}, {intRows(300)}));
  HoverSpy spy;
  grid.setItemDelegate(&spy);
  grid.viewport()->setAttribute(Qt::WA_Hover);  // as a style that marks the cell under the pointer sets it
  grid.resize(400, 300);
  grid.show();
  QApplication::processEvents();
  auto drawnHovered = [&] {
    QApplication::processEvents();
    spy.hovered.clear();
    grid.viewport()->repaint();
    return spy.hovered;
  };
  // Through the window, as the window system moves the pointer: Qt makes the hover events.
  auto movePointer = [&](QWidget* over, QPoint at) { QTest::mouseMove(grid.windowHandle(), over->mapTo(&grid, at)); };
  const QPoint pointer = grid.visualRect(grid.model()->index(2, 1)).center();
  movePointer(grid.viewport(), pointer);
  EXPECT_EQ(drawnHovered(), std::vector<QModelIndex>{grid.model()->index(2, 1)});

  QWheelEvent wheel(pointer, grid.viewport()->mapToGlobal(pointer), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(grid.viewport(), &wheel);
  const int scrolled = grid.verticalScrollBar()->value();
  ASSERT_GT(scrolled, 0);
  EXPECT_EQ(drawnHovered(), std::vector<QModelIndex>{grid.model()->index(2 + scrolled, 1)});

  movePointer(grid.horizontalHeader()->viewport(), {10, 5});
  grid.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_TRUE(drawnHovered().empty());
}

// Keys move the current cell by rows and pages, and Ctrl+End reaches the last row.
TEST_F(DataGridTest, KeysMoveThroughRowsOfOneHeight) {
  DataGridView grid(finishedBuffer({{"a", "int"}, {"b", "int"}}, {intRows(1000)}));
  grid.resize(400, 300);
  grid.show();
  QApplication::processEvents();
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier,
                    grid.visualRect(grid.model()->index(0, 0)).center());
  QTest::keyClick(&grid, Qt::Key_Down);
  QTest::keyClick(&grid, Qt::Key_Right);
  EXPECT_EQ(grid.currentIndex(), grid.model()->index(1, 1));
  QTest::keyClick(&grid, Qt::Key_PageDown);
  int page = grid.viewport()->height() / grid.rowHeight();
  EXPECT_EQ(grid.currentIndex().row(), 1 + page);
  QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(grid.currentIndex(), grid.model()->index(999, 1));
  EXPECT_TRUE(grid.viewport()->rect().contains(grid.visualRect(grid.currentIndex())));
  EXPECT_EQ(grid.indexAt(grid.visualRect(grid.currentIndex()).center()), grid.currentIndex());
  QTest::keyClick(&grid, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(grid.currentIndex(), grid.model()->index(0, 0));
  EXPECT_EQ(grid.rowAt(0), 0);
}

// The delegate's short way for plain cells draws exactly what its general way draws.
TEST_F(DataGridTest, PlainCellsDrawAsTheGeneralWayDrawsThem) {
  auto buffer = finishedBuffer({{"id", "integer"}, {"name", "text"}, {"note", "text"}},
                               {{{OrvelValue::fromInt(1), OrvelValue::text("Ada"), OrvelValue::null()},
                                 {OrvelValue::fromInt(2), OrvelValue::text("Grace Hopper"),
                                  OrvelValue::text("a note much too long for the column it is shown in")},
                                 {OrvelValue::fromInt(3), OrvelValue::null(), OrvelValue::text("two\nlines")}}});
  DataGridView plain(buffer);
  QTableView general;
  AlignedProxy proxy;
  proxy.setSourceModel(plain.model());
  general.setModel(&proxy);
  applyResultTableLook(&general, 140);
  for (QTableView* view : {static_cast<QTableView*>(&plain), &general}) {
    view->resize(500, 140);
    view->show();
  }
  QApplication::processEvents();
  auto drawn = plain.viewport()->grab().toImage();
  EXPECT_EQ(drawn, general.viewport()->grab().toImage());
  auto none = OrvelValue::text("");
  DataGridView empty(finishedBuffer({{"id", "integer"}, {"name", "text"}, {"note", "text"}},
                                    {{{none, none, none}, {none, none, none}, {none, none, none}}}));
  empty.resize(500, 140);
  empty.show();
  QApplication::processEvents();
  EXPECT_NE(drawn, empty.viewport()->grab().toImage());  // the texts did show
}

// The grid's scroll bars are copied from pictures of what the style drew: they look exactly
// as the style's own scroll bar does, at the top, moved, at the end and with a range that
// grows, and a moved handle is drawn where it now is.
TEST_F(DataGridTest, ScrollBarsLookAsTheStyleDrawsThem) {
  // In one format: a bar inside the grid is grabbed with a see-through background, one on
  // its own window without.
  auto picture = [](QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32); };
  DataGridView grid(finishedBuffer({{"a", "int"}, {"b", "int"}, {"c", "int"}}, {intRows(3000, 3)}));
  grid.resize(250, 300);  // narrower than its columns: both scroll bars show
  grid.show();
  QApplication::processEvents();
  // The replaced horizontal bar still scrolls the cells and their titles.
  auto* across = grid.horizontalScrollBar();
  int firstShown = grid.columnAt(0);
  across->triggerAction(QAbstractSlider::SliderToMaximum);
  QApplication::processEvents();
  EXPECT_EQ(grid.horizontalHeader()->offset(), across->value());
  EXPECT_GT(grid.columnAt(0), firstShown);
  across->triggerAction(QAbstractSlider::SliderToMinimum);
  QApplication::processEvents();
  for (auto* bar : {grid.verticalScrollBar(), grid.horizontalScrollBar()}) {
    ASSERT_TRUE(bar->isVisible());
    QScrollBar plain(bar->orientation());
    plain.resize(bar->size());
    auto looksAsThePlainBar = [&](const char* where) {
      plain.setRange(bar->minimum(), bar->maximum());
      plain.setPageStep(bar->pageStep());
      plain.setValue(bar->value());
      EXPECT_EQ(picture(*bar), picture(plain)) << where;
    };
    looksAsThePlainBar("at the top");
    auto top = picture(*bar);
    bar->setValue(bar->maximum() / 2);
    QApplication::processEvents();
    looksAsThePlainBar("halfway");
    EXPECT_NE(picture(*bar), top);
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    looksAsThePlainBar("at the end");
    bar->setValue(0);
    bar->setMaximum(bar->maximum() * 4);
    QApplication::processEvents();
    looksAsThePlainBar("with a longer range");
  }
}

// The row numbers are the style's header sections with their numbers drawn as glyphs: they
// look exactly as the style's own header control draws them, plain, in a row with a
// selected cell (bold) and in a selected row, across a change in the number of digits,
// left to right and right to left.
TEST_F(DataGridTest, RowNumbersLookAsTheStyleDrawsThem) {
  DataGridView grid(finishedBuffer({{"a", "int"}, {"b", "int"}, {"c", "int"}}, {intRows(3000, 3)}));
  grid.resize(400, 300);
  grid.show();
  grid.verticalScrollBar()->setValue(95);  // the bar counts rows
  QApplication::processEvents();
  const int first = grid.rowAt(0);
  ASSERT_GT(first, 90);
  ASSERT_LT(first, 100);
  grid.selectionModel()->select(grid.model()->index(first + 2, 1), QItemSelectionModel::Select);
  grid.selectionModel()->select(grid.model()->index(first + 6, 0),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QApplication::processEvents();

  auto* header = grid.verticalHeader();
  const int height = grid.rowHeight();
  const auto* selection = grid.selectionModel();
  auto looksAsTheStyleDrawsIt = [&](const char* where) {
    const QImage drawn = header->viewport()->grab().toImage();
    QImage expected(drawn.size(), drawn.format());
    expected.setDevicePixelRatio(drawn.devicePixelRatio());
    expected.fill(Qt::transparent);
    QPainter painter(&expected);
    painter.setLayoutDirection(header->layoutDirection());
    for (int row = first; grid.rowViewportPosition(row) < header->viewport()->height(); ++row) {
      QStyleOptionHeader option;
      option.initFrom(header);
      option.orientation = Qt::Vertical;
      option.rect = QRect(0, grid.rowViewportPosition(row), header->viewport()->width(), height);
      option.section = row;
      option.text = QString::number(row + 1);
      option.textAlignment = header->defaultAlignment();
      option.iconAlignment = Qt::AlignVCenter;
      option.position = QStyleOptionHeader::Middle;
      option.state = QStyle::State_Enabled;
      if (grid.window()->isActiveWindow()) option.state |= QStyle::State_Active;
      const bool on = selection->rowIntersectsSelection(row, QModelIndex());
      if (on) option.state |= QStyle::State_On;
      if (selection->isRowSelected(row, QModelIndex())) option.state |= QStyle::State_Sunken;
      QFont face = header->font();
      face.setBold(on);
      painter.setFont(face);
      header->style()->drawControl(QStyle::CE_Header, &option, &painter, header);
    }
    painter.end();
    EXPECT_EQ(drawn, expected) << where;
    EXPECT_NE(drawn.pixel(header->width() / 2, grid.rowViewportPosition(first + 6) + height / 2),
              drawn.pixel(header->width() / 2, grid.rowViewportPosition(first) + height / 2))
        << where;
  };
  looksAsTheStyleDrawsIt("left to right");
  grid.setLayoutDirection(Qt::RightToLeft);
  QApplication::processEvents();
  looksAsTheStyleDrawsIt("right to left");
}
