// Search documents round-trip through a backup folder against the protocol fixture.
#include "OrvelDriverElasticsearch/ElasticsearchDriver.h"
#include "OrvelDriverElasticsearch/tests/ESFixture.h"
#include "OrvelUI/Models/tests/Administration/DataSourceBackupFixture.h"

namespace orvel {
namespace {

TEST_F(DataSourceBackup, SearchDocumentsComeBackUnderTheirIds) {
  ElasticsearchDriver driver;
  auto folder = dir / "notes";
  {
    // The source lives only inside this block, so the restore further down has nothing but the
    // folder to draw on.
    testing::ESFixture source(JSON{{"indices",
                                    {{"notes",
                                      {{"documents",
                                        JSON::array({{{"_id", "a"}, {"_source", {{"title", "first"}}}},
                                                     {{"_id", "b"}, {"_source", {{"title", "second"}}}}})}}}}}});
    auto s = session(driver, source.config());
    // The result counts collections, not documents: one index holding two documents gives 1.
    EXPECT_EQ(DataSourceBackupService::backup(s, std::vector<std::string>{"notes"}, folder, "now"), 1);
  }
  testing::ESFixture target;
  auto s = session(driver, target.config());
  auto result = DataSourceBackupService::restore(s, folder);
  EXPECT_EQ(result.documents, 2);
  auto hits = readAll(s, DataSourceQuery::EsSearch{"notes", OrvelDocument::null(), 0, 10});
  ASSERT_EQ(hits.size(), 2u);
  // Keyed by id, so the comparison does not depend on the order of the hits.
  std::map<std::string, std::string> titles;
  for (const auto& hit : hits) {
    // The lookup gives a pointer that is null for a missing field, hence the assertion before it
    // is followed.
    const auto* source = hit["_source"];
    ASSERT_TRUE(source);
    EXPECT_FALSE((*source)["_score"]) << "the hit's score was indexed as a field";
    titles[hit["_id"]->stringValue()] = (*source)["title"]->stringValue();
  }
  EXPECT_EQ(titles, (std::map<std::string, std::string>{{"a", "first"}, {"b", "second"}}));
}

// Restored into an empty cluster, an index gets its field mappings and its analyzers
// back: left to the server, "code" would become analysed text and "at" and "embedding"
// other types, and "title" names an analyzer only the index defines.
TEST_F(DataSourceBackup, SearchIndexesComeBackWithTheirMappingsAndAnalyzers) {
  ElasticsearchDriver driver;
  auto folder = dir / "items";
  // The document below fits these types: "2026/12/28" follows the date format, and its embedding
  // has the three numbers that dims asks for.
  const JSON properties = {{"code", {{"type", "keyword"}}},
                           {"at", {{"type", "date"}, {"format", "yyyy/MM/dd"}}},
                           {"embedding", {{"type", "dense_vector"}, {"dims", 3}}},
                           {"title", {{"type", "text"}, {"analyzer", "folded"}}}};
  const JSON analysis = {
      {"analyzer", {{"folded", {{"type", "custom"}, {"tokenizer", "standard"}, {"filter", {"lowercase", "asciifolding"}}}}}}};
  // Declared outside the block because the settings must outlive the source they are read from.
  std::optional<OrvelDocument> before;
  {
    testing::ESFixture source(JSON{
        {"indices",
         {{"items",
           {{"mappings", properties},
            {"analysis", analysis},
            {"documents", JSON::array({{{"_id", "a"},
                                        {"_source", {{"code", "A-1"}, {"at", "2026/12/28"}, {"embedding", {1, 2, 3}}}}}})}}}}}});
    auto s = session(driver, source.config());
    before = s.connection->collectionSettings(CollectionRef{std::nullopt, "items"});
    // Without this check, the final comparison could also pass if neither side reported any
    // analysis.
    ASSERT_TRUE(before && (*before)["analysis"]);
    // With no list of names the backup takes the collections it finds in the store, where the test
    // above names its index.
    DataSourceBackupService::backup(s, std::nullopt, folder, "now");
  }
  testing::ESFixture target;
  auto s = session(driver, target.config());
  auto result = DataSourceBackupService::restore(s, folder);
  EXPECT_EQ(result.documents, 1);
  // Restore counts a refused creation or insert instead of throwing, so this must be checked apart
  // from the document count; the first refusal's text explains a failure.
  EXPECT_EQ(result.refused, 0) << result.firstRefusal.value_or("");
  // Compares the whole settings document, so a lost mapping or a lost analyzer both show up here.
  EXPECT_EQ(s.connection->collectionSettings(CollectionRef{std::nullopt, "items"}), before);
}

}  // namespace
}  // namespace orvel
