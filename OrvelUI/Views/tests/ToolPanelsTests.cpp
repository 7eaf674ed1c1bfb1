// The tool panels over real store rows and a real SQLite connection, opened from the menu
// record as a user would: history paging, search, reopening and Clear All; saved queries
// listing, searching, saving, renaming, opening and deleting; artifacts listing, searching,
// saving, opening and deleting; the process list's guards.
#include <sqlite3.h>

#include <cmath>

#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverKit/testing/TestServerConfig.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelDriverPostgres/PostgresDriverConnection.h"
#include "OrvelCore/ResultBuffer.h"
#include "OrvelStore/KeychainService.h"
#include "OrvelStore/OrvelStore.h"
#include "OrvelUI/Views/Common/SharedControls.h"
#include "OrvelUI/Views/Tools/ArtifactsView.h"
#include "OrvelUI/Views/Tools/HistoryView.h"
#include "OrvelUI/Views/Tools/ProcessListView.h"
#include "OrvelUI/Views/Tools/SavedQueriesView.h"
#include "WindowShellFixture.h"

namespace orvel::testing {
namespace {

// A statement far wider than a tool panel: sixty columns named one by one.
std::string longSelect() {
  std::string columns;
  for (int i = 0; i < 60; ++i) columns += (i ? ", column_" : "column_") + std::to_string(i);
  return "SELECT " + columns + " FROM users";
}

class ToolPanelsTest : public WindowShellTest {
 protected:
  void connectShop() {
    openDatabase(makeDatabase("shop.sqlite", "CREATE TABLE users(id INTEGER PRIMARY KEY, name TEXT);"));
    ASSERT_TRUE(model->connection().session());
  }
  template <class Panel>
  Panel* panel() {
    Panel* found = nullptr;
    pumpUntil([&] {
      for (auto* p : view->findChildren<Panel*>())
        if (p->isVisible()) found = p;
      return found != nullptr;
    });
    return found;
  }
  // Answers the confirmation shown over the window.
  bool answer(bool confirm, const QString& typed = {}) {
    QDialog* dialog = nullptr;
    if (!pumpUntil([&] { return (dialog = shown<QDialog>("toolConfirmation")) != nullptr; })) return false;
    if (!typed.isEmpty()) QTest::keyClicks(dialog->findChild<QLineEdit*>("confirmTyped"), typed);
    auto* button = dialog->findChild<QPushButton*>(confirm ? "confirmAction" : "confirmCancel");
    if (!button->isEnabled()) return false;
    button->click();
    settle();
    return true;
  }
  void recordHistory(int count) {
    auto start = std::chrono::system_clock::now() - std::chrono::hours(1);
    for (int i = 0; i < count; ++i) {
      QueryHistoryEntry entry;
      entry.id = Uuid::random();
      entry.profileID = std::nullopt;
      entry.sql = "SELECT " + std::to_string(i) + (i % 10 == 0 ? " AS tenth" : "");
      entry.startedAt = start + std::chrono::seconds(i);
      entry.durationMS = i;
      entry.status = i % 3 == 0 ? "success" : i % 3 == 1 ? "failed" : "cancelled";
      if (i % 3 == 0) entry.rowCount = 1;
      if (i % 3 == 1) entry.errorMessage = "no such table";
      model->store()->record(entry);
    }
  }
};

TEST_F(ToolPanelsTest, HistoryPagesSearchesReopensAndClearsAfterAsking) {
  view->show();
  connectShop();
  recordHistory(250);
  view->menuActions().showHistory();
  auto* history = panel<HistoryView>();
  ASSERT_TRUE(history);
  auto* list = history->list();
  auto entries = [&] { return model->library().historyEntries().size(); };
  ASSERT_TRUE(pumpUntil([&] { return entries() >= 100; }));
  // Scrolling to the end loads the next page, until the last one.
  for (int i = 0; i < 5 && entries() < 250; ++i) {
    settle();
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    history->loadMoreIfAtEnd();
    settle();
  }
  EXPECT_EQ(entries(), 250u);
  EXPECT_FALSE(model->library().hasMoreHistory());
  settle();
  EXPECT_EQ(list->count(), 250);  // no loader row after the last page
  auto* first = list->itemWidget(list->item(0));
  EXPECT_EQ(first->findChild<QLabel*>("historySQL")->text(), "SELECT 249");
  EXPECT_EQ(first->findChild<QLabel*>("historyStatus")->property("status").toString(), "success");

  auto* search = history->findChild<QLineEdit*>("toolSearch");
  QTest::keyClicks(search, "TENTH");
  settle();
  EXPECT_EQ(list->count(), 25);
  auto tabs = model->tabs().tabs().size();
  list->itemWidget(list->item(0))->findChild<QToolButton*>("historyInsert")->click();
  settle();
  EXPECT_EQ(model->tabs().tabs().size(), tabs + 1);
  ASSERT_TRUE(model->tabs().activeTab()->editor());
  EXPECT_EQ(model->tabs().activeTab()->editor()->script(), "SELECT 240 AS tenth");

  // The new editor takes the focus first, as it does for a user.
  QTest::qWait(50);
  settle();
  view->menuActions().showHistory();
  history = panel<HistoryView>();
  // Double-clicking a statement's row opens it in an editor as well.
  list = history->list();
  ASSERT_TRUE(pumpUntil([&] { return list->count() >= 2; }));
  settle();
  tabs = model->tabs().tabs().size();
  const std::string chosen = list->item(1)->toolTip().toStdString();
  auto* second = list->itemWidget(list->item(1));
  ASSERT_TRUE(second);
  auto* statement = second->findChild<QLabel*>("historySQL");
  doubleClickAt(statement, statement->rect().center());  // on the statement's text, as a user does
  settle();
  EXPECT_EQ(model->tabs().tabs().size(), tabs + 1);
  ASSERT_TRUE(model->tabs().activeTab()->editor());
  EXPECT_EQ(model->tabs().activeTab()->editor()->script(), chosen);
  QTest::qWait(50);
  settle();
  view->menuActions().showHistory();
  history = panel<HistoryView>();
  search = history->findChild<QLineEdit*>("toolSearch");
  search->clear();
  settle();
  auto* clear = history->findChild<QPushButton*>("historyClearAll");
  clear->click();
  ASSERT_TRUE(answer(false));
  EXPECT_FALSE(model->library().historyEntries().empty());
  clear->click();
  ASSERT_TRUE(answer(true));
  EXPECT_TRUE(model->library().historyEntries().empty());
  settle();
  EXPECT_FALSE(clear->isEnabled());
  EXPECT_EQ(history->findChild<QLabel*>("toolEmptyTitle")->text(), "No history yet");
}

// A statement longer than the row shows two lines, the second cut with an ellipsis, in a
// row tall enough for both; a short one keeps a row of one line. Widening the panel gives
// the long one's text more room. One row is counted in the singular.
TEST_F(ToolPanelsTest, HistoryCutsALongStatementToTwoLinesWithAnEllipsis) {
  view->show();
  connectShop();
  for (const std::string& sql : {longSelect(), std::string("SELECT 1")}) {
    QueryHistoryEntry entry;
    entry.id = Uuid::random();
    entry.sql = sql;
    entry.startedAt = std::chrono::system_clock::now();
    entry.status = "success";
    entry.rowCount = 1;
    model->store()->record(entry);
  }
  view->menuActions().showHistory();
  auto* history = panel<HistoryView>();
  ASSERT_TRUE(history);
  auto* list = history->list();
  ASSERT_TRUE(pumpUntil([&] { return list->count() == 2; }));
  settle();
  auto preview = [&](int row) { return list->itemWidget(list->item(row))->findChild<QLabel*>("historySQL"); };
  auto* longOne = preview(1);  // newest first
  auto* shortOne = preview(0);
  ASSERT_EQ(shortOne->text(), "SELECT 1");
  EXPECT_TRUE(list->itemWidget(list->item(0))->findChild<QLabel*>("historyDetail")->text().endsWith("   1 row"));
  ASSERT_EQ(longOne->toolTip().toStdString(), longSelect());
  auto checkTwoLines = [&] {
    QStringList lines = longOne->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << longOne->text().toStdString();
    EXPECT_TRUE(lines[1].endsWith(QString::fromUtf8("\xE2\x80\xA6"))) << lines[1].toStdString();
    for (const auto& line : lines) EXPECT_LE(longOne->fontMetrics().horizontalAdvance(line), longOne->width());
    EXPECT_GE(longOne->height(), 2 * longOne->fontMetrics().lineSpacing());
    EXPECT_GT(list->visualItemRect(list->item(1)).height(), list->visualItemRect(list->item(0)).height());
  };
  checkTwoLines();
  QString narrow = longOne->text();
  history->window()->resize(history->window()->width() + 300, history->window()->height());
  settle();
  checkTwoLines();
  EXPECT_GT(longOne->text().size(), narrow.size());
}

// Entries are kept apart by a line across the list under each of them but the last.
TEST_F(ToolPanelsTest, HistoryEntriesAreSeparatedByALine) {
  view->show();
  connectShop();
  recordHistory(3);
  view->menuActions().showHistory();
  auto* history = panel<HistoryView>();
  ASSERT_TRUE(history);
  auto* list = history->list();
  ASSERT_TRUE(pumpUntil([&] { return list->count() == 3; }));
  settle();
  const QImage shot = list->viewport()->grab().toImage();
  const qreal ratio = shot.devicePixelRatio();
  const QColor base = list->viewport()->palette().color(QPalette::Base);
  // How much of a row's width is drawn in another colour than the list's on line y.
  auto drawnShare = [&](int y) {
    int drawn = 0;
    const int width = list->viewport()->width();
    for (int x = 0; x < width; ++x)
      if (shot.pixelColor(int(x * ratio), int(y * ratio)) != base) ++drawn;
    return double(drawn) / width;
  };
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    const QRect rect = list->visualItemRect(list->item(row));
    ASSERT_FALSE(rect.isEmpty());
    if (row < 2) EXPECT_GT(drawnShare(rect.bottom()), 0.8) << "no line under the entry";
    else EXPECT_LT(drawnShare(rect.bottom()), 0.2) << "a line under the last entry";
  }
  if (const char* shots = std::getenv("DIZUVAD_SCREENSHOT_DIR"); shots && *shots)
    history->grab().save(QString::fromUtf8(shots) + QStringLiteral("/history-separators.png"));
}

TEST_F(ToolPanelsTest, SavedQueriesListSaveRenameOpenAndDeleteAfterAsking) {
  view->show();
  connectShop();
  model->tabs().newQueryTab();
  model->tabs().activeTab()->editor()->setText(u"SELECT name FROM users");
  QTest::qWait(50);  // the new editor takes the focus first
  settle();
  ASSERT_FALSE(model->library().saveSavedQuery("Global one", "SELECT 1", std::string("Reports"), true));
  view->menuActions().showSavedQueries();
  auto* saved = panel<SavedQueriesView>();
  ASSERT_TRUE(saved);
  auto* tree = saved->tree();
  ASSERT_EQ(saved->grouped().size(), 1u);
  EXPECT_EQ(tree->topLevelItem(0)->text(0), "Reports");
  EXPECT_EQ(tree->topLevelItem(0)->child(0)->data(0, Qt::UserRole + 3).toString(), "globe");

  // Save the text of the editor the panel was opened from, for this connection, without folder.
  saved->findChild<QPushButton*>("savedQueryShowForm")->click();
  auto* save = saved->findChild<QPushButton*>("savedQuerySave");
  EXPECT_FALSE(save->isEnabled());
  QTest::keyClicks(saved->findChild<QLineEdit*>("savedQueryName"), "Names");
  ASSERT_TRUE(save->isEnabled());
  save->click();
  settle();
  EXPECT_FALSE(saved->findChild<QLabel*>("savedQueryError")->isVisible());
  auto groups = saved->grouped();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].first, std::nullopt);  // the group without folder first
  EXPECT_EQ(groups[0].second.front().name, "Names");
  // A file opened without a profile has no profile to save for: the query is global.
  EXPECT_EQ(tree->topLevelItem(0)->child(0)->data(0, Qt::UserRole + 3).toString(), "globe");

  // Search by text, ignoring case.
  QTest::keyClicks(saved->findChild<QLineEdit*>("toolSearch"), "FROM USERS");
  ASSERT_EQ(saved->grouped().size(), 1u);
  saved->findChild<QLineEdit*>("toolSearch")->clear();

  // Rename in place.
  auto* row = tree->topLevelItem(0)->child(0);
  row->setText(0, "  Renamed\t");
  settle();
  ASSERT_TRUE(pumpUntil([&] { return saved->grouped()[0].second.front().name == "Renamed"; }));

  // Delete asks first.
  auto deleteButton = [&] {
    return tree->itemWidget(tree->topLevelItem(1)->child(0), 1)->findChild<QToolButton*>("savedQueryDelete");
  };
  deleteButton()->click();
  ASSERT_TRUE(answer(false));
  EXPECT_EQ(saved->grouped().size(), 2u);
  deleteButton()->click();
  ASSERT_TRUE(answer(true));
  ASSERT_EQ(saved->grouped().size(), 1u);
  ASSERT_EQ(model->store()->savedQueries(std::nullopt).size(), 1u);
  EXPECT_EQ(model->store()->savedQueries(std::nullopt).front().name, "Renamed");

  // Open closes the panel.
  tree->itemWidget(tree->topLevelItem(0)->child(0), 1)->findChild<QToolButton*>("savedQueryOpen")->click();
  settle();
  for (const auto& tab : model->tabs().tabs()) EXPECT_NE(tab.id(), "tool:savedQueries");
}

