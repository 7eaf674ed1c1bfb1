/*
 * Drives the main window as a user would, for tests that browse and write document, search and
 * vector stores. SetUp makes the drivers and the alert that confirms writes available, connectTo
 * opens the session, and openCollection returns the tab that the menu and sheet helpers act on.
 * Those helpers only start a write: the caller then waits with finished, which pumps the event
 * loop until the tab is idle. A write that raises an alert needs whenModal armed beforehand,
 * because the answer comes from a timer.
 */
#include "DataSourceWindowFixture.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

#include "OrvelDataSourceKit/DataSourceRegistry.h"
#include "OrvelDriverElasticsearch/ElasticsearchDriver.h"
#include "OrvelDriverMongo/MongoDriver.h"
#include "OrvelDriverQdrant/QdrantDriver.h"
#include "OrvelUI/Views/DataSource/AlertDataSourceWriteConfirmer.h"
#include "OrvelUI/Views/Grids/DocumentCellViewerSheet.h"
#include "OrvelUI/Views/Grids/DocumentGridView.h"

namespace orvel::testing {

void DataSourceWindowTest::SetUp() {
  WindowShellTest::SetUp();
  DataSourceRegistry::registerDriver<MongoDriver>();
  DataSourceRegistry::registerDriver<QdrantDriver>();
  DataSourceRegistry::registerDriver<ElasticsearchDriver>();
  // Set on the class, not on a window, so it stays in force until TearDown takes it away again.
  WorkspaceDataSources::setDataSourceWriteConfirmer(std::make_shared<AlertDataSourceWriteConfirmer>());
  view->show();
}

void DataSourceWindowTest::TearDown() {
  WorkspaceDataSources::setDataSourceWriteConfirmer(nullptr);
  WindowShellTest::TearDown();
}

void DataSourceWindowTest::connectTo(const std::string& driverID, int port, std::optional<std::string> database,
                                    bool production) {
  ConnectionProfile profile;
  // A fresh id makes a second connectTo in the same test a separate profile.
  profile.id = Uuid::random();
  profile.driverID = driverID;
  profile.name = "Fixture";
  profile.host = "127.0.0.1";
  profile.port = port;
  profile.database = std::move(database);
  profile.tlsMode = "disable";
  if (production) profile.envColor = "production";
  bool done = false;
  // The callback carries no result, so success is read from the session afterwards, with the
  // model's error message printed when there is none.
  model->connection().connectDataSource(profile, false, [&] { done = true; });
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  ASSERT_TRUE(model->connection().dataSourceSession()) << model->connection().errorMessage().value_or("");
  settle();
}

CollectionTabView* DataSourceWindowTest::openCollection(const std::string& name) {
  for (const auto& ref : model->connection().collections()) {
    if (ref.name != name) continue;
    model->dataSources().openCollection(ref);
    settle();
    for (auto* tab : view->findChildren<CollectionTabView*>()) {
      // Hidden tabs are skipped before waiting. A read that failed also counts as finished, so a
      // tab showing an error is returned too.
      if (tab->isVisible() && finished(tab)) return tab;
    }
  }
  ADD_FAILURE() << "no collection tab for " << name;
  return nullptr;
}

bool DataSourceWindowTest::finished(CollectionTabView* tab) {
  // The label must match the status bar's wording exactly, ellipsis included; with another wording
  // this half of the test would hold at once and the wait could end during a read.
  bool ended = pumpUntil([&] {
    return !tab->isWriting() && tab->statusBar()->stateText() != QString::fromUtf8("Running\xE2\x80\xA6");
  });
  settle();
  return ended;
}

// Needs at least one row, since the menu is opened on the first. That row belongs to the
// selection, so the action covers all of it: {1, 4, 2} gives "Delete 3 row(s)".
void DataSourceWindowTest::deleteThroughMenu(CollectionTabView* tab, const std::vector<int>& rows) {
  tab->grid()->clearSelection();
  for (int row : rows) {
    tab->grid()->selectionModel()->select(tab->grid()->model()->index(row, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  auto menu = tab->grid()->makeContextMenu(rows.front());
  ASSERT_TRUE(menu);
  QAction* remove = nullptr;
  for (auto* action : menu->actions())
    if (action->text().startsWith("Delete")) remove = action;
  ASSERT_TRUE(remove);
  EXPECT_EQ(remove->text(), rows.size() == 1 ? QString("Delete 1 row") : QString("Delete %1 row(s)").arg(rows.size()));
  remove->trigger();
}

void DataSourceWindowTest::editThroughViewer(CollectionTabView* tab, int row,
                                             const std::function<std::string(std::string)>& edit) {
  auto menu = tab->grid()->makeContextMenu(row);
  ASSERT_TRUE(menu);
  // Relies on viewing being the menu's first action.
  menu->actions().front()->trigger();
  auto* sheet = tab->sheet();
  ASSERT_TRUE(sheet);
  auto* editor = sheet->findChild<QPlainTextEdit*>("documentEditor");
  ASSERT_TRUE(editor) << "the viewer is read-only";
  // The callback gets the whole text and returns the whole replacement; returning it unchanged
  // stages no difference.
  editor->setPlainText(QString::fromStdString(edit(editor->toPlainText().toStdString())));
  auto* stage = button(sheet, "Stage Change");
  ASSERT_TRUE(stage);
  stage->click();
}

void DataSourceWindowTest::insertThroughSheet(CollectionTabView* tab, const std::string& json) {
  auto* insert = tab->findChild<QAbstractButton*>("insertButton");
  ASSERT_TRUE(insert);
  ASSERT_TRUE(insert->isEnabled());
  insert->click();
  auto* sheet = tab->sheet();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->windowTitle(), "Insert Document");
  sheet->findChild<QPlainTextEdit*>("documentEditor")->setPlainText(QString::fromStdString(json));
  button(sheet, "Stage Change")->click();
}

void DataSourceWindowTest::whenModal(std::function<void(QWidget*)> act) {
  // Looks again every 10 ms until an alert is up, then acts once, so a second alert needs a second
  // call. The timer also fires in an alert's own event loop. Whatever the callback captures by
  // reference must still exist then.
  QTimer::singleShot(10, [act] {
    // The document sheet can be the active modal widget itself and must not be taken for the
    // alert.
    if (auto* w = QApplication::activeModalWidget(); w && !qobject_cast<DocumentCellViewerSheet*>(w)) {
      act(w);
      return;
    }
    whenModal(act);
  });
}

void DataSourceWindowTest::pressRunKeys(QWidget* editor) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
  QApplication::sendEvent(editor, &press);
}

std::vector<std::string> DataSourceWindowTest::headers(QAbstractItemModel* grid) {
  std::vector<std::string> names;
  for (int c = 0; c < grid->columnCount(); ++c)
    names.push_back(grid->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
  return names;
}

std::string DataSourceWindowTest::cell(QAbstractItemModel* grid, int row, const std::string& column) {
  auto names = headers(grid);
  auto at = std::find(names.begin(), names.end(), column);
  // A readable marker instead of a failure lets the caller's comparison print which column was
  // absent.
  if (at == names.end()) return "(no column " + column + ")";
  return grid->index(row, static_cast<int>(at - names.begin())).data().toString().toStdString();
}

std::vector<std::string> DataSourceWindowTest::historyTexts() {
  std::vector<std::string> texts;
  for (const auto& entry : model->store()->history(std::nullopt, std::nullopt, std::nullopt, std::nullopt, 50))
    texts.push_back(entry.sql);
  return texts;
}

}  // namespace orvel::testing
