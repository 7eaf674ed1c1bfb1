// The table tab on the offscreen platform against real SQLite, PostgreSQL and MariaDB:
// open, sort by a header click, filter, edit, add and delete rows, Apply, and the rows
// checked on a second connection; a failing Apply changes nothing and keeps the edits.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>

#include <QComboBox>
#include <QHeaderView>
#include <QRegularExpression>
#include <QTest>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QProcess>
#include <QWindow>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTableWidget>
#include <QToolButton>
#include <QCheckBox>
#include <QFileDialog>
#include <QSpinBox>
#include <QTest>

#include <sqlite3.h>

#include "OrvelCore/BackupService.h"
#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/DangerGuard.h"
#include "OrvelCore/GeneratedStatements.h"
#include "OrvelCore/QueryService.h"
#include "OrvelCore/SchemaCatalog.h"
#include "OrvelCore/TableAlteration.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverMySQL/MySQLDriver.h"
#include "OrvelUI/Views/Grids/FilterBuilderPopover.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelDriverSQLite/SQLiteDriver.h"
#include "OrvelPlatform/Error.h"
#include "OrvelPlatform/Task.h"
#include "OrvelUI/Views/Grids/BufferStatusBar.h"
#include "OrvelUI/Views/Editor/EditorTabView.h"
#include "OrvelUI/Views/Grids/DataGridView.h"
#include "OrvelUI/Views/Table/TableDesignerSheet.h"
#include "OrvelUI/Views/Grids/ExportPanel.h"
#include "OrvelUI/Views/Table/TableTabView.h"
#include "ViewTestSupport.h"
#include "OrvelPlatform/testing/Patience.h"

namespace orvel::testing {
namespace {

using Op = FilterBuilder::Operator;

std::string requiredVariable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value)
    throw std::runtime_error(std::string(name) + " is not set: start scripts/test-services and source its env file");
  return value;
}

ConnectionConfig engineConfig(DriverID driver, const std::filesystem::path& sqliteFile) {
  if (driver == DriverID::sqlite) {
    sqlite3* db = nullptr;
    sqlite3_open(sqliteFile.c_str(), &db);  // the driver opens existing files only
    sqlite3_close(db);
    return ConnectionConfig::sqlite(sqliteFile.string(), "Local");
  }
  std::string prefix = driver == DriverID::postgres ? "DIZUVAD_TEST_PG_" : "DIZUVAD_TEST_MYSQL_";
  auto var = [&](const char* name) { return requiredVariable((prefix + name).c_str()); };
  ConnectionConfig c;
  c.driver = driver;
  c.name = "test";
  c.host = var("HOST");
  c.port = std::stoi(var("PORT"));
  c.username = var("USER");
  c.password = var("PASSWORD");
  c.database = var("DATABASE");
  c.tlsMode = TLSMode::disable;
  return c;
}

void sendClick(QWidget* widget, QPoint at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QApplication::sendEvent(widget, &release);
}

void sendText(QWidget* widget, const QString& text) {
  for (QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
  }
}

// Every statement the query service runs, in order.
class RecordedStatements : public QueryHistorySink {
 public:
  void record(const ExecutedStatement& statement) override {
    std::lock_guard lock(mutex);
    if (statement.sql != "BEGIN" && statement.sql != "COMMIT" && statement.sql != "BEGIN TRANSACTION")
      sql.push_back(statement.sql);
  }
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return std::exchange(sql, {});
  }
  std::mutex mutex;
  std::vector<std::string> sql;
};

// Drops the tables, in the order given, when the test ends however it ends.
struct DropTablesAfter {
  Session session;
  std::vector<std::string> tables;
  ~DropTablesAfter() {
    for (const auto& t : tables)
      GeneratedStatements::runIgnoringFailure("DROP TABLE " + session.dialect->quoteIdentifier(t), session, false);
  }
};

class TableTabServer : public ViewTest, public ::testing::WithParamInterface<DriverID> {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    DriverRegistry::registerDriver<SQLiteDriver>();
    DriverRegistry::registerDriver<PostgresDriver>();
    DriverRegistry::registerDriver<MySQLDriver>();
    dir = std::filesystem::temp_directory_path() / ("orvel-table-" + Uuid::random().string());
    std::filesystem::create_directories(dir);
    config = engineConfig(GetParam(), dir / "data.sqlite");
    session = manager.open(config, std::nullopt, false, false);
    other = manager.open(config, std::nullopt, false, false);
    table = "people_" + Uuid::random().string().substr(0, 8);
    std::string text = GetParam() == DriverID::mysql ? "VARCHAR(40)" : "TEXT";
    run("CREATE TABLE " + quoted() + " (id INTEGER PRIMARY KEY, name " + text + " NOT NULL, note " + text + ")");
    run("INSERT INTO " + quoted() +
        " (id, name, note) VALUES (1, 'ann', " + session.dialect->stringLiteral("a\\b") +
        "), (2, 'bob', 'it''s'), (3, 'cy', NULL), (4, 'dee', '50%'), (5, 'eve', " +
        session.dialect->stringLiteral("x\\") + ")");
    catalog = std::make_shared<SchemaCatalog>(session, nullptr);
    for (const auto& o : catalog->objects(true))
      if (o.name == table) object = o;
    ASSERT_TRUE(object) << table;
  }
  void TearDown() override {
    view.reset();
    if (object) GeneratedStatements::runIgnoringFailure("DROP TABLE " + quoted(), other, false);
    // The sequence a test made for the key: a file that made it again does not tie it to
    // the table, so it outlives the table's drop.
    if (object && GetParam() == DriverID::postgres)
      GeneratedStatements::runIgnoringFailure(
          "DROP SEQUENCE IF EXISTS " + session.dialect->qualifiedName(TableRef{object->database, table + "_id_seq"}),
          other, false);
    manager.closeAll();
    waitForDetachedWork(orvel::testing::kPatience);
    std::filesystem::remove_all(dir);
    ViewTest::TearDown();
  }
  std::string quoted() const { return session.dialect->quoteIdentifier(table); }
  void run(const std::string& sql) { GeneratedStatements::run(sql, session, false, true); }
  // Rows as a second connection of its own reads them.
  std::vector<Row> stored(const std::string& columns) { return storedIn(other, columns); }
  std::vector<Row> storedIn(const Session& on, const std::string& columns) {
    std::vector<Row> rows;
    auto stream = QueryService::execute("SELECT " + columns + " FROM " + quoted() + " ORDER BY id", on,
                                        std::nullopt, false, true);
    while (auto event = stream.next())
      if (event->kind() == ResultEvent::Kind::rows) rows.insert(rows.end(), event->rowBatch().begin(), event->rowBatch().end());
    return rows;
  }
  // Makes an empty database named `name` (an empty file on SQLite) and replays `path`
  // into it with the engine's own client, stopping at the first error, which the test
  // fails on. Gives what the client wrote to its error output and the database's config.
  // `prepare`, when given, runs in the new database first (a schema the file writes into).
  std::pair<std::string, ConnectionConfig> replayIntoAnEmptyDatabase(const std::filesystem::path& path,
                                                                      const std::string& name,
                                                                      const std::string& prepare = {}) {
    ConnectionConfig empty = config;
    QProcess client;
    auto environment = QProcessEnvironment::systemEnvironment();
    const auto program = [](const char* name) {
      auto found = QStandardPaths::findExecutable(QString::fromLatin1(name));
      EXPECT_FALSE(found.isEmpty()) << name << " is not installed";
      return found;
    };
    const QString file = QString::fromStdString(path.string());
    if (GetParam() == DriverID::sqlite) {
      empty = engineConfig(DriverID::sqlite, dir / (name + ".sqlite"));
      client.setStandardInputFile(file);
      client.start(program("sqlite3"), {QStringLiteral("-bail"), QString::fromStdString(*empty.filePath)});
    } else {
      empty.database = name;
      run("CREATE DATABASE " + session.dialect->quoteIdentifier(name));
      if (!prepare.empty()) {
        ConnectionManager made;
        GeneratedStatements::run(prepare, made.open(empty, std::nullopt, false, false), false, true);
        made.closeAll();
      }
      const QString host = QString::fromStdString(config.host.value_or("")), port = QString::number(config.port.value_or(0));
      const QString user = QString::fromStdString(config.username.value_or(""));
      const QString database = QString::fromStdString(name);
      if (GetParam() == DriverID::postgres) {
        environment.insert(QStringLiteral("PGPASSWORD"), QString::fromStdString(config.password.value_or("")));
        client.setProcessEnvironment(environment);
        client.start(program("psql"), {"-X", "-v", "ON_ERROR_STOP=1", "-1", "-f", file, "-h", host, "-p", port, "-U",
                                       user, "-d", database});
      } else {
        environment.insert(QStringLiteral("MYSQL_PWD"), QString::fromStdString(config.password.value_or("")));
        client.setProcessEnvironment(environment);
        client.setStandardInputFile(file);
        client.start(program("mariadb"), {"-h", host, "-P", port, "-u", user, database});
      }
    }
    EXPECT_TRUE(client.waitForFinished(60000));
    const auto said = client.readAllStandardError().toStdString();
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.exitCode(), 0) << said;
    return {said, empty};
  }
  void dropReplayDatabase(const ConnectionConfig& empty) {
    if (empty.database && GetParam() != DriverID::sqlite)
      GeneratedStatements::runIgnoringFailure("DROP DATABASE " + session.dialect->quoteIdentifier(*empty.database),
                                              other, false);
  }
  std::vector<std::string> column(int index) {
    std::vector<std::string> out;
    auto* model = view->grid()->model();
    for (int r = 0; r < model->rowCount(); ++r) out.push_back(model->index(r, index).data().toString().toStdString());
    return out;
  }
  void open(long long pageSize = TableTabState::rowLimit) {
    state = TableTabState::make(*object);
    state->pageSize = pageSize;
    state->load(session, catalog);
    TableTabInputs inputs;
    inputs.state = state;
    inputs.session = session;
    view = std::make_unique<TableTabView>(inputs);
    view->resize(900, 500);
    view->show();
    ASSERT_TRUE(settled());
  }
  bool settled() {
    return pumpUntil([&] {
      return !state->buffer->isConsuming() && !state->isCounting() && state->detail && state->edits()->isResolved() &&
             !state->edits()->isApplying();
    });
  }
  // Types into a cell the way a user does: F2, the text, Return.
  void type(int row, int col, const QString& text) {
    auto* grid = view->grid();
    QApplication::processEvents();  // the last editor is gone before the next opens
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto index = grid->model()->index(row, col);
    grid->setCurrentIndex(index);
    grid->setFocus();
    pressKey(grid, Qt::Key_F2);
    QApplication::processEvents();
    QLineEdit* editor = nullptr;
    for (auto* line : grid->viewport()->findChildren<QLineEdit*>())
      if (line->isVisible()) editor = line;
    ASSERT_TRUE(editor) << "no editor at " << row << "," << col;
    editor->selectAll();
    sendText(editor, text);
    pressKey(editor, Qt::Key_Return);
    QApplication::processEvents();
  }
  void setCell(int row, int col, const QString& text) {
    view->grid()->model()->setData(view->grid()->model()->index(row, col), text, Qt::EditRole);
  }
  void click(const char* name) {
    auto* button = view->findChild<QAbstractButton*>(QString::fromLatin1(name));
    ASSERT_TRUE(button) << name;
    ASSERT_TRUE(button->isEnabled()) << name;
    sendClick(button, button->rect().center());
  }
  // Answers the SQL export's options sheet (rows per INSERT typed in, CREATE ticked or
  // not) and then its save dialog with `path`, as a user fills them in.
  void answerSQLExport(const std::filesystem::path& path, int batchSize, bool create) {
    whenModalOpens("sqlExportOptions", [batchSize, create](QWidget* sheet) {
      auto* size = sheet->findChild<QSpinBox*>("sqlExportBatchSize");
      size->selectAll();
      QTest::keyClicks(size, QString::number(batchSize));
      if (create) QTest::mouseClick(sheet->findChild<QCheckBox*>("sqlExportIncludeCreate"), Qt::LeftButton);
      QTest::mouseClick(sheet->findChild<QPushButton*>("sqlExportContinue"), Qt::LeftButton);
    });
    whenDialogOpens([path](QFileDialog* dialog) {
      chooseFile(dialog, QString::fromStdString(path.string()));
      static_cast<QDialog*>(dialog)->accept();
    });
  }
  // Runs `query` in an editor tab and exports its result through "Export SQL…" with the
  // CREATE header, one row to an INSERT, to `path`; it has to say it wrote `rows` rows.
  void exportResultAsSQL(const std::string& query, const std::filesystem::path& path, long long rows) {
    auto document = EditorDocument::make(Uuid::random(), "T", QString::fromStdString(query).toStdU16String());
    EditorTabInputs inputs;
    inputs.document = document;
    inputs.session = session;
    inputs.objects = catalog->objects(true);
    inputs.catalog = catalog;
    inputs.transaction = TransactionController::make();
    auto editor = std::make_unique<EditorTabView>(inputs);
    editor->resize(900, 700);
    editor->show();
    QTest::mouseClick(editor->findChild<QToolButton*>("runButton"), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] {
      auto* action = editor->findChild<QToolButton*>("exportSQLAction");
      return !document->isRunning() && action && action->isEnabled();
    }));
    answerSQLExport(path, 1, true);
    QTest::mouseClick(editor->findChild<QToolButton*>("exportSQLAction"), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] {
      auto* status = editor->findChild<QLabel*>("exportStatus");
      return status && status->toolTip() == QString("Exported %1 rows").arg(rows);
    }));
  }
  // Drops the table and runs the exported file the way a restore does.
  void recreateFrom(const std::filesystem::path& path) {
    GeneratedStatements::run("DROP TABLE " + quoted(), other, false, true);
    auto restored = BackupService::restoreSQL(other, path, false);
    for (const auto& failure : restored.failures) ADD_FAILURE() << failure.statement << ": " << failure.message;
  }
  // Values that a literal of each engine has to carry unchanged.
  void addHostileRows() {
    run("INSERT INTO " + quoted() + " (id, name, note) VALUES (6, " + session.dialect->stringLiteral("l1\nl2\t\"q\" `b`") +
        ", " + session.dialect->stringLiteral("'); DROP TABLE x; -- \\' \u00fc\u20ac") + ")");
  }
  QString applyError() {
    auto* line = view->findChild<QLineEdit*>("applyErrorText");
    return line && line->isVisibleTo(view.get()) ? line->text() : QString();
  }

  ConnectionManager manager;
  std::filesystem::path dir;
  ConnectionConfig config;
  Session session, other;
  std::string table;
  std::shared_ptr<SchemaCatalog> catalog;
  std::optional<SchemaObject> object;
  std::shared_ptr<TableTabState> state;
  std::unique_ptr<TableTabView> view;
};

// A sort brings a new first page: its columns fit its rows, not the first page's before.
TEST_P(TableTabServer, ASortFitsTheColumnsToTheNewFirstPage) {
  const std::string longNote = "a note longer than any on the first page";
  run("INSERT INTO " + quoted() + " (id, name, note) VALUES (6, 'fay', '" + longNote + "')");
  open(2);
  EXPECT_EQ(column(0), (std::vector<std::string>{"1", "2"}));
  auto* header = view->grid()->horizontalHeader();
  const int noteWidth = view->grid()->fontMetrics().horizontalAdvance(QString::fromStdString(longNote));
  ASSERT_LT(header->sectionSize(2), noteWidth);  // fitted to "a\b" and "it's"
  // The id by its header, descending (the first click turns the key's order round).
  sendClick(header->viewport(), QPoint(header->sectionViewportPosition(0) + 5, 5));
  ASSERT_TRUE(settled());
  ASSERT_EQ(column(0), (std::vector<std::string>{"6", "5"}));
  EXPECT_TRUE(pumpUntil([&] { return header->sectionSize(2) >= noteWidth; }))
      << header->sectionSize(2) << " < " << noteWidth;
}

