// The sidebar driven through its widgets: the connection list (groups, badge, empty hint,
// double click, the row menu with its delete question), the object tree of real SQLite and
// PostgreSQL databases (sections, counts, chips, search, plus buttons, row menus, drops
// with quoted names and the production confirmation) and the collection tree of the
// MongoDB fixture.
#include <algorithm>
#include <filesystem>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QGlyphRun>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>
#include <QToolButton>
#include <QTreeWidget>
#include <fstream>
#include <mutex>

#include "OrvelPlatform/testing/TestEnvironment.h"
#include "OrvelCore/QueryService.h"
#include "OrvelDataSourceKit/DataSourceRegistry.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverMongo/MongoDriver.h"
#include "OrvelDriverMongo/tests/MongoFixture.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelDriverSQLServer/SQLServerDriver.h"
#include "OrvelPlatform/testing/ScriptedFixture.h"
#include "OrvelStore/KeychainService.h"
#include "OrvelUI/Models/Editor/EditorDocument.h"
#include "OrvelUI/Models/Sidebar/SidebarObjectActions.h"
#include "OrvelUI/Views/Common/SharedControls.h"
#include "OrvelUI/Views/Shell/WindowSheets.h"
#include "OrvelUI/Views/Sidebar/ConnectionListView.h"
#include "OrvelUI/Views/Sidebar/ObjectTreeView.h"
#include "OrvelUI/Views/Sidebar/WorkspaceSidebar.h"
#include "WindowShellFixture.h"

namespace orvel::testing {
namespace {

using K = SchemaObjectKind;

// Answers every danger question with yes and keeps what was asked.
class RecordingConfirmer : public DangerConfirmer {
 public:
  // Returning true lets the statement go on, so the truncates and drops in these tests really run.
  // The lock covers a question that comes from another thread than the test's.
  bool confirm(const DangerLevel& level, const std::string& sql) override {
    std::lock_guard lock(mutex_);
    asked.emplace_back(level, sql);
    return true;
  }
  // Returns a copy made under the lock. A reference into the list could become invalid when a
  // further question is appended while the caller still reads it.
  std::vector<std::pair<DangerLevel, std::string>> questions() {
    std::lock_guard lock(mutex_);
    return asked;
  }

 private:
  std::mutex mutex_;
  // In the order of asking, so the last entry is the latest question.
  std::vector<std::pair<DangerLevel, std::string>> asked;
};

// Base of the sidebar tests: it shows the window, installs a recorder for danger questions and
// offers helpers that act on the tree as a user would. A test saves a profile or opens a database,
// switches the sidebar to the objects, then reads sections and rows as text. The widgets are
// looked up at each call and not kept. Pointers to rows need the same care: after a refresh or a
// filter the tests fetch the row again by its id.
class SidebarTest : public WindowShellTest {
 protected:
  void SetUp() override {
    WindowShellTest::SetUp();
    // Set through a static function, so it holds beyond this window; each test puts its own fresh
    // recorder in place of the previous one.
    QueryService::setDangerConfirmer(confirmer);
    view->show();
    settle();
  }
  WorkspaceSidebar* sidebar() { return view->findChild<WorkspaceSidebar*>(); }
  ConnectionListView* list() { return sidebar()->connectionList(); }
  ObjectTreeView* objects() { return sidebar()->objectTree(); }
  QTreeWidget* tree() { return objects()->tree(); }

  // Matches the start of the title because a count follows the name: the prefix Views finds "Views
  // (1)". Null means that the tree shows no such section, which the tests use to see that the last
  // trigger is gone.
  QTreeWidgetItem* sectionTitled(const QString& prefix) {
    for (int i = 0; i < tree()->topLevelItemCount(); ++i)
      if (tree()->topLevelItem(i)->text(0).startsWith(prefix)) return tree()->topLevelItem(i);
    return nullptr;
  }
  QStringList sectionTitles() {
    QStringList titles;
    for (int i = 0; i < tree()->topLevelItemCount(); ++i) titles << tree()->topLevelItem(i)->text(0);
    return titles;
  }
  // A separator becomes a dash, so an expected list fixes the grouping of the menu as well as its
  // items.
  QStringList menuTexts(QTreeWidgetItem* row) {
    QStringList texts;
    for (auto* a : objects()->menuActions(row)) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
  }
  // Finds the item by its exact text and requires it to be enabled. ASSERT_TRUE and FAIL leave
  // only this function, so a test goes on after a missing item, with the failure recorded.
  void trigger(QTreeWidgetItem* row, const QString& text) {
    for (auto* a : objects()->menuActions(row))
      if (a->text() == text) {
        ASSERT_TRUE(a->isEnabled()) << text.toStdString();
        a->trigger();
        settle();
        // Triggering can rebuild the tree, so neither the row nor the remaining actions are
        // touched afterwards.
        return;
      }
    FAIL() << "no menu item " << text.toStdString();
  }
  void click(QTreeWidgetItem* row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // visualItemRect() is relative to the viewport, so a row outside the visible part has to be
    // scrolled in before a click at its centre can hit it.
    tree()->scrollToItem(row);
    clickAt(tree()->viewport(), tree()->visualItemRect(row).center(), modifiers);
    settle();
  }
  // "Export…" from the table's row menu, the save dialog answered with `path`; what the
  // foot of the tree says once the export is over.
  QString exportFromTheMenu(QTreeWidgetItem* row, const std::filesystem::path& path) {
    // The answer is registered before the menu item opens the dialog. The handler runs later, so
    // it holds its own copy of the path.
    whenDialogOpens([path](QFileDialog* dialog) {
      chooseFile(dialog, QString::fromStdString(path.string()));
      // accept() is protected in QFileDialog but public in QDialog. The cast makes the call
      // possible, and being virtual it still runs the file dialog's own version.
      static_cast<QDialog*>(dialog)->accept();
    });
    trigger(row, QString::fromUtf8("Export\xE2\x80\xA6"));
    auto* status = objects()->findChild<QLabel*>("sidebarExportStatus");
    EXPECT_TRUE(status);
    // ASSERT_TRUE cannot be used in a function that returns a value, so a missing label is
    // recorded by EXPECT_TRUE and then left here.
    if (!status) return {};
    // While the export runs the text starts with Exporting, so another visible text is its
    // outcome, whether a row count or an error.
    EXPECT_TRUE(pumpUntil([&] {
      return status->isVisible() && !status->text().startsWith(QString::fromUtf8("Exporting\xE2\x80\xA6"));
    }));
    return status->text();
  }
  // The lines of a CSV file whose values hold no line breaks.
  static std::vector<std::string> lines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    // getline() drops the line break, and a break at the end of the file adds no empty entry: a
    // header and 1203 rows give 1204 lines.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // Settles before each check, so that the condition sees a tree that has caught up with the
  // model. It is meant for results that need a reload of the schema, such as a row that disappears
  // after a drop.
  bool waitUntilRefreshed(const std::function<bool()>& done) {
    return pumpUntil([&] {
      settle();
      return done();
    });
  }

