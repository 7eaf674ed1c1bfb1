// The palette's catalogue and filter, the go-to filter and the shortcut store, without widgets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "OrvelPlatform/Uuid.h"
#include "OrvelUI/Models/Commands/CommandPaletteEntries.h"
#include "OrvelUI/Models/Commands/QuickOpenItem.h"
#include "OrvelUI/Models/Commands/ShortcutStore.h"

namespace orvel {
namespace {
namespace fs = std::filesystem;

// Stands in for the translator that build() asks for: it returns the text unchanged, so the tests
// can compare against the English source strings.
std::string english(const char* text) { return text; }

// Keeps the order of the entries, so comparing the result checks the ranking as well as the
// selection.
std::vector<std::string> titles(const std::vector<CommandPaletteEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.title);
  return out;
}

// A default-made record has no flag set, which leaves the four entries that need no connection.
// The catalogue still lists all 16, as disabled entries are shown and not dropped.
TEST(CommandPaletteEntriesTest, WithoutConnectionOnlyFourEntriesAreEnabled) {
  auto entries = CommandPaletteEntries::build(WorkspaceMenuActions{}, english);
  ASSERT_EQ(entries.size(), 16u);
  std::vector<std::string> enabled;
  for (const auto& e : entries)
    if (e.isEnabled) enabled.push_back(e.title);
  EXPECT_EQ(enabled, (std::vector<std::string>{"Insights", "Graph Explorer", "Time Machine", "New Connection\xE2\x80\xA6"}));
  // Pins positions in the catalogue. The next test runs entries by index, so inserting or moving
  // an entry means updating both tests.
  EXPECT_EQ(entries[8].action, "timeline");
  EXPECT_EQ(entries[1].title, "Go to Table\xE2\x80\xA6");
}

// With these six flags set no entry may stay disabled. Only two callbacks are filled in, and only
// those two are run, by their positions 13 and 1; the recorded names prove that each entry is
// wired to its own callback.
TEST(CommandPaletteEntriesTest, EntriesRunTheRecordsActionsAndFollowItsFlags) {
  WorkspaceMenuActions actions;
  actions.hasSession = actions.hasAnySession = actions.canOpenQueryTab = actions.canImport = true;
  actions.hasAnyConnection = actions.hasPendingChanges = true;
  std::vector<std::string> ran;
  actions.disconnect = [&] { ran.push_back("disconnect"); };
  actions.goToTable = [&] { ran.push_back("goToTable"); };
  auto entries = CommandPaletteEntries::build(actions, english);
  for (const auto& e : entries) EXPECT_TRUE(e.isEnabled) << e.title;
  entries[13].perform();
  entries[1].perform();
  EXPECT_EQ(ran, (std::vector<std::string>{"disconnect", "goToTable"}));
}

// hasAnyConnection without hasSession is the state under test: it adds ai_assistant and disconnect
// to the four entries that are enabled anyway, while the entries for SQL and tables stay off.
TEST(CommandPaletteEntriesTest, KeyValueConnectionEnablesAssistantAndDisconnectOnly) {
  WorkspaceMenuActions actions;
  actions.hasAnyConnection = true;
  std::vector<std::string> enabled;
  for (const auto& e : CommandPaletteEntries::build(actions, english))
    if (e.isEnabled) enabled.push_back(e.action);
  EXPECT_EQ(enabled, (std::vector<std::string>{"insights", "graph_explorer", "timeline", "ai_assistant",
                                               "new_connection", "disconnect"}));
}

// Entries whose title matches come first, then those matching by subtitle alone. For `schema`,
// Refresh Schema leads through its title, and Insights, Time Machine and AI Assistant follow
// through their subtitles.
TEST(CommandPaletteEntriesTest, MatchingByTitleThenSubtitleIgnoringCase) {
  auto entries = CommandPaletteEntries::build(WorkspaceMenuActions{}, english);
  struct Case {
    std::string query;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"TaBLe",
       {"Go to Table\xE2\x80\xA6", "New Table\xE2\x80\xA6", "Refresh Schema", "Graph Explorer", "Import CSV\xE2\x80\xA6"}},
      {"query", {"New SQL Tab", "Saved Queries"}},
      {"schema", {"Refresh Schema", "Insights", "Time Machine", "AI Assistant"}},
      {"  ", {}},
      {"zzz", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(titles(CommandPaletteEntries::matching(c.query, entries)), c.expected) << c.query;
  // The query is not trimmed. One space matches all 16 entries, because each has a space in its
  // title or subtitle, while the two spaces in the table above match none. Trimming would make
  // both return the full list.
  EXPECT_EQ(CommandPaletteEntries::matching("", entries).size(), 16u);
  EXPECT_EQ(CommandPaletteEntries::matching(" ", entries).size(), 16u);
}

// The search runs over the texts that the translator returned, so `trenn` finds the entry whose
// English title is Disconnect. Action ids are left out, or `new_sql_tab` would match.
TEST(CommandPaletteEntriesTest, MatchesTranslatedTextsNotActionIds) {
  auto entries = CommandPaletteEntries::build(WorkspaceMenuActions{}, [](const char* text) {
    return std::string(text) == "Disconnect" ? std::string("Trennen") : std::string(text);
  });
  EXPECT_EQ(titles(CommandPaletteEntries::matching("trenn", entries)), std::vector<std::string>{"Trennen"});
  EXPECT_TRUE(CommandPaletteEntries::matching("new_sql_tab", entries).empty());
}

// Results keep the order of the input, with all objects ahead of the collections. The table and
// the view share a name on purpose: the kind is part of the id, which keeps them apart.
TEST(QuickOpenItemTest, FiltersObjectsThenCollectionsByNameIgnoringCase) {
  std::vector<SchemaObject> objects{{SchemaObjectKind::table, "users", std::nullopt},
                                    {SchemaObjectKind::view, "users", std::nullopt},
                                    {SchemaObjectKind::index, "idx_orders_user", std::string("main")},
                                    {SchemaObjectKind::function, "caf\xC3\xA9", std::nullopt}};
  std::vector<CollectionRef> collections{{std::nullopt, "power_users"}, {std::string("db"), "logs"}};
  auto ids = [](const std::vector<QuickOpenItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.id());
    return out;
  };
  // Here the query is trimmed at both ends, tab included, unlike in the palette. A missing schema
  // or database leaves its place in the id empty, hence `object:.table.users` beside
  // `object:main.index.idx_orders_user`.
  EXPECT_EQ(ids(QuickOpenItem::filter(objects, collections, " USER\t")),
            (std::vector<std::string>{"object:.table.users", "object:.view.users", "object:main.index.idx_orders_user",
                                      "collection:.power_users"}));
  // A query of blanks trims to nothing and returns everything: four objects and two collections.
  EXPECT_EQ(QuickOpenItem::filter(objects, collections, "   ").size(), 6u);
  // Accents count, so `cafe` does not find the accented name. Case is still ignored beyond ASCII:
  // the next line finds it with the accented letter in upper case.
  EXPECT_TRUE(QuickOpenItem::filter(objects, collections, "cafe").empty());
  EXPECT_EQ(QuickOpenItem::filter(objects, collections, "CAF\xC3\x89").size(), 1u);
  EXPECT_TRUE(QuickOpenItem::filter(objects, collections, "nothing").empty());
  auto items = QuickOpenItem::filter(objects, collections, "");
  EXPECT_EQ(items[0].systemImage(), "tablecells");
  EXPECT_EQ(items[1].systemImage(), "eye");
  EXPECT_EQ(items[2].systemImage(), "list.bullet.indent");
  // Index 4 is the first collection, after the four objects.
  EXPECT_EQ(items[4].systemImage(), "tray.full");
  EXPECT_NE(items[0], items[1]);
}

// Gives each test a settings file of its own under a random name, so that tests running side by
// side share no overrides.
class ShortcutStoreTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The error_code form of remove does not throw, so a failed clean-up does not fail the test.
    std::error_code ignored;
    fs::remove(file, ignored);
  }
  // The order of these three members matters: defaults is built from file and store from defaults,
  // and C++ initialises members in the order of their declaration.
  fs::path file = fs::temp_directory_path() / ("orvel-shortcuts-" + Uuid::random().string() + ".json");
  UserDefaults defaults{file};
  ShortcutStore store{defaults};
};