TEST_P(TableTabServer, OpensPagesAndSortsByAHeaderClick) {
  open(2);
  EXPECT_EQ(column(0), (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(pumpUntil([&] { return view->findChild<QLabel*>("tableRowCount")->text().startsWith("5 rows"); }));
  click("tableLoadMore");
  ASSERT_TRUE(settled());
  EXPECT_EQ(column(0), (std::vector<std::string>{"1", "2", "3", "4"}));
  auto* header = view->grid()->horizontalHeader();
  sendClick(header->viewport(), QPoint(header->sectionViewportPosition(1) + 5, 5));
  ASSERT_TRUE(settled());
  EXPECT_EQ(column(1), (std::vector<std::string>{"ann", "bob"}));  // from the first page again
  sendClick(header->viewport(), QPoint(header->sectionViewportPosition(1) + 5, 5));
  ASSERT_TRUE(settled());
  EXPECT_EQ(column(1), (std::vector<std::string>{"eve", "dee"}));
  EXPECT_EQ(state->sortColumn, "name");
  EXPECT_FALSE(state->sortAscending);
}

// The header marks only an order the rows really have: the key's order the pages are read
// in, the user's sort, and nothing when the server chose the order (no key known).
TEST_P(TableTabServer, TheHeaderShowsTheOrderThePagesAreReadIn) {
  // The pages are not history: they are seen where every statement is classified.
  auto recorded = std::make_shared<RecordedStatements>();
  QueryService::setDangerClassifier([recorded](std::string_view sql, bool production, DriverID engine) {
    recorded->record(ExecutedStatement{.sql = std::string(sql)});
    return DangerGuard::classify(sql, production, engine);
  });
  open(2);
  auto* header = view->grid()->horizontalHeader();
  EXPECT_EQ(header->sortIndicatorSection(), 0);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
  click("tableLoadMore");
  ASSERT_TRUE(settled());
  auto sent = recorded->taken();
  auto pages = std::count_if(sent.begin(), sent.end(), [&](const std::string& sql) {
    return sql.find("ORDER BY " + session.dialect->quoteIdentifier("id") + " ASC") != std::string::npos;
  });
  EXPECT_EQ(pages, 2) << ::testing::PrintToString(sent);
  sendClick(header->viewport(), QPoint(header->sectionViewportPosition(1) + 5, 5));
  ASSERT_TRUE(settled());
  EXPECT_EQ(header->sortIndicatorSection(), 1);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
  sendClick(header->viewport(), QPoint(header->sectionViewportPosition(1) + 5, 5));
  ASSERT_TRUE(settled());
  EXPECT_EQ(state->sortAscending, false);
  EXPECT_EQ(header->sortIndicatorSection(), 1);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  QueryService::setDangerClassifier(nullptr);

  // Without the table's detail the server's order is all there is: no column is marked.
  view.reset();
  state = TableTabState::make(*object);
  state->load(session, nullptr);
  TableTabInputs inputs;
  inputs.state = state;
  inputs.session = session;
  view = std::make_unique<TableTabView>(inputs);
  view->show();
  ASSERT_TRUE(pumpUntil([&] { return !state->buffer->isConsuming() && !state->isCounting(); }));
  EXPECT_EQ(view->grid()->model()->columnCount(), 3);
  EXPECT_EQ(view->grid()->horizontalHeader()->sortIndicatorSection(), -1);
}

TEST_P(TableTabServer, FiltersWithOperatorsAndQuotedValues) {
  open();
  auto c = [](std::string col, Op op, std::string value = "") {
    return FilterBuilder::Condition{Uuid::random(), std::move(col), op, std::move(value)};
  };
  struct Case {
    std::vector<FilterBuilder::Condition> conditions;
    std::vector<std::string> ids;
  };
  std::vector<Case> cases{
      {{c("name", Op::equals, "bob")}, {"2"}},
      {{c("id", Op::notEquals, "2"), c("id", Op::less, "4")}, {"1", "3"}},
      {{c("id", Op::greaterOrEqual, "4")}, {"4", "5"}},
      {{c("note", Op::equals, "it's")}, {"2"}},
      {{c("note", Op::equals, "a\\b")}, {"1"}},          // a backslash inside the value
      {{c("note", Op::equals, "x\\")}, {"5"}},           // a value ending in a backslash
      {{c("note", Op::equals, "\\' OR 1=1 -- ")}, {}},   // cannot end the literal
      {{c("note", Op::startsWith, "50")}, {"4"}},
      {{c("name", Op::contains, "v")}, {"5"}},
      {{c("note", Op::isNull)}, {"3"}},
      {{c("note", Op::isNotNull)}, {"1", "2", "4", "5"}},
  };
  for (const auto& k : cases) {
    state->setFilter(session, k.conditions);
    ASSERT_TRUE(settled());
    EXPECT_EQ(state->buffer->state().kind, ResultBuffer::State::Kind::complete) << state->filterClause;
    EXPECT_EQ(column(0), k.ids) << state->filterClause;
  }
}

// The filter sheet opened again shows the filter in force, to be edited; a column chosen
// from the keyboard (Down, Return) changes the row and leaves the sheet open.
TEST_P(TableTabServer, TheFilterSheetShowsAndEditsTheFilterInForce) {
  open();
  auto* button = view->findChild<QPushButton*>("tableFilter");
  ASSERT_TRUE(button);
  auto sheet = [&]() -> FilterBuilderPopover* {
    FilterBuilderPopover* found = nullptr;
    pumpUntil([&] {
      for (auto* p : view->findChildren<FilterBuilderPopover*>("tableFilterPopover"))
        if (p->isVisible()) found = p;
      return found != nullptr;
    });
    return found;
  };
  auto rowOf = [](FilterBuilderPopover* popover, int i) {
    QWidget* found = nullptr;
    for (auto* w : popover->findChildren<QWidget*>(QStringLiteral("condition%1").arg(i)))
      if (!w->isHidden()) found = w;
    return found;
  };
  button->click();
  auto* first = sheet();
  ASSERT_TRUE(first);
  auto* value = rowOf(first, 0)->findChild<QLineEdit*>("value");
  QTest::keyClicks(value, "bob");
  auto* picker = rowOf(first, 0)->findChild<QComboBox*>("column");
  picker->setCurrentIndex(picker->findText("name"));
  QTest::keyClick(value, Qt::Key_Return);
  ASSERT_TRUE(settled());
  EXPECT_EQ(column(0), std::vector<std::string>{"2"});
  EXPECT_EQ(button->text(), "Filter (on)");

  button->click();
  auto* again = sheet();
  ASSERT_TRUE(again);
  ASSERT_TRUE(rowOf(again, 0));
  EXPECT_FALSE(rowOf(again, 1));
  auto* shownColumn = rowOf(again, 0)->findChild<QComboBox*>("column");
  EXPECT_EQ(shownColumn->currentText(), "name");
  EXPECT_EQ(rowOf(again, 0)->findChild<QLineEdit*>("value")->text(), "bob");
  // From "name" one down is "note".
  shownColumn->setFocus();
  QTest::keyClick(shownColumn, Qt::Key_Down);
  QTest::keyClick(shownColumn, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_TRUE(again->isVisible());
  EXPECT_EQ(shownColumn->currentText(), "note");
  auto* newValue = rowOf(again, 0)->findChild<QLineEdit*>("value");
  newValue->setFocus();
  newValue->selectAll();
  QTest::keyClicks(newValue, "50%");
  QTest::keyClick(newValue, Qt::Key_Return);
  ASSERT_TRUE(settled());
  EXPECT_EQ(column(0), std::vector<std::string>{"4"});
}

// Keys as the user presses them in the filter sheet, sent to its window so that they reach
// the widget that has the focus, or the list of a picker whose popup is open. Down and
// Return in a picker, with its list open or closed, choose the next item and keep the
// sheet open, applying nothing; Return in the value field applies.
TEST_P(TableTabServer, TheFilterSheetsKeysPickInAPickerAndApplyInTheValueField) {
  open();
  auto* button = view->findChild<QPushButton*>("tableFilter");
  ASSERT_TRUE(button);
  // The offscreen platform's activation of a new window closes open popups, which no
  // desktop does to a popup of the active window: window-system events are left unread
  // while the sheet is open, the posted ones (signals, deletions) are delivered.
  auto openSheet = [&]() -> FilterBuilderPopover* {
    button->click();
    QCoreApplication::sendPostedEvents();
    FilterBuilderPopover* found = nullptr;
    for (auto* p : view->findChildren<FilterBuilderPopover*>("tableFilterPopover"))
      if (p->isVisible()) found = p;
    return found;
  };
  // A key goes where the window sends it while popups are open: to the focus widget of
  // the topmost popup (the sheet, or a picker's open list). The sheet may close on the
  // press: the release goes only to a widget still there.
  auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    auto* popup = QApplication::activePopupWidget();
    ASSERT_TRUE(popup);
    QPointer<QWidget> target = popup->focusWidget() ? popup->focusWidget() : popup;
    QTest::keyPress(target, key, modifiers);
    if (target) QTest::keyRelease(target, key, modifiers);
    QCoreApplication::sendPostedEvents();
  };
  struct Case {
    const char* picker;
    bool listOpen;
    QString chosen;  // the item one down from the fresh row's
  };
  const Case cases[] = {
      {"column", false, "name"},
      {"column", true, "name"},
      {"operator", false, QString(QChar(0x2260))},
      {"operator", true, QString(QChar(0x2260))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.picker) + (c.listOpen ? ", list open" : ", list closed"));
    auto* sheet = openSheet();
    ASSERT_TRUE(sheet);
    auto* picker = sheet->findChild<QComboBox*>(c.picker);
    ASSERT_TRUE(picker);
    picker->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(sheet->focusWidget(), picker);
    if (c.listOpen) {
      press(Qt::Key_Down, Qt::AltModifier);
      ASSERT_TRUE(picker->view()->isVisible());
    }
    QPointer<FilterBuilderPopover> alive(sheet);
    press(Qt::Key_Down);
    ASSERT_TRUE(alive && sheet->isVisible()) << "Down closed the sheet";
    press(Qt::Key_Return);
    ASSERT_TRUE(alive && sheet->isVisible()) << "Return closed the sheet";
    EXPECT_FALSE(picker->view()->isVisible());
    EXPECT_EQ(picker->currentText(), c.chosen);
    EXPECT_EQ(button->text(), "Filter");  // nothing applied
    EXPECT_TRUE(state->filterConditions.empty());
    sheet->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The column from the keyboard, then the value and Return: the filter applies.
  auto* sheet = openSheet();
  ASSERT_TRUE(sheet);
  auto* picker = sheet->findChild<QComboBox*>("column");
  picker->setFocus(Qt::TabFocusReason);
  QPointer<FilterBuilderPopover> alive(sheet);
  press(Qt::Key_Down);
  press(Qt::Key_Return);
  ASSERT_TRUE(alive && sheet->isVisible());
  sheet->findChild<QLineEdit*>("value")->setFocus(Qt::TabFocusReason);
  QTest::keyClicks(QApplication::activePopupWidget()->focusWidget(), QStringLiteral("bob"));
  press(Qt::Key_Return);
  ASSERT_TRUE(settled());
  EXPECT_EQ(column(0), std::vector<std::string>{"2"});
  EXPECT_EQ(button->text(), "Filter (on)");
  EXPECT_TRUE(pumpUntil([&] { return view->findChildren<FilterBuilderPopover*>("tableFilterPopover").isEmpty(); }));
}

// "Add condition" on the sheet as it is shown, a popup of the active window: by a click and
// by Tab then Space it adds a row and keeps the sheet open, so a filter of two conditions
// is made and applied.
TEST_P(TableTabServer, AddConditionKeepsTheShownSheetOpenByMouseAndByKeys) {
  open();
  view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  auto* button = view->findChild<QPushButton*>("tableFilter");
  ASSERT_TRUE(button);
  auto rowsOf = [](FilterBuilderPopover* popover) {
    int shown = 0;
    for (int i = 0;; ++i) {
      bool found = false;
      for (auto* w : popover->findChildren<QWidget*>(QStringLiteral("condition%1").arg(i)))
        if (!w->isHidden()) found = true;
      if (!found) return shown;
      ++shown;
    }
  };
  for (bool byKeys : {false, true}) {
    SCOPED_TRACE(byKeys ? "Tab then Space" : "click");
    QTest::mouseClick(button, Qt::LeftButton);
    FilterBuilderPopover* sheet = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
      for (auto* p : view->findChildren<FilterBuilderPopover*>("tableFilterPopover"))
        if (p->isVisible()) sheet = p;
      return sheet != nullptr;
    }));
    ASSERT_EQ(QApplication::activePopupWidget(), sheet);
    QPointer<FilterBuilderPopover> alive(sheet);
    auto* add = sheet->findChild<QToolButton*>("addCondition");
    ASSERT_TRUE(add);
    if (byKeys) {
      // From the last row's remove button, Tab reaches "Add condition".
      auto* value = sheet->findChild<QLineEdit*>("value");
      value->setFocus(Qt::TabFocusReason);
      QTest::keyClicks(value, "bob");
      for (int i = 0; i < 8 && sheet->focusWidget() != add; ++i) QTest::keyClick(sheet->focusWidget(), Qt::Key_Tab);
      ASSERT_EQ(sheet->focusWidget(), add);
      QTest::keyClick(add, Qt::Key_Space);
    } else {
      QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
    }
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(alive && sheet->isVisible()) << "Add condition closed the sheet";
    EXPECT_EQ(QApplication::activePopupWidget(), sheet);
    EXPECT_EQ(rowsOf(sheet), 2);
    if (!byKeys) {
      sheet->close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      continue;
    }
    // name = 'bob' AND id < 3, applied by Return in the second row's value.
    auto row = [&](int i) {
      QWidget* found = nullptr;
      for (auto* w : sheet->findChildren<QWidget*>(QStringLiteral("condition%1").arg(i)))
        if (!w->isHidden()) found = w;
      return found;
    };
    auto* firstColumn = row(0)->findChild<QComboBox*>("column");
    firstColumn->setCurrentIndex(firstColumn->findText("name"));
    auto* ops = row(1)->findChild<QComboBox*>("operator");
    ops->setCurrentIndex(ops->findData(static_cast<int>(Op::less)));
    auto* second = row(1)->findChild<QLineEdit*>("value");
    second->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(second, "3");
    QTest::keyClick(second, Qt::Key_Return);
    ASSERT_TRUE(settled());
    EXPECT_EQ(state->filterConditions.size(), 2u);
    EXPECT_EQ(column(0), std::vector<std::string>{"2"});
  }
}

// The history holds what the user ran: an Apply's statements, not the transaction the
// program wraps them in, nor the pages the tab reads.
TEST_P(TableTabServer, TheHistoryHoldsTheAppliedStatementsAlone) {
  struct Everything : QueryHistorySink {
    void record(const ExecutedStatement& statement) override {
      std::lock_guard lock(mutex);
      sql.push_back(statement.sql);
    }
    std::mutex mutex;
    std::vector<std::string> sql;
  };
  auto recorded = std::make_shared<Everything>();
  QueryService::setHistorySink(recorded);
  session.recordHistory = true;
  open(2);
  click("tableLoadMore");
  ASSERT_TRUE(settled());
  type(0, 1, "anna");
  auto* apply = view->findChild<QToolButton*>("applyButton");
  ASSERT_TRUE(apply && apply->isVisibleTo(view.get()));
  sendClick(apply, apply->rect().center());
  ASSERT_TRUE(settled());
  ASSERT_EQ(state->edits()->pendingCount(), 0) << state->edits()->applyError().value_or("");
  QueryService::setHistorySink(nullptr);
  std::lock_guard lock(recorded->mutex);
  ASSERT_EQ(recorded->sql.size(), 1u) << ::testing::PrintToString(recorded->sql);
  EXPECT_EQ(recorded->sql[0].rfind("UPDATE ", 0), 0u) << recorded->sql[0];
}

TEST_P(TableTabServer, EditsAddsAndDeletesThenApplies) {
  open();
  type(0, 1, "anna");
  type(2, 2, "seen");
  view->grid()->selectRow(3);
  click("tableDeleteRows");
  click("tableAddRow");
  // The added row's cells as its cell editor hands them over.
  setCell(5, 1, "ivy");
  setCell(5, 0, "9");
  EXPECT_EQ(state->edits()->pendingCount(), 4);
  EXPECT_EQ(stored("name").size(), 5u);  // nothing written yet
  auto* apply = view->findChild<QToolButton*>("applyButton");
  ASSERT_TRUE(apply && apply->isVisibleTo(view.get()));
  sendClick(apply, apply->rect().center());

  ASSERT_TRUE(settled());
  EXPECT_EQ(state->edits()->pendingCount(), 0) << state->edits()->applyError().value_or("");
  auto rows = stored("id, name, note");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0][1].displayString(), "anna");
  EXPECT_EQ(rows[2][2].displayString(), "seen");
  EXPECT_EQ(rows[3][0].displayString(), "5");  // 4 deleted
  EXPECT_EQ(rows[4][1].displayString(), "ivy");
  auto shown = column(0);  // reloaded, in the server's own order
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"1", "2", "3", "5", "9"}));
}

TEST_P(TableTabServer, AFailingApplyLeavesTheDatabaseAndTheEdits) {
  open();
  type(0, 1, "anna");
  click("tableAddRow");
  setCell(5, 1, "dup");
  setCell(5, 0, "2");  // a key that exists
  auto* apply = view->findChild<QToolButton*>("applyButton");
  ASSERT_TRUE(apply);
  sendClick(apply, apply->rect().center());
  ASSERT_TRUE(settled());
  EXPECT_FALSE(applyError().isEmpty());
  EXPECT_EQ(state->edits()->pendingCount(), 2);
  EXPECT_EQ(stored("name")[0][0].displayString(), "ann");
  EXPECT_EQ(stored("name").size(), 5u);
  EXPECT_EQ(column(1)[0], "anna");  // still shown as staged
}

TEST_P(TableTabServer, LeavingACellUnchangedStagesNothing) {
  open();
  type(2, 2, "NULL");  // the NULL cell as it shows
  type(0, 2, "a\\b");
  type(1, 0, "2");
  EXPECT_EQ(state->edits()->pendingCount(), 0);
}

