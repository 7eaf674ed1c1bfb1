/*
 * Checks how documents become grid rows and columns, from the text of a single value up to a paced
 * stream in a result pane. A buffer collects batches and settles the columns, the view's model
 * announces the changes, and ModelSignals records these announcements so that tests can tell a
 * reset from inserted or changed rows. The order of steps matters: a recorder attached after the
 * first fill counts only what comes later. Several expectations rest on the fixed shape of the
 * documents built by order.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QMenu>

#include "OrvelCore/DataSourceResultBuffer.h"
#include "OrvelUI/Views/DataSource/DataSourceResultPane.h"
#include "OrvelUI/Views/Grids/DocumentGridCell.h"
#include "OrvelUI/Views/Grids/DocumentGridView.h"
#include "ViewTestSupport.h"

using namespace orvel;
using namespace orvel::testing;
using Doc = OrvelDocument;

namespace {

// The microseconds are added, also before the epoch: at(-1, 500000) is half a second before it,
// not one and a half.
Instant at(long long secondsSinceEpoch, long long micros = 0) {
  return Instant(std::chrono::seconds(secondsSinceEpoch) + std::chrono::microseconds(micros));
}

QStringList titles(const QMenu& menu) {
  QStringList list;
  // A separator is written as a dash so that its place in the menu shows up in the compared list.
  for (auto* action : menu.actions()) list << (action->isSeparator() ? QStringLiteral("—") : action->text());
  return list;
}

// A nested document: an object, an array, a vector, binary data and a date.
Doc order(int id, bool withNote) {
  // Key order matters, as the grid's columns follow it: "_id" is column 0 and "placed" column 6.
  // The blob has nine bytes, one more than a cell spells out, so its summary ends in an ellipsis.
  Doc::Object fields = {
      {"_id", Doc::objectID("65a4f0c2e1b2c3d4e5f60718")},
      {"id", Doc::fromInt(id)},
      {"customer", Doc::object({{"name", Doc::string("Ada")}, {"tags", Doc::array({Doc::string("vip")})}})},
      {"items", Doc::array({Doc::object({{"sku", Doc::string("A-1")}})})},
      {"embedding", Doc::vector({0.1f, 0.2f, 0.3f})},
      {"blob", Doc::binary({1, 2, 3, 4, 5, 6, 7, 8, 9})},
      {"placed", Doc::date(at(1705314600, 250000))},
  };
  // Comes last as an eighth key, so a test can send it in a later batch and see that no column is
  // added.
  if (withNote) fields.push_back({"note", Doc::string("first\nsecond")});
  return Doc::object(std::move(fields));
}

// Fits roles whose value reads as text; the colour checks ask the model directly.
QString cell(const DocumentGridView& grid, int row, int column, int role = Qt::DisplayRole) {
  return grid.model()->data(grid.model()->index(row, column), role).toString();
}

class DocumentGridTest : public ViewTest {};

}  // namespace

TEST_F(DocumentGridTest, CellSummaries) {
  // The pairs sit on the edges of the formatting. Eight bytes are written in full and a ninth
  // becomes an ellipsis. Fractions of a second are dropped downwards: 999999 microseconds do not
  // round up, and half a second before the epoch reads 23:59:59 of the day before. A whole double
  // keeps its ".0", which tells it from an integer, and an empty array looks like a filled one.
  const std::pair<Doc, std::string> cases[] = {
      {Doc::fromBool(true), "true"},
      {Doc::fromInt(-42), "-42"},
      {Doc::fromDouble(2.0), "2.0"},
      {Doc::fromDouble(0.25), "0.25"},
      {Doc::string("text as is"), "text as is"},
      {Doc::objectID("65a4f0c2e1b2c3d4e5f60718"), "65a4f0c2e1b2c3d4e5f60718"},
      {Doc::binary({0xde, 0xad, 0xbe, 0xef, 0, 1, 2, 3}), "0xdeadbeef00010203"},
      {Doc::binary({0xde, 0xad, 0xbe, 0xef, 0, 1, 2, 3, 4}), "0xdeadbeef00010203\u2026"},
      {Doc::binary({}), "0x"},
      {Doc::date(at(1705314600, 999999)), "2024-01-15T10:30:00Z"},
      {Doc::date(at(-1, 500000)), "1969-12-31T23:59:59Z"},
      {Doc::vector({1, 2, 3}), "[3 dims]"},
      {Doc::array({}), "[\u2026]"},
      {Doc::array({Doc::fromInt(1)}), "[\u2026]"},
      {Doc::object({}), "{\u2026}"},
      {Doc::null(), "NULL"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(gridCellString(value), text);
}

TEST_F(DocumentGridTest, ColumnsComeFromTheFirstBatchWithNames) {
  auto buffer = DocumentGridBuffer::make();
  // Without an object there are no keys to name columns, so the choice stays open for the next
  // batch.
  buffer->append({Doc::fromInt(1), Doc::string("not an object")});
  EXPECT_TRUE(buffer->columns().empty());
  // Columns are the union of the batch's keys in order of first appearance: b and a from the first
  // document, its second b ignored, then c from the second.
  buffer->append({Doc::object({{"b", Doc::null()}, {"a", Doc::null()}, {"b", Doc::null()}}),
                  Doc::object({{"c", Doc::null()}, {"a", Doc::null()}})});
  EXPECT_EQ(buffer->columns(), (std::vector<std::string>{"b", "a", "c"}));
  buffer->append({Doc::object({{"late", Doc::fromInt(1)}})});
  EXPECT_EQ(buffer->columns().size(), 3u);  // later batches add no columns
  // Two, two and one: documents that bring no column are still kept as rows.
  EXPECT_EQ(buffer->items().size(), 5u);
  buffer->clear();
  EXPECT_TRUE(buffer->columns().empty());
  EXPECT_TRUE(buffer->items().empty());
}

TEST_F(DocumentGridTest, ShowsNestedDocumentsGrowingByBatches) {
  auto buffer = DocumentGridBuffer::make();
  DocumentGridView grid(buffer);
  ModelSignals announced(grid.model());
  buffer->append({order(1, false), order(2, false)});
  // The seven keys of a document without a note.
  ASSERT_EQ(grid.model()->columnCount(), 7);
  // New columns reset the model, and the first two rows arrive with that reset instead of as an
  // insertion.
  EXPECT_EQ(announced.resets, 1);
  buffer->append({order(3, true), Doc::string("a lone scalar")});
  // Both ends are inclusive: the two new documents are rows 2 and 3.
  EXPECT_EQ(announced.inserted, (std::vector<std::pair<int, int>>{{2, 3}}));
  EXPECT_EQ(grid.model()->rowCount(), 4);
  EXPECT_EQ(announced.resets, 1);

  QStringList headers;
  for (int i = 0; i < grid.model()->columnCount(); ++i) headers << grid.model()->headerData(i, Qt::Horizontal).toString();
  EXPECT_EQ(headers, QStringList({"_id", "id", "customer", "items", "embedding", "blob", "placed"}));
  EXPECT_EQ(cell(grid, 0, 0), "65a4f0c2e1b2c3d4e5f60718");
  EXPECT_EQ(cell(grid, 0, 2), QString::fromUtf8("{…}"));
  EXPECT_EQ(cell(grid, 0, 3), QString::fromUtf8("[…]"));
  EXPECT_EQ(cell(grid, 0, 4), "[3 dims]");
  EXPECT_EQ(cell(grid, 0, 5), QString::fromUtf8("0x0102030405060708…"));
  EXPECT_EQ(cell(grid, 0, 6), "2024-01-15T10:30:00Z");
  // The width a column has before anyone resizes it; later tests compare against the same number.
  EXPECT_EQ(grid.horizontalHeader()->sectionSize(0), 160);
  // A document that is not an object shows NULL in every column, like a missing key.
  auto placeholder = QApplication::palette().color(QPalette::PlaceholderText);
  EXPECT_EQ(cell(grid, 3, 1), "NULL");
  // The muted colour tells this NULL from real text, which the last check confirms for an ordinary
  // value.
  EXPECT_EQ(grid.model()->data(grid.model()->index(3, 1), Qt::ForegroundRole).value<QBrush>().color(), placeholder);
  EXPECT_NE(grid.model()->data(grid.model()->index(0, 1), Qt::ForegroundRole).value<QBrush>().color(), placeholder);
}

TEST_F(DocumentGridTest, MissingKeyLooksLikeNullAndSameCountReloadsNothing) {
  auto buffer = DocumentGridBuffer::make();
  buffer->append({Doc::object({{"a", Doc::fromInt(1)}, {"b", Doc::null()}}), Doc::object({{"a", Doc::fromInt(2)}})});
  DocumentGridView grid(buffer);
  EXPECT_EQ(cell(grid, 0, 1), "NULL");
  EXPECT_EQ(cell(grid, 1, 1), "NULL");
  // Row 0 holds an explicit null and row 1 lacks the key; neither text nor colour may tell them
  // apart.
  EXPECT_EQ(grid.model()->data(grid.model()->index(0, 1), Qt::ForegroundRole),
            grid.model()->data(grid.model()->index(1, 1), Qt::ForegroundRole));

  // Any width other than the initial 160 would do, so that keeping and resetting it can be told
  // apart below.
  grid.horizontalHeader()->resizeSection(0, 250);
  ModelSignals announced(grid.model());
  std::vector<std::pair<int, int>> changedRows;
  QObject::connect(grid.model(), &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& from, const QModelIndex& to) { changedRows.emplace_back(from.row(), to.row()); });
  // A new result with the same keys keeps the widths; the same number of rows replaced
  // by other documents is announced as changed cells, so the view shows the new ones.
  auto replacement = DocumentGridBuffer::make();
  replacement->append({Doc::object({{"a", Doc::fromInt(8)}, {"b", Doc::null()}}), Doc::object({{"a", Doc::fromInt(9)}})});
  grid.setBuffer(replacement);
  EXPECT_TRUE(announced.inserted.empty());
  EXPECT_TRUE(announced.removed.empty());
  EXPECT_EQ(announced.resets, 0);
  // A single announcement covering rows 0 to 1. Without it the view would have no reason to
  // repaint, since the row count stays at two.
  EXPECT_EQ(changedRows, (std::vector<std::pair<int, int>>{{0, 1}}));
  EXPECT_EQ(grid.horizontalHeader()->sectionSize(0), 250);
  EXPECT_EQ(cell(grid, 1, 0), "9");

  // Other keys mean other columns, so the 250 chosen for the old first column must not carry over
  // to "x".
  replacement->clear();
  replacement->append({Doc::object({{"x", Doc::fromInt(1)}})});
  EXPECT_EQ(grid.horizontalHeader()->sectionSize(0), 160);
}

// Documents streaming in faster than the grid repaints are announced together, without
// resetting the grid; what is still held back is shown the moment the stream ends. A new
// run replaces the rows with its own documents.
TEST_F(DocumentGridTest, APacedStreamShowsEveryDocumentWhenItEnds) {
  DataSourceResultPane pane(false);
  pane.resize(700, 300);
  // Qualified because the pane's own show, which takes a buffer, hides the one inherited from
  // QWidget.
  pane.QWidget::show();
  auto* grid = pane.grid();
  // Attached before the buffer is shown, so that the one reset for the columns is counted.
  ModelSignals announced(grid->model());
  auto buffer = DataSourceResultBuffer::make();
  pane.show(buffer, std::nullopt);
  auto [stream, out] = Stream<DataSourceEvent>::makeWithContinuation();
  buffer->consume(std::move(stream));
  constexpr int batches = 12, perBatch = 100;
  for (int b = 0; b < batches; ++b) {
    std::vector<Doc> documents;
    // Ids run on across batches, 0 to 1199, so a row's id equals its row number and a lost or
    // repeated document would show.
    for (int i = 0; i < perBatch; ++i) documents.push_back(order(b * perBatch + i, b == batches - 1));
    out.yield(DataSourceEvent::items(std::move(documents)));
  }
  out.finish();
  ASSERT_TRUE(pumpUntil([&] { return !buffer->isConsuming(); }));

  const int total = batches * perBatch;
  EXPECT_EQ(grid->model()->rowCount(), total);  // no further pumping: the end brought the rest
  EXPECT_EQ(announced.resets, 1);               // the columns, once; rows never reset the grid
  ASSERT_FALSE(announced.inserted.empty());
  // The first of the twelve batches comes with the reset, which leaves at most eleven insertions,
  // fewer when batches are announced together.
  EXPECT_LE(announced.inserted.size(), static_cast<std::size_t>(batches - 1));
  // Starts at 100; an insertion of rows 100 to 399, say, moves it to 400, and the last one has to
  // bring it to 1200.
  int next = perBatch;  // the first batch came with the columns
  for (auto [first, last] : announced.inserted) {
    EXPECT_EQ(first, next);  // contiguous, in order, none twice
    next = last + 1;
  }
  EXPECT_EQ(next, total);
  // Columns are those of the first batch: the last batch's extra key adds none.
  EXPECT_EQ(grid->model()->columnCount(), 7);
  EXPECT_EQ(cell(*grid, total - 1, 1), QString::number(total - 1));
  EXPECT_EQ(cell(*grid, 0, 1), "0");
  grid->scrollToBottom();
  // Makes the grid paint its last rows, which came in while it was streaming.
  grid->grab();

  auto [again, more] = Stream<DataSourceEvent>::makeWithContinuation();
  // The same buffer takes a second stream: its two documents must take the place of the 1200, not
  // follow them.
  buffer->consume(std::move(again));
  more.yield(DataSourceEvent::items({order(7000, false), order(7001, false)}));
  more.finish();
  ASSERT_TRUE(pumpUntil([&] { return !buffer->isConsuming(); }));
  EXPECT_EQ(grid->model()->rowCount(), 2);
  EXPECT_EQ(cell(*grid, 0, 1), "7000");
  EXPECT_EQ(cell(*grid, 1, 1), "7001");
}

TEST_F(DocumentGridTest, ContextMenu) {
  auto buffer = DocumentGridBuffer::make();
  buffer->append({order(1, false), order(2, false), order(3, false), order(4, false)});
  DocumentGridView grid(buffer);
  EXPECT_EQ(grid.makeContextMenu(0), nullptr);  // neither callback: no menu
  std::vector<int> viewed;
  std::vector<int> deleted;
  grid.setCallbacks(nullptr, [&](const std::vector<int>& rows) { deleted = rows; });
  EXPECT_EQ(titles(*grid.makeContextMenu(0)), QStringList({"Delete 1 row"}));
  grid.setCallbacks([&](int row) { viewed.push_back(row); }, nullptr);
  EXPECT_EQ(titles(*grid.makeContextMenu(0)), QStringList({"View Document…"}));
  grid.setCallbacks([&](int row) { viewed.push_back(row); }, [&](const std::vector<int>& rows) { deleted = rows; });
  // Four documents are rows 0 to 3, so 4 is the first row without one.
  EXPECT_EQ(grid.makeContextMenu(4), nullptr);  // below the last row

  // Selected as 3, then 1, to show further down that the callback gets the rows in ascending
  // order.
  grid.selectionModel()->select(grid.model()->index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  grid.selectionModel()->select(grid.model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Row 0 is not part of the selection, so the menu acts on it alone and leaves rows 1 and 3 out.
  auto outside = grid.makeContextMenu(0);
  EXPECT_EQ(titles(*outside), QStringList({"View Document…", "—", "Delete 1 row"}));
  outside->actions().last()->trigger();
  EXPECT_EQ(deleted, std::vector<int>{0});
  auto inside = grid.makeContextMenu(3);
  EXPECT_EQ(inside->actions().last()->text(), "Delete 2 row(s)");
  inside->actions().last()->trigger();
  EXPECT_EQ(deleted, (std::vector<int>{1, 3}));
  // Viewing concerns only the row the menu was opened on, even with two selected.
  inside->actions().first()->trigger();
  EXPECT_EQ(viewed, std::vector<int>{3});
}

TEST_F(DocumentGridTest, GrabbedDocumentGrid) {
  auto buffer = DocumentGridBuffer::make();
  // The note makes eight columns, and the last document fills just one of them, so the picture
  // holds both values and NULL cells.
  buffer->append({order(1, true), order(2, false), Doc::object({{"id", Doc::fromInt(3)}})});
  DocumentGridView grid(buffer);
  grid.resize(760, 140);
  grid.show();
  QApplication::processEvents();
  auto image = grid.grab().toImage();
  ASSERT_TRUE(image.save("/tmp/dizuvad-document-grid.png"));
  // The image is as wide as the widget only at a device pixel ratio of 1.
  EXPECT_EQ(image.width(), 760);
}
