// Collection tabs of an Elasticsearch store against the driver's protocol fixture.
#include "DataSourceWindowFixture.h"
#include "OrvelDriverElasticsearch/tests/ESFixture.h"
#include "OrvelUI/Views/DataSource/DataSourceResultPane.h"
#include "OrvelUI/Views/DataSource/DataSourceStatusBar.h"
#include "OrvelUI/Views/DataSource/ElasticsearchQueryTabView.h"
#include "OrvelUI/Views/DataSource/MongoShellTextView.h"
#include "OrvelUI/Views/Grids/DocumentGridView.h"
#include "OrvelUI/Views/Commands/WorkspaceCommands.h"
#include "OrvelUI/Views/Shell/WorkspaceDetailArea.h"

#include <QMenuBar>

namespace orvel::testing {
namespace {

// Checks how an Elasticsearch store behaves when its indexes are browsed as collection tabs: the
// wording, the paging, the writes and the columns. Tests that open the index act through the tab's
// widgets, wait with finished() and then compare the tab's buffer or grid with the requests the
// fixture logged. The wait has to come before the reading, since the buffer may otherwise still
// hold the earlier load. One fixture class generates documents in bulk for paging, the other
// spells out two documents whose fields differ.
class SearchCollectionTab : public DataSourceWindowTest {
 protected:
  void SetUp() override {
    DataSourceWindowTest::SetUp();
    connectTo("elasticsearch", fixture.port());
  }
  // 620 documents make one full page of 500 and a second one of 120, the two counts the paging
  // test expects.
  ESFixture fixture{nlohmann::json{{"indices", {{"books", {{"generate", 620}}}}}}};
};

// A search store holds indexes: the empty area and the go-to item say so.
TEST_F(SearchCollectionTab, TheEmptyWindowAndTheMenuSpeakOfIndexes) {
  ASSERT_TRUE(model->tabs().tabs().empty());
  auto* empty = qobject_cast<WorkspaceEmptyState*>(view->detailArea()->content());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->title(), "Select an index");
  EXPECT_EQ(empty->description(), "Pick an index from the sidebar");
  QMenuBar bar;
  auto* commands = new WorkspaceCommands(
      &bar, [this]() -> std::optional<WorkspaceMenuActions> { return view->menuActions(); }, {}, *defaults);
  commands->rebuild();
  // The item is still looked up under its general name, Go to Table, while its text says Index.
  // The ampersand that marks the mnemonic is removed before comparing.
  EXPECT_EQ(commands->item(QString::fromUtf8("Go to Table\xE2\x80\xA6"))->text().remove(QLatin1Char('&')),
            QString::fromUtf8("Go to Index\xE2\x80\xA6"));
}

TEST_F(SearchCollectionTab, BrowsesPagesAndWritesDocuments) {
  auto* tab = openCollection("books");
  ASSERT_TRUE(tab);
  auto state = model->tabs().activeTab()->collection();
  EXPECT_EQ(state->buffer->itemCount(), 500u);
  EXPECT_EQ(state->buffer->columns().front(), "_id");
  auto* next = tab->findChild<QAbstractButton*>("nextPageButton");
  ASSERT_TRUE(next->isEnabled());
  next->click();
  ASSERT_TRUE(finished(tab));
  EXPECT_EQ(state->buffer->itemCount(), 120u);
  ASSERT_TRUE(pumpUntil([&] { return !historyTexts().empty(); }));
  EXPECT_EQ(historyTexts().back(), "{\n  \"index\" : \"books\",\n  \"op\" : \"scroll\"\n}");

  tab->reload();
  ASSERT_TRUE(finished(tab));
  insertThroughSheet(tab, R"({"title": "Dune"})");
  ASSERT_TRUE(finished(tab));
  // The streamed part is evaluated only when the check fails, so the optional is dereferenced only
  // when it holds an error.
  EXPECT_FALSE(tab->writeError()) << *tab->writeError();
  ASSERT_EQ(fixture.requests("POST", "_doc").size(), 1u);
  EXPECT_EQ(fixture.requests("POST", "_doc")[0]["body"], (nlohmann::json{{"title", "Dune"}}));

  // An edited hit writes back its "_source".
  std::string firstID = (*state->buffer->items()[0]["_id"]).stringValue();
  // The 5 characters replaced are the quoted n, the colon and the space, so the number after them
  // stays in place. Were the field not found, replace() would throw.
  editThroughViewer(tab, 0, [](std::string text) {
    auto at = text.find("\"n\": ");
    return text.replace(at, 5, "\"extra\": true, \"n\": ");
  });
  ASSERT_TRUE(finished(tab));
  auto updates = fixture.requests("POST", firstID);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_TRUE(updates[0]["body"]["doc"]["extra"].get<bool>());
  // The identity is shown among the columns but must stay out of the fields that are sent.
  EXPECT_FALSE(updates[0]["body"]["doc"].contains("_id"));

  // Both ids are read before the delete, because rows 1 and 2 may hold other documents afterwards.
  std::string second = (*state->buffer->items()[1]["_id"]).stringValue();
  std::string third = (*state->buffer->items()[2]["_id"]).stringValue();
  deleteThroughMenu(tab, {1, 2});
  ASSERT_TRUE(finished(tab));
  EXPECT_EQ(fixture.requests("DELETE", third).size(), 1u);
  EXPECT_EQ(fixture.requests("DELETE", second).size(), 1u);
  EXPECT_FALSE(tab->writeError());
}

// A hit's stored document shows field by field, in the collection tab as in a query tab;
// the identity stays the first column and edits still write back "_source".
class SearchHitColumns : public DataSourceWindowTest {
 protected:
  void SetUp() override {
    DataSourceWindowTest::SetUp();
    connectTo("elasticsearch", fixture.port());
  }
  // The documents share only the title: year is in b1 alone and the nested author in b2 alone, so
  // each row lacks a value in one column.
  ESFixture fixture{nlohmann::json{
      {"indices",
       {{"books",
         {{"documents",
           {{{"_id", "b1"}, {"_source", {{"title", "Dune"}, {"year", 1965}}}},
            {{"_id", "b2"}, {"_source", {{"title", "Emma"}, {"author", {{"last", "Austen"}}}}}}}}}}}}}};
};

TEST_F(SearchHitColumns, TheStoredFieldsAreColumnsInTheCollectionAndTheQueryTab) {
  auto* collection = openCollection("books");
  ASSERT_TRUE(collection);
  QAbstractItemModel* browse = collection->grid()->model();
  ASSERT_EQ(browse->rowCount(), 2);
  auto columns = headers(browse);
  ASSERT_FALSE(columns.empty());
  EXPECT_EQ(columns.front(), "_id");
  EXPECT_EQ(std::count(columns.begin(), columns.end(), "_source"), 0);
  struct Case {
    int row;
    const char* column;
    const char* text;
  };
  // A field that a hit does not have shows as NULL: the author of b1 and the year of b2.
  const Case cases[] = {{0, "_id", "b1"}, {0, "title", "Dune"}, {0, "year", "1965"}, {0, "author", "NULL"},
                        {1, "title", "Emma"}, {1, "year", "NULL"}};
  for (const auto& c : cases) EXPECT_EQ(cell(browse, c.row, c.column), c.text) << c.row << " " << c.column;
  // A nested object shows as the document grid sums one up, as in a document store.
  EXPECT_NE(cell(browse, 1, "author"), "NULL");
  EXPECT_NE(cell(browse, 1, "author").find("{"), std::string::npos) << cell(browse, 1, "author");

  // Editing a hit still writes back its stored document.
  editThroughViewer(collection, 0, [](std::string text) {
    // The 12 characters are the quoted year (6), the colon and space (2) and 1965 (4).
    auto at = text.find("\"year\": 1965");
    return text.replace(at, 12, "\"year\": 1966");
  });
  ASSERT_TRUE(finished(collection));
  auto updates = fixture.requests("POST", "b1");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0]["body"]["doc"]["year"], 1966);
  // The stored fields stand directly under doc, not wrapped once more in their container.
  EXPECT_FALSE(updates[0]["body"]["doc"].contains("_source"));

  view->findChild<QAbstractButton*>("toolbarNewQueryTab")->click();
  settle();
  auto* query = visible<ElasticsearchQueryTabView>();
  ASSERT_TRUE(query);
  query->editor()->setPlainText(R"({"index": "books", "query": {"ids": {"values": ["b2"]}}})");
  pressRunKeys(query->editor());
  auto state = model->tabs().activeTab()->elasticsearchQuery();
  ASSERT_TRUE(pumpUntil([&] { return !state->isRunning; }));
  settle();
  QAbstractItemModel* hits = query->results()->grid()->model();
  ASSERT_EQ(hits->rowCount(), 1);
  EXPECT_EQ(headers(hits).front(), "_id");
  EXPECT_EQ(cell(hits, 0, "title"), "Emma");
  // For a column the model does not have, cell() answers with this text, so the comparison proves
  // that the column is absent.
  EXPECT_EQ(cell(hits, 0, "_source"), "(no column _source)");
}

}  // namespace
}  // namespace orvel::testing