// Each saved query's row shows its statement under its name, in at most two lines: a long
// one makes a taller row than a short one, and the statement is drawn below the name.
TEST_F(ToolPanelsTest, SavedQueryRowsShowTheirStatementUnderTheirName) {
  view->show();
  connectShop();
  ASSERT_FALSE(model->library().saveSavedQuery("Long", longSelect(), std::nullopt, true));
  ASSERT_FALSE(model->library().saveSavedQuery("Short", "SELECT 1", std::nullopt, true));
  view->menuActions().showSavedQueries();
  auto* saved = panel<SavedQueriesView>();
  ASSERT_TRUE(saved);
  auto* tree = saved->tree();
  settle();
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  auto* section = tree->topLevelItem(0);
  ASSERT_EQ(section->childCount(), 2);
  QTreeWidgetItem* longRow = section->child(0)->text(0) == "Long" ? section->child(0) : section->child(1);
  QTreeWidgetItem* shortRow = longRow == section->child(0) ? section->child(1) : section->child(0);
  QRect longRect = tree->visualItemRect(longRow), shortRect = tree->visualItemRect(shortRow);
  QRect nameOnly = tree->visualItemRect(section);
  EXPECT_GT(shortRect.height(), nameOnly.height());
  EXPECT_GT(longRect.height(), shortRect.height());
  // Ink in the statement's part of the row, below the name's line.
  QImage shot = tree->viewport()->grab(longRect).toImage();
  QRgb background = shot.pixel(shot.width() - 2, shot.height() - 2);
  int inkRows = 0;
  for (int y = nameOnly.height(); y < shot.height(); ++y) {
    bool ink = false;
    for (int x = 0; x < shot.width() && !ink; ++x) ink = qAbs(qGray(shot.pixel(x, y)) - qGray(background)) > 40;
    inkRows += ink;
  }
  EXPECT_GT(inkRows, QFontMetrics(tree->font()).height() / 2);
  EXPECT_EQ(longRow->toolTip(0).toStdString(), longSelect());
}

