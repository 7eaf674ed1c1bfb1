// Collection tabs of an Elasticsearch store against the driver's protocol fixture.
#include "DataSourceWindowFixture.h"
#include "OrvelDriverElasticsearch/tests/ESFixture.h"
#include "OrvelUI/Views/DataSource/DataSourceStatusBar.h"
#include "OrvelUI/Views/Commands/WorkspaceCommands.h"
#include "OrvelUI/Views/Shell/WorkspaceDetailArea.h"

#include <QMenuBar>

namespace orvel::testing {
namespace {

class SearchCollectionTab : public DataSourceWindowTest {
 protected:
  void SetUp() override {
    DataSourceWindowTest::SetUp();
    connectTo("elasticsearch", fixture.port());
  }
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
  EXPECT_FALSE(tab->writeError()) << *tab->writeError();
  ASSERT_EQ(fixture.requests("POST", "_doc").size(), 1u);
  EXPECT_EQ(fixture.requests("POST", "_doc")[0]["body"], (nlohmann::json{{"title", "Dune"}}));

  // An edited hit writes back its "_source".
  std::string firstID = (*state->buffer->items()[0]["_id"]).stringValue();
  editThroughViewer(tab, 0, [](std::string text) {
    auto at = text.find("\"n\": ");
    return text.replace(at, 5, "\"extra\": true, \"n\": ");
  });
  ASSERT_TRUE(finished(tab));
  auto updates = fixture.requests("POST", firstID);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_TRUE(updates[0]["body"]["doc"]["extra"].get<bool>());
  EXPECT_FALSE(updates[0]["body"]["doc"].contains("_id"));

  std::string second = (*state->buffer->items()[1]["_id"]).stringValue();
  std::string third = (*state->buffer->items()[2]["_id"]).stringValue();
  deleteThroughMenu(tab, {1, 2});
  ASSERT_TRUE(finished(tab));
  EXPECT_EQ(fixture.requests("DELETE", third).size(), 1u);
  EXPECT_EQ(fixture.requests("DELETE", second).size(), 1u);
  EXPECT_FALSE(tab->writeError());
}

}  // namespace
}  // namespace orvel::testing
