// The SQL editor tab as real widgets on the offscreen platform, over a real SQLite file:
// runs from the toolbar and the keys, result tabs, message log, summary, auto-limit,
// transactions, the plan tree, the error panel, completion, result editing, persistence.
#include <sqlite3.h>

#include <filesystem>
#include <cmath>
#include <fstream>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QKeyEvent>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "OrvelCore/BackgroundRelease.h"
#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/QueryService.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverMySQL/MySQLDriver.h"
#include "OrvelDriverMySQL/MySQLDriverConnection.h"
#include "OrvelDriverSQLite/SQLiteDriver.h"
#include "OrvelUI/Views/Editor/CompletionPopupController.h"
#include "OrvelUI/Views/Grids/DataGridView.h"
#include "OrvelUI/Views/Editor/EditorTabView.h"
#include "OrvelUI/Views/Editor/PlanTreeView.h"
#include "OrvelUI/Views/Editor/QueryResultContainerView.h"
#include "OrvelUI/Views/Editor/QueryResultErrorView.h"
#include "OrvelUI/Views/Editor/RunnableTextView.h"
#include "OrvelUI/Views/Editor/SQLEditorTextView.h"
#include "OrvelPlatform/Task.h"
#include "OrvelPlatform/testing/FrozenProcess.h"
#include "OrvelPlatform/testing/TestEnvironment.h"
#include "ViewTestSupport.h"
#include "OrvelPlatform/testing/Patience.h"

namespace orvel::testing {
namespace {

namespace fs = std::filesystem;

class EditorTabViewTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    DriverRegistry::registerDriver<SQLiteDriver>();
    dir = fs::temp_directory_path() / ("orvel-editortab-" + Uuid::random().string());
    fs::create_directories(dir);
    file = (dir / "tab.sqlite").string();
    exec("CREATE TABLE tasks (id INTEGER PRIMARY KEY, title TEXT NOT NULL);"
         "INSERT INTO tasks VALUES (1, 'write'), (2, 'test'), (3, 'ship');");
    ConnectionConfig config;
    config.driver = DriverID::sqlite;
    config.name = "Local";
    config.filePath = file;
    session = ConnectionManager::shared().open(config, std::nullopt, false, false);
    catalog = std::make_shared<SchemaCatalog>(session, nullptr);
    objects = catalog->objects(true);
    transaction = TransactionController::make();
  }
  void TearDown() override {
    view.reset();
    ConnectionManager::shared().closeAll();
    ViewTest::TearDown();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  void exec(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  void open(const std::string& text) {
    document = EditorDocument::make(Uuid::random(), "T", QString::fromStdString(text).toStdU16String());
    EditorTabInputs inputs;
    inputs.document = document;
    inputs.session = session;
    inputs.objects = objects;
    inputs.catalog = catalog;
    inputs.transaction = transaction;
    inputs.onPersist = [this] { ++persists; };
    inputs.onRefreshSchema = [this] { ++schemaRefreshes; };
    view = std::make_unique<EditorTabView>(inputs);
    view->resize(900, 700);
    view->show();
    QApplication::setActiveWindow(view.get());
    view->editor()->textView()->setFocus();
    pumpUntil([&] { return view->editor()->textView()->hasFocus(); }, std::chrono::milliseconds(500));
  }
  template <class T = QWidget>
  T* find(const QString& name) {
    return view->findChild<T*>(name);
  }
  void clickRun() {
    find<QToolButton>("runButton")->click();
    ASSERT_TRUE(pumpUntil([&] { return !document->isRunning() && !view->isBeginningTransaction(); }));
    pumpUntil([] { return false; }, std::chrono::milliseconds(30));  // let the pane redraw
  }
  void press(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &down);
  }
  std::vector<QString> messageLines() {
    std::vector<QString> lines;
    for (int i = 1;; ++i) {
      auto* row = find(QStringLiteral("messageRow:%1").arg(i));
      if (!row) return lines;
      lines.push_back(row->findChild<QLabel*>("messageLine")->text());
    }
  }
  std::map<QString, QString> summaryRows() {
    std::map<QString, QString> rows;
    for (auto* row : view->findChildren<QWidget*>("summaryRow")) {
      rows[row->property("label").toString()] = row->property("value").toString();
    }
    return rows;
  }

  fs::path dir;
  std::string file;
  Session session;
  std::shared_ptr<SchemaCatalog> catalog;
  std::vector<SchemaObject> objects;
  std::shared_ptr<TransactionController> transaction;
  std::shared_ptr<EditorDocument> document;
  std::unique_ptr<EditorTabView> view;
  int persists = 0;
  int schemaRefreshes = 0;
};

TEST_F(EditorTabViewTest, RunShowsOneResultTabPerResultSetAndALogLinePerStatement) {
  open("UPDATE tasks SET title = 'draft' WHERE id = 1; SELECT id FROM tasks;\n"
       "DELETE FROM tasks WHERE id = 99; SELECT title FROM tasks WHERE id < 3");
  EXPECT_TRUE(find("resultsEmptyState")->isVisibleTo(view.get()));
  clickRun();
  ASSERT_EQ(document->results.size(), 4u);
  EXPECT_TRUE(find("resultTab:message"));
  EXPECT_TRUE(find("resultTab:summary"));
  ASSERT_TRUE(find("resultTab:2"));
  EXPECT_FALSE(find("resultTab:3"));
  EXPECT_EQ(view->effectiveResultTab(), ResultTabKey::result(document->results[1].id));
  ASSERT_TRUE(view->grid());
  EXPECT_EQ(view->grid()->model()->rowCount(), 3);

  find<QToolButton>("resultTab:message")->click();
  auto lines = messageLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[0].startsWith("1 row affected · ")) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].startsWith("3 row(s) returned · ")) << lines[1].toStdString();
  EXPECT_TRUE(lines[3].startsWith("2 row(s) returned"));

  find<QToolButton>("resultTab:summary")->click();
  auto rows = summaryRows();
  EXPECT_EQ(rows["Statements"], "4");
  EXPECT_EQ(rows["Succeeded"], "4");
  EXPECT_EQ(rows.count("Failed"), 0u);
  EXPECT_EQ(rows["Result sets"], "2");
  EXPECT_EQ(rows["Rows returned"], "5");
  EXPECT_TRUE(rows["Total time"].endsWith(" ms"));

  clickRun();  // a chosen Summary stays chosen
  EXPECT_EQ(view->effectiveResultTab(), ResultTabKey::summary());
  view->grab().save("/tmp/sqled-editor-tab.png");
}