TEST_F(ToolPanelsTest, ArtifactsListSearchSaveOpenAndDeleteAfterAsking) {
  view->show();
  ConnectionProfile profile;
  profile.id = Uuid::random();
  profile.driverID = "sqlite";
  profile.name = "Shop";
  profile.filePath = makeDatabase("shop.sqlite", "CREATE TABLE users(id INTEGER PRIMARY KEY, name TEXT);");
  profile.createdAt = std::chrono::system_clock::now();
  saveProfile(profile);
  view->connectProfile(profile);
  ASSERT_TRUE(pumpUntil([&] { return model->connection().session().has_value(); }));
  auto store = model->store();
  auto stored = [&](const std::string& title, Artifact::Kind kind, std::optional<std::string> payload, int ageSeconds,
                    const Uuid& profileID) {
    Artifact a;
    a.id = Uuid::random();
    a.profileID = profileID;
    a.kind = kind;
    a.title = title;
    a.createdAt = a.updatedAt = std::chrono::system_clock::now() - std::chrono::seconds(ageSeconds);
    store->saveArtifact(a);
    if (payload) store->appendArtifactVersion(a.id, *payload, std::nullopt);
    return a;
  };
  stored("Monthly REVENUE", Artifact::Kind::editorTab, "SELECT 42 AS answer", 30, profile.id);
  stored("Nearest points", Artifact::Kind::qdrantQuery, "{}", 20, profile.id);
  stored("Scratch", Artifact::Kind::other, std::nullopt, 10, profile.id);
  stored("Someone else's", Artifact::Kind::editorTab, "SELECT 0", 5, Uuid::random());

  view->menuActions().showArtifacts();
  auto* artifacts = panel<ArtifactsView>();
  ASSERT_TRUE(artifacts);
  auto titles = [&] {
    std::vector<std::string> out;
    for (const auto& a : artifacts->shown()) out.push_back(a.title);
    return out;
  };
  // The profile's own, most recently updated first.
  EXPECT_EQ(titles(), (std::vector<std::string>{"Scratch", "Nearest points", "Monthly REVENUE"}));
  auto* list = artifacts->list();
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->itemWidget(list->item(1))->findChild<QLabel*>("artifactRowKind")->text(), "qdrantQuery");

  auto* search = artifacts->findChild<QLineEdit*>("toolSearch");
  QTest::keyClicks(search, "revenue");
  EXPECT_EQ(titles(), std::vector<std::string>{"Monthly REVENUE"});
  search->clear();
  QTest::keyClicks(search, "qdrantQuery");  // only titles are searched
  EXPECT_TRUE(titles().empty());
  EXPECT_EQ(artifacts->findChild<QStackedWidget*>()->currentIndex(), 0);  // "No artifacts yet"
  search->clear();

  // While the panel is the focused pane's tab there is nothing to save.
  auto* showForm = artifacts->findChild<QPushButton*>("artifactShowForm");
  EXPECT_FALSE(showForm->isEnabled());

  // Delete asks first.
  auto rowButton = [&](int row, const char* name) { return list->itemWidget(list->item(row))->findChild<QToolButton*>(name); };
  rowButton(0, "artifactDelete")->click();
  ASSERT_TRUE(answer(false));
  EXPECT_EQ(store->artifacts(profile.id).size(), 3u);
  rowButton(0, "artifactDelete")->click();
  ASSERT_TRUE(answer(true));
  EXPECT_EQ(store->artifacts(profile.id).size(), 2u);
  EXPECT_EQ(titles(), (std::vector<std::string>{"Nearest points", "Monthly REVENUE"}));

  // Open fills a new editor tab from the newest version and closes the panel.
  rowButton(1, "artifactOpen")->click();
  settle();
  ASSERT_TRUE(model->tabs().activeTab() && model->tabs().activeTab()->editor());
  EXPECT_EQ(model->tabs().activeTab()->editor()->script(), "SELECT 42 AS answer");
  for (const auto& tab : model->tabs().tabs()) EXPECT_NE(tab.id(), "tool:artifacts");

  // With the panel in one pane and an editor focused in another, the editor's text saves.
  view->menuActions().showArtifacts();
  artifacts = panel<ArtifactsView>();
  ASSERT_TRUE(artifacts);
  model->tabs().splitFocusedGroup(false);
  settle();
  model->tabs().newQueryTab();
  model->tabs().activeTab()->editor()->setText(u"SELECT name FROM users");
  settle();
  showForm = artifacts->findChild<QPushButton*>("artifactShowForm");
  ASSERT_TRUE(pumpUntil([&] { return showForm->isEnabled(); }));
  showForm->click();
  auto* save = artifacts->findChild<QPushButton*>("artifactSave");
  EXPECT_FALSE(save->isEnabled());
  QTest::keyClicks(artifacts->findChild<QLineEdit*>("artifactTitle"), "User names");
  ASSERT_TRUE(save->isEnabled());
  save->click();
  settle();
  EXPECT_FALSE(artifacts->findChild<QWidget*>("artifactSaveForm")->isVisible());
  EXPECT_EQ(artifacts->shown().front().title, "User names");
  auto latest = store->latestArtifactVersion(artifacts->shown().front().id);
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->payload, "SELECT name FROM users");
}

