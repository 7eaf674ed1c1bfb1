// The table tools in the window over a real SQLite file: the CSV import (quotes,
// embedded newlines, a byte-order mark, a file longer than its preview, no header, a bad
// line, bytes that are not text), the DDL and statistics sheets, the
// new-table designer tab and a table tab that lost its table; and on MariaDB, a new-table
// tab whose Create fails after the table is made.
#include <algorithm>
#include <fstream>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/GeneratedStatements.h"
#include "OrvelCore/QueryService.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverKit/testing/TestServerConfig.h"
#include "OrvelDriverMySQL/MySQLDriver.h"
#include "OrvelUI/Views/Shell/WorkspaceDetailArea.h"
#include "OrvelUI/Views/Shell/WorkspacePane.h"
#include "OrvelUI/Views/Table/ImportCSVSheet.h"
#include "OrvelUI/Views/Table/ObjectSheets.h"
#include "OrvelUI/Views/Table/TableDesignerSheet.h"
#include "OrvelUI/Views/Grids/DataGridView.h"
#include "OrvelUI/Views/Table/TableTabView.h"
#include "WindowShellFixture.h"

namespace orvel::testing {
namespace {

// Each test starts from a new SQLite file with one table of three columns and one row, so `items`
// is the schema's only object and id 1 is taken. Tests that call `objects().front()` or count rows
// depend on both.
class TableTools : public WindowShellTest {
 protected:
  void SetUp() override {
    WindowShellTest::SetUp();
    file = makeDatabase("shop.sqlite",
                        "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL, note TEXT);"
                        "INSERT INTO items VALUES (1, 'old', NULL);");
    openDatabase(file);
    // The session has to be there as soon as `openDatabase` returns, while the object list arrives
    // through the event loop and is waited for. A failed ASSERT here keeps the test body from
    // running.
    ASSERT_TRUE(model->connection().session());
    ASSERT_TRUE(pumpUntil([&] { return !model->connection().objects().empty(); }));
  }
  // Settles first, so that a tab just opened has its widgets, then prefers one that would be
  // visible if the window were. `isVisibleTo` works in a window not yet shown, where `isVisible`
  // is false. The fallback may be a hidden widget or null, so callers assert the result.
  template <class T>
  T* content() {
    settle();
    for (auto* w : view->findChildren<T*>())
      if (w->isVisibleTo(view.get())) return w;
    return view->findChild<T*>();
  }
  // Runs SQL on the window's own session and pumps the event loop until the buffer has taken in
  // the result. Also used for DDL and INSERT, with the result dropped. The check is an EXPECT
  // because ASSERT cannot be used in a function that returns a value.
  std::vector<Row> rows(const std::string& sql) {
    auto buffer = ResultBuffer::make();
    buffer->consume(QueryService::execute(sql, *model->connection().session(), std::nullopt, false, true));
    EXPECT_TRUE(pumpUntil([&] { return !buffer->isConsuming(); }));
    return buffer->rows().toVector();
  }
  std::string writeFile(const std::string& name, const std::string& bytes) {
    auto path = (dir / name).string();
    // Binary mode keeps line ends and the byte-order mark as given, and the string's length lets
    // NUL bytes through. The temporary stream closes at the end of this statement, so the file is
    // complete before its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string file;
};

// The sheet's table list follows the schema: a table made meanwhile is offered once the
// schema is read again, and the table chosen stays chosen.
TEST_F(TableTools, TheImportSheetsTablesFollowARefreshOfTheSchema) {
  model->tabs().openTool(WorkspaceToolKind::importCSV);
  auto* sheet = content<ImportCSVSheet>();
  ASSERT_TRUE(sheet);
  auto* table = sheet->findChild<QComboBox*>("importTable");
  table->setCurrentIndex(table->findText("items"));
  ASSERT_TRUE(pumpUntil([&] { return sheet->state().tableColumns().size() == 3; }));
  EXPECT_EQ(table->findText("arrivals"), -1);
  // Made behind the sheet's back: its list learns of the table only through the refresh on the
  // next line.
  rows("CREATE TABLE arrivals (id INTEGER PRIMARY KEY, at TEXT)");
  view->menuActions().refreshSchema();
  EXPECT_TRUE(pumpUntil([&] { return table->findText("arrivals") >= 1; }));
  // Checked by text, not by index, because a new entry can move the others. The state is checked
  // as well as the combo box, since refilling the box must not drop the table or its three
  // columns.
  EXPECT_EQ(table->currentText(), "items");
  ASSERT_TRUE(sheet->state().table);
  EXPECT_EQ(sheet->state().table->name, "items");
  EXPECT_EQ(sheet->state().tableColumns().size(), 3u);
}

// One sheet takes four files in turn, so state carries over: the row count goes 1, 3, 303 and
// stays there, and the header box keeps its setting from one file to the next.
TEST_F(TableTools, ImportsACSVFileInOneTransaction) {
  model->tabs().openTool(WorkspaceToolKind::importCSV);
  auto* sheet = content<ImportCSVSheet>();
  ASSERT_TRUE(sheet);
  auto* table = sheet->findChild<QComboBox*>("importTable");
  // `items` is the only table, yet it is expected at index 1 or later: entry 0 is not a table.
  ASSERT_GE(table->findText("items"), 1);
  table->setCurrentIndex(table->findText("items"));
  ASSERT_TRUE(pumpUntil([&] { return sheet->state().tableColumns().size() == 3; }));

  // A byte-order mark, quotes, an embedded newline; the header names the columns in
  // another order than the table.
  sheet->openFile(QString::fromStdString(
      writeFile("good.csv", "\xEF\xBB\xBFname,id,note\n\"Smith, \"\"J\"\"\",2,\"two\nlines\"\nplain,3,\n")));
  // Targets stand in the file's column order. Were the byte-order mark left on the first field, it
  // would not equal "name" and the first target would be missing.
  EXPECT_EQ(sheet->state().targets(), (std::vector<std::string>{"name", "id", "note"}));
  auto* run = sheet->findChild<QPushButton*>("importRun");
  ASSERT_TRUE(run->isEnabled());
  run->click();
  // Relies on `click` having set `isRunning` before it returns; otherwise this condition would
  // hold at once and the result would be read too early.
  ASSERT_TRUE(pumpUntil([&] { return !sheet->state().isRunning; }));
  EXPECT_EQ(sheet->resultText(), "Imported 2 rows");
  // Doubled quotes become one and the quoted comma stays in the value. The empty last field of
  // "plain,3," arrives as NULL, not as an empty text.
  EXPECT_EQ(
      rows("SELECT id, name, note FROM items ORDER BY id"),
      (std::vector<Row>{{OrvelValue::fromInt(1), OrvelValue::text("old"), OrvelValue()},
                        {OrvelValue::fromInt(2), OrvelValue::text("Smith, \"J\""), OrvelValue::text("two\nlines")},
                        {OrvelValue::fromInt(3), OrvelValue::text("plain"), OrvelValue()}}));

  // The header is not counted, and the quoted newline does not split its record: four lines of
  // text make 2 records.
  EXPECT_EQ(sheet->previewText(), "Preview: all 2 records of the file");

  // Longer than the preview and without a header: by position, and every row goes in.
  std::string many;
  // 300 records with ids 100 to 399, clear of the ids 1 to 3 already in the table. The trailing
  // comma gives each an empty third field for `note`.
  for (int i = 100; i < 400; ++i) many += std::to_string(i) + ",name " + std::to_string(i) + ",\n";
  sheet->openFile(QString::fromStdString(writeFile("many.csv", many)));
  auto* header = sheet->findChild<QCheckBox*>("importHeader");
  // Turns the header off, which was on for the first file. The open file is read again: its first
  // line becomes a record and the targets fall back to the table's column order.
  header->click();
  EXPECT_EQ(sheet->state().targets(), (std::vector<std::string>{"id", "name", "note"}));
  EXPECT_EQ(sheet->previewText(), "Preview: the first 100 records of the file");
  auto* preview = sheet->findChild<QTableWidget*>("importPreview");
  ASSERT_EQ(preview->rowCount(), 100);
  // The first line of the file is in the preview as data, which shows it is no longer taken as a
  // header.
  EXPECT_EQ(preview->item(0, 1)->text(), "name 100");
  run->click();
  ASSERT_TRUE(pumpUntil([&] { return !sheet->state().isRunning; }));
  EXPECT_EQ(sheet->resultText(), "Imported 300 rows");
  // The 3 rows before plus all 300, not just the 100 of the preview; the last id is 399.
  EXPECT_EQ(rows("SELECT COUNT(*), MAX(id) FROM items")[0], (Row{OrvelValue::fromInt(303), OrvelValue::fromInt(399)}));

  // Line 5 repeats a key: nothing of the file stays, and the line is named.
  header->click();
  sheet->openFile(QString::fromStdString(writeFile("bad.csv", "name,id\na,10\n\"b\nb\",11\nc,2\nd,12\n")));
  run->click();
  ASSERT_TRUE(pumpUntil([&] { return !sheet->state().isRunning; }));
  EXPECT_TRUE(sheet->resultText().startsWith("Import failed at line 5:")) << sheet->resultText().toStdString();
  // Still 303: "a" and "b" were acceptable and came before the failure, so they must have been
  // rolled back with it.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM items")[0][0], OrvelValue::fromInt(303));
  EXPECT_TRUE(model->tabs().tab("tool:importCSV"));  // it stays open with the outcome

  // Bytes that are not text: refused, saying why.
  sheet->openFile(QString::fromStdString(writeFile("odd.csv", std::string("\xFF\xFE\x00", 3))));
  EXPECT_EQ(sheet->resultText(), "The file's UTF-16 text has an odd number of bytes");
  EXPECT_FALSE(run->isEnabled());
  // The rows previewed from the file before must go, or they would seem to belong to the refused
  // one.
  EXPECT_EQ(preview->rowCount(), 0);
}

TEST_F(TableTools, DDLAndStatisticsSheetsLoadWhenShown) {
  auto object = model->connection().objects().front();
  // Setting the object in the view's state is what opens the sheet, and rejecting the sheet has to
  // clear it again, as checked below.
  view->state().setDDLObject(object);
  settle();
  auto* ddl = shown<DDLSheet>("ddlSheet");
  ASSERT_TRUE(ddl);
  ASSERT_TRUE(pumpUntil([&] { return !ddl->isLoading(); }));
  EXPECT_TRUE(ddl->text().contains("CREATE TABLE")) << ddl->text().toStdString();
  ddl->reject();
  settle();
  EXPECT_FALSE(view->state().ddlObject());

  view->state().setStatsObject(object);
  settle();
  auto* stats = shown<TableStatsSheet>("tableStatsSheet");
  ASSERT_TRUE(stats);
  ASSERT_TRUE(pumpUntil([&] { return !stats->isLoading(); }));
  EXPECT_FALSE(stats->text().isEmpty());
  stats->reject();
  settle();

  // An object the schema cannot describe: the empty-state text.
  DDLSheet missing(SchemaObject{SchemaObjectKind::table, "nowhere", std::nullopt},
                   [](std::function<void(std::optional<std::string>)> done) { done(std::nullopt); });
  // These loaders call `done` at once with nothing, so the text is read without pumping the event
  // loop.
  EXPECT_EQ(missing.text(), "Schema not available");
  TableStatsSheet none(SchemaObject{SchemaObjectKind::table, "nowhere", std::nullopt},
                       [](std::function<void(std::optional<TableStats>)> done) { done(std::nullopt); });
  EXPECT_EQ(none.text(), "Stats not available");
  // A figure that is absent leaves out its whole line. Sizes use steps of 1024 with one decimal:
  // 5452595 / 1048576 gives 5.2 MB.
  EXPECT_EQ(TableStatsSheet::figures(TableStats{42, 2048, std::string("InnoDB"), std::nullopt}),
            "Rows (estimated): 42\nSize: " +
                QLocale().formattedDataSize(2048, 1, QLocale::DataSizeTraditionalFormat) + " (2048 bytes)\nEngine: InnoDB");
  EXPECT_EQ(TableStatsSheet::figures(TableStats{std::nullopt, 5'452'595, std::nullopt, std::nullopt}),
            "Size: 5.2 MB (5452595 bytes)");
}

TEST_F(TableTools, TheNewTableTabCreatesTheTableAndCloses) {
  view->show();
  // A widget has keyboard focus only in the active window, so the focus check below needs the
  // window shown and activated first.
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  model->tabs().openTool(WorkspaceToolKind::newTable);
  auto* designer = content<TableDesignerSheet>();
  ASSERT_TRUE(designer);
  EXPECT_EQ(designer->state().design.columns.size(), 1u);  // "id", the key
  // The name takes the focus, so the user types it at once.
  auto* name = designer->findChild<QLineEdit*>("designerName");
  ASSERT_TRUE(pumpUntil([&] { return name->hasFocus(); }));
  // Sent to whichever widget has the focus, not to `name`, so the preview proves that the typing
  // reached the field.
  QTest::keyClicks(QApplication::focusWidget(), "made");
  EXPECT_EQ(designer->previewLines(),
            QStringList{"CREATE TABLE \"made\" (\n  \"id\" INTEGER NOT NULL,\n  PRIMARY KEY (\"id\")\n)"});
  designer->findChild<QPushButton*>("designerApply")->click();
  // The designer may be gone with its tab from here on, so the outcome is checked in the database
  // and not through the widget.
  ASSERT_TRUE(pumpUntil([&] { return !model->tabs().tab("tool:newTable"); }));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM made")[0][0], OrvelValue::fromInt(0));
}

TEST_F(TableTools, RowsThatCannotBeEditedSayWhyAndColumnsFitTheirContent) {
  rows("CREATE TABLE logs (line TEXT, tag TEXT)");
  // 400 characters are far wider than the 320 pixel cap checked below, so the cap decides the
  // first column's width.
  rows("INSERT INTO logs VALUES ('" + std::string(400, 'x') + "', 'a')");
  model->connection().refreshObjects();
  ASSERT_TRUE(pumpUntil([&] {
    return std::any_of(model->connection().objects().begin(), model->connection().objects().end(),
                       [](auto& o) { return o.name == "logs"; });
  }));
  for (const auto& o : model->connection().objects())
    if (o.name == "logs") view->open(o);
  auto* tab = content<TableTabView>();
  ASSERT_TRUE(tab);
  // Two things must have arrived before the key press means anything: the reason the rows are
  // read-only, and the rows themselves, without which there is no cell to edit.
  ASSERT_TRUE(pumpUntil([&] {
    auto state =
        model->tabs().tab(WorkspaceTab::tableTabID(SchemaObject{SchemaObjectKind::table, "logs", std::nullopt}));
    return state && state->table()->edits()->readOnlyReason().has_value() && !state->table()->buffer->isConsuming();
  }));
  settle();
  // Looked up again, since the tab's content may have been replaced while the table loaded.
  tab = content<TableTabView>();
  auto* grid = tab->grid();
  // F2 acts on the current cell, so one is chosen first: the "a" under `tag`.
  grid->setCurrentIndex(grid->model()->index(0, 1));
  grid->setFocus();
  pressKey(grid, Qt::Key_F2);
  bool editorOpen = false;
  // Only visible line edits count, so a hidden one in the viewport is not taken for an open
  // editor.
  for (auto* line : grid->viewport()->findChildren<QLineEdit*>()) editorOpen |= line->isVisible();
  EXPECT_FALSE(editorOpen);
  EXPECT_EQ(tab->refusal(), "Add-only: logs has no primary key (can't edit existing rows)");
  // The long text's column is as wide as the cap allows, the short one narrower.
  EXPECT_LE(grid->columnWidth(0), 320);
  EXPECT_GT(grid->columnWidth(0), grid->columnWidth(1));
}

TEST_F(TableTools, ATableTabWhoseTableWasRenamedSaysSo) {
  view->open(model->connection().objects().front());
  auto* tab = content<TableTabView>();
  ASSERT_TRUE(tab);
  auto* notice = tab->findChild<QLabel*>("tableNotice");
  EXPECT_FALSE(notice->isVisibleTo(tab));
  rows("ALTER TABLE items RENAME TO goods");
  model->connection().refreshObjects();
  // The view is fetched anew on each try because the refresh may replace it; a pointer kept from
  // before could be stale.
  ASSERT_TRUE(pumpUntil([&] {
    auto* now = content<TableTabView>();
    auto* label = now ? now->findChild<QLabel*>("tableNotice") : nullptr;
    return label && label->isVisibleTo(now) && label->text().contains("dropped or renamed");
  }));
}

// The window connected to the MariaDB test server's database.
class TableToolsOnMariaDB : public WindowShellTest {
 protected:
  // Makes two connections to one database: `admin`, opened directly for checks and cleanup, and
  // the window's own, made through a saved profile. The driver is registered before either is
  // opened.
  void SetUp() override {
    WindowShellTest::SetUp();
    DriverRegistry::registerDriver<MySQLDriver>();
    const auto config = orvel::testing::testMySQLConfig("designer");
    admin = sessions.open(config, std::nullopt, false, false);
    ConnectionProfile profile;
    profile.id = Uuid::random();
    profile.name = "maria";
    profile.driverID = "mysql";
    profile.host = config.host.value_or("");
    profile.port = config.port;
    profile.username = config.username.value_or("");
    profile.database = config.database;
    profile.tlsMode = "disable";
    profile.createdAt = std::chrono::system_clock::now();
    // The profile has no password in it. It is stored under the profile's id, so the id must be
    // set before this and the password saved before connecting.
    secrets->savePassword(config.password.value_or(""), KeychainService::SecretKind::database, profile.id);
    saveProfile(profile);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->connectProfile(profile);
    ASSERT_TRUE(pumpUntil([&] { return model->connection().session().has_value(); }))
        << model->connection().errorMessage().value_or("");
    settle();
  }
  void TearDown() override {
    // Also runs after a failed test, and IF EXISTS covers a table that was never made. It uses
    // `admin`, so it does not depend on the state of the window's connection.
    for (const auto& t : made) GeneratedStatements::runIgnoringFailure("DROP TABLE IF EXISTS `" + t + "`", admin, false);
    WindowShellTest::TearDown();
  }
  ConnectionManager sessions;
  // Opened by `sessions` and declared after it, so it is destroyed first.
  Session admin;
  std::vector<std::string> made;
};

// The new-table tab on MariaDB, which commits the CREATE TABLE before the index after it
// fails: the tab says how far the Create got, the schema lists the table, and the tab goes
// on altering it; with the index mended (a double-click into its columns cell), Apply adds
// just the index and the tab closes as after a Create.
TEST_F(TableToolsOnMariaDB, APartlyFailedCreateGoesOnAsTheAlterationOfTheTableItMade) {
  // The server's database outlives the test, so a random part keeps the name from meeting a table
  // of another run. It is noted for cleanup before the table exists, in case the test stops
  // halfway.
  const std::string name = "made_" + Uuid::random().string().substr(0, 8);
  made.push_back(name);
  model->tabs().openTool(WorkspaceToolKind::newTable);
  settle();
  TableDesignerSheet* designer = nullptr;
  for (auto* w : view->findChildren<TableDesignerSheet*>())
    if (w->isVisible()) designer = w;
  ASSERT_TRUE(designer);
  auto* nameField = designer->findChild<QLineEdit*>("designerName");
  ASSERT_TRUE(pumpUntil([&] { return nameField->hasFocus(); }));
  QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(name));
  auto* indexes = designer->findChild<QTableWidget*>("designerIndexes");
  // A cell's editor is a child of the table's viewport, so focus somewhere below the viewport
  // means that an editor is open.
  auto editorIsOpen = [&] {
    auto* focus = QApplication::focusWidget();
    return focus && indexes->viewport()->isAncestorOf(focus);
  };
  auto typeWhereTheFocusIs = [&](const QString& text) {
    ASSERT_TRUE(pumpUntil(editorIsOpen));
    // Selects the old text so that typing replaces it: "missing" becomes "id", not "missingid".
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), text);
  };
  auto enter = [&] {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The preview is read after this, so the editor must have closed and handed over its text.
    ASSERT_TRUE(pumpUntil([&] { return !editorIsOpen(); }));
  };
  // Adding an index opens the editor on its name by itself, and Tab goes on to its columns; no
  // cell is clicked here.
  QTest::mouseClick(designer->findChild<QPushButton*>("designerAddIndex"), Qt::LeftButton);
  typeWhereTheFocusIs("by_missing");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  typeWhereTheFocusIs("missing");
  enter();
  // The CREATE TABLE and the index after it. The index names a column the table lacks, so the
  // first statement succeeds and the second fails.
  ASSERT_EQ(designer->previewLines().size(), 2) << designer->previewLines().join("\n").toStdString();
  auto* apply = designer->findChild<QPushButton*>("designerApply");
  ASSERT_EQ(apply->text(), "Create");
  QTest::mouseClick(apply, Qt::LeftButton);
  auto* error = designer->findChild<QLabel*>("designerError");
  ASSERT_TRUE(pumpUntil([&] { return !designer->state().isApplying && error->isVisible(); }));
  EXPECT_TRUE(error->text().startsWith("Applied 1 of 2 statements; the second failed: ")) << error->text().toStdString();
  EXPECT_TRUE(error->text().endsWith("What is not applied is kept.")) << error->text().toStdString();
  ASSERT_TRUE(pumpUntil([&] { return apply->text() == "Apply"; }));
  EXPECT_TRUE(nameField->isReadOnly());
  EXPECT_TRUE(std::any_of(model->connection().objects().begin(), model->connection().objects().end(),
                          [&](const auto& o) { return o.name == name; }));
  // Only the index is left to do. A CREATE TABLE here would fail on the table that already exists.
  const QStringList pending = designer->previewLines();
  ASSERT_EQ(pending.size(), 1) << pending.join("\n").toStdString();
  EXPECT_TRUE(pending[0].contains("`by_missing`")) << pending[0].toStdString();
  EXPECT_FALSE(pending[0].contains("CREATE TABLE")) << pending[0].toStdString();

