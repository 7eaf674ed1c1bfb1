// Copies of more rows than the grid copies at once: built off the main thread with their
// progress over the grid, stopped by Escape or Stop without touching the clipboard, and
// giving exactly the text the grid's and the formatter's own roads give.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "OrvelCore/ClipboardFormatter.h"
#include "OrvelUI/Views/Grids/DataGridView.h"
#include "OrvelUI/Views/Grids/GridCopy.h"
#include "OrvelPlatform/Task.h"
#include "OrvelUI/Views/Grids/GridCopyProgress.h"
#include "ViewTestSupport.h"

using namespace orvel;
using namespace orvel::testing;

namespace {

class LargeGridCopyTest : public ViewTest {
 protected:
  // Rows with NULLs, tabs, line breaks, quotes, pipes and text beyond ASCII, and one row
  // in 97 shorter than the columns (the grid shows NULL where it has no value).
  std::shared_ptr<ResultBuffer> awkwardRows(int count) {
    std::vector<std::vector<Row>> batches(1);
    for (int i = 0; i < count; ++i) {
      Row row{OrvelValue::fromInt(i),
              i % 5 == 0 ? OrvelValue::null() : OrvelValue::text("name\t" + std::to_string(i)),
              i % 3 == 0 ? OrvelValue::text("line one\nline \"two\" | " + std::to_string(i))
                         : OrvelValue::text("Zoë " + std::to_string(i)),
              OrvelValue::fromDouble(i * 0.5)};
      if (i % 97 == 0) row.pop_back();
      batches[0].push_back(std::move(row));
      if (batches.back().size() == 500) batches.emplace_back();
    }
    return finishedBuffer({{"id", "integer"}, {"name", "text"}, {"note", "text"}, {"amount", "real"}},
                          std::move(batches));
  }

  void show(DataGridView& grid) {
    grid.resize(600, 400);
    grid.show();
    grid.setFocus();
    QApplication::processEvents();
  }

  bool progressShown(const DataGridView& grid) { return grid.copyProgress() && grid.copyProgress()->isVisible(); }
};

QAction* action(const QMenu& menu, const QString& text) {
  for (auto* a : menu.actions())
    if (a->text() == text) return a;
  return nullptr;
}

}  // namespace

// Ctrl+A, Ctrl+C: the progress shows while the text is built, and the clipboard gets the
// text the grid's own road makes (staged values, appended rows, NULLs and all).
TEST_F(LargeGridCopyTest, SelectAllAndCopyGiveWhatTheGridShows) {
  auto buffer = awkwardRows(5000);
  DataGridView grid(buffer);
  DataGridOptions options;
  options.overlay = [](int row, int column) -> std::optional<OrvelValue> {
    if (row == 7 && column == 1) return OrvelValue::text("staged");
    if (row == 5001 && column == 0) return OrvelValue::fromInt(42);
    return std::nullopt;
  };
  options.appendedRowCount = 2;
  grid.setOptions(options);
  show(grid);
  QTest::keyClick(&grid, Qt::Key_A, Qt::ControlModifier);
  const QString expected = grid.selectionText();
  ASSERT_TRUE(expected.contains(QStringLiteral("staged")));
  QApplication::clipboard()->setText(QStringLiteral("before"));
  QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(progressShown(grid));
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
  ASSERT_TRUE(pumpUntil([&] { return !grid.isCopying(); }));
  EXPECT_FALSE(progressShown(grid));
  EXPECT_EQ(QApplication::clipboard()->text(), expected);

  // A block of cells and a second block beside it: unselected cells inside stay empty.
  grid.selectionModel()->select(QItemSelection(grid.model()->index(10, 1), grid.model()->index(3999, 2)),
                                QItemSelectionModel::ClearAndSelect);
  grid.selectionModel()->select(QItemSelection(grid.model()->index(2000, 0), grid.model()->index(4500, 0)),
                                QItemSelectionModel::Select);
  const QString blocks = grid.selectionText();
  QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
  ASSERT_TRUE(pumpUntil([&] { return !grid.isCopying(); }));
  EXPECT_EQ(QApplication::clipboard()->text(), blocks);
}