// Running again lets go of the old result (its rows are freed off the main thread) and the
// grid paints only the new rows.
TEST_F(EditorTabViewTest, RunningAgainFreesTheOldResultAndShowsTheNewRows) {
  exec("WITH RECURSIVE g(i) AS (SELECT 4 UNION ALL SELECT i + 1 FROM g WHERE i < 5000) "
       "INSERT INTO tasks SELECT i, 'task ' || i FROM g");
  open("SELECT id, title FROM tasks ORDER BY id");
  document->autoLimit = std::nullopt;
  clickRun();
  ASSERT_TRUE(view->grid());
  EXPECT_EQ(view->grid()->model()->rowCount(), 5000);
  std::weak_ptr<ResultBuffer> old = document->results.front().buffer;
  exec("DELETE FROM tasks WHERE id > 4200");
  clickRun();
  EXPECT_TRUE(pumpUntil([&] { return old.expired(); }));  // nothing keeps the old result alive
  ASSERT_TRUE(view->grid());
  auto* model = view->grid()->model();
  EXPECT_EQ(model->rowCount(), 4200);
  view->grid()->scrollToBottom();
  view->grab();  // paints the last rows of the new result
  EXPECT_EQ(model->data(model->index(4199, 1)).toString(), "task 4200");
  background::waitForReleases();
}

// A result that streams in is shown in the pane's grid, made anew or taken over from the
// last run, and no grid body is left showing anywhere else in the tab.
TEST_F(EditorTabViewTest, AStreamingResultShowsItsGridInThePane) {
  exec("WITH RECURSIVE g(i) AS (SELECT 4 UNION ALL SELECT i + 1 FROM g WHERE i < 5000) "
       "INSERT INTO tasks SELECT i, 'task ' || i FROM g");
  open("SELECT id, title FROM tasks ORDER BY id");
  document->autoLimit = std::nullopt;
  for (int run = 0; run < 2; ++run) {
    clickRun();
    ASSERT_TRUE(view->grid());
    EXPECT_TRUE(view->grid()->isVisible());
    auto* pane = view->findChild<QueryResultContainerView*>();
    ASSERT_TRUE(pane);
    EXPECT_TRUE(pane->isAncestorOf(view->grid()));
    for (auto* body : view->findChildren<QWidget*>("resultBody"))
      if (body->isVisible()) { EXPECT_TRUE(pane->isAncestorOf(body)); }
    EXPECT_EQ(view->grid()->model()->rowCount(), 5000);
  }
}

// The result tabs stay the same buttons while the selection moves between them; a new
// run with the same columns is shown in the grid the last one used, with its widths.
TEST_F(EditorTabViewTest, ResultTabsFollowTheSelectionInPlaceAndANewRunKeepsTheGrid) {
  open("SELECT id, title FROM tasks ORDER BY id");
  clickRun();
  auto* chip = find<QToolButton>("resultTab:1");
  auto* message = find<QToolButton>("resultTab:message");
  ASSERT_TRUE(chip && message && find("exportAction"));
  EXPECT_EQ(chip->property("state").toString(), "complete");
  EXPECT_TRUE(chip->property("selected").toBool());
  EXPECT_FALSE(message->property("selected").toBool());
  EXPECT_TRUE(find<QToolButton>("exportAction")->isEnabled());
  ASSERT_TRUE(view->grid());
  view->grid()->horizontalHeader()->resizeSection(0, 260);

  message->click();
  ASSERT_TRUE(pumpUntil([&] { return find("messageLog") != nullptr; }));
  EXPECT_EQ(find<QToolButton>("resultTab:message"), message);
  EXPECT_EQ(find<QToolButton>("resultTab:1"), chip);
  EXPECT_TRUE(message->property("selected").toBool());
  EXPECT_FALSE(chip->property("selected").toBool());
  auto* exportAction = find<QToolButton>("exportAction");
  EXPECT_FALSE(exportAction && exportAction->isVisibleTo(view.get()));  // no result chosen: no result actions
  EXPECT_EQ(view->grid(), nullptr);
  chip->click();
  ASSERT_TRUE(pumpUntil([&] { return view->grid() != nullptr; }));
  EXPECT_TRUE(chip->property("selected").toBool());
  EXPECT_EQ(view->grid()->horizontalHeader()->sectionSize(0), 260);
  // The result's actions came back as they were.
  ASSERT_TRUE(exportAction);
  EXPECT_EQ(find<QToolButton>("exportAction"), exportAction);
  EXPECT_TRUE(exportAction->isVisibleTo(view.get()));

  std::weak_ptr<ResultBuffer> old = document->results.front().buffer;
  exec("DELETE FROM tasks WHERE id > 2");
  clickRun();
  EXPECT_TRUE(pumpUntil([&] { return old.expired(); }));  // the grid let go of the old result
  ASSERT_TRUE(view->grid());
  auto* model = view->grid()->model();
  ASSERT_EQ(model->rowCount(), 2);
  EXPECT_EQ(model->data(model->index(1, 1)).toString(), "test");
  EXPECT_EQ(view->grid()->horizontalHeader()->sectionSize(0), 260);
  EXPECT_EQ(find<QToolButton>("resultTab:1")->property("state").toString(), "complete");
  EXPECT_TRUE(find<QToolButton>("exportAction")->isEnabled());
  // The run again kept the chips, which now choose the new result.
  EXPECT_EQ(find<QToolButton>("resultTab:1"), chip);
  EXPECT_EQ(find<QToolButton>("resultTab:message"), message);
  message->click();
  chip->click();
  EXPECT_TRUE(chip->property("selected").toBool());
  EXPECT_EQ(view->grid()->model()->rowCount(), 2);
  background::waitForReleases();
}