  int row = -1;
  for (int r = 0; r < indexes->rowCount(); ++r)
    if (indexes->item(r, 0)->text() == "by_missing") row = r;
  ASSERT_GE(row, 0);
  // `visualRect` is in viewport coordinates, so the mouse events go to the viewport and not to the
  // table widget.
  const QPoint at = indexes->visualRect(indexes->model()->index(row, 1)).center();
  QTest::mouseClick(indexes->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(indexes->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  typeWhereTheFocusIs("id");
  enter();
  ASSERT_EQ(designer->previewLines().size(), 1) << designer->previewLines().join("\n").toStdString();
  QTest::mouseClick(apply, Qt::LeftButton);
  // The error text is read only if the wait fails, when the tab and its label are still there.
  ASSERT_TRUE(pumpUntil([&] { return !model->tabs().tab("tool:newTable"); })) << error->text().toStdString();
  // This view has one row for each column of an index, so an index on `id` alone counts 1. Asking
  // through `admin` shows what the server holds, not what the window believes.
  auto stream = QueryService::execute("SELECT COUNT(*) FROM information_schema.statistics WHERE table_schema = DATABASE() "
                                      "AND table_name = '" + name + "' AND index_name = 'by_missing'",
                                      admin, std::nullopt, false, true);
  std::optional<std::string> count;
  // Read event by event until the stream ends, without a buffer or the event loop. With no rows at
  // all `count` stays empty and the check fails.
  while (auto event = stream.next())
    if (event->kind() == ResultEvent::Kind::rows && !event->rowBatch().empty())
      count = event->rowBatch()[0][0].displayString();
  EXPECT_EQ(count, "1");
}

}  // namespace
}  // namespace orvel::testing
