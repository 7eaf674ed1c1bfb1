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
#include "OrvelDriverDynamoDB/PartiQLDialect.h"
#include "OrvelDriverMySQL/MySQLDialect.h"
#include "OrvelDriverPostgres/PostgresDialect.h"
#include "OrvelDriverSQLServer/SQLServerDialect.h"
#include "OrvelDriverSQLite/SQLiteDialect.h"
#include "OrvelUI/Views/Grids/DataGridView.h"
#include "OrvelUI/Views/Grids/GridCopy.h"
#include "OrvelUI/Views/Grids/GridCopyText.h"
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

  // Values each engine's literals must take care over: NULL, quotes, backslashes, line
  // breaks (with a carriage return), bytes with NUL and 0xFF, a text whose stored bytes are
  // no UTF-8 (SQLite's CAST(X'..' AS TEXT)), a text with NUL, the widest integers, a decimal
  // of many digits, doubles a bare literal cannot carry, booleans and JSON; one row in 97
  // shorter than the columns.
  std::shared_ptr<ResultBuffer> awkwardLiterals(int count) {
    const OrvelValue values[] = {
        OrvelValue::null(),
        OrvelValue::text("it's \"quoted\""),
        OrvelValue::text("back\\slash \\' and \\n"),
        OrvelValue::text("line one\nline two\r\nthree"),
        OrvelValue::bytes(std::string("\0\x01\xFF'\\", 5)),
        OrvelValue::textWithBytes("a\xEF\xBF\xBD" "b", "a\xFF" "b"),
        OrvelValue::text(std::string("nul\0inside", 10)),
        OrvelValue::fromInt(std::numeric_limits<std::int64_t>::max()),
        OrvelValue::fromInt(std::numeric_limits<std::int64_t>::min()),
        OrvelValue::decimal("-123456789012345678901234567890.000000001"),
        OrvelValue::fromDouble(1.7976931348623157e308),
        OrvelValue::fromDouble(std::numeric_limits<double>::quiet_NaN()),
        OrvelValue::fromDouble(-std::numeric_limits<double>::infinity()),
        OrvelValue::fromDouble(-0.0),
        OrvelValue::fromBool(true),
        OrvelValue::json(R"({"a": "it's", "b": [1, null]})"),
        OrvelValue::text("Zoë ✓ 𝄞"),
    };
    const std::size_t kinds = std::size(values);
    std::vector<std::vector<Row>> batches(1);
    for (int i = 0; i < count; ++i) {
      Row row{OrvelValue::fromInt(i)};
      for (std::size_t c = 0; c < 3; ++c) row.push_back(values[(static_cast<std::size_t>(i) * 3 + c) % kinds]);
      if (i % 97 == 0) row.pop_back();
      batches.back().push_back(std::move(row));
      if (batches.back().size() == 500) batches.emplace_back();
    }
    return finishedBuffer({{"id", "integer"}, {"first \"one\"", "text"}, {"second`s", "text"}, {"[third]", "text"}},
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

// Copy as SQL INSERT of many rows, built off the main thread, gives byte for byte the text
// the main thread's road gives for the same rows, in each engine's dialect.
TEST_F(LargeGridCopyTest, InsertCopyGivesTheMainThreadsTextInEachDialect) {
  auto buffer = awkwardLiterals(4500);
  const TableRef table{"shop's", "order \"lines\""};
  // Each with a literal of its own the text must hold.
  struct Dialect {
    const char* name;
    std::shared_ptr<const SQLDialect> dialect;
    std::string marker;
  };
  const Dialect dialects[] = {
      {"SQLite", std::make_shared<const SQLiteDialect>(), "CAST(X'61FF62' AS TEXT)"},
      {"PostgreSQL", std::make_shared<const PostgresDialect>(), "'\\x0001ff275c'"},
      {"MySQL", std::make_shared<const MySQLDialect>(), "_utf8mb4 X'6261636b5c736c617368"},
      {"SQL Server", std::make_shared<const SQLServerDialect>(), "N'it''s \"quoted\"'"},
      {"PartiQL", std::make_shared<const PartiQLDialect>(), "-9223372036854775808"},
  };
  DataGridView grid(buffer);
  show(grid);
  QTest::keyClick(&grid, Qt::Key_A, Qt::ControlModifier);
  for (const auto& [name, dialect, marker] : dialects) {
    DataGridOptions options;
    options.copyFormats = {GridCopyFormat::sqlInsert};
    options.onCopy = [&, dialect = dialect](const std::vector<int>& rows, GridCopyFormat format) {
      GridCopy::copyRows(rows, format, *buffer, table, dialect, &grid);
    };
    grid.setOptions(options);
    std::vector<int> all(buffer->rowCount());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
    // The text itself, byte for byte: built slice by slice as the copy's thread builds it.
    const auto expected = GridCopy::text(all, GridCopyFormat::sqlInsert, *buffer, table, dialect.get());
    ASSERT_TRUE(expected && expected->size() > 4500 * 20) << name;
    EXPECT_NE(expected->find(marker), std::string::npos) << name << ": " << marker;
    auto built = GridCopyText::sqlInserts(table, buffer->columns(), dialect);
    for (std::size_t first = 0; first < buffer->rowCount(); first += GridCopyJob::kSliceRows) {
      std::vector<std::size_t> slice;
      for (std::size_t i = first; i < std::min(buffer->rowCount(), first + GridCopyJob::kSliceRows); ++i)
        slice.push_back(i);
      built.append({}, buffer->rows().copyRows(slice));
      if (first == 0) built.reserveFor(buffer->rowCount());
    }
    EXPECT_TRUE(built.finish() == *expected) << name;
    // And what reaches the clipboard: the main thread's road without a grid to show a
    // progress, then the menu's, which builds it off the main thread.
    GridCopy::copyRows(all, GridCopyFormat::sqlInsert, *buffer, table, dialect);
    const QString mainThreads = QApplication::clipboard()->text();
    ASSERT_FALSE(mainThreads.isEmpty()) << name;

    QApplication::clipboard()->setText(QStringLiteral("before"));
    auto menu = grid.makeContextMenu(0, 0);
    auto* copy = action(*menu, title(GridCopyFormat::sqlInsert));
    ASSERT_NE(copy, nullptr);
    copy->trigger();
    EXPECT_TRUE(progressShown(grid)) << name;
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before")) << name;
    ASSERT_TRUE(pumpUntil([&] { return !grid.isCopying(); })) << name;
    EXPECT_TRUE(QApplication::clipboard()->text() == mainThreads) << name;
  }
}

// Escape ends a large INSERT copy; the clipboard keeps what it had, and the same copy run
// to its end reaches it.
TEST_F(LargeGridCopyTest, EscapeEndsAnInsertCopyAndLeavesTheClipboard) {
  auto buffer = awkwardLiterals(60000);
  const TableRef table{std::nullopt, "t"};
  auto dialect = std::make_shared<const PostgresDialect>();
  DataGridView grid(buffer);
  DataGridOptions options;
  options.copyFormats = {GridCopyFormat::csv, GridCopyFormat::sqlInsert};
  options.onCopy = [&](const std::vector<int>& rows, GridCopyFormat format) {
    GridCopy::copyRows(rows, format, *buffer, table, dialect, &grid);
  };
  grid.setOptions(options);
  show(grid);
  QTest::keyClick(&grid, Qt::Key_A, Qt::ControlModifier);
  auto copyAsInsert = [&] {
    auto menu = grid.makeContextMenu(0, 0);
    auto* copy = action(*menu, title(GridCopyFormat::sqlInsert));
    ASSERT_NE(copy, nullptr);
    copy->trigger();
  };
  QApplication::clipboard()->setText(QStringLiteral("before"));
  copyAsInsert();
  ASSERT_TRUE(progressShown(grid));
  auto* bar = grid.copyProgress()->findChild<QProgressBar*>(QStringLiteral("copyProgressBar"));
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return bar->value() > 0 || !grid.isCopying(); }));
  ASSERT_TRUE(grid.isCopying()) << "the copy ended before its progress was seen";
  QTest::keyClick(&grid, Qt::Key_Escape);
  EXPECT_FALSE(grid.isCopying());
  EXPECT_FALSE(progressShown(grid));
  EXPECT_TRUE(pumpUntil([] { return waitForDetachedWork(std::chrono::milliseconds(0)); }));
  loop->runPending();
  QApplication::processEvents();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));

  copyAsInsert();
  ASSERT_TRUE(pumpUntil([&] { return !grid.isCopying(); }));
  EXPECT_TRUE(QApplication::clipboard()->text().startsWith(
      QStringLiteral("INSERT INTO \"t\" (\"id\", \"first \"\"one\"\"\", \"second`s\", \"[third]\") VALUES\n(0, NULL, ")));
  EXPECT_TRUE(QApplication::clipboard()->text().endsWith(QLatin1Char(';')));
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