  // Shared, because it is handed to QueryService while the test keeps reading it.
  std::shared_ptr<RecordingConfirmer> confirmer = std::make_shared<RecordingConfirmer>();
};

// The hint's plus stands for the toolbar's New Connection button. Where the list's font
// lacks the full-width sign (here that font without the fallbacks that may lend it one, as
// on a machine with no other font), every character of the hint is still one the font
// draws: no box for a missing glyph.
TEST_F(SidebarTest, TheEmptyListsHintDrawsNoMissingGlyph) {
  settle();
  for (auto strategy : {QFont::PreferDefault, QFont::NoFontMerging}) {
    SCOPED_TRACE(static_cast<int>(strategy));
    QFont font = list()->font();
    // NoFontMerging keeps Qt from borrowing glyphs from other fonts, so the second round tests
    // what the list's font can draw alone.
    font.setStyleStrategy(strategy);
    list()->setFont(font);
    settle();
    // With no profile saved the list still has one group, and the hint is its first child.
    ASSERT_EQ(list()->topLevelItemCount(), 1);
    auto* hint = list()->topLevelItem(0)->child(0);
    ASSERT_TRUE(hint);
    EXPECT_TRUE(hint->text(0).startsWith("No connections yet")) << hint->text(0).toStdString();
    // The hint is laid out with the list's own font apart from the widget, because the layout
    // gives access to the glyphs chosen for the text. It needs a line before it has any glyph runs
    // to return.
    QTextLayout layout(hint->text(0), list()->font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    // Index 0 is the glyph a font uses for characters it does not have, so a single 0 means a box
    // on the screen.
    for (const auto& run : layout.glyphRuns())
      for (auto glyph : run.glyphIndexes())
        EXPECT_NE(glyph, 0u) << "a character of \"" << hint->text(0).toStdString() << "\" that "
                             << run.rawFont().familyName().toStdString() << " cannot draw";
  }
}

TEST_F(SidebarTest, ConnectionListGroupsBadgesHintAndMenu) {
  settle();
  ASSERT_EQ(list()->topLevelItemCount(), 1);
  EXPECT_EQ(list()->topLevelItem(0)->text(0), "Connections");
  EXPECT_EQ(list()->topLevelItem(0)->child(0)->text(0),
            QString::fromUtf8("No connections yet \xE2\x80\x94 press \xEF\xBC\x8B"));

  auto file = makeDatabase("shop.sqlite", "CREATE TABLE t (x);");
  // Three profiles of the same file: one without a group, one in Alpha marked production, and a
  // copy of that one whose marking differs only in its capital letter. Each gets an id of its own,
  // since rows and secrets are found by it.
  auto free = ConnectionProfile{};
  free.id = Uuid::random();
  free.driverID = "sqlite";
  free.name = "Local";
  free.filePath = file;
  auto prod = free;
  prod.id = Uuid::random();
  prod.name = "Live";
  prod.groupName = "Alpha";
  prod.envColor = "production";
  auto other = prod;
  other.id = Uuid::random();
  other.name = "Other";
  other.envColor = "Production";  // not the exact text: no badge
  other.sortOrder = 1;
  saveProfile(free);
  saveProfile(prod);
  saveProfile(other);
  // The secret belongs to the profile that is deleted below, so that its removal can be checked
  // too.
  secrets->savePassword("s", KeychainService::SecretKind::database, other.id);
  settle();
  ASSERT_EQ(list()->topLevelItemCount(), 2);
  EXPECT_EQ(list()->topLevelItem(0)->text(0), "Connections");
  EXPECT_EQ(list()->topLevelItem(1)->text(0), "Alpha");
  // The badge is a widget in the second column, so a null widget there means no badge.
  EXPECT_TRUE(list()->itemWidget(list()->row(prod.id), 1));
  EXPECT_FALSE(list()->itemWidget(list()->row(other.id), 1));

  // Collapsing a group is kept by key.
  list()->topLevelItem(1)->setExpanded(false);
  settle();
  EXPECT_TRUE(view->state().collapsedGroupKeys().count("Alpha"));
  list()->topLevelItem(1)->setExpanded(true);
  settle();

  QStringList texts;
  for (auto* a : list()->menuActions(other)) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ(texts, (QStringList{"Connect", QString::fromUtf8("Edit\xE2\x80\xA6"), "Duplicate", "-", "Delete"}));

  // Delete asks first; Cancel keeps the profile and its secret.
  for (const char* answer : {"Cancel", "Delete"}) {
    // The same profile goes through both rounds, Cancel before Delete, because the second answer
    // removes it.
    for (auto* a : list()->menuActions(other))
      if (a->text() == "Delete") a->trigger();
    settle();
    auto* alert = shown<QMessageBox>("deleteProfileAlert");
    ASSERT_TRUE(alert);
    // Wide enough that a title bar shows its whole title beside its buttons.
    EXPECT_EQ(alert->windowTitle(), "Delete Connection");
    EXPECT_GE(alert->width(), titleBarWidth(alert));
    button(alert, answer)->click();
    // After Cancel there is nothing to wait for and the condition holds at once. After Delete it
    // holds when the three profiles have become two.
    ASSERT_TRUE(pumpUntil([&] {
      settle();
      return std::string(answer) == "Cancel" || model->connection().profiles().size() == 2;
    }));
  }
  EXPECT_EQ(model->connection().profiles().size(), 2u);
  EXPECT_FALSE(list()->row(other.id));
  EXPECT_EQ(secrets->readPassword(KeychainService::SecretKind::database, other.id), std::nullopt);

  for (auto* a : list()->menuActions(free))
    if (a->text() == "Duplicate") a->trigger();
  settle();
  EXPECT_EQ(model->connection().profiles().size(), 3u);

  // A double click connects and shows the objects.
  auto* row = list()->row(free.id);
  doubleClickAt(list()->viewport(), list()->visualItemRect(row).center());
  // isConnecting() is also false before the attempt has begun, so the wait asks for a session as
  // well.
  ASSERT_TRUE(pumpUntil([&] { return !model->connection().isConnecting() && model->connection().session(); }));
  settle();
  // The test never switches the sidebar itself here: connecting has to move it from the
  // connections to the objects.
  EXPECT_EQ(view->state().sidebarTab(), SidebarTab::objects);
  // The connected profile is the one in bold.
  EXPECT_TRUE(list()->row(free.id)->font(0).bold());
}

TEST_F(SidebarTest, ObjectTreeOfASQLiteFileWithAwkwardNames) {
  // With no connection the tree leads back to the connections.
  view->state().setSidebarTab(SidebarTab::objects);
  settle();
  auto* back = objects()->findChild<QAbstractButton*>("goToConnections");
  ASSERT_TRUE(back && back->isVisible());
  back->click();
  settle();
  EXPECT_EQ(view->state().sidebarTab(), SidebarTab::connections);

  // The names are chosen to break careless quoting: a double quote (written twice inside the SQL,
  // so the table is called we"ird), a dot that looks like a separator between schema and table, a
  // space, and letters outside ASCII.
  auto file = makeDatabase("awkward.sqlite",
                           "CREATE TABLE \"we\"\"ird\" (x);"
                           "CREATE TABLE \"a.b\" (x);"
                           "CREATE TABLE \"with space\" (x);"
                           "CREATE TABLE \"Straße_é\" (x);"
                           "INSERT INTO \"a.b\" VALUES (1), (2);"
                           "CREATE VIEW \"v.w\" AS SELECT * FROM \"a.b\";"
                           "CREATE TRIGGER \"tr g\" AFTER INSERT ON \"a.b\" BEGIN SELECT 1; END;");
  openDatabase(file);
  view->state().setSidebarTab(SidebarTab::objects);
  settle();
  // Kinds without objects, such as functions, get no section while all kinds are shown.
  EXPECT_EQ(sectionTitles(), (QStringList{"Tables (4)", "Views (1)", "Triggers (1)"}));
  EXPECT_TRUE(sidebar()->refreshButton()->isVisible());

  // Chips and search.
  objects()->findChild<QToolButton*>("filter_function")->click();
  settle();
  // A chosen chip shows its sections even when they are empty, unlike the view of all kinds above.
  EXPECT_EQ(sectionTitles(), (QStringList{"Functions (0)", "Procedures (0)"}));
  objects()->findChild<QToolButton*>("filter_all")->click();
  settle();
  auto* search = objects()->findChild<QLineEdit*>("objectSearch");
  QTest::keyClicks(search, QString::fromUtf8("STRASSE"));
  settle();
  // The search does not expand ß into ss, so STRASSE finds nothing, while straße in small letters
  // finds the table below. Views and triggers vanish without a match, but the tables' section
  // stays with a count of 0.
  EXPECT_EQ(sectionTitles(), (QStringList{"Tables (0)"}));
  search->clear();
  QTest::keyClicks(search, QString::fromUtf8("straße"));
  settle();
  EXPECT_EQ(sectionTitles(), (QStringList{"Tables (1)"}));
  search->clear();
  settle();

  // Plus buttons open the engine's templates in editor tabs.
  tree()->findChild<QToolButton*>("add_trigger")->click();
  settle();
  ASSERT_TRUE(model->tabs().activeTab());
  EXPECT_EQ(model->tabs().activeTab()->title(), "new_trigger.sql");
  // Compared with the template for SQLite, so a skeleton for another engine would fail here.
  EXPECT_EQ(model->tabs().activeTab()->editor()->script(), CreationTemplates::trigger(DriverID::sqlite).text);
  model->tabs().closeAllTabs();
  settle();

  // A plain click selects and opens; Ctrl extends and opens nothing.
  auto ab = SchemaObject{K::table, "a.b", std::nullopt};
  // The object is taken from the loaded schema, so that its id is the one the tree gave the row.
  for (const auto& o : model->connection().objects())
    if (o.name == "a.b") ab = o;
  auto* abRow = objects()->row(ab.id());
  ASSERT_TRUE(abRow);
  click(abRow);
  EXPECT_EQ(model->connection().selectedObjectIDs(), std::set<std::string>{ab.id()});
  EXPECT_EQ(model->tabs().activeTab()->kind(), WorkspaceTab::Kind::table);
  std::string weirdID;
  for (const auto& o : model->connection().objects())
    if (o.name == "we\"ird") weirdID = o.id();
  // Ctrl adds a second table to the selection. Both stay selected for the menu below, which counts
  // them.
  click(objects()->row(weirdID), Qt::ControlModifier);
  EXPECT_EQ(model->connection().selectedObjectIDs().size(), 2u);

  auto* viewRow = sectionTitled("Views")->child(0);
  // The view itself is not selected, yet its menu ends with the drop of the two selected tables.
  EXPECT_EQ(menuTexts(viewRow),
            (QStringList{"Open Data", QString::fromUtf8("Edit View\xE2\x80\xA6"), "Copy Name", "Copy Qualified Name",
                         "Show DDL", QString::fromUtf8("Quick Info\xE2\x80\xA6"), "-",
                         QString::fromUtf8("Drop View\xE2\x80\xA6"), "-", "Drop Selected Objects (2)\xE2\x80\xA6"}));
  trigger(objects()->row(ab.id()), "Copy Name");
  EXPECT_EQ(QApplication::clipboard()->text(), "a.b");
  trigger(objects()->row(ab.id()), "Show DDL");
  EXPECT_EQ(view->state().ddlObject(), ab);

  // Truncate and drop through the danger gate, names quoted by the dialect.
  view->state().setDDLObject(std::nullopt);
  settle();
  trigger(objects()->row(ab.id()), QString::fromUtf8("Truncate Table\xE2\x80\xA6"));
  ASSERT_TRUE(pumpUntil([&] { return !confirmer->questions().empty(); }));
  // SQLite has no TRUNCATE statement, so the item turns into a DELETE without a condition. The dot
  // stays inside one quoted name and does not split it into a schema and a table.
  EXPECT_EQ(confirmer->questions().back().second, "DELETE FROM \"a.b\";");
  trigger(objects()->row(weirdID), QString::fromUtf8("Drop Table\xE2\x80\xA6"));
  // The recorder says yes, so the drop runs. Once the row has gone, the last question is sure to
  // be the one about this drop and not the truncate before it.
  ASSERT_TRUE(waitUntilRefreshed([&] { return !objects()->row(weirdID); }));
  EXPECT_EQ(confirmer->questions().back().second, "DROP TABLE IF EXISTS \"we\"\"ird\";");
  std::string triggerID;
  for (const auto& o : model->connection().objects())
    if (o.kind == K::trigger) triggerID = o.id();
  trigger(objects()->row(triggerID), QString::fromUtf8("Drop Trigger\xE2\x80\xA6"));
  ASSERT_TRUE(waitUntilRefreshed([&] { return !sectionTitled("Triggers"); }));
  // The truncated table is still listed. Of the four tables one was dropped, and the only trigger
  // took its section with it.
  EXPECT_EQ(sectionTitles(), (QStringList{"Tables (3)", "Views (1)"}));
}

// A table's row menu exports the whole table, not a page of it, through the save dialog
// of the table tab's Export; the foot of the tree says how many rows the file holds, or
// which file could not be written and why.
TEST_F(SidebarTest, ALargeSchemaArrivesInPartsWithItsSelectionAndFilter) {
  const int tables = 2500;  // more than one turn's rows
  // A single transaction around all the statements, since SQLite would otherwise commit each table
  // on its own and make the set-up slow.
  std::string sql = "BEGIN;";
  // Numbers from 10000 to 12499 all have five digits, so the names sort the same way as text and
  // as numbers.
  for (int i = 0; i < tables; ++i) sql += "CREATE TABLE t_" + std::to_string(10000 + i) + " (x);";
  openDatabase(makeDatabase("large.sqlite", sql + "COMMIT;"));
  view->state().setSidebarTab(SidebarTab::objects);
  const auto& schema = model->connection().objects();
  ASSERT_TRUE(waitUntilRefreshed([&] { return schema.size() == static_cast<std::size_t>(tables); }));
  // Returns an empty list while the section is missing, so the waits can call it in the middle of
  // a rebuild.
  auto rowNames = [&] {
    QStringList names;
    if (auto* section = sectionTitled("Tables"))
      for (int i = 0; i < section->childCount(); ++i) names << section->child(i)->text(0);
    return names;
  };
  QStringList expected;
  for (const auto& object : schema) expected << QString::fromStdString(object.name);
  // A complete schema does not mean a complete tree: the rows are added over several turns of the
  // event loop, so the tree is waited for on its own.
  ASSERT_TRUE(pumpUntil([&] { return rowNames().size() == tables; }));
  EXPECT_EQ(rowNames(), expected);

  // A row chosen before a rebuild is selected again once its part arrives, and the first
  // part comes at once, the tree already in use.
  click(objects()->row(schema.back().id()));
  const std::string last = schema.back().id();
  EXPECT_EQ(model->connection().selectedObjectIDs(), std::set<std::string>{last});
  // The chip for tables leaves the same 2500 rows, but it makes the tree build them again, which
  // is what the wait below observes.
  objects()->findChild<QToolButton*>("filter_table")->click();
  bool sawAPart = false;
  // The flag is set when a poll meets more than 0 and fewer than 2500 rows, and the wait needs the
  // flag as well as the full count. A tree filled in one go would therefore run into the timeout.
  ASSERT_TRUE(pumpUntil([&] {
    const auto shown = rowNames().size();
    sawAPart = sawAPart || (shown > 0 && shown < tables);
    return sawAPart && shown == tables;
  }));
  EXPECT_EQ(sectionTitles(), (QStringList{"Tables (2500)"}));
  // The row is looked up again because the rebuild made new items; its selection must have been
  // carried over by id.
  EXPECT_TRUE(objects()->row(last)->isSelected());
  EXPECT_EQ(model->connection().selectedObjectIDs(), std::set<std::string>{last});

  // A search while the rows still arrive shows only its matches, in order.
  auto* search = objects()->findChild<QLineEdit*>("objectSearch");
  objects()->findChild<QToolButton*>("filter_all")->click();
  // Typed straight after the click on the chip, with no wait between them, so that the search
  // meets rows that are still being added.
  QTest::keyClicks(search, QStringLiteral("t_1249"));
  // The text fits t_12490 to t_12499, the last ten of the 2500 names.
  ASSERT_TRUE(waitUntilRefreshed([&] { return sectionTitles() == QStringList{"Tables (10)"}; }));
  ASSERT_TRUE(pumpUntil([&] { return rowNames().size() == 10; }));
  // mid(2490) is the tail of the full list, so this checks the order of the matches and that no
  // row of the interrupted rebuild is left over.
  EXPECT_EQ(rowNames(), expected.mid(tables - 10));
  search->clear();
  ASSERT_TRUE(waitUntilRefreshed([&] { return rowNames().size() == tables; }));
  EXPECT_EQ(rowNames(), expected);
}

TEST_F(SidebarTest, ATablesMenuExportsEveryRow) {
  // The recursive query counts from 1 to 1203 and inserts a row for each number, so the name in a
  // row can be told from its id: row 1203 holds n1203.
  auto file = makeDatabase("many.sqlite",
                           "CREATE TABLE \"big t\" (id INTEGER PRIMARY KEY, name TEXT);"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1203) "
                           "INSERT INTO \"big t\" SELECT i, 'n' || i FROM n;"
                           "CREATE VIEW v AS SELECT * FROM \"big t\";");
  openDatabase(file);
  view->state().setSidebarTab(SidebarTab::objects);
  settle();
  std::string tableID;
  for (const auto& o : model->connection().objects())
    if (o.name == "big t") tableID = o.id();
  ASSERT_TRUE(objects()->row(tableID));
  // Views have no export item; the menu offers it for tables.
  EXPECT_FALSE(menuTexts(sectionTitled("Views")->child(0)).contains(QString::fromUtf8("Export\xE2\x80\xA6")));

  const auto folder = std::filesystem::path(file).parent_path();
  const auto path = folder / "big.csv";
  EXPECT_EQ(exportFromTheMenu(objects()->row(tableID), path), "Exported 1203 rows");
  const auto written = lines(path);
  ASSERT_EQ(written.size(), 1204u);
  EXPECT_EQ(written.front(), "id,name");
  EXPECT_EQ(written[1], "1,n1");
  EXPECT_EQ(written.back(), "1203,n1203");
  EXPECT_TRUE(model->tabs().tabs().empty());  // no tab was opened for it
  // A picture is saved only when the variable names a folder, and no check depends on it.
  if (const char* shots = std::getenv("DIZUVAD_SCREENSHOT_DIR"); shots && *shots)
    sidebar()->grab().save(QString::fromUtf8(shots) + QStringLiteral("/sidebar-export.png"));

  // A regular file takes the place of the folder. Writing below it fails whatever rights the user
  // has, which removing permissions would not ensure for an administrator.
  std::ofstream(folder / "plain-file") << "x";
  const auto unwritable = folder / "plain-file" / "big.csv";
  EXPECT_EQ(exportFromTheMenu(objects()->row(tableID), unwritable),
            "Couldn't write " + QString::fromStdString(unwritable.string()) + ": Not a directory");

  // What it said was of this connection's table: another connection's tree does not show it.
  EXPECT_EQ(exportFromTheMenu(objects()->row(tableID), folder / "again.csv"), "Exported 1203 rows");
  auto* status = objects()->findChild<QLabel*>("sidebarExportStatus");
  // The old session may still be there just after the next database is opened, so the wait below
  // looks for a different id and not merely for a session.
  const auto before = model->connection().session()->id;
  openDatabase(makeDatabase("other.sqlite", "CREATE TABLE t (x);"));
  ASSERT_TRUE(pumpUntil([&] { return model->connection().session() && model->connection().session()->id != before; }));
  settle();
  EXPECT_FALSE(status->isVisible()) << status->text().toStdString();
}

// A SQL Server profile against the protocol fixture's catalogue: the object tree lists
// the schema's tables, a click opens the table tab with its rows paged by the key, and
// an editor run shows its rows.
TEST_F(SidebarTest, SQLServerTreeTableTabAndEditorRunAgainstTheFixture) {
  DriverRegistry::registerDriver<SQLServerDriver>();
  // The rows are given in the order 3, 1, 2 and id is the key. A first row of 1 in the table tab
  // thus shows that the rows were fetched by key and not as they were stored.
  nlohmann::json people = {
      {"columns", {{{"name", "id"}, {"type", "int"}, {"pk", true}}, {{"name", "name"}, {"type", "nvarchar"}}}},
      {"rows", {{3, "cy"}, {1, "ann"}, {2, "bob"}}}};
  const auto done = nlohmann::json::array({{{"done", true}}});
  // The catalogue describes the one table the tree should show. The two statements that switch the
  // plan mode are answered with a bare done and no rows.
  nlohmann::json script = {{"password", "tds-pw"},
                           {"catalog", {{"databases", {"shop"}}, {"schemas", {{"dbo", {{"people", people}}}}}}},
                           {"batches", {{"SET SHOWPLAN_XML ON", done}, {"SET SHOWPLAN_XML OFF", done}}}};
  ScriptedFixture tds(ORVEL_PYTHON3, ORVEL_TDS_FIXTURE, script, "TDS");
  ConnectionProfile p;
  p.id = Uuid::random();
  p.driverID = "sqlserver";
  p.name = "Orders DB";
  p.host = "127.0.0.1";
  p.port = tds.port();
  p.username = "bob";
  p.tlsMode = "prefer";
  secrets->savePassword("tds-pw", KeychainService::SecretKind::database, p.id);
  saveProfile(p);
  settle();
  view->connectProfile(p);
  // This ends when the attempt is over, whether it worked or not. The session is asserted
  // separately, with the reason in the message.
  ASSERT_TRUE(pumpUntil([&] { return !model->connection().isConnecting(); }, std::chrono::seconds(30)));
  settle();
  // Used in failure messages: the client's error followed by the batches the fixture received,
  // which shows how far the exchange came.
  auto failed = [&] {
    std::string sent;
    for (const auto& e : tds.requests())
      if (e["event"] == "batch") sent += e["sql"].get<std::string>() + "\n---\n";
    return model->connection().errorMessage().value_or("") + "\n" + sent;
  };
  ASSERT_TRUE(model->connection().session()) << failed();
  ASSERT_TRUE(pumpUntil([&] { return !model->connection().objects().empty(); })) << failed();
  view->state().setSidebarTab(SidebarTab::objects);
  settle();
  EXPECT_EQ(sectionTitles().value(0), "Tables (1)") << failed();
  std::optional<SchemaObject> table;
  for (const auto& o : model->connection().objects())
    if (o.name == "people") table = o;
  ASSERT_TRUE(table);
  auto* row = objects()->row(table->id());
  ASSERT_TRUE(row);
  click(row);
  ASSERT_TRUE(model->tabs().activeTab() && model->tabs().activeTab()->table());
  auto state = model->tabs().activeTab()->table();
  // The columns, the rows and the total are separate parts of the tab's state, so the wait asks
  // for all of them before any is checked.
  ASSERT_TRUE(pumpUntil([&] {
    return state->detail && !state->isLoadingRows() && state->buffer->rowCount() == 3 && state->totalRowCount();
  }, std::chrono::seconds(30))) << failed() << state->buffer->state().message;
  EXPECT_EQ(state->buffer->rows()[0][0].displayString(), "1");  // in the key's order
  EXPECT_EQ(state->totalRowCount(), 3);

  model->tabs().newQueryTab();
  settle();
  auto document = model->tabs().activeTab()->editor();
  ASSERT_TRUE(document);
  document->setText(u"SELECT * FROM people ORDER BY name DESC");
  model->tabs().runFocusedEditor(true);
  ASSERT_TRUE(pumpUntil([&] { return !document->isRunning() && !document->results.empty(); },
                        std::chrono::seconds(30))) << failed();
  const auto& buffer = document->results.front().buffer;
  ASSERT_EQ(buffer->rowCount(), 3u) << buffer->state().message << failed();
  // By name in descending order cy comes before bob and ann. The name is the second column, hence
  // index 1.
  EXPECT_EQ(buffer->rows()[0][1].displayString(), "cy");

  // Explain: the plan mode on, the statement, the mode off, each a batch of its own, so
  // that the session answers the next statement with rows again.
  const auto batches = [&] {
    std::vector<std::string> sent;
    for (const auto& e : tds.requests())
      if (e["event"] == "batch") sent.push_back(e["sql"].get<std::string>());
    return sent;
  };
  // An index into a log that keeps growing: the entries from here on were sent after the click on
  // Explain.
  const auto before = batches().size();
  QToolButton* explain = nullptr;
  // The window can hold several of these buttons, so the visible one is taken.
  for (auto* button : view->findChildren<QToolButton*>("explainButton"))
    if (button->isVisible()) explain = button;
  ASSERT_TRUE(explain);
  explain->click();
  // The catalogue's own reads of the result's table may land before or after these, never
  // between them: the connection is held from the mode on until it is off.
  const auto explained = [&] {
    // Keeps the plan mode switches and the explained statement and drops other batches, such as
    // reads of the catalogue, so that the order of the three can be compared exactly.
    std::vector<std::string> sent;
    const auto all = batches();
    for (auto it = all.begin() + static_cast<long>(before); it != all.end(); ++it)
      if (it->find("SHOWPLAN") != std::string::npos || *it == "SELECT * FROM people ORDER BY name DESC")
        sent.push_back(*it);
    return sent;
  };
  ASSERT_TRUE(pumpUntil([&] { return explained().size() >= 3 && !document->isRunning(); },
                        std::chrono::seconds(30))) << failed();
  EXPECT_EQ(explained(), (std::vector<std::string>{"SET SHOWPLAN_XML ON", "SELECT * FROM people ORDER BY name DESC",
                                                   "SET SHOWPLAN_XML OFF"}));
  // The filtered list would hide a foreign batch between the three, so the check is repeated on
  // the full log: the entry that turns the mode on and the two right after it must be the same
  // three.
  const auto all = batches();
  const auto on = std::find(all.begin() + static_cast<long>(before), all.end(), "SET SHOWPLAN_XML ON");
  // Makes sure that three entries exist from there on, so that the range copied next stays inside
  // the list.
  ASSERT_GE(all.end() - on, 3);
  EXPECT_EQ(std::vector<std::string>(on, on + 3), explained());
}

TEST_F(SidebarTest, CollectionsGroupedWithTheirMenuAndShellTab) {
  DataSourceRegistry::registerDriver<MongoDriver>();
  test::MongoFixtureServer mongo;
  // Two collections whose names hold a dot and double quotes. Neither character may split or cut
  // the name in the tree or in a tab title.
  mongo.seed("app", "orders.2024", 2);
  mongo.seed("app", "with \"quote\"", 1);
  ConnectionProfile p;
  p.id = Uuid::random();
  p.driverID = "mongodb";
  p.name = "Docs";
  p.host = "127.0.0.1";
  p.port = mongo.port();
  p.database = "app";
  p.tlsMode = "disable";
  saveProfile(p);
  settle();
  view->connectProfile(p);
  ASSERT_TRUE(pumpUntil([&] { return !model->connection().isConnecting(); }));
  settle();
  // A document store connects with a data source session, where the SQL tests above look at
  // session().
  ASSERT_TRUE(model->connection().dataSourceSession()) << model->connection().errorMessage().value_or("");
  EXPECT_EQ(view->state().sidebarTab(), SidebarTab::objects);
  ASSERT_EQ(tree()->topLevelItemCount(), 1);
  // The number counts collections, not documents, of which there are three.
  EXPECT_EQ(tree()->topLevelItem(0)->text(0), "app (2)");
  auto* row = tree()->topLevelItem(0)->child(1);
  EXPECT_EQ(row->text(0), "with \"quote\"");
  EXPECT_EQ(menuTexts(row), (QStringList{"Copy Name", "Open Collection", "Mongo Shell Query", "-",
                                         QString::fromUtf8("Truncate Collection\xE2\x80\xA6"),
                                         QString::fromUtf8("Drop Collection\xE2\x80\xA6")}));
  trigger(row, "Mongo Shell Query");
  ASSERT_TRUE(model->tabs().activeTab());
  EXPECT_EQ(model->tabs().activeTab()->title(), "with \"quote\"");
  EXPECT_EQ(model->tabs().activeTab()->kind(), WorkspaceTab::Kind::mongoShell);
  tree()->topLevelItem(0)->setExpanded(false);
  settle();
  // A collapsed database is remembered by its name, in the same set of keys as the groups of the
  // connection list.
  EXPECT_TRUE(view->state().collapsedGroupKeys().count("app"));
}

}  // namespace
}  // namespace orvel::testing