// The designer creates a table, then alters it: add, rename and drop a column, add and
// drop an index. What it previews is what runs.
TEST_P(TableTabServer, DesignerCreatesAndAltersATable) {
  auto recorded = std::make_shared<RecordedStatements>();
  QueryService::setHistorySink(recorded);
  session.recordHistory = true;
  auto runOff = [this](std::function<void()> work, std::function<void(std::optional<std::string>)> done) {
    runDetached([work, done] {
      std::optional<std::string> error;
      try {
        work();
      } catch (...) {
        error = errorDescription(std::current_exception());
      }
      MainActor::post([done, error] { done(error); });
    });
  };
  std::string text = GetParam() == DriverID::mysql ? "VARCHAR(40)" : "TEXT";
  std::string made = "made_" + Uuid::random().string().substr(0, 8);
  std::optional<std::optional<std::string>> outcome;
  bool closed = false;
  {
    TableDesignerInputs inputs;
    inputs.preview = [this](const TableDesign& d) { return d.statements(*session.dialect); };
    inputs.onApply = [&, runOff](const TableDesign& d, std::function<void(std::optional<std::string>)> done) {
      runOff([this, d] { d.apply(session); }, [&, done](std::optional<std::string> e) {
        outcome = e;
        done(e);
      });
    };
    inputs.onClose = [&] { closed = true; };
    TableDesignerSheet sheet(inputs);
    sheet.show();
    auto* name = sheet.findChild<QLineEdit*>("designerName");
    sendText(name, QString::fromStdString(made));
    auto* columns = sheet.findChild<QTableWidget*>("designerColumns");
    for (const char* column : {"note", "extra"}) {
      sendClick(sheet.findChild<QPushButton*>("designerAddColumn"), {5, 5});
      int row = columns->rowCount() - 1;
      columns->item(row, 0)->setText(column);
      columns->item(row, 1)->setText(QString::fromStdString(text));
    }
    sendClick(sheet.findChild<QPushButton*>("designerAddIndex"), {5, 5});
    auto* indexes = sheet.findChild<QTableWidget*>("designerIndexes");
    indexes->item(0, 0)->setText(QString::fromStdString("idx_" + made));
    indexes->item(0, 1)->setText("note");
    auto preview = sheet.previewLines();
    ASSERT_EQ(preview.size(), 2);  // CREATE TABLE and CREATE INDEX
    recorded->taken();
    sendClick(sheet.findChild<QPushButton*>("designerApply"), {5, 5});
    ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
    ASSERT_EQ(*outcome, std::nullopt);
    EXPECT_TRUE(closed);
    auto ran = recorded->taken();
    ASSERT_EQ(ran.size(), 2u);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(QString::fromStdString(ran[static_cast<std::size_t>(i)]), preview[i]);
  }
  GeneratedStatements::run("INSERT INTO " + session.dialect->quoteIdentifier(made) +
                               " (id, note, extra) VALUES (1, 'kept', 'x')", session, false, true);

  SchemaCatalog reader(other, nullptr);
  std::optional<SchemaObject> found;
  for (const auto& o : reader.objects(true))
    if (o.name == made) found = o;
  ASSERT_TRUE(found);
  auto original = TableDesign(reader.tableDetail(TableRef{found->database, found->name}));
  ASSERT_EQ(original.columns.size(), 3u);
  outcome.reset();
  closed = false;
  {
    TableDesignerInputs inputs;
    inputs.editingExisting = original;
    inputs.preview = [this, original](const TableDesign& d) {
      return TableAlteration{original, d, GetParam()}.statements(*session.dialect);
    };
    inputs.alterWarnings = [this, original](const TableDesign& d) { return TableAlteration{original, d, GetParam()}.warnings(); };
    inputs.onApply = [&, runOff](const TableDesign& d, std::function<void(std::optional<std::string>)> done) {
      TableAlteration alteration{original, d, GetParam()};
      runOff([this, alteration] { alteration.apply(session); }, [&, done](std::optional<std::string> e) {
        outcome = e;
        done(e);
      });
    };
    inputs.onClose = [&] { closed = true; };
    TableDesignerSheet sheet(inputs);
    sheet.show();
    auto* columns = sheet.findChild<QTableWidget*>("designerColumns");
    auto rowOf = [&](const QString& name) {
      for (int r = 0; r < columns->rowCount(); ++r)
        if (columns->item(r, 0)->text() == name) return r;
      return -1;
    };
    columns->item(rowOf("note"), 0)->setText("remark");  // rename
    columns->setCurrentCell(rowOf("extra"), 0);
    sendClick(sheet.findChild<QPushButton*>("designerRemoveColumn"), {5, 5});  // drop
    sendClick(sheet.findChild<QPushButton*>("designerAddColumn"), {5, 5});     // add
    columns->item(columns->rowCount() - 1, 0)->setText("added");
    columns->item(columns->rowCount() - 1, 1)->setText("INTEGER");
    auto* indexes = sheet.findChild<QTableWidget*>("designerIndexes");
    int designed = -1;
    for (int r = 0; r < indexes->rowCount(); ++r)
      if (indexes->item(r, 0)->text() == QString::fromStdString("idx_" + made)) designed = r;
    ASSERT_GE(designed, 0);
    indexes->setCurrentCell(designed, 0);
    sendClick(sheet.findChild<QPushButton*>("designerRemoveIndex"), {5, 5});  // drop index
    sendClick(sheet.findChild<QPushButton*>("designerAddIndex"), {5, 5});
    int last = indexes->rowCount() - 1;
    indexes->item(last, 0)->setText(QString::fromStdString("idx_added_" + made));
    indexes->item(last, 1)->setText("added");
    auto preview = sheet.previewLines();
    ASSERT_EQ(preview.size(), 5) << preview.join("\n").toStdString();
    EXPECT_TRUE(preview[0].contains("RENAME COLUMN")) << preview[0].toStdString();
    recorded->taken();
    sendClick(sheet.findChild<QPushButton*>("designerApply"), {5, 5});
    ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
    ASSERT_EQ(*outcome, std::nullopt);
    EXPECT_TRUE(closed);
    auto ran = recorded->taken();
    ASSERT_EQ(ran.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(QString::fromStdString(ran[static_cast<std::size_t>(i)]), preview[i]);
  }
  auto after = reader.tableDetail(TableRef{found->database, found->name});
  std::vector<std::string> names;
  for (const auto& c : after.columns) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"id", "remark", "added"}));
  std::vector<std::string> indexNames;
  for (const auto& i : after.indexes)
    if (i.name.rfind("idx_", 0) == 0) indexNames.push_back(i.name);
  EXPECT_EQ(indexNames, std::vector<std::string>{"idx_added_" + made});
  // The renamed column kept its value.
  auto stream = QueryService::execute("SELECT " + other.dialect->quoteIdentifier("remark") + " FROM " +
                                          other.dialect->quoteIdentifier(made), other, std::nullopt, false, true);
  std::optional<std::string> kept;
  while (auto event = stream.next())
    if (event->kind() == ResultEvent::Kind::rows && !event->rowBatch().empty()) kept = event->rowBatch()[0][0].displayString();
  EXPECT_EQ(kept, "kept");
  QueryService::setHistorySink(nullptr);
  GeneratedStatements::runIgnoringFailure("DROP TABLE " + other.dialect->quoteIdentifier(made), other, false);
}

// Export writes the whole table read from the server, not only the pages the grid holds:
// every row once, values as stored, with the header row; the read is the application's
// own and stays out of the history.
TEST_P(TableTabServer, ExportWritesTheWholeTableFromTheServer) {
  addHostileRows();
  open(2);
  ASSERT_EQ(view->grid()->model()->rowCount(), 2);
  auto recorded = std::make_shared<RecordedStatements>();
  QueryService::setHistorySink(recorded);
  session.recordHistory = true;
  auto path = dir / "rows.csv";
  whenDialogOpens([path](QFileDialog* dialog) {
    chooseFile(dialog, QString::fromStdString(path.string()));
    static_cast<QDialog*>(dialog)->accept();
  });
  click("tableExport");
  auto* notice = view->findChild<QLabel*>("tableNotice");
  ASSERT_TRUE(pumpUntil([&] { return notice->text() == "Exported 6 rows"; })) << notice->text().toStdString();
  QueryService::setHistorySink(nullptr);
  EXPECT_EQ(recorded->taken(), std::vector<std::string>{});

  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.rfind("id,name,note", 0), 0u) << text;
  for (int id = 1; id <= 6; ++id) EXPECT_NE(text.find("\n" + std::to_string(id) + ","), std::string::npos) << id << text;
  EXPECT_NE(text.find("\"l1\nl2\t\"\"q\"\" `b`\""), std::string::npos) << text;
}

// A failed export says why on the tab; the tab's next read replaces it, so a later
// successful reload (or sort) does not go on showing the old failure.
TEST_P(TableTabServer, AFailedExportsMessageGoesWithTheNextRead) {
  open();
  const std::string away = table + "_away";
  run("ALTER TABLE " + quoted() + " RENAME TO " + session.dialect->quoteIdentifier(away));
  auto path = dir / "failed.csv";
  whenDialogOpens([path](QFileDialog* dialog) {
    chooseFile(dialog, QString::fromStdString(path.string()));
    static_cast<QDialog*>(dialog)->accept();
  });
  click("tableExport");
  auto* notice = view->findChild<QLabel*>("tableNotice");
  ASSERT_TRUE(pumpUntil([&] { return notice->isVisible() && notice->text().contains(QString::fromStdString(table)); }))
      << notice->text().toStdString();
  const QString failure = notice->text();
  EXPECT_FALSE(failure.startsWith("Exported")) << failure.toStdString();
  run("ALTER TABLE " + session.dialect->quoteIdentifier(away) + " RENAME TO " + quoted());

  click("tableReload");
  ASSERT_TRUE(settled());
  EXPECT_EQ(view->grid()->model()->rowCount(), 5);
  EXPECT_FALSE(notice->isVisible() && notice->text() == failure) << failure.toStdString();

  // The same after a sort by a click on a column's header.
  run("ALTER TABLE " + quoted() + " RENAME TO " + session.dialect->quoteIdentifier(away));
  whenDialogOpens([path = dir / "failed-again.csv"](QFileDialog* dialog) {
    chooseFile(dialog, QString::fromStdString(path.string()));
    static_cast<QDialog*>(dialog)->accept();
  });
  click("tableExport");
  ASSERT_TRUE(pumpUntil([&] { return notice->isVisible() && notice->text() == failure; })) << notice->text().toStdString();
  run("ALTER TABLE " + session.dialect->quoteIdentifier(away) + " RENAME TO " + quoted());
  auto* header = view->grid()->horizontalHeader();
  sendClick(header->viewport(), QPoint(header->sectionViewportPosition(1) + 5, 5));
  ASSERT_TRUE(settled());
  ASSERT_TRUE(pumpUntil([&] { return column(1).front() == "ann"; }));
  EXPECT_FALSE(notice->isVisible() && notice->text() == failure) << failure.toStdString();
}

// A statement run again for its file runs only when the catalogue vouches for what it
// reaches: a view over a function that writes is refused, and the function never runs; a
// view over the table alone is exported.
TEST_P(TableTabServer, AStatementRunAgainForItsFileNeverRunsAFunctionThatWrites) {
  if (GetParam() == DriverID::sqlite) GTEST_SKIP() << "SQLite has no functions of the user's";
  const std::string log = table + "_log", writer = table + "_write", writing = table + "_v", plain = table + "_p";
  auto q = [&](const std::string& name) { return session.dialect->quoteIdentifier(name); };
  run("CREATE TABLE " + q(log) + " (n INT)");
  if (GetParam() == DriverID::postgres)
    run("CREATE FUNCTION " + q(writer) + "() RETURNS int LANGUAGE plpgsql AS $$ BEGIN INSERT INTO " + q(log) +
        " VALUES (1); RETURN 1; END $$");
  else
    run("CREATE FUNCTION " + q(writer) + "() RETURNS INT MODIFIES SQL DATA BEGIN INSERT INTO " + q(log) +
        " VALUES (1); RETURN 1; END");
  run("CREATE VIEW " + q(writing) + " AS SELECT " + q(writer) + "() AS n");
  run("CREATE VIEW " + q(plain) + " AS SELECT id, name FROM " + quoted());
  auto exportOf = [&](const std::string& sql, const std::filesystem::path& path) {
    std::optional<std::string> said;
    ExportPanel::writeQuery(sql, session, path, ExportFormat::csv(",", true, TextEncoding::utf8, ""),
                            [&](std::optional<std::string> message) { said = message.value_or("(cancelled)"); },
                            nullptr, /*onlyEffectFree=*/true);
    EXPECT_TRUE(pumpUntil([&] { return said.has_value(); }));
    return said.value_or("");
  };
  EXPECT_EQ(exportOf("SELECT * FROM " + q(writing), dir / "writing.csv").rfind("Not exported: ", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir / "writing.csv"));
  auto logged = QueryService::execute("SELECT count(*) FROM " + q(log), other, std::nullopt, false, true);
  std::optional<std::string> count;
  while (auto event = logged.next())
    if (event->kind() == ResultEvent::Kind::rows && !event->rowBatch().empty())
      count = event->rowBatch()[0][0].displayString();
  EXPECT_EQ(count, "0");
  EXPECT_EQ(exportOf("SELECT * FROM " + q(plain), dir / "plain.csv"), "Exported 5 rows");
  for (const auto& drop : {"DROP VIEW " + q(writing), "DROP VIEW " + q(plain), "DROP FUNCTION " + q(writer),
                           "DROP TABLE " + q(log)})
    GeneratedStatements::runIgnoringFailure(drop, other, false);
}

