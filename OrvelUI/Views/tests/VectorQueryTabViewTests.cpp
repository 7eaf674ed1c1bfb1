// The vector query tab and the shell editor's completion, opened as the user opens them
// (sidebar, toolbar) and driven with clicks and keys against the drivers' protocol
// fixtures.
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include "DataSourceWindowFixture.h"
#include "OrvelDriverMongo/tests/MongoFixture.h"
#include "OrvelDriverQdrant/tests/QdrantFixture.h"
#include "OrvelUI/Views/DataSource/DataSourceResultPane.h"
#include "OrvelUI/Views/DataSource/MongoShellTabView.h"
#include "OrvelUI/Views/DataSource/MongoShellTextView.h"
#include "OrvelUI/Views/DataSource/QdrantQueryTabView.h"
#include "OrvelDataSourceKit/MongoShellVocabulary.h"
#include "OrvelUI/Views/Editor/CompletionListView.h"
#include "OrvelUI/Views/Editor/CompletionPopupController.h"
#include "OrvelUI/Views/Editor/QueryResultErrorView.h"
#include "OrvelUI/Views/Editor/QueryTabToolbar.h"
#include "OrvelUI/Views/Sidebar/ObjectTreeView.h"

namespace orvel::testing {
namespace {

using Doc = OrvelDocument;

// Every test here talks to its own fixture service, already connected as "qdrant". "docs" starts
// with six generated points and "notes" is empty. Both hold vectors of length 2 scored by dot
// product, so a query of [1, 0] scores a point by its first component alone.
class VectorQueryTab : public DataSourceWindowTest {
 protected:
  // The fixture is a member, built before SetUp runs, so its port is known here. The base SetUp
  // goes first because it prepares the window that connectTo works on.
  void SetUp() override {
    DataSourceWindowTest::SetUp();
    connectTo("qdrant", fixture.port());
  }
  // Finds the collection's row by the id of a reference without a database and triggers the row's
  // menu entry, the same path a right click takes. Gives null when the tree or the row is missing,
  // so callers assert the result before using it.
  QdrantQueryTabView* openFromSidebar(const std::string& collection) {
    auto* tree = view->findChild<ObjectTreeView*>();
    auto* row = tree ? tree->row(CollectionRef{std::nullopt, collection}.id()) : nullptr;
    if (!row) return nullptr;
    for (auto* action : tree->menuActions(row))
      if (action->text() == "New Qdrant Query") action->trigger();
    // The tab's widgets appear only once pending jobs and events have run; looking for the visible
    // view earlier could miss it.
    settle();
    return visible<QdrantQueryTabView>();
  }
  // Looks the active tab up anew on each call, so it follows a tab switch. It needs an active tab.
  std::shared_ptr<QdrantQueryTabState> state() { return model->tabs().activeTab()->qdrantQuery(); }
  // True means that nothing is running any more, not that the query succeeded, so callers go on to
  // check rows, errors or requests. The settle afterwards lets the grid and the error view catch
  // up with the state.
  bool ran() {
    bool ended = pumpUntil([&] { return !state()->isRunning; }, std::chrono::seconds(20));
    settle();
    return ended;
  }
  QdrantFixture fixture{nlohmann::json{{"collections",
                                        {{"docs", {{"vectors", {{"size", 2}, {"distance", "Dot"}}}, {"generate", 6}}},
                                         {"notes", {{"vectors", {{"size", 2}, {"distance", "Dot"}}}}}}}}};
};

// One tab goes through form, JSON and back to the form, to show that both modes edit the same
// script. The points count n from 1 to 6, and the highest n scores best against [1, 0].
TEST_F(VectorQueryTab, SearchesFromTheFormAndBrowsesFromJSON) {
  auto* tab = openFromSidebar("docs");
  ASSERT_TRUE(tab);
  EXPECT_TRUE(tab->form()->isVisible());
  ASSERT_TRUE(tab->collectionPicker());
  EXPECT_EQ(tab->collectionPicker()->currentText(), "docs");
  EXPECT_EQ(tab->collectionPicker()->itemText(0), "Select a collection");
  EXPECT_EQ(tab->results()->statusBar()->stateText(), "");  // nothing has run

  QTest::keyClicks(tab->vectorField(), "[1, 0]");
  // Selecting first makes the typed 2 replace the number already in the field instead of being
  // added to it.
  tab->topKField()->selectAll();
  QTest::keyClicks(tab->topKField(), "2");
  QTest::keyClicks(tab->scoreThresholdField(), "0.5");
  EXPECT_EQ(state()->topK(), 2);
  tab->toolbar()->findChild<QAbstractButton*>("runButton")->click();
  ASSERT_TRUE(ran());
  ASSERT_EQ(tab->results()->grid()->model()->rowCount(), 2);
  // The best hit comes first: id 6 of the six points.
  EXPECT_EQ(*state()->buffer->items()[0]["id"], Doc::fromInt(6));
  auto searches = fixture.requests("POST", "search");
  // Exactly one search may have gone out. The form's top K travels as "limit" in the request,
  // while the script shown to the user calls it "top".
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_EQ(searches[0]["body"]["limit"], 2);
  EXPECT_EQ(searches[0]["body"]["score_threshold"], 0.5);
  // The history entry may arrive after the run has ended, so it is waited for separately.
  ASSERT_TRUE(pumpUntil([&] { return !historyTexts().empty(); }));
  EXPECT_EQ(historyTexts().front(), state()->scriptText);
  EXPECT_NE(state()->scriptText.find("\"top\" : 2"), std::string::npos);

  // JSON shows the form's search; a browse of the other collection runs from the keys.
  tab->jsonModeButton()->click();
  settle();
  ASSERT_TRUE(tab->editor()->isVisible());
  EXPECT_EQ(tab->editor()->toPlainText().toStdString(), state()->scriptText);
  // No "vector" here, which turns the script from a search into a browse of the collection.
  tab->editor()->setPlainText(R"({"collection": "docs", "filter": {"must": [{"key": "n", "range": {"lt": 4}}]}})");
  pressRunKeys(tab->editor());
  ASSERT_TRUE(ran());
  // n below 4 leaves the points 1, 2 and 3 of the six.
  EXPECT_EQ(tab->results()->grid()->model()->rowCount(), 3);
  // Back in the form, the browse shows as its fields.
  tab->formModeButton()->click();
  settle();
  EXPECT_EQ(tab->vectorField()->toPlainText(), "");
  // The field holds the filter written compactly, without the spaces typed in the editor, and the
  // vector field is empty because the script named none.
  EXPECT_EQ(tab->payloadFilterField()->toPlainText(), R"({"must":[{"key":"n","range":{"lt":4}}]})");
}

// A hit's payload shows field by field beside its id and score, as a document store's
// documents do.
TEST_F(VectorQueryTab, TheHitsShowTheirPayloadFieldsAsColumns) {
  auto* tab = openFromSidebar("docs");
  ASSERT_TRUE(tab);
  QTest::keyClicks(tab->vectorField(), "[1, 0]");
  tab->topKField()->selectAll();
  QTest::keyClicks(tab->topKField(), "2");
  tab->toolbar()->findChild<QAbstractButton*>("runButton")->click();
  ASSERT_TRUE(ran());
  QAbstractItemModel* hits = tab->results()->grid()->model();
  ASSERT_EQ(hits->rowCount(), 2);
  auto columns = headers(hits);
  ASSERT_FALSE(columns.empty());
  EXPECT_EQ(columns.front(), "id");
  // The payload must not also appear as a column of its own once its fields are spread out.
  EXPECT_EQ(std::count(columns.begin(), columns.end(), "payload"), 0);
  EXPECT_EQ(cell(hits, 0, "id"), "6");
  EXPECT_EQ(cell(hits, 0, "n"), "6");
  // The second hit is the next lower point, so the order of the rows is checked along with the
  // values.
  EXPECT_EQ(cell(hits, 1, "n"), "5");
  EXPECT_NE(cell(hits, 0, "score"), "(no column score)");
}

// Runs the placeholder's own example as a filter, so the hint cannot drift away from what a run
// accepts.
TEST_F(VectorQueryTab, TheFilterPlaceholderShowsAShapeTheServiceTakes) {
  auto* tab = openFromSidebar("docs");
  ASSERT_TRUE(tab);
  // The placeholder is an example, a spaced dash and then an explanation; section 0 keeps the part
  // before the dash. Without that dash the whole text would come back and fail to parse as JSON
  // below.
  const auto example =
      tab->payloadFilterField()->placeholderText().section(QString::fromUtf8(" \xE2\x80\x94 "), 0, 0);
  ASSERT_FALSE(example.isEmpty());
  tab->payloadFilterField()->setPlainText(example);
  tab->toolbar()->findChild<QAbstractButton*>("runButton")->click();
  ASSERT_TRUE(ran());
  // The message on the right is evaluated only if the check fails, and it fails only when an error
  // view exists, so a null view is not dereferenced.
  EXPECT_FALSE(tab->results()->errorView() && tab->results()->errorView()->isVisible())
      << tab->results()->errorView()->message();
  // A filter without a vector goes out as a scroll rather than a search. The bodies are compared
  // as parsed JSON, so spacing and key order don't matter.
  auto scrolls = fixture.requests("POST", "scroll");
  ASSERT_EQ(scrolls.size(), 1u);
  EXPECT_EQ(scrolls[0]["body"]["filter"], nlohmann::json::parse(example.toStdString()));
}

// Builds a whole script from completions. What is offered depends on the place of the cursor:
// operations inside "op", collection names inside "collection", and keys where a new key may
// start.
TEST_F(VectorQueryTab, TheJSONEditorCompletesOperationsCollectionsAndKeys) {
  auto* tab = openFromSidebar("docs");
  ASSERT_TRUE(tab);
  tab->jsonModeButton()->click();
  settle();
  auto* editor = tab->editor();
  editor->setPlainText("");
  editor->setFocus();
  // Typed rather than set, so that the cursor ends up inside the open string, where the operation
  // names apply.
  QTest::keyClicks(editor, "{\"op\": \"");
  QTest::keyClick(editor, Qt::Key_Space, Qt::ControlModifier);
  auto* popup = editor->completion()->popup();
  ASSERT_TRUE(popup->isVisible());
  ASSERT_EQ(popup->model().items().size(), 4u);
  EXPECT_EQ(popup->model().items()[0].display, "search");
  // One step down from "search" selects the second operation, which the finished script below
  // shows to be "scroll".
  QTest::keyClick(editor, Qt::Key_Down);
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_FALSE(popup->isVisible());
  // Accepting an entry inserts the bare word, so the closing quote is typed by hand. The same
  // holds after the collection name.
  QTest::keyClicks(editor, "\", \"collection\": \"");
  QTest::keyClick(editor, Qt::Key_Space, Qt::ControlModifier);
  ASSERT_TRUE(popup->isVisible());
  EXPECT_EQ(popup->model().items()[1].display, "notes");
  // Nothing was moved this time, so Return takes the first entry, "docs", not the "notes" checked
  // above.
  QTest::keyClick(editor, Qt::Key_Return);
  QTest::keyClicks(editor, "\", ");
  QTest::keyClick(editor, Qt::Key_Space, Qt::ControlModifier);
  ASSERT_TRUE(popup->isVisible());
  EXPECT_EQ(popup->model().items().size(), 8u);
  // Escape closes the list without inserting; a stray key here would show in the exact script
  // compared below.
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_FALSE(popup->isVisible());
  QTest::keyClicks(editor, "\"filter\": {}}");
  EXPECT_EQ(state()->scriptText, R"({"op": "scroll", "collection": "docs", "filter": {}})");
  pressRunKeys(editor);
  ASSERT_TRUE(ran());
  // An empty filter matches everything, so all six generated points come back.
  EXPECT_EQ(state()->buffer->itemCount(), 6u);
}

TEST_F(VectorQueryTab, WritesGoThroughTheWritePathAndAnEmptyIDSendsNothing) {
  auto* tab = openFromSidebar("notes");
  ASSERT_TRUE(tab);
  tab->jsonModeButton()->click();
  settle();
  tab->editor()->setPlainText(
      R"({"op": "upsert", "collection": "notes", "points": [{"id": 1, "vector": [1, 0], "payload": {"t": "a"}}, {"id": 2, "vector": [0, 1]}]})");
  pressRunKeys(tab->editor());
  ASSERT_TRUE(ran());
  // A write fills the buffer with one summary document: acknowledged, and the number of points
  // written, here 2.
  EXPECT_EQ(state()->buffer->items()[0], Doc::object({{"acknowledged", Doc::fromBool(true)}, {"count", Doc::fromInt(2)}}));
  EXPECT_EQ(fixture.requests("PUT", "points").size(), 2u);

  // One null among the ids is enough to refuse the whole delete, valid id 2 included. The refusal
  // happens before sending, which the empty list of delete requests proves.
  tab->editor()->setPlainText(R"({"op": "delete", "collection": "notes", "ids": [2, null]})");
  pressRunKeys(tab->editor());
  settle();
  ASSERT_TRUE(tab->results()->errorView());
  EXPECT_NE(tab->results()->errorView()->message().find("would delete every point"), std::string::npos);
  EXPECT_TRUE(fixture.requests("POST", "delete").empty());

  // Switching to the form and back without touching it keeps the write as written.
  tab->formModeButton()->click();
  // The form has no fields for a delete, so a mode switch that rebuilt the script from the form
  // would lose it.
  tab->jsonModeButton()->click();
  settle();
  EXPECT_EQ(state()->scriptText, R"({"op": "delete", "collection": "notes", "ids": [2, null]})");
}

// On a connection marked production every write asks first, a delete of named points
// too; declined, nothing reaches the service.
TEST_F(VectorQueryTab, OnProductionEveryWriteAsksFirst) {
  // Connects again with the last argument set, which marks this connection as production; the one
  // from SetUp is not.
  connectTo("qdrant", fixture.port(), std::nullopt, true);
  auto* tab = openFromSidebar("notes");
  ASSERT_TRUE(tab);
  tab->jsonModeButton()->click();
  settle();
  int asked = 0;
  // Installed before the run, because the question is modal and has to be answered while it is
  // open.
  whenModal([&](QWidget* alert) {
    ++asked;
    button(alert, "Cancel")->click();
  });
  tab->editor()->setPlainText(R"({"op": "delete", "collection": "notes", "ids": [1, 2]})");
  pressRunKeys(tab->editor());
  // A declined write must still end its run, or the tab would stay busy.
  ASSERT_TRUE(ran());
  // Exactly one question for the two ids, neither none nor one for each point.
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(fixture.requests("POST", "delete").empty());
}

TEST_F(VectorQueryTab, WithoutASessionRunIsDisabled) {
  auto* tab = openFromSidebar("docs");
  ASSERT_TRUE(tab);
  EXPECT_TRUE(tab->toolbar()->findChild<QAbstractButton*>("runButton")->isEnabled());
  JSONQueryTabInputs inputs;
  // The detached view shares the live tab's state, which is how it knows "docs", but its default
  // inputs carry neither a session nor collection names.
  QdrantQueryTabView detached(state(), inputs);
  EXPECT_FALSE(detached.toolbar()->findChild<QAbstractButton*>("runButton")->isEnabled());
  EXPECT_FALSE(detached.saveButton());
  ASSERT_TRUE(detached.collectionField());  // no names: a free text field
  EXPECT_EQ(detached.collectionField()->text(), "docs");
  // Called directly, past the disabled button, so run itself has to refuse when there is no
  // session.
  detached.run();
  EXPECT_FALSE(state()->isRunning);
}

// A document database "app" with one collection, "people", of three documents.
class ShellCompletion : public DataSourceWindowTest {
 protected:
  // Seeded before connecting, so the collection is already there when the names are loaded.
  void SetUp() override {
    DataSourceWindowTest::SetUp();
    server.seed("app", "people", 3);
    connectTo("mongodb", server.port(), "app");
  }
  test::MongoFixtureServer server;
};

// Follows one line, db.people.find({, as it is typed, checking the list at each stage: collections
// after "db.", methods after the collection and keys inside the filter.
TEST_F(ShellCompletion, OffersCollectionsThenMethodsWhileTyping) {
  view->findChild<QAbstractButton*>("toolbarNewQueryTab")->click();
  settle();
  auto* shell = visible<MongoShellTabView>();
  ASSERT_TRUE(shell);
  auto* editor = shell->editor();
  editor->setFocus();
  auto* popup = editor->completion()->popup();
  QTest::keyClicks(editor, "d");
  // A lone letter must not open the list; the dot after "db" does.
  EXPECT_FALSE(popup->isVisible());
  QTest::keyClicks(editor, "b.");
  ASSERT_TRUE(popup->isVisible());
  ASSERT_EQ(popup->model().items().size(), 1u);
  EXPECT_EQ(popup->model().items()[0].display, "people");
  // Tab accepts the selected entry just as Return does further down.
  QTest::keyClick(editor, Qt::Key_Tab);
  QTest::keyClicks(editor, ".");
  ASSERT_TRUE(popup->isVisible());
  EXPECT_EQ(popup->model().items().size(), 23u);
  // Typing a method's first letters keeps the list open, narrowed to what they match.
  QTest::keyClicks(editor, "fi");
  ASSERT_TRUE(popup->isVisible());
  EXPECT_EQ(popup->model().items().front().display, "find");
  // An entry may contain "fi" anywhere in its name, not only at the start.
  for (const auto& item : popup->model().items()) EXPECT_NE(item.display.find("fi"), std::string::npos) << item.display;
  // Each row's name and signature stand apart, also for the longest signature.
  QRect row(0, 0, CompletionPopupController::width, CompletionListView::rowHeight);
  for (const auto& method : MongoShellBuiltins::methods()) {
    // Widths are worked out as 8 pixels per letter of the name and 6 per letter of the signature,
    // so "find" takes 32. The name must keep its full width; a signature left without room gets
    // width 0 and is exempt from the 12 pixel gap.
    auto place = CompletionRowDelegate::columns(row, 30, 8 * static_cast<int>(method.name.size()),
                                                6 * static_cast<int>(method.signature.size()));
    EXPECT_EQ(place.labelWidth, 8 * static_cast<int>(method.name.size())) << method.name;
    if (place.detailWidth > 0) {
      EXPECT_GE(place.detailLeft, place.labelLeft + place.labelWidth + 12) << method.name;
    }
  }
  // Removes both letters of "fi", which leaves "db.people." for the single "f" to start from.
  QTest::keyClick(editor, Qt::Key_Backspace);
  QTest::keyClick(editor, Qt::Key_Backspace);
  QTest::keyClicks(editor, "f");  // the list opens again after it closed
  ASSERT_TRUE(popup->isVisible());
  QTest::keyClick(editor, Qt::Key_Return);  // "find", the first method
  EXPECT_EQ(editor->toPlainText(), "db.people.find");
  QTest::keyClicks(editor, "({");
  // Inside the braces the list is asked for by shortcut, as typing them is not relied on to open
  // it.
  QTest::keyClick(editor, Qt::Key_Space, Qt::ControlModifier);
  ASSERT_TRUE(popup->isVisible());
  EXPECT_EQ(popup->model().items().front().display, "_id");
  EXPECT_EQ(popup->model().items().size(), 28u);
}

}  // namespace
}  // namespace orvel::testing