namespace orvel::testing {
namespace {

using orvel::testing::requiredEnv;

// Runs SQL on the test server outside the application and returns 0 when it worked. The statement
// stands between single quotes for the shell, so it must not contain one itself; double-quoted
// names and $$ bodies pass through unchanged.
int psql(const std::string& sql) {
  std::string command = "PGPASSWORD='" + requiredEnv("DIZUVAD_TEST_PG_PASSWORD") + "' psql -q -v ON_ERROR_STOP=1 -h " +
                        requiredEnv("DIZUVAD_TEST_PG_HOST") + " -p " + requiredEnv("DIZUVAD_TEST_PG_PORT") + " -U " +
                        requiredEnv("DIZUVAD_TEST_PG_USER") + " -d " + requiredEnv("DIZUVAD_TEST_PG_DATABASE") + " -c '" + sql +
                        "' >/dev/null";
  return std::system(command.c_str());
}

// A schema of the test's own on the PostgreSQL server, with names that need quoting.
class SidebarLive : public SidebarTest {
 protected:
  void SetUp() override {
    SidebarTest::SetUp();
    DriverRegistry::registerDriver<PostgresDriver>();
    // The space means that the schema's name has to be quoted wherever it is used, and the random
    // part keeps runs on the same server apart.
    schema = "side " + Uuid::random().string().substr(0, 6);
    // The same table name is created in this schema and in public, so a statement or jump that
    // loses the schema would reach the wrong table and be noticed.
    twin = "twin_" + Uuid::random().string().substr(0, 6);
    std::string s = "\"" + schema + "\"";
    ASSERT_EQ(psql("CREATE SCHEMA " + s + "; CREATE TABLE " + s + ".\"a.b\" (x int); CREATE TABLE " + s +
                   ".\"with space\" (x int); CREATE TABLE " + s + ".\"Straße\" (x int); CREATE TABLE " + s + "." +
                   twin + " (x int); CREATE TABLE public." + twin + " (x int); CREATE FUNCTION " + s +
                   ".f(integer, text) RETURNS int LANGUAGE sql AS $$ SELECT 1 $$; CREATE FUNCTION " + s +
                   ".f(integer) RETURNS int LANGUAGE sql AS $$ SELECT 2 $$; INSERT INTO " + s +
                   ".\"with space\" VALUES (1);"),
              0);
  }
  void TearDown() override {
    // CASCADE removes what the schema holds, but the twin in public lies outside it and needs a
    // drop of its own. IF EXISTS covers a set-up that stopped early and tables a test has already
    // dropped.
    psql("DROP SCHEMA IF EXISTS \"" + schema + "\" CASCADE; DROP TABLE IF EXISTS public." + twin + ";");
    SidebarTest::TearDown();
  }
  // For PostgreSQL the database field of an object holds its schema, so this comparison leaves out
  // the twin in public. An empty result means that the object is not, or no longer, in the loaded
  // schema.
  std::optional<SchemaObject> object(K kind, const std::string& name) {
    for (const auto& o : model->connection().objects())
      if (o.kind == kind && o.name == name && o.database == schema) return o;
    return std::nullopt;
  }
  // Saves a profile of the test server and connects it from the list, as a user does.
  void connectFromTheList(const std::optional<std::string>& envColor = std::nullopt) {
    ConnectionProfile p;
    p.id = Uuid::random();
    p.driverID = "postgres";
    p.name = "Live";
    p.envColor = envColor;
    p.host = requiredEnv("DIZUVAD_TEST_PG_HOST");
    p.port = std::stoi(requiredEnv("DIZUVAD_TEST_PG_PORT"));
    p.username = requiredEnv("DIZUVAD_TEST_PG_USER");
    p.database = requiredEnv("DIZUVAD_TEST_PG_DATABASE");
    p.tlsMode = "disable";
    // Stored under the profile's id before the double click, since connecting has to find the
    // password there.
    secrets->savePassword(requiredEnv("DIZUVAD_TEST_PG_PASSWORD"), KeychainService::SecretKind::database, p.id);
    saveProfile(p);
    settle();
    doubleClickAt(list()->viewport(), list()->visualItemRect(list()->row(p.id)).center());
    ASSERT_TRUE(pumpUntil([&] { return !model->connection().isConnecting(); }, std::chrono::seconds(20)));
    settle();
    ASSERT_TRUE(model->connection().session()) << model->connection().errorMessage().value_or("");
  }
  std::string schema, twin;
};

// On PostgreSQL the row menu's export is the server's own CSV of the whole table.
TEST_F(SidebarLive, ATablesMenuExportsEveryRowFromTheServer) {
  std::string s = "\"" + schema + "\"";
  // The set-up already inserted 1, so adding 2 to 2500 makes 2500 different values.
  ASSERT_EQ(psql("INSERT INTO " + s + ".\"with space\" SELECT g FROM generate_series(2, 2500) AS g;"), 0);
  connectFromTheList();
  // A failed assertion inside the helper ends only the helper, so the test has to stop itself when
  // there is no connection.
  if (HasFatalFailure()) return;
  auto table = object(K::table, "with space");
  ASSERT_TRUE(table);
  const auto path = std::filesystem::temp_directory_path() / ("sidebar-export-" + Uuid::random().string() + ".csv");
  EXPECT_EQ(exportFromTheMenu(objects()->row(table->id()), path), "Exported 2500 rows");
  auto written = lines(path);
  // Removed as soon as it is read, because a failing assertion below would leave the test before a
  // later clean-up.
  std::filesystem::remove(path);
  ASSERT_EQ(written.size(), 2501u);
  EXPECT_EQ(written.front(), "x");
  // The server promises no order for a whole table, so the rows are sorted as numbers first. The
  // header at index 0 is left out, since stoi() would throw on it.
  std::sort(written.begin() + 1, written.end(), [](const std::string& a, const std::string& b) {
    return std::stoi(a) < std::stoi(b);
  });
  // With the header at index 0, line i must hold the number i, so a missing or repeated row shows
  // at its place.
  for (int i = 1; i <= 2500; ++i) ASSERT_EQ(written[static_cast<std::size_t>(i)], std::to_string(i));
}

TEST_F(SidebarLive, PostgresRowsDropTheirOwnObjectAndAskForItsNameOnProduction) {
  connectFromTheList("production");
  if (HasFatalFailure()) return;
  ASSERT_EQ(view->state().sidebarTab(), SidebarTab::objects);

  // Functions are listed with their argument types, which makes the two overloads separate rows
  // with separate ids.
  auto routine = object(K::function, "f(integer, text)");
  ASSERT_TRUE(routine);
  ASSERT_TRUE(object(K::function, "f(integer)"));
  trigger(objects()->row(routine->id()), QString::fromUtf8("Drop Function\xE2\x80\xA6"));
  ASSERT_TRUE(waitUntilRefreshed([&] { return !object(K::function, "f(integer, text)"); }));
  EXPECT_TRUE(object(K::function, "f(integer)"));  // the other overload stays
  auto asked = confirmer->questions().back();
  // The quotes belong round the bare name, with the argument types left outside them. Without the
  // types the statement would not say which overload is meant.
  EXPECT_EQ(asked.second, "DROP FUNCTION IF EXISTS \"" + schema + "\".\"f\"(integer, text);");
  EXPECT_EQ(asked.first.kind, DangerLevel::Kind::typedConfirm);
  // The name to type leaves out the argument types as well as the schema.
  EXPECT_EQ(asked.first.objectName, "f");

  // One row menu item and the exact statement it must ask about. The statement is a std::string
  // because it contains the random schema name.
  struct Case {
    std::string name;
    const char* item;
    std::string statement;
  };
  const Case cases[] = {
      {"a.b", "Drop Table\xE2\x80\xA6", "DROP TABLE IF EXISTS \"" + schema + "\".\"a.b\";"},
      {"Straße", "Drop Table\xE2\x80\xA6", "DROP TABLE IF EXISTS \"" + schema + "\".\"Straße\";"},
      {"with space", "Truncate Table\xE2\x80\xA6", "TRUNCATE TABLE \"" + schema + "\".\"with space\";"},
      {twin, "Drop Table\xE2\x80\xA6", "DROP TABLE IF EXISTS \"" + schema + "\".\"" + twin + "\";"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = object(K::table, c.name);
    ASSERT_TRUE(o);
    // The questions of earlier cases stay in the list, so a new one is recognised by the growing
    // count; otherwise the last entry could still be the previous case's.
    auto before = confirmer->questions().size();
    trigger(objects()->row(o->id()), QString::fromUtf8(c.item));
    ASSERT_TRUE(pumpUntil([&] { return confirmer->questions().size() > before; }));
    auto question = confirmer->questions().back();
    EXPECT_EQ(question.second, c.statement);
    // On production the name to type is the object's own, not its schema's.
    EXPECT_EQ(question.first.kind, DangerLevel::Kind::typedConfirm);
    EXPECT_EQ(question.first.objectName, c.name);
  }
  // The last question was asked before its statement ran, so the effect of the drops is waited for
  // in the schema.
  ASSERT_TRUE(waitUntilRefreshed([&] { return !object(K::table, twin) && !object(K::table, "a.b"); }));
  // Truncating empties the table but does not remove it.
  EXPECT_TRUE(object(K::table, "with space"));
  // The table of the same name in the public schema is untouched.
  EXPECT_EQ(psql("SELECT 1 FROM public." + twin), 0);

  // Show DDL opens the DDL sheet with the table's definition.
  trigger(objects()->row(object(K::table, "with space")->id()), "Show DDL");
  auto* ddl = view->sheets()->sheet(WindowSheet::ddl);
  ASSERT_TRUE(ddl);
  auto* text = ddl->findChild<QPlainTextEdit*>("sheetLoadedText");
  ASSERT_TRUE(text);
  // The sheet opens before its text has arrived, so the definition is waited for.
  EXPECT_TRUE(pumpUntil([&] { return text->toPlainText().contains("CREATE TABLE"); }));

  // A reference jumps to the referenced table in its own schema, not to a namesake.
  ASSERT_EQ(psql("CREATE TABLE \"" + schema + "\"." + twin + " (x int);"), 0);
  // The table was created by psql behind the application's back, so the schema has to be read
  // again before the tree can know it.
  model->connection().refreshSchema();
  ASSERT_TRUE(waitUntilRefreshed([&] { return object(K::table, twin).has_value(); }));
  // Both schemas now hold a table of this name, so only the schema given in the reference can
  // decide which one opens.
  for (const std::string& in : {schema, std::string("public")}) {
    model->schema().jumpToReference(ForeignKeyInfo{"x", twin, "x", in}, OrvelValue::fromInt(1));
    settle();
    ASSERT_TRUE(model->tabs().activeTab() && model->tabs().activeTab()->table());
    EXPECT_EQ(model->tabs().activeTab()->table()->object.database, in);
  }

  // The plus button of Functions opens the PostgreSQL skeleton.
  view->state().setDDLObject(std::nullopt);
  settle();
  tree()->findChild<QToolButton*>("add_function")->click();
  settle();
  ASSERT_TRUE(model->tabs().activeTab());
  // The same button kind opened SQLite's skeleton in an earlier test; here the text must be the
  // one for PostgreSQL.
  EXPECT_EQ(model->tabs().activeTab()->editor()->script(), CreationTemplates::function(DriverID::postgres).text);
}

}  // namespace
}  // namespace orvel::testing