// Export SQL writes the whole table, not only the page shown, with the options of its
// sheet; the file, run after the table is dropped, creates it again with the same rows.
TEST_P(TableTabServer, ExportSQLRecreatesTheTableWithTheSameRows) {
  addHostileRows();
  open(2);
  auto before = stored("id, name, note");
  ASSERT_EQ(before.size(), 6u);
  auto path = dir / "table.sql";
  answerSQLExport(path, 4, true);
  click("tableExportSQL");
  auto* notice = view->findChild<QLabel*>("tableNotice");
  ASSERT_TRUE(pumpUntil([&] { return notice->text() == "Exported 6 rows"; })) << notice->text().toStdString();
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // One transaction around the whole file: a replay that fails part way leaves nothing.
  // MariaDB commits each CREATE at once: there the rows alone are one transaction.
  const std::string begin = session.dialect->beginTransactionSQL() + ";\n";
  if (GetParam() == DriverID::mysql) {
    EXPECT_EQ(text.rfind("-- ", 0), 0u) << text;
    EXPECT_LT(text.find("CREATE TABLE "), text.find("\n" + begin + "\nINSERT INTO ")) << text;
  } else if (GetParam() == DriverID::postgres) {
    // Only the settings of the reading the text is written for come before it.
    const auto opening = text.find(begin + "CREATE TABLE ");
    ASSERT_NE(opening, std::string::npos) << text;
    EXPECT_EQ(text.rfind("-- SETTINGS\n", 0), 0u) << text;
    std::istringstream head(text.substr(0, opening));
    for (std::string line; std::getline(head, line);)
      EXPECT_TRUE(line.empty() || line == "-- SETTINGS" || line.starts_with("SET ") ||
                  line.starts_with("SELECT pg_catalog.set_config("))
          << line;
  } else {
    EXPECT_EQ(text.rfind(begin + "CREATE TABLE ", 0), 0u) << text;
  }
  EXPECT_TRUE(text.ends_with("COMMIT;\n")) << text;
  std::size_t inserts = 0;
  for (auto at = text.find("INSERT INTO "); at != std::string::npos; at = text.find("INSERT INTO ", at + 1)) ++inserts;
  EXPECT_EQ(inserts, 2u) << text;  // six rows, four to a statement
  recreateFrom(path);
  EXPECT_EQ(stored("id, name, note"), before);

  // Cancelling the sheet writes nothing.
  std::filesystem::remove(path);
  whenModalOpens("sqlExportOptions", [](QWidget* sheet) {
    QTest::mouseClick(sheet->findChild<QPushButton*>("sqlExportCancel"), Qt::LeftButton);
  });
  click("tableExportSQL");
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Export SQL of a table whose engine fills columns itself (AUTO_INCREMENT, AUTOINCREMENT
// or identity keys, generated columns) writes the CREATE the backup writes: the replayed
// table numbers new rows from where the original stood and computes its generated
// column, and the rows carry no values for it.
TEST_P(TableTabServer, ExportSQLKeepsTheColumnsTheEngineFills) {
  GeneratedStatements::run("DROP TABLE " + quoted(), other, false, true);
  if (GetParam() == DriverID::mysql)
    run("CREATE TABLE " + quoted() + " (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(40) NOT NULL, note TEXT,"
        " name_length INT AS (CHAR_LENGTH(name)) STORED)");
  else if (GetParam() == DriverID::postgres)
    run("CREATE TABLE " + quoted() + " (id INT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, name TEXT NOT NULL,"
        " note TEXT, name_length INT GENERATED ALWAYS AS (char_length(name)) STORED)");
  else
    run("CREATE TABLE " + quoted() + " (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, note TEXT,"
        " name_length INTEGER AS (length(name)) STORED)");
  run("INSERT INTO " + quoted() + " (name, note) VALUES ('ann', NULL), ('bob', 'b'), ('cy', 'c'), ('gone', NULL)");
  run("DELETE FROM " + quoted() + " WHERE name = 'gone'");  // the counter stays past it
  catalog = std::make_shared<SchemaCatalog>(session, nullptr);
  for (const auto& o : catalog->objects(true))
    if (o.name == table) object = o;
  open(2);
  const auto before = stored("id, name, note, name_length");
  auto path = dir / "filled.sql";
  answerSQLExport(path, 100, true);
  click("tableExportSQL");
  auto* notice = view->findChild<QLabel*>("tableNotice");
  ASSERT_TRUE(pumpUntil([&] { return notice->text() == "Exported 3 rows"; })) << notice->text().toStdString();
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const char* keeps = GetParam() == DriverID::mysql      ? "AUTO_INCREMENT"
                      : GetParam() == DriverID::postgres ? "AS IDENTITY"
                                                         : "AUTOINCREMENT";
  EXPECT_NE(text.find(keeps), std::string::npos) << text;
  EXPECT_EQ(text.find(session.dialect->quoteIdentifier("name_length") + ") VALUES"), std::string::npos) << text;
  recreateFrom(path);
  EXPECT_EQ(stored("id, name, note, name_length"), before);
  run("INSERT INTO " + quoted() + " (name) VALUES ('next')");
  const auto added = stored("id, name, name_length");
  ASSERT_EQ(added.size(), before.size() + 1);
  // Past the deleted row's id on every engine: SQLite's file carries the AUTOINCREMENT counter.
  EXPECT_EQ(added.back(), (Row{OrvelValue::fromInt(5), OrvelValue::text("next"), OrvelValue::fromInt(4)}));
  if (GetParam() == DriverID::postgres)  // the identity is ALWAYS again: a value of the user's is refused
    EXPECT_THROW(run("INSERT INTO " + quoted() + " (id, name) VALUES (9, 'mine')"), std::exception);
}

// A PostgreSQL key filled from a sequence (a serial column): the exported file creates
// the sequence its default names before the table, so it runs where the table is gone.
TEST_P(TableTabServer, ExportSQLOfASerialKeyCreatesItsSequence) {
  if (GetParam() != DriverID::postgres) GTEST_SKIP() << "sequences that defaults name are PostgreSQL's";
  const std::string sequence = session.dialect->quoteIdentifier(table + "_id_seq");
  run("CREATE SEQUENCE " + sequence + " OWNED BY " + quoted() + ".id");
  run("ALTER TABLE " + quoted() + " ALTER COLUMN id SET DEFAULT nextval(" +
      session.dialect->stringLiteral(table + "_id_seq") + ")");
  open(2);
  auto before = stored("id, name, note");
  auto path = dir / "serial.sql";
  answerSQLExport(path, 100, true);
  click("tableExportSQL");
  auto* notice = view->findChild<QLabel*>("tableNotice");
  ASSERT_TRUE(pumpUntil([&] { return notice->text() == "Exported 5 rows"; })) << notice->text().toStdString();
  recreateFrom(path);  // dropping the table drops the sequence it owns
  EXPECT_EQ(stored("id, name, note"), before);
  // The default names a sequence that exists again, set past the highest key after the
  // rows: the next row it numbers takes the next free key.
  run("INSERT INTO " + quoted() + " (name) VALUES ('new')");
  auto added = stored("id, name");
  ASSERT_EQ(added.size(), before.size() + 1);
  EXPECT_EQ(added.back(), (Row{OrvelValue::fromInt(6), OrvelValue::text("new")}));
}

// The table's key references a table the file does not hold. The file replays into an
// empty database with the engine's own client, stopping at the first error, and gives
// the same rows: the key comes after them, where the engine can add it.
TEST_P(TableTabServer, ExportSQLOfATableWithAForeignKeyReplaysIntoAnEmptyDatabase) {
  const std::string parent = table + "_parent";
  const std::string suffix = Uuid::random().string().substr(0, 8);
  auto q = [&](const std::string& name) { return session.dialect->quoteIdentifier(name); };
  run("CREATE TABLE " + q(parent) + " (id INTEGER PRIMARY KEY)");
  run("INSERT INTO " + q(parent) + " VALUES (1), (2), (3), (4), (5)");
  if (GetParam() == DriverID::sqlite)
    run("ALTER TABLE " + quoted() + " ADD COLUMN parent_id INTEGER REFERENCES " + q(parent) + " (id)");
  else
    run("ALTER TABLE " + quoted() + " ADD COLUMN parent_id INTEGER, ADD CONSTRAINT " + q("fk_" + suffix) +
        " FOREIGN KEY (parent_id) REFERENCES " + q(parent) + " (id)");
  run("UPDATE " + quoted() + " SET parent_id = 6 - id");
  catalog = std::make_shared<SchemaCatalog>(session, nullptr);
  for (const auto& o : catalog->objects(true))
    if (o.name == table) object = o;
  open(2);
  const auto before = stored("id, name, note, parent_id");
  ASSERT_EQ(before.size(), 5u);
  auto path = dir / "keyed.sql";
  answerSQLExport(path, 2, true);
  click("tableExportSQL");
  auto* notice = view->findChild<QLabel*>("tableNotice");
  ASSERT_TRUE(pumpUntil([&] { return notice->text() == "Exported 5 rows"; })) << notice->text().toStdString();

  const auto [said, empty] = replayIntoAnEmptyDatabase(path, "replay_" + suffix);
  {
    ConnectionManager replayed;
    auto copy = replayed.open(empty, std::nullopt, false, false);
    EXPECT_EQ(storedIn(copy, "id, name, note, parent_id"), before);
    replayed.closeAll();
  }
  if (GetParam() == DriverID::postgres) {
    EXPECT_NE(said.find("not added: table " + parent), std::string::npos) << said;
  }
  dropReplayDatabase(empty);
  GeneratedStatements::run("DROP TABLE " + quoted(), other, false, true);
  GeneratedStatements::run("DROP TABLE " + q(parent), other, false, true);
}

// A PostgreSQL foreign key's comment comes with the key in a file of its table: restored
// where the table it references is, the key is added with its comment.
TEST_P(TableTabServer, ExportSQLOfAPostgresTableKeepsItsForeignKeysComment) {
  if (GetParam() != DriverID::postgres) GTEST_SKIP() << "comments on constraints are PostgreSQL's";
  const std::string parent = table + "_parent";
  const std::string key = "fk_" + Uuid::random().string().substr(0, 8);
  auto q = [&](const std::string& name) { return session.dialect->quoteIdentifier(name); };
  run("CREATE TABLE " + q(parent) + " (id INTEGER PRIMARY KEY)");
  run("INSERT INTO " + q(parent) + " VALUES (1), (2), (3), (4), (5)");
  run("ALTER TABLE " + quoted() + " ADD COLUMN parent_id INTEGER, ADD CONSTRAINT " + q(key) +
      " FOREIGN KEY (parent_id) REFERENCES " + q(parent) + " (id)");
  run("COMMENT ON CONSTRAINT " + q(key) + " ON " + quoted() + " IS 'each note''s parent $fk$'");
  run("UPDATE " + quoted() + " SET parent_id = 6 - id");
  catalog = std::make_shared<SchemaCatalog>(session, nullptr);
  for (const auto& o : catalog->objects(true))
    if (o.name == table) object = o;
  open(2);
  const auto before = stored("id, name, note, parent_id");
  auto path = dir / "commented.sql";
  answerSQLExport(path, 2, true);
  click("tableExportSQL");
  auto* notice = view->findChild<QLabel*>("tableNotice");
  ASSERT_TRUE(pumpUntil([&] { return notice->text() == "Exported 5 rows"; })) << notice->text().toStdString();
  GeneratedStatements::run("DROP TABLE " + quoted(), other, false, true);
  const auto restored = BackupService::restoreSQL(other, path, false);
  EXPECT_TRUE(restored.failures.empty()) << restored.failures.front().message;
  EXPECT_EQ(stored("id, name, note, parent_id"), before);
  std::vector<Row> comment;
  auto stream = QueryService::execute(
      "SELECT obj_description(oid, 'pg_constraint') FROM pg_constraint WHERE conname = '" + key + "'", other,
      std::nullopt, false, true);
  while (auto event = stream.next())
    if (event->kind() == ResultEvent::Kind::rows)
      comment.insert(comment.end(), event->rowBatch().begin(), event->rowBatch().end());
  ASSERT_EQ(comment.size(), 1u) << "the key was not added";
  EXPECT_EQ(comment[0][0], OrvelValue::text("each note's parent $fk$"));
  GeneratedStatements::run("DROP TABLE " + quoted(), other, false, true);
  GeneratedStatements::run("DROP TABLE " + q(parent), other, false, true);
}

// A PostgreSQL table's privileges come after the file's COMMIT, each on its own: replayed
// where a grantee is missing, only that grant fails and the table and its rows are in.
TEST_P(TableTabServer, ExportSQLOfAPostgresTableKeepsItsRowsWhereAGranteeIsMissing) {
  if (GetParam() != DriverID::postgres) GTEST_SKIP() << "privileges in the file are PostgreSQL's";
  const std::string role = "dz_grantee_" + Uuid::random().string().substr(0, 8);
  run("CREATE ROLE " + role);
  run("GRANT SELECT ON " + quoted() + " TO " + role);
  open(2);
  const auto before = stored("id, name, note");
  auto path = dir / "granted.sql";
  answerSQLExport(path, 100, true);
  click("tableExportSQL");
  auto* notice = view->findChild<QLabel*>("tableNotice");
  ASSERT_TRUE(pumpUntil([&] { return notice->text() == "Exported 5 rows"; })) << notice->text().toStdString();
  run("REVOKE ALL ON " + quoted() + " FROM " + role);
  run("DROP ROLE " + role);
  GeneratedStatements::run("DROP TABLE " + quoted(), other, false, true);
  const auto restored = BackupService::restoreSQL(other, path, false);
  ASSERT_EQ(restored.failures.size(), 1u);
  EXPECT_NE(restored.failures[0].statement.find("GRANT SELECT ON"), std::string::npos) << restored.failures[0].statement;
  EXPECT_EQ(stored("id, name, note"), before);
}

// A key drawn from a sequence no column owns (the schema's): the file makes that sequence
// where it is not, so it replays into an empty database, and sets it past the rows that
// came with their own keys, so the next row it numbers takes the next free key.
TEST_P(TableTabServer, ExportSQLOfAKeyDrawnFromASequenceOfTheSchemaReplaysIntoAnEmptyDatabase) {
  if (GetParam() != DriverID::postgres) GTEST_SKIP() << "sequences that defaults name are PostgreSQL's";
  const std::string sequence = table + "_numbers";
  run("CREATE SEQUENCE " + session.dialect->quoteIdentifier(sequence) + " START WITH 3");
  run("ALTER TABLE " + quoted() + " ALTER COLUMN id SET DEFAULT nextval(" + session.dialect->stringLiteral(sequence) +
      ")");
  open(2);
  const auto before = stored("id, name, note");
  auto path = dir / "drawn.sql";
  answerSQLExport(path, 100, true);
  click("tableExportSQL");
  auto* notice = view->findChild<QLabel*>("tableNotice");
  ASSERT_TRUE(pumpUntil([&] { return notice->text() == "Exported 5 rows"; })) << notice->text().toStdString();
  const auto [said, empty] = replayIntoAnEmptyDatabase(path, "replay_" + Uuid::random().string().substr(0, 8));
  {
    ConnectionManager replayed;
    auto copy = replayed.open(empty, std::nullopt, false, false);
    EXPECT_EQ(storedIn(copy, "id, name, note"), before);
    GeneratedStatements::run("INSERT INTO " + quoted() + " (name) VALUES ('new')", copy, false, true);
    auto added = storedIn(copy, "id, name");
    ASSERT_EQ(added.size(), before.size() + 1);
    EXPECT_EQ(added.back(), (Row{OrvelValue::fromInt(6), OrvelValue::text("new")}));
    replayed.closeAll();
  }
  dropReplayDatabase(empty);
  GeneratedStatements::run("DROP TABLE " + quoted(), other, false, true);
  GeneratedStatements::run("DROP SEQUENCE " + session.dialect->quoteIdentifier(sequence), other, false, true);
}

// A partition and a table that inherits: the file of either makes the table standing
// alone, with every column and key it has, and replays into an empty database.
TEST_P(TableTabServer, ExportSQLOfAPartitionOrAChildTableReplaysIntoAnEmptyDatabase) {
  if (GetParam() != DriverID::postgres) GTEST_SKIP() << "partitions and inheritance of PostgreSQL";
  const std::string parent = table + "_parent";
  auto q = [&](const std::string& name) { return session.dialect->quoteIdentifier(name); };
  for (const char* made : {"PARTITION BY RANGE (id)", "INHERITS"}) {
    SCOPED_TRACE(made);
    const bool partition = std::string(made) != "INHERITS";
    GeneratedStatements::runIgnoringFailure("DROP TABLE " + quoted(), other, false);
    run("CREATE TABLE " + q(parent) + " (id INTEGER " + (partition ? "PRIMARY KEY" : "NOT NULL") +
        ", name TEXT NOT NULL CHECK (name <> ''), note TEXT)" + (partition ? " PARTITION BY RANGE (id)" : ""));
    if (partition)
      run("CREATE TABLE " + quoted() + " PARTITION OF " + q(parent) + " FOR VALUES FROM (1) TO (100)");
    else
      run("CREATE TABLE " + quoted() + " (extra INT DEFAULT 7) INHERITS (" + q(parent) + ")");
    run("INSERT INTO " + quoted() + " (id, name, note) VALUES (1, 'ann', 'a'), (2, 'bob', NULL)");
    catalog = std::make_shared<SchemaCatalog>(session, nullptr);
    for (const auto& o : catalog->objects(true))
      if (o.name == table) object = o;
    open(100);
    const auto before = stored("*");
    auto path = dir / (std::string(partition ? "partition" : "child") + ".sql");
    answerSQLExport(path, 100, true);
    click("tableExportSQL");
    auto* notice = view->findChild<QLabel*>("tableNotice");
    ASSERT_TRUE(pumpUntil([&] { return notice->text() == "Exported 2 rows"; })) << notice->text().toStdString();
    const auto [said, empty] = replayIntoAnEmptyDatabase(path, "replay_" + Uuid::random().string().substr(0, 8));
    {
      ConnectionManager replayed;
      auto copy = replayed.open(empty, std::nullopt, false, false);
      EXPECT_EQ(storedIn(copy, "*"), before);
      // The key and the check came along.
      EXPECT_THROW(GeneratedStatements::run("INSERT INTO " + quoted() + " (id, name) VALUES (3, '')", copy, false, true),
                   std::exception);
      if (partition)
        EXPECT_THROW(GeneratedStatements::run("INSERT INTO " + quoted() + " (id, name) VALUES (1, 'again')", copy, false,
                                              true),
                     std::exception);
      replayed.closeAll();
    }
    dropReplayDatabase(empty);
    view.reset();
    run("DROP TABLE " + q(parent) + " CASCADE");  // and the table made of it
  }
}

// A file that fails to replay where it is run (the table its key references is there,
// without the rows the key needs) leaves nothing behind: not the table, not the sequence
// its default names.
TEST_P(TableTabServer, AnExportSQLThatFailsToReplayLeavesNothingBehind) {
  if (GetParam() != DriverID::postgres) GTEST_SKIP() << "sequences that defaults name are PostgreSQL's";
  const std::string parent = table + "_parent";
  const std::string sequence = table + "_id_seq";
  run("CREATE TABLE " + session.dialect->quoteIdentifier(parent) + " (id INTEGER PRIMARY KEY)");
  run("INSERT INTO " + session.dialect->quoteIdentifier(parent) + " VALUES (1)");
  run("ALTER TABLE " + quoted() + " ADD COLUMN parent_id INTEGER REFERENCES " +
      session.dialect->quoteIdentifier(parent) + " (id)");
  run("UPDATE " + quoted() + " SET parent_id = 1");
  run("CREATE SEQUENCE " + session.dialect->quoteIdentifier(sequence) + " OWNED BY " + quoted() + ".id");
  run("ALTER TABLE " + quoted() + " ALTER COLUMN id SET DEFAULT nextval(" + session.dialect->stringLiteral(sequence) +
      ")");
  catalog = std::make_shared<SchemaCatalog>(session, nullptr);
  for (const auto& o : catalog->objects(true))
    if (o.name == table) object = o;
  open(100);
  auto path = dir / "keyed.sql";
  answerSQLExport(path, 100, true);
  click("tableExportSQL");
  auto* notice = view->findChild<QLabel*>("tableNotice");
  ASSERT_TRUE(pumpUntil([&] { return notice->text() == "Exported 5 rows"; })) << notice->text().toStdString();
  GeneratedStatements::run("DROP TABLE " + quoted(), other, false, true);  // its sequence goes with it
  GeneratedStatements::run("DELETE FROM " + session.dialect->quoteIdentifier(parent), other, false, true);
  auto replayed = BackupService::restoreSQL(other, path, false);
  EXPECT_FALSE(replayed.failures.empty());
  auto exists = [&](const std::string& name) {
    auto stream = QueryService::execute("SELECT to_regclass(" + session.dialect->stringLiteral(name) + ") IS NOT NULL",
                                        other, std::nullopt, false, true);
    std::optional<std::string> answer;
    while (auto event = stream.next())
      if (event->kind() == ResultEvent::Kind::rows && !event->rowBatch().empty())
        answer = event->rowBatch()[0][0].displayString();
    return answer;
  };
  EXPECT_EQ(exists(table), "false");
  EXPECT_EQ(exists(sequence), "false");
  GeneratedStatements::runIgnoringFailure("DROP TABLE " + session.dialect->quoteIdentifier(parent), other, false);
}

// Export SQL reads and writes the table in the backup's reading, whatever the session's
// own: from a MariaDB session with ANSI_QUOTES, NO_BACKSLASH_ESCAPES and time zone +05:00,
// or a PostgreSQL one with standard_conforming_strings off and the table's schema first
// on search_path, the file replays with the engine's client into a database of the
// default settings and gives the same timestamps, defaults, checks and rows; and the
// session's settings are its own again once the file is written.
TEST_P(TableTabServer, ExportSQLFromASessionInAnOddReadingReplaysTheSameElsewhere) {
  if (GetParam() == DriverID::sqlite) GTEST_SKIP() << "SQLite's text does not depend on the session";
  const bool postgres = GetParam() == DriverID::postgres;
  const std::string suffix = Uuid::random().string().substr(0, 8);
  const std::string schema = "dz_app_" + suffix;
  auto q = [&](const std::string& name) { return session.dialect->quoteIdentifier(name); };
  auto rowsOf = [](const Session& on, const std::string& sql) {
    std::vector<Row> rows;
    auto stream = QueryService::execute(sql, on, std::nullopt, false, true);
    while (auto event = stream.next())
      if (event->kind() == ResultEvent::Kind::rows) rows.insert(rows.end(), event->rowBatch().begin(), event->rowBatch().end());
    return rows;
  };
  struct DropSchemaAfter {
    Session on;
    std::string drop;
    ~DropSchemaAfter() {
      if (!drop.empty()) GeneratedStatements::runIgnoringFailure(drop, on, false);
    }
  } dropSchema{other, postgres ? "DROP SCHEMA " + q(schema) + " CASCADE" : ""};
  // The table, made in the default reading: a TIMESTAMP row, a default and a check that
  // hold a backslash, and (PostgreSQL) a key drawn from a sequence of its own schema.
  std::string target = quoted();
  if (postgres) {
    target = q(schema) + "." + quoted();
    run("CREATE SCHEMA " + q(schema));
    run("CREATE SEQUENCE " + q(schema) + ".numbers");
    run("CREATE TABLE " + target + " (id INTEGER PRIMARY KEY DEFAULT nextval(" +
        session.dialect->stringLiteral(schema + ".numbers") + "), at TIMESTAMP, note TEXT DEFAULT 'a\\b'" +
        " CHECK (note <> 'x\\y'))");
  } else {
    GeneratedStatements::run("DROP TABLE " + quoted(), other, false, true);
    run("CREATE TABLE " + target + " (id INT PRIMARY KEY, at TIMESTAMP NULL, note VARCHAR(20) DEFAULT 'a\\\\b'" +
        " CHECK (note <> 'x\\\\y'))");
  }
  run("INSERT INTO " + target + " (id, at, note) VALUES (1, '2024-01-02 03:04:05', " +
      session.dialect->stringLiteral("c:\\d") + "), (2, NULL, NULL)");
  catalog = std::make_shared<SchemaCatalog>(session, nullptr);
  object.reset();
  for (const auto& o : catalog->objects(true))
    if (o.name == table && (!postgres || o.database == schema)) object = o;
  ASSERT_TRUE(object);
  open(100);

  // What the table holds and how the engine defines it, read in the default reading.
  const std::string rowsQuery = "SELECT id, at, note FROM " + target + " ORDER BY id";
  const std::string definitionQuery =
      postgres ? "SELECT a.attname, pg_get_expr(d.adbin, d.adrelid) FROM pg_attribute a LEFT JOIN pg_attrdef d"
                 " ON d.adrelid = a.attrelid AND d.adnum = a.attnum WHERE a.attrelid = " +
                     session.dialect->stringLiteral(target) +
                     "::regclass AND a.attnum > 0 UNION ALL SELECT conname, pg_get_constraintdef(oid) FROM pg_constraint"
                     " WHERE conrelid = " + session.dialect->stringLiteral(target) + "::regclass AND contype = 'c'"
                     " ORDER BY 1, 2"
               : "SELECT COLUMN_NAME, COLUMN_DEFAULT FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE()"
                 " AND TABLE_NAME = " + session.dialect->stringLiteral(table) +
                     " UNION ALL SELECT CONSTRAINT_NAME, CHECK_CLAUSE FROM information_schema.CHECK_CONSTRAINTS"
                     " WHERE CONSTRAINT_SCHEMA = DATABASE() AND TABLE_NAME = " + session.dialect->stringLiteral(table) +
                     " ORDER BY 1, 2";
  const auto definitions = rowsOf(other, definitionQuery);
  ASSERT_EQ(definitions.size(), 4u);

  const auto rows = rowsOf(other, rowsQuery);
  ASSERT_EQ(rows.size(), 2u);

  // Each reading the session may have, exported from and replayed elsewhere.
  const std::string settingsQuery =
      postgres ? "SELECT current_setting('search_path'), current_setting('standard_conforming_strings'),"
                 " current_setting('client_encoding')"
               : "SELECT @@SESSION.sql_mode, @@SESSION.time_zone, @@SESSION.character_set_client,"
                 " @@SESSION.collation_connection";
  const std::vector<std::string> readings =
      postgres ? std::vector<std::string>{"SET standard_conforming_strings = off",
                                          "SET search_path = " + q(schema) + ", public"}
               : std::vector<std::string>{"SET SESSION time_zone = '+05:00'", "SET SESSION sql_mode = 'ANSI_QUOTES'",
                                          "SET SESSION sql_mode = 'ANSI_QUOTES,NO_BACKSLASH_ESCAPES', "
                                          "time_zone = '+05:00'"};
  const std::vector<std::string> defaultReading =
      postgres ? std::vector<std::string>{"RESET standard_conforming_strings", "RESET search_path"}
               : std::vector<std::string>{"SET SESSION sql_mode = DEFAULT, time_zone = DEFAULT"};
  for (std::size_t index = 0; index < readings.size(); ++index) {
    SCOPED_TRACE(readings[index]);
    for (const auto& statement : defaultReading) run(statement);
    const auto usual = rowsOf(session, settingsQuery);
    run(readings[index]);
    const auto own = rowsOf(session, settingsQuery);
    ASSERT_EQ(own.size(), 1u);
    ASSERT_NE(own, usual);

    auto path = dir / ("odd" + std::to_string(index) + ".sql");
    answerSQLExport(path, 100, true);
    click("tableExportSQL");
    auto* notice = view->findChild<QLabel*>("tableNotice");
    ASSERT_TRUE(pumpUntil([&] { return notice->text() == "Exported 2 rows"; })) << notice->text().toStdString();
    notice->clear();
    EXPECT_EQ(rowsOf(session, settingsQuery), own);

    const auto [said, empty] = replayIntoAnEmptyDatabase(path, "replay_" + std::to_string(index) + "_" + suffix,
                                                         postgres ? "CREATE SCHEMA " + q(schema) : "");
    {
      ConnectionManager replayed;
      auto copy = replayed.open(empty, std::nullopt, false, false);
      EXPECT_EQ(rowsOf(copy, definitionQuery), definitions);
      EXPECT_EQ(rowsOf(copy, rowsQuery), rows);
      // The default fills, and the check refuses, the values the source's do.
      GeneratedStatements::runIgnoringFailure("INSERT INTO " + target + " (id) VALUES (3)", copy, false);
      const auto filled = rowsOf(copy, "SELECT note FROM " + target + " WHERE id = 3");
      EXPECT_EQ(filled, (std::vector<Row>{{OrvelValue::text("a\\b")}}));
      EXPECT_THROW(GeneratedStatements::run("INSERT INTO " + target + " (id, note) VALUES (4, " +
                                                session.dialect->stringLiteral("x\\y") + ")",
                                            copy, false, true),
                   std::exception);
      replayed.closeAll();
    }
    dropReplayDatabase(empty);
  }

  // An export whose file cannot be written puts the session's settings back all the same.
  const auto own = rowsOf(session, settingsQuery);
  std::ofstream(dir / "blocker") << "a file, not a folder";
  answerSQLExport(dir / "blocker" / "odd.sql", 100, true);
  click("tableExportSQL");
  auto* notice = view->findChild<QLabel*>("tableNotice");
  ASSERT_TRUE(pumpUntil([&] { return !notice->text().isEmpty(); }));
  EXPECT_NE(notice->text().toStdString(), "Exported 2 rows");
  EXPECT_EQ(rowsOf(session, settingsQuery), own);
}

// A result read from one table offers Export SQL; the rows it holds (here not all of the
// table's) come back as they were, into a table made again from its CREATE header.
TEST_P(TableTabServer, AResultExportedAsSQLGivesBackItsRows) {
  addHostileRows();
  auto expected = stored("*");
  expected.erase(expected.begin());  // id 1 is not selected
  auto path = dir / "result.sql";
  exportResultAsSQL("SELECT * FROM " + quoted() + " WHERE id >= 2 ORDER BY id", path, 5);
  recreateFrom(path);
  EXPECT_EQ(stored("*"), expected);
}

// A result that leaves out columns (here the NOT NULL "name", or the key "id") is created
// with its own columns alone, which its rows fill; the key and the index come along only
// when the result holds all their columns.
TEST_P(TableTabServer, AResultOfSomeColumnsIsCreatedWithThoseColumns) {
  run("CREATE INDEX " + session.dialect->quoteIdentifier(table + "_note") + " ON " + quoted() + " (note)");
  run("CREATE INDEX " + session.dialect->quoteIdentifier(table + "_both") + " ON " + quoted() + " (note, name)");
  struct Case {
    std::string columns;
    std::vector<std::string> created;
    bool keyed;
    std::vector<std::string> indexes;
  };
  const std::vector<Case> cases{{"note, id", {"id", "note"}, true, {table + "_note"}},
                                {"name, note", {"name", "note"}, false, {table + "_both", table + "_note"}}};
  // Every file is written from the table as it is, then each replaces it in turn.
  std::vector<std::vector<Row>> expected;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    expected.push_back(stored(cases[i].columns));
    exportResultAsSQL("SELECT " + cases[i].columns + " FROM " + quoted() + " ORDER BY id",
                      dir / ("some" + std::to_string(i) + ".sql"), 5);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.columns);
    recreateFrom(dir / ("some" + std::to_string(i) + ".sql"));
    SchemaCatalog reader(other, nullptr);
    const auto detail = reader.tableDetail(TableRef{object->database, table});
    std::vector<std::string> names;
    bool keyed = false;
    for (const auto& column : detail.columns) {
      names.push_back(column.name);
      keyed = keyed || column.isPrimaryKey;
    }
    EXPECT_EQ(names, c.created);
    EXPECT_EQ(keyed, c.keyed);
    std::vector<std::string> indexes;
    for (const auto& index : detail.indexes)
      if (index.name == table + "_note" || index.name == table + "_both") indexes.push_back(index.name);
    std::sort(indexes.begin(), indexes.end());
    EXPECT_EQ(indexes, c.indexes);
    auto order = [](std::vector<Row> rows) {
      std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a[0].displayString().value_or("") + "\x01" + a[1].displayString().value_or("") <
               b[0].displayString().value_or("") + "\x01" + b[1].displayString().value_or("");
      });
      return rows;
    };
    // (The table without "id" cannot be read back in its order.)
    std::vector<Row> got;
    auto read = QueryService::execute("SELECT " + c.columns + " FROM " + quoted(), other, std::nullopt, false, true);
    while (auto event = read.next())
      if (event->kind() == ResultEvent::Kind::rows) got.insert(got.end(), event->rowBatch().begin(), event->rowBatch().end());
    EXPECT_EQ(order(got), order(expected[i]));
  }
}