// A result the row limit cut offers to export every row: the statement runs again for the
// file, so the file holds all rows while the grid keeps its first ones; "Export Rows Shown"
// writes those alone. A result the limit did not cut is written as held, without a question.
TEST_F(EditorTabViewTest, AResultTheRowLimitCutCanBeExportedWhole) {
  exec("INSERT INTO tasks VALUES (4, 'fix'), (5, 'rest');");
  open("SELECT id, title FROM tasks ORDER BY id");
  document->autoLimit = 2;
  clickRun();
  ASSERT_EQ(view->grid()->model()->rowCount(), 2);
  auto exportTo = [&](const fs::path& path, const char* answer) {
    whenModalOpens("exportCutResultAlert", [answer](QWidget* alert) {
      auto* button = alert->findChild<QAbstractButton*>(QString::fromLatin1(answer));
      ASSERT_TRUE(button) << answer;
      button->click();
    });
    whenDialogOpens([path](QFileDialog* dialog) {
      chooseFile(dialog, QString::fromStdString(path.string()));
      static_cast<QDialog*>(dialog)->accept();
    });
    find<QToolButton>("exportAction")->click();
    EXPECT_TRUE(pumpUntil([&] {
      auto* status = find<QLabel>("exportStatus");
      return status && status->isVisible() && status->toolTip().startsWith("Exported");
    }));
    return find<QLabel>("exportStatus")->toolTip();
  };
  auto lines = [](const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  };
  EXPECT_EQ(exportTo(dir / "all.csv", "exportEveryRow"), "Exported 5 rows");
  EXPECT_EQ(lines(dir / "all.csv"),
            (std::vector<std::string>{"id,title", "1,write", "2,test", "3,ship", "4,fix", "5,rest"}));
  EXPECT_EQ(view->grid()->model()->rowCount(), 2);  // the grid keeps what it showed
  EXPECT_EQ(exportTo(dir / "shown.csv", "exportRowsShown"), "Exported 2 rows");
  EXPECT_EQ(lines(dir / "shown.csv"), (std::vector<std::string>{"id,title", "1,write", "2,test"}));

  document->autoLimit = 10;
  clickRun();
  whenDialogOpens([&](QFileDialog* dialog) {
    chooseFile(dialog, QString::fromStdString((dir / "uncut.csv").string()));
    static_cast<QDialog*>(dialog)->accept();
  });
  find<QToolButton>("exportAction")->click();
  EXPECT_TRUE(pumpUntil([&] { return find<QLabel>("exportStatus")->toolTip() == "Exported 5 rows"; }));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  // Exactly as many rows as the limit: nothing was left out, and nothing is asked.
  document->autoLimit = 5;
  clickRun();
  ASSERT_EQ(view->grid()->model()->rowCount(), 5);
  ASSERT_EQ(document->results.size(), 1u);
  ASSERT_FALSE(document->results[0].wasCutByRowLimit());  // else the question would wait for an answer
  whenDialogOpens([&](QFileDialog* dialog) {
    chooseFile(dialog, QString::fromStdString((dir / "exact.csv").string()));
    static_cast<QDialog*>(dialog)->accept();
  });
  find<QToolButton>("exportAction")->click();
  EXPECT_TRUE(pumpUntil([&] { return find<QLabel>("exportStatus")->toolTip() == "Exported 5 rows"; }));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(lines(dir / "exact.csv").size(), 6u);
}

// Export from a result says how it went, under the result's header: the rows written, or
// the error when the file cannot be written (a path below a file, which no user can write).
TEST_F(EditorTabViewTest, ExportFromAResultShowsTheRowsWrittenOrTheError) {
  open("SELECT id, title FROM tasks ORDER BY id");
  clickRun();
  auto exportTo = [&](const fs::path& path) {
    whenDialogOpens([path](QFileDialog* dialog) {
      chooseFile(dialog, QString::fromStdString(path.string()));
      static_cast<QDialog*>(dialog)->accept();
    });
    find<QToolButton>("exportAction")->click();
    EXPECT_TRUE(pumpUntil([&] {
      auto* status = find<QLabel>("exportStatus");
      return status && status->isVisible() && !status->text().startsWith("Exporting");
    }));
    return find<QLabel>("exportStatus")->toolTip();
  };
  EXPECT_EQ(exportTo(dir / "tasks.csv"), "Exported 3 rows");
  EXPECT_TRUE(fs::exists(dir / "tasks.csv"));
  std::ofstream(dir / "plain-file") << "x";
  auto failure = exportTo(dir / "plain-file" / "tasks.csv");
  // The failure names the file and the system's reason, and the result stays in view.
  const auto target = QString::fromStdString((dir / "plain-file" / "tasks.csv").string());
  EXPECT_EQ(failure, "Couldn't write " + target + ": Not a directory");
  auto* resultTab = find<QToolButton>("resultTab:1");
  ASSERT_TRUE(resultTab);
  EXPECT_TRUE(resultTab->isVisible());
  EXPECT_GE(resultTab->width(), resultTab->sizeHint().width());
  EXPECT_FALSE(fs::exists(dir / "plain-file" / "tasks.csv"));
}

// A failed export's message, however long the file's path, leaves every result tab in
// view and whole: the message gives way, elided, with its whole text in the tooltip.
TEST_F(EditorTabViewTest, AFailedExportKeepsEveryResultTabInView) {
  open("SELECT id, title FROM tasks ORDER BY id; SELECT title FROM tasks WHERE id < 3");
  clickRun();
  ASSERT_EQ(document->results.size(), 2u);
  std::ofstream(dir / "plain-file") << "x";
  const auto target = dir / "plain-file" / "a-rather-long-name-for-the-exported-rows-of-the-tasks.csv";
  whenDialogOpens([target](QFileDialog* dialog) {
    chooseFile(dialog, QString::fromStdString(target.string()));
    static_cast<QDialog*>(dialog)->accept();
  });
  find<QToolButton>("exportAction")->click();
  ASSERT_TRUE(pumpUntil([&] {
    auto* status = find<QLabel>("exportStatus");
    return status && status->isVisible() && status->toolTip().startsWith("Couldn't write");
  }));
  EXPECT_EQ(find<QLabel>("exportStatus")->toolTip(),
            "Couldn't write " + QString::fromStdString(target.string()) + ": Not a directory");
  pumpUntil([] { return false; }, std::chrono::milliseconds(30));  // the bar laid out again
  auto* strip = find<QScrollArea>("resultTabStrip");
  ASSERT_TRUE(strip && strip->widget());
  int chips = 0;
  for (auto* chip : strip->widget()->findChildren<QToolButton*>()) {
    if (!chip->objectName().startsWith("resultTab:")) continue;
    ++chips;
    EXPECT_TRUE(chip->isVisible()) << chip->objectName().toStdString();
    const QRect shown(chip->mapTo(strip->viewport(), QPoint(0, 0)), chip->size());
    EXPECT_TRUE(strip->viewport()->rect().contains(shown))
        << chip->objectName().toStdString() << " lies outside the strip's " << strip->viewport()->width() << " px";
    EXPECT_GE(chip->width(), chip->sizeHint().width()) << chip->objectName().toStdString();
  }
  EXPECT_GE(chips, 2);
  // The message is still there, cut to the room left.
  auto* status = find<QLabel>("exportStatus");
  EXPECT_TRUE(status->text().startsWith("Couldn't write")) << status->text().toStdString();
  if (const char* shots = std::getenv("DIZUVAD_SCREENSHOT_DIR"); shots && *shots)
    view->grab().save(QString::fromUtf8(shots) + QStringLiteral("/export-failure.png"));
}