// With nothing stored, each action reads as its default. No default may have an empty key, because
// the store falls back to the default when a stored key is empty.
TEST_F(ShortcutStoreTest, DefaultsWithoutOverrides) {
  for (auto action : allCases<ShortcutAction>()) {
    EXPECT_FALSE(store.isCustomized(action));
    EXPECT_EQ(store.shortcut(action), defaultShortcut(action));
    EXPECT_FALSE(defaultShortcut(action).key.empty());
  }
  EXPECT_EQ(store.shortcut(ShortcutAction::run), (StoredShortcut{"r", {"cmd"}}));
  EXPECT_EQ(store.revision(), 0);
  // Raw values are matched with their case: `Run` is unknown, `run` is the action.
  EXPECT_EQ(fromRawValue<ShortcutAction>("Run"), std::nullopt);
  EXPECT_EQ(fromRawValue<ShortcutAction>("run"), ShortcutAction::run);
}

// The revision counts writes, not changes: set makes it 1, a reset that removes nothing makes it
// 2, resetAll makes it 3.
TEST_F(ShortcutStoreTest, SetResetAndResetAllBumpTheRevision) {
  store.set({"k", {"cmd", "shift"}}, ShortcutAction::history);
  EXPECT_EQ(store.shortcut(ShortcutAction::history), (StoredShortcut{"k", {"cmd", "shift"}}));
  EXPECT_TRUE(store.isCustomized(ShortcutAction::history));
  EXPECT_TRUE(defaults.value(ShortcutStore::storageKey)->contains("history"));
  EXPECT_EQ(store.revision(), 1);
  store.reset(ShortcutAction::run);  // nothing to remove: still a write
  EXPECT_EQ(store.revision(), 2);
  EXPECT_TRUE(store.isCustomized(ShortcutAction::history));
  store.resetAll();
  // resetAll leaves an empty object under the key and does not remove the key.
  EXPECT_EQ(*defaults.value(ShortcutStore::storageKey), nlohmann::json::object());
  EXPECT_FALSE(store.isCustomized(ShortcutAction::history));
  EXPECT_EQ(store.revision(), 3);
  // Survives a reopening of the settings file.
  store.set({"g", {"opt"}}, ShortcutAction::format);
  // The first UserDefaults is still alive here, so the value must have reached the file during
  // set() and not on destruction.
  UserDefaults reopened(file);
  EXPECT_EQ(ShortcutStore(reopened).shortcut(ShortcutAction::format), (StoredShortcut{"g", {"opt"}}));
}