// SQLite changes a table's keys by making it anew from its own text: the statements
// the preview shows for that.
QStringList expectRebuild(const QStringList& preview, const std::string& table) {
  EXPECT_GE(preview.size(), 6) << preview.join("\n").toStdString();
  if (preview.size() < 6) return preview;
  const QString rebuilt = QString::fromStdString("\"new_" + table + "\"");
  const QString name = QString::fromStdString("\"" + table + "\"");
  EXPECT_EQ(preview[0], "PRAGMA legacy_alter_table = ON");
  EXPECT_TRUE(preview[1].startsWith("CREATE TABLE " + rebuilt + " (")) << preview[1].toStdString();
  EXPECT_EQ(preview[2], "INSERT INTO " + rebuilt + " SELECT * FROM " + name);
  EXPECT_EQ(preview[3], "DROP TABLE " + name);
  EXPECT_EQ(preview[4], "ALTER TABLE " + rebuilt + " RENAME TO " + name);
  EXPECT_EQ(preview[5], "PRAGMA legacy_alter_table = OFF");
  // The table being built is named for what it is, with none of the program's own names.
  EXPECT_FALSE(preview.join("\n").contains("orvel", Qt::CaseInsensitive)) << preview.join("\n").toStdString();
  return preview;
}

// The foreign keys of the designer: one drawn into a new table, then dropped and another
// added (SQLite by rebuilding the table); each time the catalogue, read on a second
// connection, shows what the preview said, and the table's row stays.
TEST_P(TableTabServer, DesignerAddsAndDropsForeignKeys) {
  const std::string child = "child_" + Uuid::random().string().substr(0, 8);
  DropTablesAfter dropChild{other, {child}};
  const std::optional<std::string> schema = object->database;
  auto detailOf = [&](const std::string& name) {
    return SchemaCatalog(other, nullptr).tableDetail(TableRef{schema, name});
  };
  std::vector<std::string> tableNames;
  for (const auto& o : catalog->objects(true)) tableNames.push_back(o.name);
  int asked = 0;
  std::optional<std::optional<std::string>> outcome;
  // The designer as the workspace wires it, over this test's sessions.
  auto inputsFor = [&](std::optional<TableDesign> original) {
    TableDesignerInputs inputs;
    inputs.editingExisting = original;
    inputs.driver = GetParam();
    inputs.tableNames = tableNames;
    inputs.columnsProvider = [&, this](const std::string& name, std::function<void(std::vector<std::string>)> done) {
      ++asked;
      runDetached([this, schema, name, done] {
        std::vector<std::string> names;
        for (const auto& c : SchemaCatalog(other, nullptr).tableDetail(TableRef{schema, name}).columns)
          names.push_back(c.name);
        MainActor::post([done, names] { done(names); });
      });
    };
    inputs.preview = [this, original](const TableDesign& d) {
      return original ? TableAlteration{*original, d, GetParam()}.statements(*session.dialect)
                      : d.statements(*session.dialect);
    };
    inputs.alterWarnings = [this, original](const TableDesign& d) {
      return original ? TableAlteration{*original, d, GetParam()}.warnings() : std::vector<std::string>{};
    };
    inputs.onApply = [&, this, original](const TableDesign& d, std::function<void(std::optional<std::string>)> done) {
      runDetached([&, this, original, d, done] {
        std::optional<std::string> error;
        try {
          if (original) TableAlteration{*original, d, GetParam()}.apply(session);
          else d.apply(session);
        } catch (...) {
          error = errorDescription(std::current_exception());
        }
        MainActor::post([&, done, error] {
          outcome = error;
          done(error);
        });
      });
    };
    return inputs;
  };
  auto key = [](TableDesignerSheet& sheet, int row, int field) {
    auto* table = sheet.findChild<QTableWidget*>("designerForeignKeys");
    return qobject_cast<QComboBox*>(table->cellWidget(row, field));
  };
  // Chooses in a closed list by typing, as one does with the keyboard.
  auto choose = [](QComboBox* combo, const std::string& typed, const std::string& expected) {
    ASSERT_TRUE(combo);
    combo->setFocus();
    QTest::keyClicks(combo, QString::fromStdString(typed));
    EXPECT_EQ(combo->currentText().toStdString(), expected);
  };
  auto apply = [&](TableDesignerSheet& sheet) {
    outcome.reset();
    auto* button = sheet.findChild<QPushButton*>("designerApply");
    ASSERT_TRUE(button->isEnabled()) << sheet.previewLines().join("\n").toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
    ASSERT_EQ(*outcome, std::nullopt);
  };
  auto pointsTo = [&](const std::string& onDelete, const std::string& onUpdate) {
    auto keys = detailOf(child).foreignKeys;
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].column, "person_id");
    EXPECT_EQ(keys[0].referencedTable, table);
    EXPECT_EQ(keys[0].referencedColumn, "id");
    EXPECT_EQ(keys[0].onDelete.value_or("NO ACTION"), onDelete);
    EXPECT_EQ(keys[0].onUpdate.value_or("NO ACTION"), onUpdate);
  };
  auto addKey = [&](TableDesignerSheet& sheet, const char* onDelete, const std::string& deleteAction,
                    const char* onUpdate, const std::string& updateAction) {
    QTest::mouseClick(sheet.findChild<QPushButton*>("designerAddForeignKey"), Qt::LeftButton);
    int row = sheet.findChild<QTableWidget*>("designerForeignKeys")->rowCount() - 1;
    choose(key(sheet, row, 0), "person_id", "person_id");
    choose(key(sheet, row, 1), table, table);
    ASSERT_TRUE(pumpUntil([&] { return key(sheet, row, 2)->count() > 1; }));
    choose(key(sheet, row, 2), "id", "id");
    choose(key(sheet, row, 3), onDelete, deleteAction);
    choose(key(sheet, row, 4), onUpdate, updateAction);
  };
  auto q = [this](const std::string& name) { return session.dialect->quoteIdentifier(name); };

  {
    TableDesignerSheet sheet(inputsFor(std::nullopt));
    sheet.show();
    // The sheet settles first, as it does before a user can click: its name field takes the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    ASSERT_TRUE(pumpUntil([&] { return sheet.findChild<QLineEdit*>("designerName")->hasFocus(); }));
    // Every column's title reads whole, and no column is narrower than the default.
    for (const char* name : {"designerColumns", "designerIndexes", "designerForeignKeys"}) {
      auto* header = sheet.findChild<QTableWidget*>(name)->horizontalHeader();
      for (int c = 0; c < header->count(); ++c) {
        QString title = header->model()->headerData(c, Qt::Horizontal).toString();
        EXPECT_GE(header->sectionSize(c), header->fontMetrics().horizontalAdvance(title)) << name << " " << c;
        // Also in bold, as the sections of a selected row's columns are drawn.
        EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c)) << name << " " << c;
        EXPECT_GE(header->sectionSize(c), header->defaultSectionSize()) << name << " " << c;
      }
      // At the sheet's own size every title is in sight, none behind the scroll bar.
      EXPECT_GE(header->viewport()->width(), header->length()) << name;
    }
    if (const char* shots = std::getenv("DIZUVAD_SCREENSHOT_DIR"); shots && *shots)
      sheet.grab().save(QString::fromUtf8(shots) + QStringLiteral("/designer.png"));
    QTest::keyClicks(sheet.findChild<QLineEdit*>("designerName"), QString::fromStdString(child));
    QTest::mouseClick(sheet.findChild<QPushButton*>("designerAddColumn"), Qt::LeftButton);
    auto* columns = sheet.findChild<QTableWidget*>("designerColumns");
    // The new column's name is being edited: typed, and ended with Return.
    ASSERT_TRUE(pumpUntil([&] {
      auto* focus = QApplication::focusWidget();
      return focus && focus != columns && columns->isAncestorOf(focus);
    }));
    QTest::keyClicks(QApplication::focusWidget(), "person_id");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(pumpUntil([&] { return columns->item(1, 0)->text() == "person_id"; }));
    columns->item(1, 1)->setText("INTEGER");
    addKey(sheet, "C", "CASCADE", "N", "NO ACTION");
    EXPECT_GE(asked, 1);  // once per table the choice passed through while typing
    auto preview = sheet.previewLines();
    ASSERT_EQ(preview.size(), 1);
    EXPECT_TRUE(preview[0].contains(QString::fromStdString("  FOREIGN KEY (" + q("person_id") + ") REFERENCES " +
                                                           q(table) + " (" + q("id") + ") ON DELETE CASCADE\n)")))
        << preview[0].toStdString();
    apply(sheet);
  }
  // MariaDB reports an action left unsaid as RESTRICT, which is what it does.
  pointsTo("CASCADE", GetParam() == DriverID::mysql ? "RESTRICT" : "NO ACTION");

  if (GetParam() == DriverID::sqlite) {
    // Without the table's own text SQLite's keys cannot change: the designer says so.
    TableDesign untold(detailOf(child));
    ASSERT_TRUE(untold.definition);
    untold.definition.reset();
    TableDesignerSheet sheet(inputsFor(untold));
    sheet.show();
    EXPECT_TRUE(sheet.findChild<QLabel*>("designerForeignKeysFixed")->isVisible());
    EXPECT_FALSE(sheet.findChild<QPushButton*>("designerAddForeignKey")->isEnabled());
    EXPECT_FALSE(sheet.findChild<QPushButton*>("designerRemoveForeignKey")->isEnabled());
    EXPECT_EQ(key(sheet, 0, 1)->currentText().toStdString(), table);
  }
  // A row that the key holds, kept through every change.
  run("INSERT INTO " + q(child) + " (id, person_id) VALUES (7, 1)");
  {
    const TableDesign original(detailOf(child));
    ASSERT_EQ(original.foreignKeys.at(0).constraintName.has_value(), GetParam() != DriverID::sqlite);
    TableDesignerSheet sheet(inputsFor(original));
    sheet.show();
    auto* keys = sheet.findChild<QTableWidget*>("designerForeignKeys");
    ASSERT_EQ(keys->rowCount(), 1);
    EXPECT_EQ(key(sheet, 0, 0)->currentText().toStdString(), "person_id");
    EXPECT_EQ(key(sheet, 0, 3)->currentText().toStdString(), "CASCADE");
    auto* header = keys->verticalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->width() / 2, header->sectionViewportPosition(0) + header->sectionSize(0) / 2));
    QTest::mouseClick(sheet.findChild<QPushButton*>("designerRemoveForeignKey"), Qt::LeftButton);
    EXPECT_EQ(keys->rowCount(), 0);
    if (GetParam() == DriverID::sqlite) {
      expectRebuild(sheet.previewLines(), child);
    } else {
      const std::string drop = GetParam() == DriverID::mysql ? " DROP FOREIGN KEY " : " DROP CONSTRAINT ";
      EXPECT_EQ(sheet.previewLines(),
                QStringList{QString::fromStdString("ALTER TABLE " +
                                                   session.dialect->qualifiedName(TableRef{schema, child}) + drop +
                                                   q(*original.foreignKeys[0].constraintName))});
    }
    EXPECT_TRUE(sheet.findChild<QLabel*>("designerWarnings")->text().isEmpty());
    apply(sheet);
  }
  EXPECT_TRUE(detailOf(child).foreignKeys.empty());

  {
    const TableDesign original(detailOf(child));
    TableDesignerSheet sheet(inputsFor(original));
    sheet.show();
    addKey(sheet, "R", "RESTRICT", "S", "SET NULL");
    const std::string clause = "FOREIGN KEY (" + q("person_id") + ") REFERENCES " + q(table) + " (" + q("id") +
                               ") ON DELETE RESTRICT ON UPDATE SET NULL";
    if (GetParam() == DriverID::sqlite) {
      auto preview = expectRebuild(sheet.previewLines(), child);
      EXPECT_TRUE(preview.size() > 1 && preview[1].contains(QString::fromStdString(",\n  " + clause)))
          << preview.join("\n").toStdString();
    } else {
      EXPECT_EQ(sheet.previewLines(),
                QStringList{QString::fromStdString("ALTER TABLE " + session.dialect->qualifiedName(TableRef{schema, child}) +
                                                   " ADD " + clause)});
    }
    apply(sheet);
  }
  pointsTo("RESTRICT", "SET NULL");
  // The row is still there.
  auto rows = QueryService::execute("SELECT person_id FROM " + q(child) + " WHERE id = 7", other, std::nullopt, false, true);
  std::optional<std::string> kept;
  while (auto event = rows.next())
    if (event->kind() == ResultEvent::Kind::rows && !event->rowBatch().empty()) kept = event->rowBatch()[0][0].displayString();
  EXPECT_EQ(kept, "1");
}

// The designer as the workspace wires it, over a test's two sessions: statements run on
// `session`, the catalogue is read on `other`.
struct WiredDesigner {
  Session session;
  Session other;
  DriverID driver;
  std::optional<std::string> schema;
  std::function<bool(const std::function<bool()>&)> pump;  // the test's event loop
  std::optional<std::optional<std::string>> outcome;