// In a narrow pane the results bar keeps its parts apart: no two of them overlap, each
// lies within the bar, the Data and Info chips keep their whole text, and every result tab
// is whole within the strip or reached by scrolling it.
TEST_F(EditorTabViewTest, TheResultsBarKeepsItsPartsApartInANarrowPane) {
  open("SELECT id, title FROM tasks ORDER BY id; SELECT title FROM tasks WHERE id < 3");
  clickRun();
  ASSERT_EQ(document->results.size(), 2u);
  auto* bar = find<QWidget>("resultBar");
  ASSERT_TRUE(bar);
  // A pane of the window: as wide as the window gives it, whatever the bar would like.
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  column->setSizeConstraint(QLayout::SetNoConstraint);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(view.get());
  window.resize(900, 700);
  window.show();
  struct GiveBack {
    std::unique_ptr<EditorTabView>& view;
    ~GiveBack() { view->setParent(nullptr); }
  } giveBack{view};
  for (int width : {900, 560, 440, 320}) {
    SCOPED_TRACE(width);
    window.resize(width, 700);
    auto* strip = find<QScrollArea>("resultTabStrip");
    // What is wrong with the bar as it is drawn now.
    auto faults = [&] {
      std::vector<std::string> out;
      if (bar->width() > width) out.push_back("the bar is wider than its pane");
      // The bar's parts: its own children and the header actions' ones.
      std::vector<std::pair<std::string, QRect>> parts;
      for (auto* child : bar->findChildren<QWidget*>()) {
        if (!child->isVisible() || child->isWindow()) continue;
        auto* parent = child->parentWidget();
        bool direct = parent == bar;
        bool action = parent && parent->parentWidget() == bar && parent->objectName() == "resultHeaderActions";
        if ((!direct && !action) || child->objectName() == "resultHeaderActions") continue;  // its parts stand for it
        const std::string name = child->objectName().toStdString() + "/" + child->metaObject()->className();
        const QRect rect(child->mapTo(bar, QPoint(0, 0)), child->size());
        if (!bar->rect().contains(rect)) out.push_back(name + " leaves the bar");
        parts.emplace_back(name, rect);
      }
      if (parts.size() < 5) out.push_back("parts missing");
      for (std::size_t i = 0; i < parts.size(); ++i)
        for (std::size_t j = i + 1; j < parts.size(); ++j)
          if (parts[i].second.intersects(parts[j].second)) out.push_back(parts[i].first + " overlaps " + parts[j].first);
      for (const char* name : {"subTab:data", "subTab:info"}) {
        auto* chip = find<QToolButton>(name);
        if (!chip || !chip->isVisible()) out.push_back(std::string(name) + " not shown");
        else if (chip->width() < chip->sizeHint().width()) out.push_back(std::string(name) + " is cut");
      }
      for (auto* chip : strip->widget()->findChildren<QToolButton*>())
        if (chip->objectName().startsWith("resultTab:") && chip->isVisible() && chip->width() < chip->sizeHint().width())
          out.push_back(chip->objectName().toStdString() + " is cut");
      // The chosen result's tab is scrolled into view.
      auto* chosen = find<QToolButton>("resultTab:1");
      if (!strip->viewport()->rect().contains(QRect(chosen->mapTo(strip->viewport(), QPoint(0, 0)), chosen->size())))
        out.push_back("Result 1 is out of the strip's view");
      return out;
    };
    pumpUntil([&] { return faults().empty(); });
    EXPECT_EQ(faults(), std::vector<std::string>{});
    if (const char* shots = std::getenv("DIZUVAD_SCREENSHOT_DIR"); shots && *shots)
      view->grab().save(QString::fromUtf8(shots) + QStringLiteral("/results-bar-%1.png").arg(width));
  }
}

// At the pane's narrowest the strip cannot show every result tab: a button beside it
// lists them all, and choosing "Message" there (by mouse, then by keys) shows the log.
TEST_F(EditorTabViewTest, ATabTheNarrowStripLeavesOutIsReachedFromItsList) {
  open("SELECT id, title FROM tasks ORDER BY id; SELECT title FROM tasks WHERE id < 3");
  clickRun();
  ASSERT_EQ(document->results.size(), 2u);
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  column->setSizeConstraint(QLayout::SetNoConstraint);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(view.get());
  struct GiveBack {
    std::unique_ptr<EditorTabView>& view;
    ~GiveBack() { view->setParent(nullptr); }
  } giveBack{view};
  window.resize(900, 700);
  window.show();
  auto* overflow = find<QToolButton>("resultTabOverflow");
  ASSERT_TRUE(overflow);
  pumpUntil([&] { return false; }, std::chrono::milliseconds(30));
  EXPECT_FALSE(overflow->isVisible()) << "every tab fits at 900 px";
  window.resize(320, 700);
  auto* strip = find<QScrollArea>("resultTabStrip");
  auto* message = find<QToolButton>("resultTab:message");
  auto inView = [&](QWidget* chip) {
    return strip->viewport()->rect().contains(QRect(chip->mapTo(strip->viewport(), QPoint(0, 0)), chip->size()));
  };
  ASSERT_TRUE(pumpUntil([&] { return overflow->isVisible() && !inView(message); }));
  auto* bar = find<QWidget>("resultBar");
  EXPECT_TRUE(bar->rect().contains(QRect(overflow->mapTo(bar, QPoint(0, 0)), overflow->size())));
  EXPECT_FALSE(QRect(overflow->mapTo(bar, QPoint(0, 0)), overflow->size())
                   .intersects(QRect(strip->mapTo(bar, QPoint(0, 0)), strip->size())));
  // By mouse: the list names every tab, the chosen one checked.
  auto* menu = overflow->menu();
  QTimer::singleShot(0, [&] {
    if (!pumpUntil([&] { return menu->isVisible(); })) return;
    std::vector<QString> names;
    for (auto* action : menu->actions()) names.push_back(action->text());
    EXPECT_EQ(names, (std::vector<QString>{"Message", "Summary", "Result 1", "Result 2"}));
    EXPECT_TRUE(menu->actions().at(2)->isChecked());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().at(0)).center());
  });
  QTest::mouseClick(overflow, Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return find("messageRow:1") != nullptr; }));
  EXPECT_TRUE(pumpUntil([&] { return inView(message); })) << "the chosen tab is scrolled into view";
  // By keys: Space opens the list, Down and Return choose the second entry.
  overflow->setFocus();
  QTimer::singleShot(0, [&] {
    if (!pumpUntil([&] { return menu->isVisible(); })) return;
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
  });
  QTest::keyClick(overflow, Qt::Key_Space);
  EXPECT_TRUE(pumpUntil([&] { return !view->findChildren<QWidget*>("summaryRow").empty(); }));
  EXPECT_TRUE(pumpUntil([&] { return inView(find<QToolButton>("resultTab:summary")); }));
  pumpUntil([] { return false; }, std::chrono::milliseconds(30));  // let the pane redraw
  if (const char* shots = std::getenv("DIZUVAD_SCREENSHOT_DIR"); shots && *shots)
    view->grab().save(QString::fromUtf8(shots) + QStringLiteral("/results-bar-overflow.png"));
}