TEST_F(ShortcutStoreTest, BadStoredValuesReadAsNoOverrides) {
  // In order: a string, an array, an entry without modifiers, and an entry whose key is a number.
  // Each one must fall back to the default without throwing.
  const nlohmann::json bad[] = {
      "not json",
      nlohmann::json::array({1, 2}),
      {{"run", {{"key", "x"}}}},
      {{"run", {{"key", 1}, {"modifiers", nlohmann::json::array()}}}},
  };
  for (const auto& value : bad) {
    defaults.set(ShortcutStore::storageKey, value);
    EXPECT_EQ(store.shortcut(ShortcutAction::run), defaultShortcut(ShortcutAction::run)) << value.dump();
  }
  // The last bad value is still stored at this point, and set() replaces the malformed entry
  // instead of failing on it.
  store.set({"e", {"cmd"}}, ShortcutAction::run);
  EXPECT_EQ(*defaults.value(ShortcutStore::storageKey),
            (nlohmann::json{{"run", {{"key", "e"}, {"modifiers", {"cmd"}}}}}));
  // Unknown members are kept; an empty key resolves to the whole default.
  defaults.set(ShortcutStore::storageKey,
               nlohmann::json{{"other", 1}, {"run", {{"key", ""}, {"modifiers", {"shift"}}}}});
  EXPECT_EQ(store.resolved(ShortcutAction::run), defaultShortcut(ShortcutAction::run));
  store.set({"q", {"cmd"}}, ShortcutAction::format);
  // Saving has to merge into the stored object; writing only the known actions would lose `other`.
  EXPECT_TRUE(defaults.value(ShortcutStore::storageKey)->contains("other"));
}

// Modifiers are printed in a fixed order whatever order they are stored in, repeats are dropped,
// and a letter key is shown in upper case. An empty key leaves just the modifiers.
TEST(StoredShortcutTest, Display) {
  EXPECT_EQ((StoredShortcut{"k", {"shift", "cmd"}}).display(), "\xE2\x87\xA7\xE2\x8C\x98" "K");
  EXPECT_EQ((StoredShortcut{"/", {"cmd"}}).display(), "\xE2\x8C\x98/");
  EXPECT_EQ((StoredShortcut{"", {"cmd"}}).display(), "\xE2\x8C\x98");
  // The literal is split before `F` because a hex escape takes every hex digit that follows, and F
  // is one.
  EXPECT_EQ((StoredShortcut{"f", {"cmd", "ctrl", "cmd"}}).display(), "\xE2\x8C\x83\xE2\x8C\x98" "F");
}

}  // namespace
}  // namespace orvel