  TableDesignerInputs inputsFor(std::optional<TableDesign> start, std::vector<std::string> tableNames = {}) {
    TableDesignerInputs inputs;
    inputs.editingExisting = start;
    inputs.driver = driver;
    // The table as the server holds it, read again after a failed Apply; and the table a
    // failed Create made all the same.
    auto original = std::make_shared<std::optional<TableDesign>>(start);
    auto made = std::make_shared<std::optional<std::string>>();
    inputs.reloadExisting = [this, original, made](std::function<void(std::optional<TableDesign>)> done) {
      if (!*original && !*made) return done(std::nullopt);
      const std::string name = *original ? (*original)->name : **made;
      runDetached([this, original, done, name] {
        TableDesign now(detailOf(name));
        MainActor::post([original, done, now] {
          *original = now;
          done(now);
        });
      });
    };
    inputs.tableNames = std::move(tableNames);
    inputs.columnsProvider = [this](const std::string& name, std::function<void(std::vector<std::string>)> done) {
      runDetached([other = other, schema = schema, name, done] {
        std::vector<std::string> names;
        for (const auto& c : SchemaCatalog(other, nullptr).tableDetail(TableRef{schema, name}).columns)
          names.push_back(c.name);
        MainActor::post([done, names] { done(names); });
      });
    };
    inputs.preview = [this, original](const TableDesign& d) {
      return *original ? TableAlteration{**original, d, driver}.statements(*session.dialect)
                       : d.statements(*session.dialect);
    };
    inputs.alterWarnings = [this, original](const TableDesign& d) {
      return *original ? TableAlteration{**original, d, driver}.warnings() : std::vector<std::string>{};
    };
    inputs.onApply = [this, original, made](const TableDesign& d,
                                            std::function<void(std::optional<std::string>)> done) {
      runDetached([this, original = *original, made, d, done] {
        std::optional<std::string> error;
        bool madeTheTable = false;
        try {
          if (original) TableAlteration{*original, d, driver}.apply(session);
          else d.apply(session);
        } catch (const PartlyAppliedAlteration&) {
          madeTheTable = !original;
          error = TableDesignerState::applyFailureText(std::current_exception());
        } catch (...) {
          error = TableDesignerState::applyFailureText(std::current_exception());  // as the window's
        }
        MainActor::post([this, done, error, made, madeTheTable, name = d.name] {
          if (madeTheTable) *made = name;
          outcome = error;
          done(error);
        });
      });
    };
    return inputs;
  }
  // Clicks Apply (or Create) and waits for the statements to have run.
  void apply(TableDesignerSheet& sheet, bool expectSuccess = true) {
    outcome.reset();
    auto* button = sheet.findChild<QPushButton*>("designerApply");
    ASSERT_TRUE(button->isEnabled()) << sheet.previewLines().join("\n").toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(pump([&] { return outcome.has_value() && !sheet.state().isApplying; }));
    if (expectSuccess) { ASSERT_EQ(*outcome, std::nullopt); }
    else { ASSERT_NE(*outcome, std::nullopt); }
  }
  TableDetail detailOf(const std::string& table) { return SchemaCatalog(other, nullptr).tableDetail(TableRef{schema, table}); }
  std::vector<Row> rowsOf(const std::string& sql) {
    std::vector<Row> rows;
    auto stream = QueryService::execute(sql, other, std::nullopt, false, true);
    while (auto event = stream.next())
      if (event->kind() == ResultEvent::Kind::rows) rows.insert(rows.end(), event->rowBatch().begin(), event->rowBatch().end());
    return rows;
  }
};

QComboBox* keyChoice(TableDesignerSheet& sheet, int row, int field) {
  return qobject_cast<QComboBox*>(sheet.findChild<QTableWidget*>("designerForeignKeys")->cellWidget(row, field));
}

// The catalogue's entries of a table's keys, one per column pair, in a stable order.
std::vector<std::string> keyEntries(const TableDetail& detail) {
  std::vector<std::string> out;
  for (const auto& k : detail.foreignKeys)
    out.push_back(k.constraintName.value_or("") + " " + k.column + " -> " + k.referencedTable + "." + k.referencedColumn +
                  " on delete " + k.onDelete.value_or("NO ACTION"));
  std::sort(out.begin(), out.end());
  return out;
}

// A key over two columns is shown as one key with its column list. Changing its action
// keeps it whole and under its own name (MariaDB, which commits each ALTER, passes it
// through a second name so that no step leaves it missing); removing it drops it once and
// leaves the other key. SQLite rebuilds the table for both and keeps its AUTOINCREMENT
// mark. Each time the catalogue, read on a second connection, is compared with the one
// before.
TEST_P(TableTabServer, DesignerKeepsAKeyOverTwoColumnsWhole) {
  const bool lite = GetParam() == DriverID::sqlite;
  const std::string tag = Uuid::random().string().substr(0, 8);
  const std::string parent = "pair_" + tag, child = "pairchild_" + tag, name = "fk_pair_" + tag;
  DropTablesAfter dropAfter{other, {child, parent}};
  auto q = [this](const std::string& n) { return session.dialect->quoteIdentifier(n); };
  run("CREATE TABLE " + q(parent) + " (a INTEGER NOT NULL, b INTEGER NOT NULL, PRIMARY KEY (a, b))");
  run("CREATE TABLE " + q(child) + " (id INTEGER PRIMARY KEY" + (lite ? " AUTOINCREMENT" : "") +
      ", x INTEGER, y INTEGER, person INTEGER, CONSTRAINT " + q(name) + " FOREIGN KEY (x, y) REFERENCES " + q(parent) +
      " (a, b), FOREIGN KEY (person) REFERENCES " + quoted() + " (id))");
  run("INSERT INTO " + q(parent) + " (a, b) VALUES (1, 1), (2, 2)");
  run("INSERT INTO " + q(child) + " (id, x, y, person) VALUES (1, 1, 1, 1), (2, 2, 2, 2), (3, 1, 1, NULL)");
  run("DELETE FROM " + q(child) + " WHERE id = 3");
  WiredDesigner designer{session, other, GetParam(), object->database,
                         [this](const std::function<bool()>& done) { return pumpUntil(done); }, std::nullopt};
  auto sequence = [&]() -> std::optional<std::string> {
    auto rows = designer.rowsOf("SELECT seq FROM sqlite_sequence WHERE name = " + session.dialect->stringLiteral(child));
    if (rows.empty()) return std::nullopt;
    return rows[0][0].displayString();
  };
  if (lite) { ASSERT_EQ(sequence(), "3"); }
  const auto before = keyEntries(designer.detailOf(child));
  ASSERT_EQ(before.size(), 3u);
  auto pairRow = [&](TableDesignerSheet& sheet) {
    auto* keys = sheet.findChild<QTableWidget*>("designerForeignKeys");
    for (int r = 0; r < keys->rowCount(); ++r)
      if (keyChoice(sheet, r, 0)->currentText() == "x, y") return r;
    return -1;
  };
  std::vector<std::string> tableNames{parent, table, child};

  // The action of the key over two columns.
  {
    const TableDesign original(designer.detailOf(child));
    TableDesignerSheet sheet(designer.inputsFor(original, tableNames));
    sheet.show();
    auto* keys = sheet.findChild<QTableWidget*>("designerForeignKeys");
    ASSERT_EQ(keys->rowCount(), 2);  // one row per key, not per column pair
    const int row = pairRow(sheet);
    ASSERT_GE(row, 0);
    EXPECT_EQ(keyChoice(sheet, row, 1)->currentText().toStdString(), parent);
    EXPECT_EQ(keyChoice(sheet, row, 2)->currentText(), "a, b");
    auto* onDelete = keyChoice(sheet, row, 3);
    onDelete->setFocus();
    QTest::keyClicks(onDelete, "C");
    ASSERT_EQ(onDelete->currentText(), "CASCADE");
    const auto preview = sheet.previewLines();
    const QString qualified = QString::fromStdString(session.dialect->qualifiedName(TableRef{object->database, child}));
    if (GetParam() == DriverID::postgres) {
      EXPECT_EQ(preview, QStringList{"ALTER TABLE " + qualified + " DROP CONSTRAINT " + QString::fromStdString(q(name)) +
                                     ", ADD CONSTRAINT " + QString::fromStdString(q(name) + " FOREIGN KEY (" + q("x") +
                                     ", " + q("y") + ") REFERENCES " + q(parent) + " (" + q("a") + ", " + q("b") +
                                     ") ON DELETE CASCADE")});
    }
    if (GetParam() == DriverID::mysql) {
      ASSERT_EQ(preview.size(), 2) << preview.join("\n").toStdString();
      EXPECT_TRUE(preview[0].startsWith("ALTER TABLE " + qualified + " DROP FOREIGN KEY " + QString::fromStdString(q(name)) + ", ADD CONSTRAINT "));
      // MariaDB reports an action left unsaid as RESTRICT, which the key keeps.
      EXPECT_TRUE(preview[1].contains(QString::fromStdString(", ADD CONSTRAINT " + q(name) + " FOREIGN KEY (" + q("x") + ", " +
                                                             q("y") + ") REFERENCES " + q(parent) + " (" + q("a") + ", " +
                                                             q("b") + ") ON DELETE CASCADE")))
          << preview[1].toStdString();
    }
    EXPECT_TRUE(sheet.findChild<QLabel*>("designerWarnings")->text().isEmpty());
    designer.apply(sheet);
  }
  auto expected = before;
  for (auto& entry : expected)
    if (entry.find(" -> " + parent + ".") != std::string::npos)
      entry = entry.substr(0, entry.rfind(" on delete ")) + " on delete CASCADE";
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(keyEntries(designer.detailOf(child)), expected);
  if (lite) { EXPECT_EQ(sequence(), "3"); }

  // Removing the key over two columns.
  {
    const TableDesign original(designer.detailOf(child));
    TableDesignerSheet sheet(designer.inputsFor(original, tableNames));
    sheet.show();
    auto* keys = sheet.findChild<QTableWidget*>("designerForeignKeys");
    ASSERT_EQ(keys->rowCount(), 2);
    const int row = pairRow(sheet);
    ASSERT_GE(row, 0);
    auto* header = keys->verticalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->width() / 2, header->sectionViewportPosition(row) + header->sectionSize(row) / 2));
    QTest::mouseClick(sheet.findChild<QPushButton*>("designerRemoveForeignKey"), Qt::LeftButton);
    ASSERT_EQ(keys->rowCount(), 1);
    EXPECT_EQ(keyChoice(sheet, 0, 0)->currentText(), "person");
    if (!lite) {
      const std::string drop = GetParam() == DriverID::mysql ? " DROP FOREIGN KEY " : " DROP CONSTRAINT ";
      EXPECT_EQ(sheet.previewLines(),
                QStringList{QString::fromStdString("ALTER TABLE " +
                                                   session.dialect->qualifiedName(TableRef{object->database, child}) +
                                                   drop + q(name))});
    }
    designer.apply(sheet);
  }
  expected.clear();
  for (const auto& entry : before)
    if (entry.find(" -> " + parent + ".") == std::string::npos) expected.push_back(entry);
  EXPECT_EQ(keyEntries(designer.detailOf(child)), expected);
  EXPECT_EQ(designer.rowsOf("SELECT id FROM " + q(child) + " ORDER BY id").size(), 2u);
  if (lite) {
    EXPECT_EQ(sequence(), "3");
    run("INSERT INTO " + q(child) + " (x, y, person) VALUES (2, 2, 2)");
    auto ids = designer.rowsOf("SELECT max(id) FROM " + q(child));
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0][0].displayString(), "4");  // not 3 again
  }
}

// A key's SET DEFAULT is shown and kept: an Apply of another column's change leaves the
// key as it was, and a change of the key's other action writes it again. The designer
// offers SET DEFAULT where the engine keeps it; MariaDB would take it as RESTRICT.
TEST_P(TableTabServer, DesignerShowsAndKeepsAKeysSetDefault) {
  const bool maria = GetParam() == DriverID::mysql;
  const std::string tag = Uuid::random().string().substr(0, 8);
  const std::string parent = "sdparent_" + tag, child = "sdchild_" + tag, name = "fk_sd_" + tag;
  DropTablesAfter dropAfter{other, {child, parent}};
  auto q = [this](const std::string& n) { return session.dialect->quoteIdentifier(n); };
  const std::string onDelete = maria ? "CASCADE" : "SET DEFAULT";
  run("CREATE TABLE " + q(parent) + " (id INTEGER PRIMARY KEY)");
  run("CREATE TABLE " + q(child) + " (id INTEGER PRIMARY KEY, p INTEGER DEFAULT 0, note TEXT, CONSTRAINT " + q(name) +
      " FOREIGN KEY (p) REFERENCES " + q(parent) + " (id) ON DELETE " + onDelete + " ON UPDATE CASCADE)");
  run("INSERT INTO " + q(parent) + " (id) VALUES (0), (1)");
  run("INSERT INTO " + q(child) + " (id, p, note) VALUES (1, 1, 'kept')");
  WiredDesigner designer{session, other, GetParam(), object->database,
                         [this](const std::function<bool()>& done) { return pumpUntil(done); }, std::nullopt};
  // The key's actions as the server's own catalogue holds them: on delete, on update.
  auto actionsInCatalogue = [&]() -> std::vector<std::string> {
    std::vector<Row> rows;
    const std::string literal = session.dialect->stringLiteral(child);
    if (GetParam() == DriverID::sqlite)
      rows = designer.rowsOf("SELECT on_delete, on_update FROM pragma_foreign_key_list(" + literal + ")");
    else if (GetParam() == DriverID::postgres)
      rows = designer.rowsOf(
          "SELECT CASE confdeltype WHEN 'd' THEN 'SET DEFAULT' WHEN 'c' THEN 'CASCADE' WHEN 'r' THEN 'RESTRICT' "
          "WHEN 'n' THEN 'SET NULL' ELSE 'NO ACTION' END, "
          "CASE confupdtype WHEN 'd' THEN 'SET DEFAULT' WHEN 'c' THEN 'CASCADE' WHEN 'r' THEN 'RESTRICT' "
          "WHEN 'n' THEN 'SET NULL' ELSE 'NO ACTION' END FROM pg_constraint WHERE contype = 'f' AND conrelid = " +
          session.dialect->stringLiteral(session.dialect->qualifiedName(TableRef{object->database, child})) +
          "::regclass");
    else
      rows = designer.rowsOf("SELECT DELETE_RULE, UPDATE_RULE FROM information_schema.REFERENTIAL_CONSTRAINTS "
                             "WHERE CONSTRAINT_SCHEMA = DATABASE() AND TABLE_NAME = " + literal);
    std::vector<std::string> out;
    for (const auto& row : rows)
      for (const auto& cell : row) out.push_back(cell.displayString().value_or("NULL"));
    return out;
  };
  ASSERT_EQ(actionsInCatalogue(), (std::vector<std::string>{onDelete, "CASCADE"}));
  auto items = [](QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
    return out;
  };
  std::vector<std::string> tableNames{parent, table, child};

  // Another column renamed, typed as a user does: the key is left alone.
  {
    const TableDesign original(designer.detailOf(child));
    TableDesignerSheet sheet(designer.inputsFor(original, tableNames));
    sheet.show();
    ASSERT_EQ(sheet.findChild<QTableWidget*>("designerForeignKeys")->rowCount(), 1);
    EXPECT_EQ(keyChoice(sheet, 0, 3)->currentText().toStdString(), onDelete);
    EXPECT_EQ(keyChoice(sheet, 0, 4)->currentText(), "CASCADE");
    for (int field : {3, 4}) {
      const QStringList offered = items(keyChoice(sheet, 0, field));
      EXPECT_EQ(offered.contains("SET DEFAULT"), !maria) << offered.join(", ").toStdString();
      EXPECT_TRUE(offered.contains("RESTRICT")) << offered.join(", ").toStdString();
    }
    auto* columns = sheet.findChild<QTableWidget*>("designerColumns");
    int noteRow = -1;
    for (int r = 0; r < columns->rowCount(); ++r)
      if (columns->item(r, 0)->text() == "note") noteRow = r;
    ASSERT_GE(noteRow, 0);
    columns->setFocus();
    columns->setCurrentCell(noteRow, 0);
    pressKey(columns, Qt::Key_F2);
    QLineEdit* editor = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
      for (auto* line : columns->viewport()->findChildren<QLineEdit*>())
        if (line->isVisible()) editor = line;
      return editor != nullptr;
    }));
    editor->selectAll();
    QTest::keyClicks(editor, "remark");
    pressKey(editor, Qt::Key_Return);
    ASSERT_TRUE(pumpUntil([&] { return columns->item(noteRow, 0)->text() == "remark"; }));
    const auto preview = sheet.previewLines();
    ASSERT_EQ(preview.size(), 1) << preview.join("\n").toStdString();
    EXPECT_TRUE(preview[0].contains("RENAME COLUMN")) << preview[0].toStdString();
    designer.apply(sheet);
  }
  EXPECT_EQ(actionsInCatalogue(), (std::vector<std::string>{onDelete, "CASCADE"}));
  EXPECT_EQ(designer.rowsOf("SELECT remark FROM " + q(child)).size(), 1u);

  // The key's other action changed: the key is written again, with its SET DEFAULT.
  {
    const TableDesign original(designer.detailOf(child));
    TableDesignerSheet sheet(designer.inputsFor(original, tableNames));
    sheet.show();
    auto* onUpdate = keyChoice(sheet, 0, 4);
    onUpdate->setFocus();
    QTest::keyClicks(onUpdate, "R");
    ASSERT_EQ(onUpdate->currentText(), "RESTRICT");
    const QString preview = sheet.previewLines().join("\n");
    EXPECT_TRUE(preview.contains(QString::fromStdString("ON DELETE " + onDelete + " ON UPDATE RESTRICT")))
        << preview.toStdString();
    designer.apply(sheet);
  }
  EXPECT_EQ(actionsInCatalogue(), (std::vector<std::string>{onDelete, "RESTRICT"}));
  EXPECT_EQ(designer.rowsOf("SELECT id FROM " + q(child) + " WHERE p = 1").size(), 1u);
}