// The toolbar's tooltips name the keys that are bound, in the desktop's form.
TEST_F(EditorTabViewTest, TooltipsNameTheBoundKeys) {
  open("SELECT 1");
  EXPECT_EQ(find<QToolButton>("runButton")->toolTip(), "Run  (Ctrl+R)");
  EXPECT_EQ(find<QToolButton>("formatButton")->toolTip(), "Format  (Ctrl+Shift+F)");
  EXPECT_EQ(find<QToolButton>("explainButton")->toolTip(), "Explain  (Ctrl+E)");
}

TEST_F(EditorTabViewTest, TheRunKeysRunTheSelectionOrEverything) {
  open("SELECT 1; SELECT 2; SELECT 3");
  auto* editor = view->editor()->textView();
  auto cursor = editor->textCursor();
  cursor.setPosition(10);
  cursor.setPosition(18, QTextCursor::KeepAnchor);
  editor->setTextCursor(cursor);
  press(editor, Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(pumpUntil([&] { return !document->isRunning() && !document->results.empty(); }));
  ASSERT_EQ(document->results.size(), 1u);
  EXPECT_EQ(document->results[0].sql, "SELECT 2");
  cursor.setPosition(3);
  editor->setTextCursor(cursor);
  press(editor, Qt::Key_R, Qt::ControlModifier);  // caret only: every statement
  ASSERT_TRUE(pumpUntil([&] { return !document->isRunning() && document->results.size() == 3; }));
}

TEST_F(EditorTabViewTest, TheLimitMenuSetsTheTabsLimit) {
  open("SELECT * FROM tasks");
  auto* limit = find<QToolButton>("autoLimitButton");
  EXPECT_EQ(limit->text(), "LIMIT 1000");
  auto actions = limit->menu()->actions();
  auto action = [&](const QString& text) {
    for (auto* a : actions) {
      if (a->text() == text) return a;
    }
    return static_cast<QAction*>(nullptr);
  };
  action("No limit")->trigger();
  EXPECT_EQ(limit->text(), "LIMIT ∞");
  EXPECT_EQ(document->autoLimit, std::nullopt);
  action("5000")->trigger();
  EXPECT_EQ(limit->text(), "LIMIT 5000");
  action("100")->trigger();
  exec("WITH RECURSIVE s(x) AS (SELECT 4 UNION ALL SELECT x + 1 FROM s WHERE x < 300) "
       "INSERT INTO tasks SELECT x, 'more' FROM s;");
  clickRun();
  EXPECT_EQ(document->results[0].buffer->rowCount(), 100u);
}

TEST_F(EditorTabViewTest, AutoCommitOffBeginsATransactionThatCommitEnds) {
  open("UPDATE tasks SET title = 'x' WHERE id = 2");
  auto* controls = find("transactionControls");
  ASSERT_TRUE(controls->isVisibleTo(view.get()));
  EXPECT_FALSE(find("inTransactionIndicator")->isVisibleTo(view.get()));
  find<QCheckBox>("autoCommitCheckbox")->click();
  ASSERT_TRUE(pumpUntil([&] { return !transaction->autoCommit(); }));
  EXPECT_FALSE(find("inTransactionIndicator")->isVisibleTo(view.get()));
  clickRun();
  ASSERT_TRUE(pumpUntil([&] { return transaction->isActive(); }));
  pumpUntil([] { return false; }, std::chrono::milliseconds(20));
  EXPECT_TRUE(find("inTransactionIndicator")->isVisibleTo(view.get()));
  find<QToolButton>("rollbackButton")->click();
  ASSERT_TRUE(pumpUntil([&] { return !transaction->isActive(); }));
  EXPECT_FALSE(find("inTransactionIndicator")->isVisibleTo(view.get()));
  document->loadSnapshotResults({});  // nothing; just to keep the document alive
  clickRun();
  ASSERT_TRUE(pumpUntil([&] { return transaction->isActive(); }));
  find<QCheckBox>("autoCommitCheckbox")->click();  // back on: commits
  ASSERT_TRUE(pumpUntil([&] { return !transaction->isActive() && transaction->autoCommit(); }));
}

TEST_F(EditorTabViewTest, ExplainShowsThePlanTreeAndTheGridOnRequest) {
  open("SELECT * FROM tasks WHERE id = 1");
  auto* explain = find<QToolButton>("explainButton");
  ASSERT_TRUE(explain->isVisibleTo(view.get()));
  explain->click();
  ASSERT_TRUE(pumpUntil([&] { return !document->isRunning(); }));
  ASSERT_TRUE(pumpUntil([&] { return view->findChild<ExplainTreeView*>() != nullptr; }));
  auto* tree = view->findChild<ExplainTreeView*>();
  ASSERT_GE(tree->topLevelItemCount(), 1);
  EXPECT_EQ(tree->topLevelItem(0)->data(0, Qt::UserRole).toString(), "line.horizontal.3");
  auto* toggle = find<QToolButton>("planToggleAction");
  EXPECT_EQ(toggle->toolTip(), "Show Grid");
  toggle->click();
  ASSERT_TRUE(pumpUntil([&] { return view->grid() != nullptr; }));
  EXPECT_EQ(find<QToolButton>("planToggleAction")->toolTip(), "Show Plan Tree");
  EXPECT_EQ(schemaRefreshes, 0);
}

// Shown as a grid, a plan's lines are what the user reads: each column is as wide as its
// longest line, in the grid's own font, rather than the first look's fixed width.
TEST_F(EditorTabViewTest, ThePlanGridShowsEveryLineWhole) {
  exec("CREATE INDEX tasks_title ON tasks(title);");
  open("SELECT t.title FROM tasks t JOIN tasks u ON u.title = t.title WHERE t.id > 1 ORDER BY t.title");
  find<QToolButton>("explainButton")->click();
  ASSERT_TRUE(pumpUntil([&] { return view->findChild<ExplainTreeView*>() != nullptr; }));
  find<QToolButton>("planToggleAction")->click();
  ASSERT_TRUE(pumpUntil([&] { return view->grid() != nullptr && view->grid()->model()->rowCount() > 0; }));
  pumpUntil([] { return false; }, std::chrono::milliseconds(30));  // let the pane lay itself out
  auto* grid = view->grid();
  auto* delegate = qobject_cast<QStyledItemDelegate*>(grid->itemDelegate());
  ASSERT_TRUE(delegate);
  const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
  const QFontMetricsF metrics(grid->font());
  double longest = 0;
  for (int c = 0; c < grid->model()->columnCount(); ++c)
    for (int r = 0; r < grid->model()->rowCount(); ++r) {
      const auto index = grid->model()->index(r, c);
      const QString text = delegate->displayText(index.data(Qt::DisplayRole), grid->locale());
      const double advance = metrics.horizontalAdvance(text);
      longest = std::max(longest, advance);
      EXPECT_GE(grid->columnWidth(c) - 2 * margin, std::ceil(advance)) << text.toStdString();
    }
  // A plan line longer than the grid's first width, or the test shows nothing.
  EXPECT_GT(longest, grid->horizontalHeader()->defaultSectionSize());
}

TEST_F(EditorTabViewTest, AFailedStatementShowsItsMessageAndTheErrorPanel) {
  open("SELECT id, abs(-9223372036854775807 - 1) FROM tasks");
  clickRun();
  ASSERT_EQ(document->results.size(), 1u);
  ASSERT_EQ(document->results[0].buffer->state().kind, ResultBuffer::State::Kind::failed);
  auto message = document->results[0].buffer->state().message;
  if (document->results[0].buffer->columns().empty()) {
    // No columns before the failure: no result tab, only the log line.
    EXPECT_EQ(view->effectiveResultTab(), ResultTabKey::message());
    EXPECT_EQ(messageLines().at(0).toStdString(), message);
  } else {
    auto* panel = view->findChild<QueryErrorView*>();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->message(), message);
  }
  QueryErrorView standalone("line one\nline two");
  QApplication::clipboard()->setText("before");
  standalone.findChild<QToolButton*>("copyErrorButton")->click();
  EXPECT_EQ(QApplication::clipboard()->text(), "line one\nline two");
  EXPECT_LE(standalone.findChild<QPlainTextEdit*>("queryErrorMessage")->height(), QueryErrorView::maxMessageHeight);
}