#include "OrvelUI/Models/Workspace/LocalDataReset.h"

namespace orvel {
namespace {

// Keeps secrets in memory under the pair of kind and profile id, so one profile can hold several
// kinds at once.
class MapSecrets : public SecretsProvider {
 public:
  std::optional<std::string> readPassword(KeychainService::SecretKind kind, const Uuid& id) override {
    auto it = stored.find({static_cast<int>(kind), id});
    return it == stored.end() ? std::nullopt : std::optional(it->second);
  }
  bool savePassword(const std::string& secret, KeychainService::SecretKind kind, const Uuid& id) override {
    stored[{static_cast<int>(kind), id}] = secret;
    return true;
  }
  // Erases every kind stored for the id, unless the id is the refused one. A refusal is silent, as
  // the method returns nothing, so a caller learns of it only by reading the secrets back.
  void deleteSecrets(const Uuid& id) override {
    if (refuse != id) std::erase_if(stored, [&](const auto& e) { return e.first.second == id; });
  }
  std::map<std::pair<int, Uuid>, std::string> stored;
  // Unset by default. An empty optional is unequal to every id, so nothing is refused until a test
  // sets it.
  std::optional<Uuid> refuse;
};

// The two profiles hold different kinds of secret, and the refused one holds only an SSH
// passphrase. Naming `beta` therefore takes a check that looks beyond the database password.
TEST(LocalDataResetTest, DeletesSecretsAndNamesTheProfilesThatKeepOne) {
  MapSecrets secrets;
  ConnectionProfile a, b;
  a.id = Uuid::random();
  a.name = "alpha";
  b.id = Uuid::random();
  b.name = "beta";
  secrets.savePassword("pw", KeychainService::SecretKind::database, a.id);
  secrets.savePassword("key", KeychainService::SecretKind::sshPassphrase, b.id);
  secrets.refuse = b.id;
  EXPECT_EQ(LocalDataReset::deleteSecrets({a, b}, secrets), std::vector<std::string>{"beta"});
  EXPECT_FALSE(secrets.readPassword(KeychainService::SecretKind::database, a.id));
}

// Files go in the order store, `-wal`, `-shm`. No value means success, and files that do not exist
// count as success too; otherwise the result is the message for the first file that could not be
// removed.
TEST(LocalDataResetTest, DeletesTheStoreWithItsCompanionsAndStopsAtAFailure) {
  auto dir = fs::temp_directory_path() / ("orvel-reset-" + Uuid::random().string());
  fs::create_directories(dir);
  auto store = dir / "store.sqlite";
  for (const auto& name : {"store.sqlite", "store.sqlite-wal"}) std::ofstream(dir / name) << "x";
  EXPECT_EQ(LocalDataReset::deleteStoreFiles(store), std::nullopt);  // a missing -shm is skipped
  EXPECT_FALSE(fs::exists(store));
  EXPECT_FALSE(fs::exists(dir / "store.sqlite-wal"));
  EXPECT_EQ(LocalDataReset::deleteStoreFiles(store), std::nullopt);  // nothing there at all

  // A "-wal" that cannot be removed (a folder with content) stops the reset and is named.
  std::ofstream(store) << "x";
  fs::create_directories(dir / "store.sqlite-wal" / "inside");
  std::ofstream(dir / "store.sqlite-shm") << "x";
  auto failure = LocalDataReset::deleteStoreFiles(store);
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->find("Could not delete " + (dir / "store.sqlite-wal").string()), std::string::npos) << *failure;
  // The list of what remains starts with the file that failed and goes on with `-shm`, which was
  // not tried. The store itself is missing from it because it had already been deleted, as the
  // checks below confirm.
  EXPECT_NE(failure->find("Still on disk: " + (dir / "store.sqlite-wal").string() + ", " +
                          (dir / "store.sqlite-shm").string()),
            std::string::npos)
      << *failure;
  EXPECT_FALSE(fs::exists(store));
  EXPECT_TRUE(fs::exists(dir / "store.sqlite-shm"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace orvel