// A named key moved to another column keeps its name and leaves no passing key or index
// (MariaDB needs the old key's own index gone first); a key over two columns is made by
// typing both lists; an Apply that fails after MariaDB committed part of it leaves the
// sheet showing what the server now holds, with nothing pending that already ran.
TEST_P(TableTabServer, DesignerMovesANamedKeyMakesAKeyOverTwoColumnsAndShowsWhatAFailedApplyLeft) {
  const bool lite = GetParam() == DriverID::sqlite;
  const std::string tag = Uuid::random().string().substr(0, 8);
  const std::string parent = "duo_" + tag, child = "duochild_" + tag, name = "fk_moved_" + tag;
  DropTablesAfter dropAfter{other, {child, parent}};
  auto q = [this](const std::string& n) { return session.dialect->quoteIdentifier(n); };
  run("CREATE TABLE " + q(parent) + " (a INTEGER NOT NULL, b INTEGER NOT NULL, PRIMARY KEY (a, b))");
  run("CREATE TABLE " + q(child) + " (id INTEGER PRIMARY KEY, x INTEGER, y INTEGER, z INTEGER, person INTEGER, CONSTRAINT " +
      q(name) + " FOREIGN KEY (person) REFERENCES " + quoted() + " (id))");
  run("INSERT INTO " + q(parent) + " (a, b) VALUES (1, 1), (2, 2)");
  run("INSERT INTO " + q(child) + " (id, x, y, z, person) VALUES (1, 1, 1, 3, 1), (2, 2, 2, 4, 2)");
  WiredDesigner designer{session, other, GetParam(), object->database,
                         [this](const std::function<bool()>& done) { return pumpUntil(done); }, std::nullopt};
  std::vector<std::string> tableNames{parent, table, child};
  auto typeInto = [](QComboBox* combo, const QString& text) {
    ASSERT_TRUE(combo && combo->isEditable());
    combo->setFocus();
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo, text);
    EXPECT_EQ(combo->currentText(), text);
  };
  auto chooseTable = [](QComboBox* combo, const std::string& typed) {
    combo->setFocus();
    QTest::keyClicks(combo, QString::fromStdString(typed));
    EXPECT_EQ(combo->currentText().toStdString(), typed);
  };

  // The named key moves from "person" to "z".
  {
    const TableDesign original(designer.detailOf(child));
    TableDesignerSheet sheet(designer.inputsFor(original, tableNames));
    sheet.show();
    ASSERT_EQ(sheet.findChild<QTableWidget*>("designerForeignKeys")->rowCount(), 1);
    typeInto(keyChoice(sheet, 0, 0), "z");
    designer.apply(sheet);
  }
  const std::string kept = lite ? "" : name;
  // MariaDB reports an action left unsaid as RESTRICT, which is what it does.
  const std::string unsaid = GetParam() == DriverID::mysql ? "RESTRICT" : "NO ACTION";
  EXPECT_EQ(keyEntries(designer.detailOf(child)),
            std::vector<std::string>{kept + " z -> " + table + ".id on delete " + unsaid});
  for (const auto& index : designer.detailOf(child).indexes)
    EXPECT_EQ(index.name.find("_new"), std::string::npos) << index.name;

  // A key over (x, y) referencing (a, b), both lists typed.
  {
    const TableDesign original(designer.detailOf(child));
    TableDesignerSheet sheet(designer.inputsFor(original, tableNames));
    sheet.show();
    QTest::mouseClick(sheet.findChild<QPushButton*>("designerAddForeignKey"), Qt::LeftButton);
    typeInto(keyChoice(sheet, 1, 0), "x, y");
    chooseTable(keyChoice(sheet, 1, 1), parent);
    ASSERT_TRUE(pumpUntil([&] { return keyChoice(sheet, 1, 2)->count() > 1; }));
    typeInto(keyChoice(sheet, 1, 2), "a, b");
    const auto preview = sheet.previewLines().join("\n").toStdString();
    EXPECT_NE(preview.find("FOREIGN KEY (" + q("x") + ", " + q("y") + ") REFERENCES " + q(parent) + " (" + q("a") +
                           ", " + q("b") + ")"),
              std::string::npos)
        << preview;
    designer.apply(sheet);
  }
  auto entries = keyEntries(designer.detailOf(child));
  EXPECT_EQ(entries.size(), 3u);
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                          [&](const std::string& e) { return e.find(" -> " + parent + ".") != std::string::npos; }),
            2);
  if (lite) return;  // a rebuild either runs whole or not at all

  // Two new keys in one Apply, the second refused (its column is not a key of "people"):
  // MariaDB has committed the first by then.
  {
    const TableDesign original(designer.detailOf(child));
    TableDesignerSheet sheet(designer.inputsFor(original, tableNames));
    sheet.show();
    auto* keys = sheet.findChild<QTableWidget*>("designerForeignKeys");
    const int before = keys->rowCount();
    for (const char* column : {"person", "y"}) {
      QTest::mouseClick(sheet.findChild<QPushButton*>("designerAddForeignKey"), Qt::LeftButton);
      const int row = keys->rowCount() - 1;
      typeInto(keyChoice(sheet, row, 0), column);
      chooseTable(keyChoice(sheet, row, 1), table);
      ASSERT_TRUE(pumpUntil([&] { return keyChoice(sheet, row, 2)->count() > 1; }));
      typeInto(keyChoice(sheet, row, 2), std::string(column) == "person" ? "id" : "name");
    }
    ASSERT_EQ(sheet.previewLines().size(), 2);
    designer.apply(sheet, false);
    auto* error = sheet.findChild<QLabel*>("designerError");
    EXPECT_TRUE(error->isVisible());
    // The server holds what ran; the sheet keeps both rows, and only what did not run is
    // still to run.
    const bool committed = GetParam() == DriverID::mysql;
    const TableDesign now(designer.detailOf(child));
    EXPECT_EQ(static_cast<int>(now.foreignKeys.size()), committed ? before + 1 : before);
    EXPECT_EQ(keys->rowCount(), before + 2);
    const QStringList pending = sheet.previewLines();
    ASSERT_EQ(pending.size(), committed ? 1 : 2) << pending.join("\n").toStdString();
    EXPECT_TRUE(pending.back().contains(QString::fromStdString(q("y")))) << pending.back().toStdString();
    EXPECT_EQ(error->text().startsWith("Applied 1 of 2 statements; the second failed: "), committed)
        << error->text().toStdString();
    EXPECT_TRUE(sheet.findChild<QPushButton*>("designerApply")->isEnabled());
  }
}

// An Apply that fails part-way, driven as a user drives it: a column renamed in its cell
// (a double-click, the name typed, Enter), two columns added by the keyboard (Add Column,
// the name, Tab to the type, Tab on to the default, F2), the second with a default the
// server refuses. MariaDB commits each ALTER, so the rename and the first addition stay;
// the others roll all back. Either way the error says what ran, every row of the edit
// stays, the preview holds just what did not run, and once the default is mended by a
// double-click into its cell the next Apply runs only that (running the rest again would
// fail on the columns already there).
TEST_P(TableTabServer, AnApplyThatFailsPartWayKeepsWhatDidNotRunForTheNextApply) {
  const bool committed = GetParam() == DriverID::mysql;
  const std::string child = "partly_" + Uuid::random().string().substr(0, 8);
  DropTablesAfter dropAfter{other, {child}};
  auto q = [this](const std::string& n) { return session.dialect->quoteIdentifier(n); };
  run("CREATE TABLE " + q(child) + " (id INTEGER PRIMARY KEY, x INTEGER)");
  run("INSERT INTO " + q(child) + " (id, x) VALUES (1, 10), (2, 20)");
  WiredDesigner designer{session, other, GetParam(), object->database,
                         [this](const std::function<bool()>& done) { return pumpUntil(done); }, std::nullopt};
  TableDesignerSheet sheet(designer.inputsFor(TableDesign(designer.detailOf(child))));
  sheet.resize(900, 700);
  sheet.show();
  sheet.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
  auto* columns = sheet.findChild<QTableWidget*>("designerColumns");
  ASSERT_EQ(columns->rowCount(), 2);
  auto editorIsOpen = [&] {
    auto* focus = QApplication::focusWidget();
    return focus && columns->viewport()->isAncestorOf(focus);
  };
  auto typeWhereTheFocusIs = [&](const QString& text) {
    ASSERT_TRUE(pumpUntil(editorIsOpen));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), text);
  };
  auto pressWhereTheFocusIs = [](Qt::Key key) {
    ASSERT_TRUE(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), key);
  };
  auto doubleClickInto = [&](int row, int column) {
    const QPoint at = columns->visualRect(columns->model()->index(row, column)).center();
    QTest::mouseClick(columns->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(columns->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  };
  auto cell = [&](int row, int column) { return columns->item(row, column)->text().toStdString(); };
  // Enter ends the edit; the view takes the text in once the event loop runs on.
  auto enter = [&] {
    pressWhereTheFocusIs(Qt::Key_Return);
    ASSERT_TRUE(pumpUntil([&] { return !editorIsOpen(); }));
  };

  doubleClickInto(1, 0);
  typeWhereTheFocusIs("x_renamed");
  enter();
  for (const auto& [name, defaultValue] : {std::pair<QString, QString>{"first", ""}, {"second", "1 +"}}) {
    QTest::mouseClick(sheet.findChild<QPushButton*>("designerAddColumn"), Qt::LeftButton);
    typeWhereTheFocusIs(name);
    pressWhereTheFocusIs(Qt::Key_Tab);
    typeWhereTheFocusIs("INTEGER");
    for (int step = 0; step < 3; ++step) pressWhereTheFocusIs(Qt::Key_Tab);  // past the two checks
    ASSERT_TRUE(pumpUntil([&] { return !editorIsOpen() && columns->currentColumn() == 4; }));
    pressWhereTheFocusIs(Qt::Key_F2);
    typeWhereTheFocusIs(defaultValue);
    enter();
  }
  ASSERT_EQ(columns->rowCount(), 4);
  EXPECT_EQ(cell(1, 0), "x_renamed");
  EXPECT_EQ(cell(3, 0), "second");
  EXPECT_EQ(cell(3, 1), "INTEGER");
  EXPECT_EQ(cell(3, 4), "1 +");
  ASSERT_EQ(sheet.previewLines().size(), 3) << sheet.previewLines().join("\n").toStdString();

  designer.apply(sheet, false);
  auto* error = sheet.findChild<QLabel*>("designerError");
  EXPECT_TRUE(error->isVisible());
  std::vector<std::string> held;
  for (const auto& column : designer.detailOf(child).columns) held.push_back(column.name);
  EXPECT_EQ(held, committed ? (std::vector<std::string>{"id", "x_renamed", "first"})
                            : (std::vector<std::string>{"id", "x"}));
  EXPECT_EQ(error->text().startsWith("Applied 2 of 3 statements; the third failed: "), committed)
      << error->text().toStdString();
  if (committed) {
    EXPECT_TRUE(error->text().endsWith("What is not applied is kept.")) << error->text().toStdString();
  }
  ASSERT_EQ(columns->rowCount(), 4);
  for (int row = 0; row < 4; ++row)
    EXPECT_EQ(cell(row, 0), (std::vector<std::string>{"id", "x_renamed", "first", "second"})[row]);
  // A column added by what ran reads as the server has it: no change left to warn of.
  EXPECT_FALSE(sheet.findChild<QLabel*>("designerWarnings")->isVisible())
      << sheet.findChild<QLabel*>("designerWarnings")->text().toStdString();
  const QStringList pending = sheet.previewLines();
  // A rename still to run stays a rename: never a drop of "x" and an addition.
  ASSERT_EQ(pending.size(), committed ? 1 : 3) << pending.join("\n").toStdString();
  EXPECT_FALSE(pending.join("\n").contains("DROP")) << pending.join("\n").toStdString();
  EXPECT_TRUE(pending.back().contains(QString::fromStdString(q("second")))) << pending.back().toStdString();

  doubleClickInto(3, 4);
  typeWhereTheFocusIs("1");
  enter();
  ASSERT_EQ(sheet.previewLines().size(), committed ? 1 : 3) << sheet.previewLines().join("\n").toStdString();
  designer.apply(sheet);
  held.clear();
  for (const auto& column : designer.detailOf(child).columns) held.push_back(column.name);
  EXPECT_EQ(held, (std::vector<std::string>{"id", "x_renamed", "first", "second"}));
  const auto rows = designer.rowsOf("SELECT x_renamed, " + q("second") + " FROM " + q(child) + " ORDER BY id");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0].displayString(), std::optional<std::string>("10"));
  EXPECT_EQ(rows[1][1].displayString(), std::optional<std::string>("1"));
}

// A Create that fails after its CREATE TABLE, driven as a user drives it: the table's name
// typed where the focus starts, two indexes added by the keyboard (Add Index, the name, Tab
// to the columns), the second one that the server refuses. MariaDB commits the CREATE TABLE
// and the first index: the sheet says how far it got and goes on as the alteration of the
// table that is there, with only the second index still to run, so that once it is mended
// (a double-click into its cell) Apply adds just that. PostgreSQL and
// SQLite roll it all back: nothing is there, the sheet stays a Create with all the work,
// and the mended Create makes the table.
TEST_P(TableTabServer, ACreateThatFailsPartWayGoesOnAsTheAlterationOfWhatItMade) {
  const bool committed = GetParam() == DriverID::mysql;
  // The second index fails: over a column the table does not have, or, on SQLite (which
  // takes an unknown quoted name for a text), under the table's own name, which SQLite's
  // tables and indexes share. (Two indexes of one name are refused before Apply.)
  const bool lite = GetParam() == DriverID::sqlite;
  const std::string tag = Uuid::random().string().substr(0, 8);
  const std::string name = "made_" + tag, byID = "by_id_" + tag, byOther = "by_other_" + tag;
  DropTablesAfter dropAfter{other, {name}};
  auto q = [this](const std::string& n) { return QString::fromStdString(session.dialect->quoteIdentifier(n)); };
  WiredDesigner designer{session, other, GetParam(), object->database,
                         [this](const std::function<bool()>& done) { return pumpUntil(done); }, std::nullopt};
  TableDesignerSheet sheet(designer.inputsFor(std::nullopt));
  sheet.resize(900, 700);
  sheet.show();
  sheet.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
  auto* nameField = sheet.findChild<QLineEdit*>("designerName");
  auto* indexes = sheet.findChild<QTableWidget*>("designerIndexes");
  ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == nameField; }));
  QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(name));
  auto editorIsOpen = [&] {
    auto* focus = QApplication::focusWidget();
    return focus && indexes->viewport()->isAncestorOf(focus);
  };
  auto typeWhereTheFocusIs = [&](const QString& text) {
    ASSERT_TRUE(pumpUntil(editorIsOpen));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), text);
  };
  auto enter = [&] {
    ASSERT_TRUE(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(pumpUntil([&] { return !editorIsOpen(); }));
  };
  const std::string secondName = lite ? name : byOther;
  for (const auto& [index, column] : {std::pair<std::string, QString>{byID, "id"}, {secondName, lite ? "id" : "missing"}}) {
    QTest::mouseClick(sheet.findChild<QPushButton*>("designerAddIndex"), Qt::LeftButton);
    typeWhereTheFocusIs(QString::fromStdString(index));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    typeWhereTheFocusIs(column);
    enter();
  }
  ASSERT_EQ(indexes->rowCount(), 2);
  ASSERT_EQ(indexes->item(1, 1)->text(), lite ? "id" : "missing");
  ASSERT_EQ(sheet.previewLines().size(), 3) << sheet.previewLines().join("\n").toStdString();
  auto titleShown = [&](const QString& text) {
    const auto labels = sheet.findChildren<QLabel*>();
    return std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->isVisible() && l->text() == text; });
  };
  ASSERT_TRUE(titleShown("New Table"));
  auto* button = sheet.findChild<QPushButton*>("designerApply");
  ASSERT_EQ(button->text(), "Create");

  designer.apply(sheet, false);
  auto* error = sheet.findChild<QLabel*>("designerError");
  EXPECT_TRUE(error->isVisible());
  auto indexNames = [&] {
    std::vector<std::string> names;
    try {
      for (const auto& i : designer.detailOf(name).indexes)
        if (i.name.starts_with("by_")) names.push_back(i.name);  // not the primary key's own
    } catch (...) {
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  auto columnNames = [&] {
    std::vector<std::string> names;
    try {
      for (const auto& c : designer.detailOf(name).columns) names.push_back(c.name);
    } catch (...) {
    }
    return names;
  };
  EXPECT_EQ(columnNames(), committed ? std::vector<std::string>{"id"} : std::vector<std::string>{});
  EXPECT_EQ(error->text().startsWith("Applied 2 of 3 statements; the third failed: "), committed)
      << error->text().toStdString();
  EXPECT_EQ(error->text().endsWith("What is not applied is kept."), committed) << error->text().toStdString();
  // Made: the sheet alters the table that is there. Not made: it is still the Create.
  EXPECT_TRUE(titleShown(committed ? "Alter Table" : "New Table"));
  EXPECT_FALSE(titleShown(committed ? "New Table" : "Alter Table"));
  EXPECT_EQ(button->text(), committed ? "Apply" : "Create");
  EXPECT_EQ(nameField->isReadOnly(), committed);
  EXPECT_EQ(nameField->text().toStdString(), name);
  // The user's two rows stay first; a table that is there adds what the server made beside
  // them (MariaDB's PRIMARY), as its designer shows it.
  ASSERT_GE(indexes->rowCount(), 2);
  EXPECT_EQ(indexes->rowCount() > 2, committed);
  EXPECT_EQ(indexes->item(0, 0)->text().toStdString(), byID);
  EXPECT_EQ(indexes->item(1, 0)->text().toStdString(), secondName);
  const QStringList pending = sheet.previewLines();
  ASSERT_EQ(pending.size(), committed ? 1 : 3) << pending.join("\n").toStdString();
  EXPECT_EQ(pending.front().startsWith("CREATE TABLE"), !committed) << pending.front().toStdString();
  EXPECT_TRUE(pending.back().contains(q(secondName))) << pending.back().toStdString();

  // Mended where it is wrong: its name on SQLite, its column elsewhere.
  const QPoint at = indexes->visualRect(indexes->model()->index(1, lite ? 0 : 1)).center();
  QTest::mouseClick(indexes->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(indexes->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  typeWhereTheFocusIs(lite ? QString::fromStdString(byOther) : QString("id"));
  enter();
  ASSERT_EQ(sheet.previewLines().size(), committed ? 1 : 3) << sheet.previewLines().join("\n").toStdString();
  designer.apply(sheet);
  EXPECT_EQ(columnNames(), std::vector<std::string>{"id"});
  auto expected = std::vector<std::string>{byID, byOther};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(indexNames(), expected);
}

// A key over two columns typed where a user types it: a click into the key's Column cell,
// Tab to its Table and then a click into its Referenced Column cell. Each list lands in the
// cell it was typed in (going to a cell makes its row current, which must not hand the
// focus to the row's first cell), shows in the preview and is applied; the typed cells say
// that a list may be typed.
TEST_P(TableTabServer, AKeysColumnListsTypedByClickAndTabLandInTheirOwnCells) {
  const std::string tag = Uuid::random().string().substr(0, 8);
  const std::string parent = "place_" + tag, child = "placechild_" + tag;
  DropTablesAfter dropAfter{other, {child, parent}};
  auto q = [this](const std::string& n) { return session.dialect->quoteIdentifier(n); };
  run("CREATE TABLE " + q(parent) + " (country INTEGER NOT NULL, code INTEGER NOT NULL, PRIMARY KEY (country, code))");
  run("CREATE TABLE " + q(child) + " (id INTEGER PRIMARY KEY, home_country INTEGER, home_code INTEGER)");
  WiredDesigner designer{session, other, GetParam(), object->database,
                         [this](const std::function<bool()>& done) { return pumpUntil(done); }, std::nullopt};
  const TableDesign original(designer.detailOf(child));
  TableDesignerSheet sheet(designer.inputsFor(original, {parent, table, child}));
  sheet.show();
  sheet.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
  QTest::mouseClick(sheet.findChild<QPushButton*>("designerAddForeignKey"), Qt::LeftButton);
  auto* keys = sheet.findChild<QTableWidget*>("designerForeignKeys");
  ASSERT_EQ(keys->rowCount(), 1);
  // What the keyboard types reaches the widget that has the focus, and only that one.
  auto typeWhereTheFocusIs = [](const QString& text) {
    ASSERT_TRUE(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), text);
  };
  auto focusIsIn = [](QWidget* cell) {
    auto* focus = QApplication::focusWidget();
    return focus && (focus == cell || cell->isAncestorOf(focus));
  };
  auto clickInto = [&](QComboBox* cell) {
    ASSERT_TRUE(cell && cell->isEditable());
    QTest::mouseClick(cell->lineEdit(), Qt::LeftButton, Qt::NoModifier, cell->lineEdit()->rect().center());
    ASSERT_TRUE(pumpUntil([&] { return focusIsIn(cell); }));
  };
  for (int field : {0, 2}) {
    EXPECT_FALSE(keyChoice(sheet, 0, field)->lineEdit()->placeholderText().isEmpty()) << field;
    EXPECT_TRUE(keyChoice(sheet, 0, field)->toolTip().contains("several")) << field;
  }

  clickInto(keyChoice(sheet, 0, 0));
  typeWhereTheFocusIs("home_country, home_code");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_TRUE(pumpUntil([&] { return focusIsIn(keyChoice(sheet, 0, 1)); }));
  QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(parent));
  ASSERT_EQ(keyChoice(sheet, 0, 1)->currentText().toStdString(), parent);
  ASSERT_TRUE(pumpUntil([&] { return keyChoice(sheet, 0, 2)->count() > 1; }));
  clickInto(keyChoice(sheet, 0, 2));
  typeWhereTheFocusIs("country, code");
  EXPECT_TRUE(focusIsIn(keyChoice(sheet, 0, 2)));
  EXPECT_EQ(keyChoice(sheet, 0, 0)->currentText(), "home_country, home_code");
  EXPECT_EQ(keyChoice(sheet, 0, 2)->currentText(), "country, code");
  const auto preview = sheet.previewLines().join("\n").toStdString();
  EXPECT_NE(preview.find("FOREIGN KEY (" + q("home_country") + ", " + q("home_code") + ") REFERENCES " + q(parent) +
                         " (" + q("country") + ", " + q("code") + ")"),
            std::string::npos)
      << preview;
  designer.apply(sheet);
  std::vector<std::string> pairs;
  for (const auto& key : designer.detailOf(child).foreignKeys)
    pairs.push_back(key.column + " -> " + key.referencedTable + "." + key.referencedColumn);
  std::sort(pairs.begin(), pairs.end());
  EXPECT_EQ(pairs, (std::vector<std::string>{"home_code -> " + parent + ".code", "home_country -> " + parent + ".country"}));
}

// A column's own key whose action sets the default, beside the column's own DEFAULT: a
// change of the key's other action writes the table again with its default once and the
// key's SET DEFAULT kept (SQLite rebuilds the table from its own text).
TEST_P(TableTabServer, AColumnsOwnKeyThatSetsTheDefaultIsWrittenAgainWhole) {
  if (GetParam() == DriverID::mysql) GTEST_SKIP() << "MariaDB ignores a column's own REFERENCES";
  const std::string tag = Uuid::random().string().substr(0, 8);
  const std::string parent = "parent_sd_" + tag, child = "child_sd_" + tag;
  DropTablesAfter dropAfter{other, {child, parent}};
  auto q = [this](const std::string& n) { return session.dialect->quoteIdentifier(n); };
  run("CREATE TABLE " + q(parent) + " (id INTEGER PRIMARY KEY)");
  run("CREATE TABLE " + q(child) + " (id INTEGER PRIMARY KEY, pid INTEGER DEFAULT 0 REFERENCES " + q(parent) +
      "(id) ON DELETE SET DEFAULT, note TEXT)");
  run("INSERT INTO " + q(parent) + " (id) VALUES (0), (1)");
  run("INSERT INTO " + q(child) + " (id, pid, note) VALUES (1, 1, 'kept')");
  WiredDesigner designer{session, other, GetParam(), object->database,
                         [this](const std::function<bool()>& done) { return pumpUntil(done); }, std::nullopt};
  {
    const TableDesign original(designer.detailOf(child));
    TableDesignerSheet sheet(designer.inputsFor(original, {parent, table, child}));
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    ASSERT_EQ(sheet.findChild<QTableWidget*>("designerForeignKeys")->rowCount(), 1);
    EXPECT_EQ(keyChoice(sheet, 0, 3)->currentText(), "SET DEFAULT");
    auto* onUpdate = keyChoice(sheet, 0, 4);
    onUpdate->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == onUpdate; }));
    QTest::keyClicks(QApplication::focusWidget(), "C");
    ASSERT_EQ(onUpdate->currentText(), "CASCADE");
    const QString preview = sheet.previewLines().join("\n");
    EXPECT_FALSE(preview.contains(QRegularExpression("DEFAULT 0\\s+DEFAULT"))) << preview.toStdString();
    EXPECT_TRUE(preview.contains("ON DELETE SET DEFAULT ON UPDATE CASCADE")) << preview.toStdString();
    designer.apply(sheet);
  }
  const auto detail = designer.detailOf(child);
  ASSERT_EQ(detail.foreignKeys.size(), 1u);
  EXPECT_EQ(detail.foreignKeys[0].onDelete.value_or(""), "SET DEFAULT");
  EXPECT_EQ(detail.foreignKeys[0].onUpdate.value_or(""), "CASCADE");
  // The column keeps its default, and the row is there.
  run("INSERT INTO " + q(child) + " (id, note) VALUES (2, 'defaulted')");
  const auto rows = designer.rowsOf("SELECT pid, note FROM " + q(child) + " ORDER BY id");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0].displayString(), "1");
  EXPECT_EQ(rows[0][1].displayString(), "kept");
  EXPECT_EQ(rows[1][0].displayString(), "0");
}