TEST_F(ToolPanelsTest, AFailedSaveSaysSoAndKeepsTheForm) {
  view->show();
  connectShop();
  model->tabs().newQueryTab();
  model->tabs().activeTab()->editor()->setText(u"SELECT 2");
  QTest::qWait(50);
  settle();
  view->menuActions().showSavedQueries();
  auto* saved = panel<SavedQueriesView>();
  ASSERT_TRUE(saved);
  // The store's table is gone: the write fails.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "store.sqlite").c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "DROP TABLE saved_query", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  saved->findChild<QPushButton*>("savedQueryShowForm")->click();
  QTest::keyClicks(saved->findChild<QLineEdit*>("savedQueryName"), "Lost");
  saved->findChild<QPushButton*>("savedQuerySave")->click();
  settle();
  auto* error = saved->findChild<QLabel*>("savedQueryError");
  EXPECT_TRUE(error->isVisible());
  EXPECT_TRUE(error->text().startsWith("The query was not saved"));
  EXPECT_TRUE(saved->findChild<QWidget*>("savedQueryForm")->isVisible());
}

TEST(ProcessRows, KillOnlyForASCIIDigitIds) {
  EXPECT_TRUE((ProcessRow{"12345"}).canKill());
  for (const char* bad : {"", "12a", "-1", "1 2", "\xD9\xA3"}) EXPECT_FALSE((ProcessRow{bad}).canKill()) << bad;
}

