// The assistant's per-profile settings and the stored form of their server sets.
#include <gtest/gtest.h>

#include "OrvelStore/OrvelStore.h"
#include "OrvelStore/StoreMigrations.h"
#include "TestSupport.h"

namespace orvel {
namespace {

using test::dateAt;

TEST(AISettings, ServerSetsAreStoredAsSortedCompactJSON) {
  struct Case {
    std::set<std::string> servers;
    std::string stored;
  };
  // The order is by bytes, not by alphabet: "B" (0x42) comes before "a b" (0x61), and that before
  // "b" (0x62).
  const std::vector<Case> cases = {
      {{}, "[]"},
      {{"zeta", "alpha"}, R"(["alpha","zeta"])"},
      {{"b", "B", "a b"}, R"(["B","a b","b"])"},
      {{"q\"uote"}, R"(["q\"uote"])"},
      {{"bad \xff"}, "[]"},  // not UTF-8: nothing encodable
  };
  for (const auto& c : cases) EXPECT_EQ(AIConnectionSetting::encodeServerSet(c.servers), c.stored);
}

TEST(AISettings, ServerSetsReadOnlyFromArraysOfTexts) {
  struct Case {
    std::string stored;
    std::set<std::string> servers;
  };
  // One element that is not a text voids the whole list: ["a",1] gives an empty set, not {"a"}.
  // Repeated names collapse, and broken JSON reads as empty without throwing.
  const std::vector<Case> cases = {
      {"[]", {}},
      {R"(["b","a","b"])", {"a", "b"}},
      {R"( [ "x" ] )", {"x"}},
      {R"(["a",1])", {}},
      {R"({"a":1})", {}},
      {"not json", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(AIConnectionSetting::decodeServerSet(c.stored), c.servers) << c.stored;
}

TEST(AISettings, OneRowPerProfileHoldingTheLastSave) {
  OrvelStore store(":memory:");
  auto profile = Uuid::random();
  EXPECT_EQ(store.aiSetting(profile), std::nullopt);
  // The fields are filled by position, so the order of the flags matters.
  AIConnectionSetting s{profile, true, false, true, false, "[]", AIConnectionSetting::encodeServerSet({"s2", "s1"}),
                        dateAt(1)};
  store.saveAISetting(s);
  EXPECT_EQ(store.aiSetting(profile), s);
  // Flags, one server list and the date all change, so a save that missed one of these columns
  // would fail the comparison below.
  s.aiEnabled = false;
  s.consentGiven = true;
  s.enabledMcpServers = AIConnectionSetting::encodeServerSet({"s1"});
  s.updatedAt = dateAt(2);
  store.saveAISetting(s);
  EXPECT_EQ(store.aiSetting(profile), s);
  // The second save must replace the row, not add another.
  EXPECT_EQ(test::queryRaw(store, "SELECT count(*) AS n FROM ai_connection_setting").at(0).get<std::int64_t>("n"), 1);
  // The trusted list was not touched by the second save and keeps both names.
  EXPECT_EQ(AIConnectionSetting::decodeServerSet(store.aiSetting(profile)->trustedMcpServers),
            (std::set<std::string>{"s1", "s2"}));
}

TEST(AISettings, ABadServerListStillReadsTheFlags) {
  OrvelStore store(":memory:");
  auto profile = Uuid::random();
  store.saveAISetting({profile, true, true, false, true, "[]", "[]", dateAt(0)});
  // Raw SQL gets past the encoder, which could not produce this text.
  test::executeRaw(store, "UPDATE ai_connection_setting SET enabledMcpServers = 'oops'");
  auto read = store.aiSetting(profile);
  ASSERT_TRUE(read);
  // One flag is false among true ones, so reading that flag from a neighbouring column would show.
  EXPECT_TRUE(read->aiEnabled && read->allowSampleRows && !read->autoApproveSelects && read->consentGiven);
  EXPECT_TRUE(AIConnectionSetting::decodeServerSet(read->enabledMcpServers).empty());
}

TEST(AISettings, ARowFromBeforeTheServerListsReadsEmptySets) {
  test::TempDir dir;
  auto path = dir.file("store.sqlite");
  auto profile = Uuid::random();
  {
    // The inner scope closes this connection before the store opens the same file and brings the
    // older schema up to date.
    StoreDatabase db(path);
    StoreMigrator::migrate(db, "v10-tls-client-cert");
    // Only three columns are named, so the rest take what the schema gives them. The profile must
    // be in its stored form for the later lookup to find the row.
    db.execute("INSERT INTO ai_connection_setting (profileID, aiEnabled, updatedAt) VALUES (?, 1, ?)",
               {storedValue(profile), storedValue(dateAt(0))});
  }
  OrvelStore store(path);
  auto read = store.aiSetting(profile);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->aiEnabled);
  // The lists must read as the text of an empty array, the same form the encoder gives for an
  // empty set.
  EXPECT_EQ(read->enabledMcpServers, "[]");
  EXPECT_EQ(read->trustedMcpServers, "[]");
}

}  // namespace
}  // namespace orvel