// A key over two columns with long names reads whole in its cells: each column of the keys'
// list is at least as wide as the text its choice shows.
TEST_F(ViewTest, TheDesignersKeyCellsShowTheirColumnListsWhole) {
  ForeignKeyDesign key;
  key.column = "country_code";
  key.moreColumns = {"region_code"};
  key.referencedTable = "regions_of_the_world";
  key.referencedColumn = "country_code";
  key.moreReferencedColumns = {"region_code"};
  key.constraintName = "fk_region";
  ColumnDesign country, region;
  country.name = "country_code";
  region.name = "region_code";
  const TableDesign original("offices", std::nullopt, {country, region}, {}, {key});
  TableDesignerInputs inputs;
  inputs.editingExisting = original;
  inputs.driver = DriverID::postgres;
  inputs.tableNames = {"regions_of_the_world"};
  inputs.preview = [](const TableDesign&) { return std::vector<std::string>{}; };
  TableDesignerSheet sheet(inputs);
  sheet.show();
  auto* keys = sheet.findChild<QTableWidget*>("designerForeignKeys");
  ASSERT_EQ(keys->rowCount(), 1);
  for (int c = 0; c < 3; ++c) {
    auto* combo = qobject_cast<QComboBox*>(keys->cellWidget(0, c));
    ASSERT_TRUE(combo);
    EXPECT_GE(keys->columnWidth(c), combo->fontMetrics().horizontalAdvance(combo->currentText()))
        << combo->currentText().toStdString();
  }
}

// A new table's columns are duplicates exactly when the engine says so: the designer
// refuses those and creates the others, whose names the catalogue then shows as typed.
TEST_P(TableTabServer, DesignerTellsColumnNamesApartAsTheEngineDoes) {
  struct Case {
    std::string first, second;
    std::vector<DriverID> refusedOn;
  };
  const std::vector<Case> cases{
      {"STRASSE", "stra\u00dfe", {}},
      {"NOTE", "note", {DriverID::sqlite, DriverID::mysql}},
      {"\u00c4RGER", "\u00e4rger", {DriverID::mysql}},
      {"caf\u00e9", "CAFE", {}},
  };
  WiredDesigner designer{session, other, GetParam(), object->database,
                         [this](const std::function<bool()>& done) { return pumpUntil(done); }, std::nullopt};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const std::string made = "names_" + Uuid::random().string().substr(0, 8);
    const bool refused = std::find(c.refusedOn.begin(), c.refusedOn.end(), GetParam()) != c.refusedOn.end();
    TableDesignerSheet sheet(designer.inputsFor(std::nullopt));
    sheet.show();
    QTest::keyClicks(sheet.findChild<QLineEdit*>("designerName"), QString::fromStdString(made));
    auto* columns = sheet.findChild<QTableWidget*>("designerColumns");
    for (const auto& name : {c.first, c.second}) {
      QTest::mouseClick(sheet.findChild<QPushButton*>("designerAddColumn"), Qt::LeftButton);
      const int row = columns->rowCount() - 1;
      columns->item(row, 0)->setText(QString::fromStdString(name));
      columns->item(row, 1)->setText("INTEGER");
    }
    const QString warnings = sheet.findChild<QLabel*>("designerWarnings")->text();
    EXPECT_EQ(warnings.contains("Duplicate column names"), refused) << c.first << " " << c.second;
    EXPECT_EQ(sheet.findChild<QPushButton*>("designerApply")->isEnabled(), !refused) << c.first << " " << c.second;
    if (refused) continue;
    designer.apply(sheet);
    std::vector<std::string> names;
    for (const auto& column : designer.detailOf(made).columns) names.push_back(column.name);
    EXPECT_EQ(names, (std::vector<std::string>{"id", c.first, c.second}));
    GeneratedStatements::runIgnoringFailure("DROP TABLE " + session.dialect->quoteIdentifier(made), other, false);
  }
}

// The editor says how many rows a statement changed, on every engine, and shows a
// PostgreSQL array as its text.
TEST_P(TableTabServer, TheEditorSaysHowManyRowsChangedAndShowsArraysAsText) {
  const bool pg = GetParam() == DriverID::postgres;
  const std::string query = "UPDATE " + quoted() + " SET note = 'x' WHERE id < 3;\n" +
                            (pg ? "SELECT ARRAY[1,2,3] AS a" : "SELECT 1 AS a");
  auto document = EditorDocument::make(Uuid::random(), "T", QString::fromStdString(query).toStdU16String());
  EditorTabInputs inputs;
  inputs.document = document;
  inputs.session = session;
  inputs.objects = catalog->objects(true);
  inputs.catalog = catalog;
  inputs.transaction = TransactionController::make();
  auto editor = std::make_unique<EditorTabView>(inputs);
  editor->resize(900, 700);
  editor->show();
  QTest::mouseClick(editor->findChild<QToolButton*>("runButton"), Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return !document->isRunning() && document->results.size() == 2; }));
  ASSERT_TRUE(pumpUntil([&] { return editor->grid() && editor->grid()->model()->rowCount() == 1; }));
  EXPECT_EQ(editor->grid()->model()->index(0, 0).data().toString(), pg ? "{1,2,3}" : "1");
  auto* messages = editor->findChild<QToolButton*>("resultTab:message");
  ASSERT_TRUE(messages);
  QTest::mouseClick(messages, Qt::LeftButton);
  QWidget* row = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (row = editor->findChild<QWidget*>("messageRow:1")) != nullptr; }));
  const QString line = row->findChild<QLabel*>("messageLine")->text();
  EXPECT_TRUE(line.startsWith("2 row(s) affected")) << line.toStdString();
}

// Types into a cell of one of the designer's lists as a user does: a double click on the
// cell opens its editor, the text replaces what it held, Return commits it.
void typeIntoDesignerCell(QTableWidget* list, int row, int column, const QString& text) {
  const QPoint at = list->visualItemRect(list->item(row, column)).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  QApplication::processEvents();
  QLineEdit* editor = nullptr;
  for (auto* line : list->viewport()->findChildren<QLineEdit*>())
    if (line->isVisible()) editor = line;
  ASSERT_TRUE(editor) << "no editor at " << row << "," << column;
  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(editor, text);
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
}

int designerRowNamed(QTableWidget* list, const QString& name) {
  for (int r = 0; r < list->rowCount(); ++r)
    if (list->item(r, 0) && list->item(r, 0)->text() == name) return r;
  return -1;
}

// A column an index covers, renamed in the designer: the index list names it by its new
// name at once, the preview renames the column alone (the index goes with it), and the
// designer opened again after Apply shows the index over the new name.
TEST_P(TableTabServer, DesignerIndexesFollowARenamedColumn) {
  const std::string index = "idx_note_" + Uuid::random().string().substr(0, 8);
  run("CREATE INDEX " + session.dialect->quoteIdentifier(index) + " ON " + quoted() + " (note)");
  WiredDesigner designer{session, other, GetParam(), object->database,
                         [this](const std::function<bool()>& done) { return pumpUntil(done); }, std::nullopt};
  {
    TableDesignerSheet sheet(designer.inputsFor(TableDesign(designer.detailOf(table))));
    sheet.resize(900, 700);
    sheet.show();
    auto* columns = sheet.findChild<QTableWidget*>("designerColumns");
    auto* indexes = sheet.findChild<QTableWidget*>("designerIndexes");
    const int note = designerRowNamed(columns, "note"), row = designerRowNamed(indexes, QString::fromStdString(index));
    ASSERT_GE(note, 0);
    ASSERT_GE(row, 0);
    ASSERT_EQ(indexes->item(row, 1)->text(), "note");
    ASSERT_NO_FATAL_FAILURE(typeIntoDesignerCell(columns, note, 0, "remark"));
    ASSERT_EQ(columns->item(note, 0)->text(), "remark");
    EXPECT_EQ(indexes->item(row, 1)->text(), "remark");
    const auto preview = sheet.previewLines();
    ASSERT_EQ(preview.size(), 1) << preview.join("\n").toStdString();
    EXPECT_TRUE(preview[0].contains("RENAME COLUMN")) << preview[0].toStdString();
    ASSERT_NO_FATAL_FAILURE(designer.apply(sheet));
  }
  TableDesignerSheet again(designer.inputsFor(TableDesign(designer.detailOf(table))));
  auto* indexes = again.findChild<QTableWidget*>("designerIndexes");
  const int row = designerRowNamed(indexes, QString::fromStdString(index));
  ASSERT_GE(row, 0);
  EXPECT_EQ(indexes->item(row, 1)->text(), "remark");
}

// An index kept under its name but given other columns is made again over them: Apply
// changes what the server holds, not only the sheet.
TEST_P(TableTabServer, DesignerRemakesAnIndexGivenOtherColumns) {
  const std::string index = "idx_cols_" + Uuid::random().string().substr(0, 8);
  run("CREATE INDEX " + session.dialect->quoteIdentifier(index) + " ON " + quoted() + " (note)");
  WiredDesigner designer{session, other, GetParam(), object->database,
                         [this](const std::function<bool()>& done) { return pumpUntil(done); }, std::nullopt};
  {
    TableDesignerSheet sheet(designer.inputsFor(TableDesign(designer.detailOf(table))));
    sheet.resize(900, 700);
    sheet.show();
    auto* indexes = sheet.findChild<QTableWidget*>("designerIndexes");
    const int row = designerRowNamed(indexes, QString::fromStdString(index));
    ASSERT_GE(row, 0);
    ASSERT_NO_FATAL_FAILURE(typeIntoDesignerCell(indexes, row, 1, "name, note"));
    const auto preview = sheet.previewLines();
    ASSERT_FALSE(preview.isEmpty()) << "the changed index gives no statement";
    ASSERT_NO_FATAL_FAILURE(designer.apply(sheet));
  }
  bool found = false;
  for (const auto& i : designer.detailOf(table).indexes)
    if (i.name == index) {
      found = true;
      EXPECT_EQ(i.columns, (std::vector<std::string>{"name", "note"}));
    }
  EXPECT_TRUE(found) << "the index is gone";
}

// Two indexes given one name in an edit would be made one: the designer says which name
// and keeps Apply off until each has its own.
TEST_P(TableTabServer, DesignerRefusesTwoIndexesOfOneName) {
  const std::string tag = Uuid::random().string().substr(0, 8);
  const QString first = QString::fromStdString("idx_a_" + tag), second = QString::fromStdString("IDX_A_" + tag);
  WiredDesigner designer{session, other, GetParam(), object->database,
                         [this](const std::function<bool()>& done) { return pumpUntil(done); }, std::nullopt};
  TableDesignerSheet sheet(designer.inputsFor(TableDesign(designer.detailOf(table))));
  sheet.resize(900, 700);
  sheet.show();
  auto* indexes = sheet.findChild<QTableWidget*>("designerIndexes");
  auto* apply = sheet.findChild<QPushButton*>("designerApply");
  auto addIndex = [&](const QString& name, const QString& columns) {
    sendClick(sheet.findChild<QPushButton*>("designerAddIndex"), {5, 5});
    QApplication::processEvents();
    const int row = indexes->rowCount() - 1;
    ASSERT_NO_FATAL_FAILURE(typeIntoDesignerCell(indexes, row, 0, name));
    ASSERT_NO_FATAL_FAILURE(typeIntoDesignerCell(indexes, row, 1, columns));
  };
  ASSERT_NO_FATAL_FAILURE(addIndex(first, "name"));
  ASSERT_TRUE(apply->isEnabled());
  // PostgreSQL tells the names apart by letter case; the others do not.
  const QString same = GetParam() == DriverID::postgres ? first : second;
  ASSERT_NO_FATAL_FAILURE(addIndex(same, "note"));
  auto* notes = sheet.findChild<QLabel*>("designerWarnings");
  ASSERT_TRUE(notes);
  EXPECT_TRUE(notes->isVisible());
  EXPECT_TRUE(notes->text().contains(QString::fromUtf8("Two indexes are named \u201C") + same + QString::fromUtf8("\u201D")))
      << notes->text().toStdString();
  EXPECT_FALSE(apply->isEnabled());
  QTest::mouseClick(apply, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_FALSE(designer.outcome.has_value()) << "an Apply ran";

  // Each its own name: Apply makes both.
  ASSERT_NO_FATAL_FAILURE(typeIntoDesignerCell(indexes, indexes->rowCount() - 1, 0, QString::fromStdString("idx_b_" + tag)));
  EXPECT_FALSE(notes->text().contains("Two indexes")) << notes->text().toStdString();
  ASSERT_NO_FATAL_FAILURE(designer.apply(sheet));
  int made = 0;
  for (const auto& i : designer.detailOf(table).indexes)
    if (i.name == first.toStdString() || i.name == "idx_b_" + tag) ++made;
  EXPECT_EQ(made, 2);
}

INSTANTIATE_TEST_SUITE_P(Engines, TableTabServer,
                         ::testing::Values(DriverID::sqlite, DriverID::postgres, DriverID::mysql),
                         [](const auto& info) { return std::string(rawValue(info.param)); });

}  // namespace
}  // namespace orvel::testing
