// The search query tab, opened as the user opens it (toolbar, sidebar) and driven with
// clicks and keys against the driver's protocol fixture, with the application's write
// confirmation.
#include <QApplication>
#include <QMessageBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include "DataSourceWindowFixture.h"
#include "OrvelDriverElasticsearch/tests/ESFixture.h"
#include "OrvelUI/Views/DataSource/DataSourceResultPane.h"
#include "OrvelUI/Views/DataSource/ElasticsearchQueryTabView.h"
#include "OrvelUI/Views/DataSource/MongoShellTextView.h"
#include "OrvelUI/Views/Editor/CompletionPopupController.h"
#include "OrvelUI/Views/Editor/QueryResultErrorView.h"
#include "OrvelUI/Views/Editor/QueryTabToolbar.h"
#include "OrvelUI/Views/Sidebar/ObjectTreeView.h"

namespace orvel::testing {
namespace {

using Doc = OrvelDocument;

// Drives the Elasticsearch query tab from its editor through to the requests that a protocol
// fixture receives. A test opens a tab, replaces the editor's text, starts a run by key or button
// and waits for the tab's state to stop running before it reads the buffer, the grid, the history
// or the fixture's request log. The helpers for the state and the wait go through the active tab,
// so a tab must be open before they are called. Tests that expect a confirmation register its
// answer before they start the run.
class SearchQueryTab : public DataSourceWindowTest {
 protected:
  void SetUp() override {
    DataSourceWindowTest::SetUp();
    // The fixture is a member, so it is constructed before SetUp runs and its port is already
    // known here.
    connectTo("elasticsearch", fixture.port());
  }
  // A new query tab from the window's toolbar.
  ElasticsearchQueryTabView* newTab() {
    // A missing button gives a null tab, which the callers' ASSERT_TRUE reports.
    auto* add = view->findChild<QAbstractButton*>("toolbarNewQueryTab");
    if (!add) return nullptr;
    add->click();
    settle();
    return visible<ElasticsearchQueryTabView>();
  }
  std::shared_ptr<ElasticsearchQueryTabState> state() { return model->tabs().activeTab()->elasticsearchQuery(); }
  bool ran() {
    // The state is fetched again at each poll. The result tells a finished run from a timeout of
    // 20 seconds, so callers assert it before they read results.
    bool ended = pumpUntil([&] { return !state()->isRunning; }, std::chrono::seconds(20));
    settle();
    return ended;
  }
  ESFixture fixture{nlohmann::json{{"indices", {{"books", {{"generate", 30}}}}}}};
};

TEST_F(SearchQueryTab, RunsASearchFromTheEditorAndRecordsIt) {
  auto* tab = newTab();
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab->editor()->toPlainText(), "{\n  \"index\": \"\"\n}");
  EXPECT_EQ(tab->results()->statusBar()->stateText(), "");  // nothing has run
  EXPECT_TRUE(tab->saveButton());
  // The size of 10 is above the 4 matches, so a count of 4 shows that the range did the limiting.
  const QString script = R"({"index": "books", "query": {"range": {"n": {"lt": 4}}}, "size": 10})";
  tab->editor()->setPlainText(script);
  pressRunKeys(tab->editor());
  ASSERT_TRUE(ran());
  EXPECT_EQ(state()->buffer->itemCount(), 4u);  // n from 0 to 3
  EXPECT_EQ(tab->results()->grid()->model()->rowCount(), 4);
  EXPECT_EQ(tab->results()->statusBar()->stateText(), "4 items");
  auto searches = fixture.requests("POST", "_search");
  ASSERT_FALSE(searches.empty());
  EXPECT_EQ(searches.back()["body"]["size"], 10);
  // The history entry is waited for separately, since ran() watches nothing but the running flag.
  ASSERT_TRUE(pumpUntil([&] { return !historyTexts().empty(); }));
  EXPECT_EQ(historyTexts().front(), script.toStdString());