// The menu's copies of many rows give the formatter's text of those rows.
TEST_F(LargeGridCopyTest, CopyAsFormatsGiveTheFormattersText) {
  auto buffer = awkwardRows(4500);
  DataGridView grid(buffer);
  DataGridOptions options;
  options.copyFormats = {GridCopyFormat::csv, GridCopyFormat::json, GridCopyFormat::markdown};
  options.onCopy = [&](const std::vector<int>& rows, GridCopyFormat format) {
    GridCopy::copyRows(rows, format, *buffer, std::nullopt, nullptr, &grid);
  };
  grid.setOptions(options);
  show(grid);
  QTest::keyClick(&grid, Qt::Key_A, Qt::ControlModifier);
  const std::vector<Row> all = buffer->rows().toVector();
  const auto& columns = buffer->columns();
  const std::pair<GridCopyFormat, std::string> cases[] = {
      {GridCopyFormat::csv, ClipboardFormatter::csv(columns, all)},
      {GridCopyFormat::json, ClipboardFormatter::json(columns, all)},
      {GridCopyFormat::markdown, ClipboardFormatter::markdown(columns, all)},
  };
  for (const auto& [format, expected] : cases) {
    QApplication::clipboard()->setText(QStringLiteral("before"));
    auto menu = grid.makeContextMenu(0, 0);
    auto* copy = action(*menu, title(format));
    ASSERT_NE(copy, nullptr);
    copy->trigger();
    EXPECT_TRUE(progressShown(grid)) << rawValue(format);
    ASSERT_TRUE(pumpUntil([&] { return !grid.isCopying(); }));
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), expected) << rawValue(format);
  }
}

// Escape and the progress's Stop end a large copy; the clipboard keeps what it had.
TEST_F(LargeGridCopyTest, EscapeOrStopEndsTheCopyAndLeavesTheClipboard) {
  auto buffer = awkwardRows(60000);
  DataGridView grid(buffer);
  show(grid);
  QTest::keyClick(&grid, Qt::Key_A, Qt::ControlModifier);
  auto* bar = [&] {
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
    return grid.copyProgress()->findChild<QProgressBar*>(QStringLiteral("copyProgressBar"));
  }();
  ASSERT_NE(bar, nullptr);
  // The progress moves on as slices are done.
  ASSERT_TRUE(pumpUntil([&] { return bar->value() > 0 || !grid.isCopying(); }));
  ASSERT_TRUE(grid.isCopying()) << "the copy ended before its progress was seen";
  QTest::keyClick(&grid, Qt::Key_Escape);
  EXPECT_FALSE(grid.isCopying());
  EXPECT_FALSE(progressShown(grid));
  auto stoppedCopyEnded = [&] {
    EXPECT_TRUE(pumpUntil([] { return waitForDetachedWork(std::chrono::milliseconds(0)); }));
    loop->runPending();
    QApplication::processEvents();
  };
  stoppedCopyEnded();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));

  QApplication::clipboard()->setText(QStringLiteral("before"));
  QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
  ASSERT_TRUE(progressShown(grid));
  auto* stop = grid.copyProgress()->findChild<QToolButton*>(QStringLiteral("stopCopyButton"));
  ASSERT_NE(stop, nullptr);
  QTest::mouseClick(stop, Qt::LeftButton);
  EXPECT_FALSE(grid.isCopying());
  stoppedCopyEnded();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));

  // Run to its end, the same copy reaches the clipboard.
  QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
  ASSERT_TRUE(pumpUntil([&] { return !grid.isCopying(); }));
  EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral("0\tNULL\t")));
}

// A result re-run while it is copied: nothing of either result reaches the clipboard.
TEST_F(LargeGridCopyTest, AResultRunAgainEndsItsCopyWithoutCopying) {
  auto buffer = awkwardRows(30000);
  DataGridView grid(buffer);
  show(grid);
  QTest::keyClick(&grid, Qt::Key_A, Qt::ControlModifier);
  QApplication::clipboard()->setText(QStringLiteral("before"));
  QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
  ASSERT_TRUE(grid.isCopying());
  auto [stream, out] = Stream<ResultEvent>::makeWithContinuation();
  out.yield(ResultEvent::columns({{"x", ""}}));
  out.yield(ResultEvent::complete({}));
  out.finish();
  buffer->consume(std::move(stream));
  ASSERT_TRUE(pumpUntil([&] { return !grid.isCopying(); }));
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
}

// The window goes on with its events while the text is built: a timer fires meanwhile.
TEST_F(LargeGridCopyTest, TheWindowKeepsRunningWhileACopyIsBuilt) {
  auto buffer = awkwardRows(60000);
  DataGridView grid(buffer);
  show(grid);
  QTest::keyClick(&grid, Qt::Key_A, Qt::ControlModifier);
  QTimer beat;
  beat.setInterval(1);
  int beatsWhileCopying = 0;
  QObject::connect(&beat, &QTimer::timeout, [&] {
    if (grid.isCopying()) ++beatsWhileCopying;
  });
  beat.start();
  QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
  ASSERT_TRUE(pumpUntil([&] { return !grid.isCopying(); }));
  EXPECT_GT(beatsWhileCopying, 0);
  EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral("0\tNULL\t")));
}