// The panel over rows of the process list's shape (read from a SQLite statement, as the
// bound load leaves the buffer alone without a server): a long statement of two lines is
// one line cut in its middle, and the footer counts in the singular for one.
TEST_F(ToolPanelsTest, ALongStatementIsOneLineCutInItsMiddleAndOneSessionIsSingular) {
  connectShop();
  std::string query = "SELECT " + std::string(300, 'a') + "\n       FROM orders_end";
  auto buffer = ResultBuffer::make();
  buffer->consume(model->connection().session()->connection->execute(
      "SELECT '12' AS pid, 'kari' AS user, 'shop' AS db, 'active' AS state, '" + query +
      "' AS query, '3' AS seconds UNION ALL SELECT '7', NULL, NULL, NULL, NULL, '90'"));
  ASSERT_TRUE(pumpUntil([&] { return buffer->rowCount() == 2; }));
  ProcessListView panel(model, buffer, {});
  panel.resize(700, 300);
  panel.show();
  settle();
  auto* table = panel.table();
  ASSERT_EQ(table->rowCount(), 3);  // the session, the heading, the background process
  EXPECT_EQ(table->item(0, 4)->toolTip().toStdString(), query);
  EXPECT_EQ(panel.findChild<QLabel*>("processCount")->text().toStdString(), "1 session \u00b7 1 background process");

  // The query cell's ink spans one line of the table's font, not two.
  QRect cell = table->visualRect(table->model()->index(0, 4));
  ASSERT_LT(cell.width(), table->fontMetrics().horizontalAdvance(QString::fromStdString(query)));
  QImage shot = table->viewport()->grab(cell).toImage();
  QRgb background = shot.pixel(1, 1);
  int top = shot.height(), bottom = -1;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 2; x < shot.width() - 2; ++x)
      if (qGray(shot.pixel(x, y)) < qGray(background) - 60) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  ASSERT_GE(bottom, top) << "no text drawn in the query cell";
  EXPECT_LE(bottom - top + 1, table->fontMetrics().height() * shot.devicePixelRatio());
}

}  // namespace
}  // namespace orvel::testing

