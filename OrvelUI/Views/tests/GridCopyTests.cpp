/*
 * Checks what leaves a result grid when rows are copied and when a single cell is opened. The copy
 * tests go through the real clipboard: GridCopy::copyRows writes to it, and the text found there
 * is compared with what ClipboardFormatter gives for the same rows, so they check the choice of
 * rows and format, not the formatting itself. The cell test builds CellTarget values straight from
 * a buffer and compares their fields.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>

#include "OrvelCore/ClipboardFormatter.h"
#include "OrvelDriverSQLite/SQLiteDialect.h"
#include "OrvelUI/Views/Grids/CellTarget.h"
#include "OrvelUI/Views/Grids/GridCopy.h"
#include "ViewTestSupport.h"

using namespace orvel;
using namespace orvel::testing;

namespace {

class GridCopyTest : public ViewTest {};

}  // namespace

TEST_F(GridCopyTest, FormatsAndTitles) {
  auto cases = allCases<GridCopyFormat>();
  // Fatal, because the loop below indexes expected with the same i: a fifth format would read past
  // the array.
  ASSERT_EQ(cases.size(), 4u);
  const std::pair<GridCopyFormat, const char*> expected[] = {{GridCopyFormat::csv, "Copy as CSV"},
                                                             {GridCopyFormat::json, "Copy as JSON"},
                                                             {GridCopyFormat::markdown, "Copy as Markdown"},
                                                             {GridCopyFormat::sqlInsert, "Copy as SQL INSERT"}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i], expected[i].first);
    EXPECT_EQ(title(cases[i]), expected[i].second);
  }
}

TEST_F(GridCopyTest, CopiesBufferRowsInTheGivenOrderAndSkipsTheRest) {
  auto buffer = finishedBuffer({{"n", ""}, {"m", ""}}, {intRows(8)});
  // Row 9 lies past the eight rows and is dropped, while 5 stays ahead of 2: the order asked for
  // counts, not the buffer's. CSV needs neither table nor dialect.
  GridCopy::copyRows({5, 2, 9}, GridCopyFormat::csv, *buffer, std::nullopt, nullptr);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
            ClipboardFormatter::csv(buffer->columns(), {buffer->rows()[5].toRow(), buffer->rows()[2].toRow()}));
}

TEST_F(GridCopyTest, NothingUsableLeavesTheClipboardAlone) {
  auto buffer = finishedBuffer({{"n", ""}}, {intRows(3, 1)});
  auto dialect = std::make_shared<const SQLiteDialect>();
  struct Case {
    std::vector<int> rows;
    GridCopyFormat format;
    std::optional<TableRef> table;
    std::shared_ptr<const SQLDialect> dialect;
  };
  const Case cases[] = {
      {{3, 7}, GridCopyFormat::csv, std::nullopt, nullptr},                // only rows past the end
      {{}, GridCopyFormat::json, std::nullopt, nullptr},                   // nothing selected
      {{0}, GridCopyFormat::sqlInsert, std::nullopt, dialect},            // no table
      {{0}, GridCopyFormat::sqlInsert, TableRef{std::nullopt, "t"}, nullptr},  // no dialect
  };
  for (const auto& c : cases) {
    // Set anew for every case, so that text left by an earlier pass cannot hide a write.
    QApplication::clipboard()->setText("kept");
    GridCopy::copyRows(c.rows, c.format, *buffer, c.table, c.dialect);
    EXPECT_EQ(QApplication::clipboard()->text(), "kept");
  }
  // The counterpart of the last two cases: the same row 0 with both table and dialect does reach
  // the clipboard.
  GridCopy::copyRows({0}, GridCopyFormat::sqlInsert, *buffer, TableRef{std::nullopt, "t"}, dialect);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
            ClipboardFormatter::sqlInserts({std::nullopt, "t"}, buffer->columns(), {buffer->rows()[0].toRow()}, *dialect));
}

TEST_F(GridCopyTest, CellTargets) {
  auto buffer = finishedBuffer({{"a", ""}, {"b", ""}},
                               {{{OrvelValue::fromInt(1), OrvelValue::text("x")}, {OrvelValue::fromInt(2)}}});
  auto first = CellTarget::make(*buffer, 0, 1);
  auto second = CellTarget::make(*buffer, 0, 1);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->id, second->id);  // a new sheet each time
  EXPECT_EQ(first->value, OrvelValue::text("x"));
  EXPECT_EQ(first->columnName, "b");
  EXPECT_EQ(first->row, 0);
  EXPECT_EQ(first->column, 1);
  // A column past the two declared ones gives no target at all, whereas a missing row or value
  // below still gives one that holds null.
  EXPECT_FALSE(CellTarget::make(*buffer, 0, 2));
  EXPECT_EQ(CellTarget::make(*buffer, 1, 1)->value, OrvelValue::null());  // the row is too short
  EXPECT_EQ(CellTarget::make(*buffer, 5, 0)->value, OrvelValue::null());  // an appended row
  // A value passed in takes precedence over the buffer's own, here 1.
  EXPECT_EQ(CellTarget::make(*buffer, 0, 0, OrvelValue::text("staged"))->value, OrvelValue::text("staged"));
}