// The tab's SQLite connection, as one held by a stopped statement whose server never
// answered the stop.
class HeldByAStoppedStatement : public DriverConnection {
 public:
  explicit HeldByAStoppedStatement(std::shared_ptr<DriverConnection> inner) : inner_(std::move(inner)) {}
  Stream<ResultEvent> execute(std::string sql) override { return inner_->execute(std::move(sql)); }
  void cancelCurrentQuery() override {}
  std::optional<std::chrono::steady_clock::time_point> stopPendingSince() const override {
    return std::chrono::steady_clock::now() - std::chrono::seconds(10);
  }
  void setDatabase(const std::string& name) override { inner_->setDatabase(name); }
  std::shared_ptr<Introspector> introspector() override { return inner_->introspector(); }
  bool ping() override { return false; }
  void close() override {}

 private:
  std::shared_ptr<DriverConnection> inner_;
};

TEST_F(EditorTabViewTest, AFailureOnABrokenSessionOffersReconnect) {
  open("SELECT nope FROM tasks");
  int reconnects = 0;
  auto inputs = view->inputs();
  inputs.onReconnect = [&] { ++reconnects; };
  view->setInputs(inputs);
  clickRun();
  // A statement's own failure on a healthy session offers nothing.
  ASSERT_EQ(document->results.back().buffer->state().kind, ResultBuffer::State::Kind::failed);
  EXPECT_FALSE(find<QToolButton>("reconnectButton"));

  inputs.session->connection = std::make_shared<HeldByAStoppedStatement>(session.connection);
  view->setInputs(inputs);
  document->text = u"SELECT 1";
  clickRun();
  ASSERT_EQ(document->results.back().buffer->state().kind, ResultBuffer::State::Kind::failed);
  EXPECT_EQ(messageLines().at(0).toStdString(), DriverError::connectionLost(QueryService::brokenSessionReason).description());
  auto* reconnect = find<QToolButton>("reconnectButton");
  ASSERT_TRUE(reconnect);
  EXPECT_EQ(reconnect->text(), "Reconnect");
  reconnect->click();
  EXPECT_EQ(reconnects, 1);
}

// The tab over a session of the MariaDB server of scripts/test-services, which the case
// freezes (the whole server: it runs every session in one process) after a Stop.
class EditorTabMariaDBFrozen : public EditorTabViewTest {
 protected:
  void SetUp() override {
    EditorTabViewTest::SetUp();
    DriverRegistry::registerDriver<MySQLDriver>();
    config.driver = DriverID::mysql;
    config.name = "MariaDB";
    config.host = requiredEnv("DIZUVAD_TEST_MYSQL_HOST");
    config.port = std::stoi(requiredEnv("DIZUVAD_TEST_MYSQL_PORT"));
    config.username = requiredEnv("DIZUVAD_TEST_MYSQL_USER");
    config.password = requiredEnv("DIZUVAD_TEST_MYSQL_PASSWORD");
    config.database = requiredEnv("DIZUVAD_TEST_MYSQL_DATABASE");
    config.tlsMode = TLSMode::disable;
    session = ConnectionManager::shared().open(config, std::nullopt, false, false);
    catalog = std::make_shared<SchemaCatalog>(session, nullptr);
    objects = {};
  }
  static pid_t server() {
    return FrozenProcess::pidFromFile(requiredEnv("DIZUVAD_TEST_SERVICES_DIR") + "/mysql/mariadbd.pid");
  }
  // Whether the server runs a statement starting with `start` on the tab's session now.
  bool serverRuns(const std::string& start) {
    auto* mysql = dynamic_cast<MySQLDriverConnection*>(session.connection.get());
    if (!mysql || !mysql->connectionID()) return false;
    auto observer = MySQLDriverConnection::open(config);
    auto rows = observer->queryAll("SELECT INFO FROM information_schema.PROCESSLIST WHERE ID = " +
                                   std::to_string(*mysql->connectionID()));
    observer->close();
    return !rows.empty() && !rows[0][0].isNull() && rows[0][0].textValue().starts_with(start);
  }
  ConnectionConfig config;
};

// On MariaDB a # comment runs to its line's end: a comma in it once became SQL, and the
// statement after Format deleted every row.
class EditorTabMariaDBFormat : public EditorTabMariaDBFrozen {};

TEST_F(EditorTabMariaDBFormat, FormatKeepsAHashCommentWhole) {
  open("delete from tasks where id = 1 # note, or 1 = 1");
  find<QToolButton>("formatButton")->click();
  pumpUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(document->text, u"DELETE\nFROM tasks\nWHERE id = 1 # note, or 1 = 1");
}