  // Save keeps the script as a saved query of the tab.
  tab->saveButton()->click();
  settle();
  EXPECT_TRUE(state()->savedQueryID);
}

TEST_F(SearchQueryTab, AScriptErrorShowsInPlaceOfTheGridAndSendsNothing) {
  auto* tab = newTab();
  ASSERT_TRUE(tab);
  // Connecting may already have sent requests, so the check below compares with this count instead
  // of with zero.
  auto before = fixture.requests().size();
  tab->editor()->setPlainText(R"({"op": "delete", "index": "books"})");
  tab->toolbar()->findChild<QAbstractButton*>("runButton")->click();
  settle();
  ASSERT_TRUE(tab->results()->errorView());
  EXPECT_EQ(tab->results()->errorView()->message(), "delete needs an \"id\".");
  EXPECT_EQ(fixture.requests().size(), before);
  // A valid script must remove the error view and bring the grid back; size 2 out of 30 documents
  // gives 2 rows.
  tab->editor()->setPlainText(R"({"index": "books", "size": 2})");
  pressRunKeys(tab->editor());
  ASSERT_TRUE(ran());
  EXPECT_FALSE(tab->results()->errorView());
  EXPECT_EQ(tab->results()->grid()->model()->rowCount(), 2);
}

// On a connection marked production a delete with a query that matches everything asks
// first, as every write there does; declined, nothing reaches the server.
TEST_F(SearchQueryTab, OnProductionAFilteredWriteAsksToo) {
  connectTo("elasticsearch", fixture.port(), std::nullopt, true);
  auto* tab = newTab();
  ASSERT_TRUE(tab);
  // Without this flag the test would also pass if no question came and the delete stayed unsent
  // for some other reason.
  bool asked = false;
  whenModal([&](QWidget* alert) {
    asked = true;
    button(alert, "Cancel")->click();
  });
  tab->editor()->setPlainText(R"({"op": "delete_by_query", "index": "books", "query": {"match_all": {}}})");
  pressRunKeys(tab->editor());
  ASSERT_TRUE(ran());
  EXPECT_TRUE(asked);
  EXPECT_TRUE(fixture.requests("POST", "_delete_by_query").empty());
}

TEST_F(SearchQueryTab, ADangerousWriteAsksAndDecliningSendsNothing) {
  // Opened from the index's menu in the sidebar.
  auto* tree = view->findChild<ObjectTreeView*>();
  ASSERT_TRUE(tree);
  auto* row = tree->row(CollectionRef{std::nullopt, "books"}.id());
  ASSERT_TRUE(row);
  // The item is found by its text; if none matched, nothing would open and the check on the tab
  // below would fail.
  for (auto* action : tree->menuActions(row))
    if (action->text() == "New Elasticsearch Query") action->trigger();
  settle();
  auto* tab = visible<ElasticsearchQueryTabView>();
  ASSERT_TRUE(tab);
  EXPECT_EQ(state()->title, "books");
  EXPECT_EQ(tab->editor()->toPlainText(), "{\n  \"index\" : \"books\",\n  \"op\" : \"scroll\"\n}");

  QString asked;
  whenModal([&](QWidget* alert) {
    if (auto* box = qobject_cast<QMessageBox*>(alert)) asked = box->text() + "\n" + box->informativeText();
    button(alert, "Cancel")->click();
  });
  tab->editor()->setPlainText(R"({"op": "delete_by_query", "index": "books"})");
  pressRunKeys(tab->editor());
  ASSERT_TRUE(ran());
  EXPECT_TRUE(asked.contains("_delete_by_query")) << asked.toStdString();
  EXPECT_TRUE(fixture.requests("POST", "_delete_by_query").empty());
  // Declining yields a result document, not an error: acknowledged is false, count is 0, and
  // cancelled tells a refusal from a run that changed nothing.
  ASSERT_EQ(state()->buffer->itemCount(), 1u);
  EXPECT_EQ(state()->buffer->items()[0], Doc::object({{"acknowledged", Doc::fromBool(false)},
                                                      {"count", Doc::fromInt(0)},
                                                      {"cancelled", Doc::fromBool(true)},
                                                      {"total", Doc::fromInt(1)}}));

  // Confirmed, it runs.
  whenModal([](QWidget* alert) { button(alert, "Run Statement")->click(); });
  // The editor still holds the same script, so the keys repeat the declined delete, this time with
  // a handler that accepts.
  pressRunKeys(tab->editor());
  ASSERT_TRUE(ran());
  // One request over the whole test: the declined attempt added none.
  EXPECT_EQ(fixture.requests("POST", "_delete_by_query").size(), 1u);
  EXPECT_EQ(state()->buffer->items()[0], Doc::object({{"acknowledged", Doc::fromBool(true)}, {"count", Doc::fromInt(1)}}));
}

}  // namespace
}  // namespace orvel::testing