namespace orvel::testing {
namespace {

// The first column of the first row the statement returns, as text.
std::string firstValue(DriverConnection& connection, const std::string& sql) {
  auto stream = connection.execute(sql);
  std::string value;
  while (auto event = stream.next())
    if (event->kind() == ResultEvent::Kind::rows && !event->rowBatch().empty() && value.empty())
      value = event->rowBatch().front().front().displayString().value_or("");
  return value;
}

class ToolPanelsPostgresTest : public ToolPanelsTest {};

// The window is connected to a production PostgreSQL profile: Kill asks for the session
// id to be typed, then the backend is gone from pg_stat_activity.
TEST_F(ToolPanelsPostgresTest, KillEndsARealBackendAfterTypedConfirmation) {
  DriverRegistry::registerDriver<PostgresDriver>();
  auto config = testPostgresConfig("victim");
  ConnectionProfile profile;
  profile.id = Uuid::random();
  profile.driverID = "postgres";
  profile.name = "Production PG";
  profile.envColor = "production";
  profile.host = config.host;
  profile.port = config.port;
  profile.username = config.username;
  profile.database = config.database;
  profile.tlsMode = "disable";
  secrets->savePassword(*config.password, KeychainService::SecretKind::database, profile.id);
  saveProfile(profile);
  view->show();
  view->connectProfile(profile);
  ASSERT_TRUE(pumpUntil([&] { return !model->connection().isConnecting(); }));
  ASSERT_TRUE(model->connection().session()) << model->connection().errorMessage().value_or("");
  settle();
  ASSERT_TRUE(view->menuActions().processListSupported);

  auto victim = std::make_shared<PostgresDriverConnection>(config);
  auto observer = std::make_shared<PostgresDriverConnection>(config);
  std::string pid = firstValue(*victim, "SELECT pg_backend_pid()");
  ASSERT_FALSE(pid.empty());

  view->menuActions().showProcesses();
  auto* processes = panel<ProcessListView>();
  ASSERT_TRUE(processes);
  auto* table = processes->table();
  int row = -1;
  ASSERT_TRUE(pumpUntil([&] {
    for (int r = 0; r < table->rowCount(); ++r)
      if (table->item(r, 0) && table->item(r, 0)->text().toStdString() == pid) row = r;
    return row >= 0;
  }));
  // The server's own processes (no user or no state) come after the client sessions,
  // under their heading, without Kill.
  int heading = -1;
  for (int r = 0; r < table->rowCount(); ++r)
    if (table->item(r, 0) && table->item(r, 0)->data(Qt::UserRole).toString() == "backgroundHeading") heading = r;
  ASSERT_GT(heading, row);
  EXPECT_EQ(table->item(heading, 0)->text(), "Background processes");
  EXPECT_EQ(table->columnSpan(heading, 0), 7);
  for (int r = 0; r < table->rowCount(); ++r) {
    if (r == heading) continue;
    bool background = table->item(r, 1)->text().isEmpty() || table->item(r, 3)->text().isEmpty();
    EXPECT_EQ(background, r > heading) << r;
    EXPECT_EQ(table->cellWidget(r, 6) != nullptr, r < heading) << r;
    // A server process is named by its kind, not left a bare number.
    if (r > heading) {
      EXPECT_FALSE(table->item(r, 4)->text().isEmpty()) << table->item(r, 0)->text().toStdString();
    }
  }
  EXPECT_TRUE(processes->findChild<QLabel*>("processCount")->text().contains("background processes"));
  auto* kill = qobject_cast<QPushButton*>(table->cellWidget(row, 6));
  ASSERT_TRUE(kill && kill->isEnabled());
  kill->click();
  // Wide enough that a title bar shows the whole question beside its buttons.
  ASSERT_TRUE(pumpUntil([&] { return shown<QDialog>("toolConfirmation") != nullptr; }));
  auto* confirmation = shown<QDialog>("toolConfirmation");
  EXPECT_EQ(confirmation->windowTitle().toStdString(), "Terminate session " + pid + "?");
  EXPECT_GE(confirmation->width(), titleBarWidth(confirmation));
  if (const char* shots = std::getenv("DIZUVAD_SCREENSHOT_DIR"); shots && *shots)
    confirmation->grab().save(QString::fromUtf8(shots) + QStringLiteral("/kill-confirmation.png"));
  // Cancelling leaves the backend alone; the action needs the id typed.
  ASSERT_TRUE(answer(false));
  EXPECT_EQ(firstValue(*observer, "SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid), "1");
  kill->click();
  EXPECT_FALSE(answer(true));  // nothing typed: the button stays disabled
  shown<QDialog>("toolConfirmation")->reject();
  settle();
  kill = qobject_cast<QPushButton*>(table->cellWidget(row, 6));
  kill->click();
  ASSERT_TRUE(answer(true, QString::fromStdString(pid)));
  ASSERT_TRUE(pumpUntil([&] {
    return firstValue(*observer, "SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid) == "0";
  }));
  EXPECT_FALSE(processes->findChild<QLabel*>("processKillError")->isVisible());
}

// A role without pg_read_all_stats, in the window at its first-start size: the texts that
// stand for what the server hides from it (the server's own processes and other roles'
// sessions) fit their cells whole, in the font the table draws them in.
TEST_F(ToolPanelsPostgresTest, HiddenProcessesAreNamedWholeInTheDefaultWindow) {
  DriverRegistry::registerDriver<PostgresDriver>();
  auto admin = std::make_shared<PostgresDriverConnection>(testPostgresConfig("admin"));
  const std::string role = "processes_reader_" + Uuid::random().string().substr(0, 8);
  firstValue(*admin, "CREATE ROLE " + role + " LOGIN PASSWORD 'reader-pw'");
  auto config = testPostgresConfig("reader");
  ConnectionProfile profile;
  profile.id = Uuid::random();
  profile.driverID = "postgres";
  profile.name = "Reader";
  profile.host = config.host;
  profile.port = config.port;
  profile.username = role;
  profile.database = config.database;
  profile.tlsMode = "disable";
  secrets->savePassword("reader-pw", KeychainService::SecretKind::database, profile.id);
  saveProfile(profile);
  view->resize(1240, 800);
  view->show();
  view->connectProfile(profile);
  ASSERT_TRUE(pumpUntil([&] { return !model->connection().isConnecting(); }));
  ASSERT_TRUE(model->connection().session()) << model->connection().errorMessage().value_or("");
  settle();
  view->menuActions().showProcesses();
  auto* processes = panel<ProcessListView>();
  ASSERT_TRUE(processes);
  auto* table = processes->table();
  auto hiddenRows = [&] {
    std::vector<int> rows;
    for (int r = 0; r < table->rowCount(); ++r)
      if (table->item(r, 4) && table->item(r, 4)->text().contains("hidden from this role")) rows.push_back(r);
    return rows;
  };
  ASSERT_TRUE(pumpUntil([&] { return !hiddenRows().empty(); }));
  settle();
  // The item's text stands inside the cell's margins on both sides, as the delegate draws it.
  const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
  for (int r : hiddenRows()) {
    const QString text = table->item(r, 4)->text();
    SCOPED_TRACE(text.toStdString());
    const QRect cell = table->visualRect(table->model()->index(r, 4));
    EXPECT_LE(cell.right(), table->viewport()->width() - 1) << "the cell runs past the table's visible width";
    EXPECT_GE(cell.width() - 2 * margin, std::ceil(QFontMetricsF(table->font()).horizontalAdvance(text)))
        << "a cell " << cell.width() << " px wide";
  }
  if (const char* shots = std::getenv("DIZUVAD_SCREENSHOT_DIR"); shots && *shots)
    view->grab().save(QString::fromUtf8(shots) + QStringLiteral("/processes-reader.png"));
  model->connection().disconnect();
  ASSERT_TRUE(pumpUntil([&] { return !model->connection().session(); }));
  firstValue(*admin, "DROP ROLE " + role);
}

}  // namespace
}  // namespace orvel::testing