TEST_F(EditorTabMariaDBFrozen, StopOnAFrozenServerThenRunSaysTheSessionIsBrokenAndOffersReconnect) {
  open("SELECT SLEEP(30)");
  int reconnects = 0;
  auto inputs = view->inputs();
  inputs.onReconnect = [&] { ++reconnects; };
  view->setInputs(inputs);
  find<QToolButton>("runButton")->click();
  ASSERT_TRUE(pumpUntil([&] { return serverRuns("SELECT SLEEP"); }));
  {
    FrozenProcess frozen(server());
    auto* stop = find<QToolButton>("stopButton");
    ASSERT_TRUE(stop && stop->isEnabled());
    const auto asked = std::chrono::steady_clock::now();
    stop->click();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(500));
    ASSERT_TRUE(pumpUntil([&] { return !document->isRunning(); }));

    // The next run fails within the grace, saying why, and offers Reconnect.
    document->setText(u"SELECT 1");
    const auto started = std::chrono::steady_clock::now();
    clickRun();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));
    ASSERT_EQ(document->results.back().buffer->state().kind, ResultBuffer::State::Kind::failed);
    EXPECT_EQ(document->results.back().buffer->state().message,
              DriverError::connectionLost(QueryService::brokenSessionReason).description());
  }
  auto* reconnect = find<QToolButton>("reconnectButton");
  ASSERT_TRUE(reconnect);
  EXPECT_EQ(reconnect->text(), "Reconnect");
  reconnect->click();
  EXPECT_EQ(reconnects, 1);

  // What the window does then: the old session closes without waiting, a fresh one takes
  // its place. The server runs again: it answers and nothing offers Reconnect.
  ConnectionManager::shared().close(session.id);
  session = ConnectionManager::shared().open(config, std::nullopt, false, false);
  inputs.session = session;
  view->setInputs(inputs);
  clickRun();
  ASSERT_EQ(document->results.back().buffer->state().kind, ResultBuffer::State::Kind::complete);
  EXPECT_FALSE(find<QToolButton>("reconnectButton"));
  EXPECT_TRUE(waitForDetachedWork(orvel::testing::kPatience));
}

TEST_F(EditorTabViewTest, AFailureInABatchShowsItsErrorAndWhatDidNotRun) {
  open("SELECT id FROM tasks; SELECT nope FROM tasks; UPDATE tasks SET title = 'x'; SELECT 1");
  clickRun();
  ASSERT_EQ(document->results.size(), 2u);
  EXPECT_EQ(document->results[1].buffer->state().kind, ResultBuffer::State::Kind::failed);
  // The failing statement is the one shown.
  EXPECT_EQ(document->selectedResultID, document->results[1].id);
  EXPECT_EQ(document->skippedStatements,
            (std::vector<std::string>{"UPDATE tasks SET title = 'x'", "SELECT 1"}));
  find<QToolButton>("resultTab:message")->click();
  auto* skipped = find<QLabel>("skippedStatements");
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->text(), "Not run after the failure (2):\n[3] UPDATE tasks SET title = 'x'\n[4] SELECT 1");
  document->setText(u"SELECT 1");
  clickRun();
  EXPECT_TRUE(document->skippedStatements.empty());
}

TEST_F(EditorTabViewTest, CompletionOffersSchemaNamesAndInsertsTheChoice) {
  open("SELECT * FROM ");
  auto* editor = view->editor()->textView();
  editor->setFocus();
  editor->moveCursor(QTextCursor::End);
  press(editor, Qt::Key_T, Qt::NoModifier, "t");
  press(editor, Qt::Key_A, Qt::NoModifier, "a");
  auto* popup = view->editor()->popup();
  ASSERT_TRUE(popup->isVisible());
  const auto& items = popup->model().items();
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items[0].display, "tasks");
  EXPECT_EQ(items[0].icon, "tablecells");
  press(editor, Qt::Key_Tab);
  EXPECT_EQ(document->text, u"SELECT * FROM tasks");
  EXPECT_FALSE(popup->isVisible());
}

// After an alias and a dot the list opens by itself, also when the table's columns are
// still being read as the dot is typed: it opens once they arrive.
TEST_F(EditorTabViewTest, CompletionAfterAnAliasOpensOnceTheColumnsArrive) {
  open("SELECT * FROM tasks t WHERE ");
  auto* editor = view->editor()->textView();
  editor->setFocus();
  editor->moveCursor(QTextCursor::End);
  ASSERT_FALSE(document->columnsByTable.count("tasks"));  // typed before the columns are read
  press(editor, Qt::Key_T, Qt::NoModifier, "t");
  press(editor, Qt::Key_Period, Qt::NoModifier, ".");
  auto* popup = view->editor()->popup();
  ASSERT_TRUE(pumpUntil([&] { return popup->isVisible(); }));
  std::vector<std::string> shown;
  for (const auto& item : popup->model().items()) shown.push_back(item.display);
  EXPECT_EQ(shown, (std::vector<std::string>{"id", "title"}));
  // A prefix narrows the open list.
  press(editor, Qt::Key_I, Qt::NoModifier, "i");
  ASSERT_TRUE(popup->isVisible());
  EXPECT_EQ(popup->model().items().front().display, "id");
}

TEST_F(EditorTabViewTest, EditingACellStagesAChangeThatApplyWrites) {
  open("SELECT * FROM tasks ORDER BY id");
  clickRun();
  ASSERT_TRUE(pumpUntil([&] { return document->results[0].editing->isResolved() &&
                                     document->results[0].editing->changeSet().has_value(); }));
  ASSERT_TRUE(pumpUntil([&] { return view->grid() && (view->grid()->model()->flags(view->grid()->model()->index(0, 1)) & Qt::ItemIsEditable); }));
  auto* model = view->grid()->model();
  model->setData(model->index(0, 1), "draft", Qt::EditRole);
  auto& editing = *document->results[0].editing;
  EXPECT_EQ(editing.pendingCount(), 1);
  ASSERT_TRUE(pumpUntil([&] { return find<QToolButton>("applyButton") && find("applyButton")->isVisibleTo(view.get()); }));
  EXPECT_TRUE(find("addRowAction"));
  find<QToolButton>("applyButton")->click();
  ASSERT_TRUE(pumpUntil([&] {
    auto buffer = document->results[0].buffer;
    return editing.pendingCount() == 0 && !editing.isApplying() &&
           buffer->state().kind == ResultBuffer::State::Kind::complete && buffer->rowCount() == 3 &&
           buffer->rows()[0][1] == OrvelValue::text("draft");
  }));
  EXPECT_FALSE(editing.applyError());
}

TEST_F(EditorTabViewTest, SchemaChangesAskForARefreshAndTypingSavesAfterAPause) {
  open("CREATE TABLE later (a)");
  clickRun();
  EXPECT_EQ(schemaRefreshes, 1);
  auto* editor = view->editor()->textView();
  editor->setFocus();
  editor->moveCursor(QTextCursor::End);
  press(editor, Qt::Key_Space, Qt::NoModifier, " ");
  press(editor, Qt::Key_Space, Qt::NoModifier, " ");
  EXPECT_EQ(persists, 0);
  ASSERT_TRUE(pumpUntil([&] { return persists == 1; }));
  view.reset();  // closing the tab saves at once
  EXPECT_EQ(persists, 2);
}

// Format acts once, when asked: text typed after it stays as typed when the tab is shown
// again (its view made anew), and so does a comment toggle.
TEST_F(EditorTabViewTest, FormatActsOnceAndNotWhenTheTabIsShownAgain) {
  auto settle = [&] { pumpUntil([] { return false; }, std::chrono::milliseconds(50)); };
  open("select id from tasks where id=1");
  find<QToolButton>("formatButton")->click();
  settle();
  auto formatted = document->text;
  ASSERT_NE(formatted, u"select id from tasks where id=1");
  const std::u16string typed = u"select   title from tasks";
  view->editor()->textView()->setPlainText(QString::fromStdU16String(typed));
  settle();
  ASSERT_EQ(document->text, typed);
  for (int shown = 0; shown < 2; ++shown) {
    // Switching away and back makes the tab's view again over the same document.
    EditorTabInputs inputs;
    inputs.document = document;
    inputs.session = session;
    inputs.objects = objects;
    inputs.catalog = catalog;
    inputs.transaction = transaction;
    view = std::make_unique<EditorTabView>(inputs);
    view->show();
    settle();
    EXPECT_EQ(document->text, typed);
    EXPECT_EQ(view->editor()->textView()->toPlainText().toStdU16String(), typed);
  }
}

// Format reads the text as the session's engine does: SQLite's [a, b] is one name, so its
// comma starts no line.
TEST_F(EditorTabViewTest, FormatReadsTheTextAsTheSessionsEngine) {
  open("select [a, b], id from tasks");
  find<QToolButton>("formatButton")->click();
  pumpUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(document->text, u"SELECT [a, b],\n    id\nFROM tasks");
}

TEST_F(EditorTabViewTest, WithoutASessionNothingRunsAndExplainIsHidden) {
  document = EditorDocument::make(Uuid::random(), "T", u"");
  EditorTabInputs inputs;
  inputs.document = document;
  view = std::make_unique<EditorTabView>(inputs);
  view->show();
  EXPECT_FALSE(find("runButton")->isEnabled());
  EXPECT_FALSE(find("explainButton")->isVisibleTo(view.get()));
  EXPECT_FALSE(find("formatButton")->isEnabled());  // empty text
  EXPECT_FALSE(find("transactionControls")->isVisibleTo(view.get()));
  view->run(EditorDocument::RunMode::all());
  EXPECT_FALSE(document->isRunning());
}

TEST(EditorTabTexts, ReplayHelpRoundsHalvesAwayFromZero) {
  struct Case {
    std::optional<EditorReplayComparison> comparison;
    QString expected;
  };
  std::vector<Case> cases{
      {std::nullopt, "Save this run for later comparison"},
      {EditorReplayComparison{0, 12, 12, std::nullopt}, "12ms (was 0ms)"},
      {EditorReplayComparison{100, 120.4, 20.4, 20.4}, "120ms (was 100ms, 20% slower)"},
      {EditorReplayComparison{100, 80, -20, -20}, "80ms (was 100ms, 20% faster)"},
      {EditorReplayComparison{99.5, 99.5, 0, 0}, "100ms (was 100ms, 0% slower)"},
      {EditorReplayComparison{0.5, 0.5, 0, 0}, "1ms (was 1ms, 0% slower)"},
  };
  for (const auto& c : cases) EXPECT_EQ(EditorTabView::replayComparisonHelp(c.comparison), c.expected);
  EXPECT_EQ(EditorTabView::autoLimitLabel(1000), "LIMIT 1000");
  EXPECT_EQ(EditorTabView::autoLimitLabel(std::nullopt), "LIMIT ∞");
}

TEST_F(ViewTest, MessageLinesFollowTheBufferState) {
  QueryStats affected{3, std::chrono::milliseconds(500)};
  EXPECT_EQ(EditorTabView::messageLine(*finishedBuffer({}, {}, affected)), "3 row(s) affected · 500 ms");
  QueryStats slow{std::nullopt, std::chrono::milliseconds(1234)};
  EXPECT_EQ(EditorTabView::messageLine(*finishedBuffer({{"a", ""}}, {intRows(2, 1)}, slow)),
            "2 row(s) returned · 1.23 s");
  // One row is said in the singular.
  EXPECT_EQ(EditorTabView::messageLine(*finishedBuffer({{"a", ""}}, {intRows(1, 1)}, slow)), "1 row returned · 1.23 s");
  QueryStats one{1, std::chrono::milliseconds(500)};
  EXPECT_EQ(EditorTabView::messageLine(*finishedBuffer({}, {}, one)), "1 row affected · 500 ms");
  auto failure = DriverError::queryFailed("boom");
  EXPECT_EQ(EditorTabView::messageLine(*finishedBuffer({{"a", ""}}, {}, std::nullopt, failure)),
            QString::fromStdString(failure.description()));  // exactly as stored
  EXPECT_EQ(EditorTabView::messageLine(*finishedBuffer({{"a", ""}}, {intRows(4, 1)}, std::nullopt, DriverError::cancelled())),
            "Cancelled — kept 4 received rows");
}

// A long copy of the shown result's rows is stopped as a statement is: the toolbar shows
// Stop while it runs, and Stop, or Escape from the editor, ends it; neither stopped copy
// touches the clipboard.
TEST_F(EditorTabViewTest, StopAndEscapeEndALongCopyOfTheResult) {
  exec("CREATE TABLE many (n INTEGER, t TEXT);"
       "WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < 60000) "
       "INSERT INTO many SELECT i, 'row ' || i FROM g;");
  open("SELECT * FROM many");
  document->autoLimit = std::nullopt;
  clickRun();
  auto* grid = view->grid();
  ASSERT_TRUE(grid);
  ASSERT_EQ(grid->model()->rowCount(), 60000);
  auto* stop = find<QToolButton>("stopButton");
  ASSERT_TRUE(stop);
  EXPECT_FALSE(stop->isVisibleTo(view.get()));
  QApplication::clipboard()->setText(QStringLiteral("before"));
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
  ASSERT_TRUE(grid->isCopying());
  EXPECT_TRUE(stop->isVisibleTo(view.get()));
  stop->click();
  EXPECT_FALSE(grid->isCopying());
  EXPECT_FALSE(stop->isVisibleTo(view.get()));

  QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
  ASSERT_TRUE(grid->isCopying());
  auto* text = view->editor()->textView();
  text->setFocus();
  QTest::keyClick(text, Qt::Key_Escape);
  EXPECT_FALSE(grid->isCopying());
  EXPECT_FALSE(stop->isVisibleTo(view.get()));
  ASSERT_TRUE(pumpUntil([] { return waitForDetachedWork(std::chrono::milliseconds(0)); }));
  loop->runPending();
  QApplication::processEvents();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));

  // Let run, the copy reaches the clipboard and the toolbar is as before.
  QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
  ASSERT_TRUE(pumpUntil([&] { return !grid->isCopying(); }));
  EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral("1\trow 1\n2\trow 2\n")));
  EXPECT_FALSE(stop->isVisibleTo(view.get()));
}

}  // namespace
}  // namespace orvel::testing
