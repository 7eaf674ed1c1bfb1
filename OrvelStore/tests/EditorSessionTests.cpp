// Editor sessions and saved queries: per profile and global, order, whole-row saves.
#include <gtest/gtest.h>

#include "OrvelStore/OrvelStore.h"
#include "TestSupport.h"

namespace orvel {
namespace {

using test::dateAt;

// Checks two kinds of stored editor text: sessions, which stand for open tabs, and saved queries.
// Small builders make records with random ids, and lists are reduced to titles or names so that
// order can be compared as plain strings. For both kinds a save replaces the row with the same id,
// and deleting an unknown id is no error. Visibility differs: sessions without a profile are
// listed only when no profile is asked for, while saved queries without one appear for every
// profile.
EditorSessionRecord session(std::optional<Uuid> profile, std::string title, std::int64_t ms) {
  return {Uuid::random(), profile, std::move(title), "select 1", dateAt(ms), std::nullopt, std::nullopt};
}

std::vector<std::string> titles(const std::vector<EditorSessionRecord>& sessions) {
  std::vector<std::string> out;
  for (const auto& s : sessions) out.push_back(s.title);
  return out;
}

// None of these sessions sets a position, so the save time alone decides. They are saved with 20
// before 10, which means insertion order would give the wrong list.
TEST(EditorSessions, ListedOldestFirstPerProfileOrWithoutOne) {
  OrvelStore store(":memory:");
  auto a = Uuid::random(), b = Uuid::random();
  store.saveEditorSession(session(a, "second", 20));
  store.saveEditorSession(session(a, "first", 10));
  store.saveEditorSession(session(b, "other", 5));
  store.saveEditorSession(session(std::nullopt, "loose", 1));
  EXPECT_EQ(titles(store.editorSessions(a)), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(titles(store.editorSessions(std::nullopt)), std::vector<std::string>{"loose"});
}

// The order the tabs were shown in wins over the order they were last changed in.
TEST(EditorSessions, ListedByPositionThenOldestSaveFirst) {
  OrvelStore store(":memory:");
  auto a = Uuid::random();
  // For the first three titles time contradicts position: sorting by time would give third,
  // second, first. The two rows at position 3 tie and fall back to the time, 5 before 6.
  const struct {
    const char* title;
    std::int64_t position, savedMS;
  } rows[] = {{"third", 2, 10}, {"first", 0, 30}, {"second", 1, 20}, {"tied older", 3, 5}, {"tied newer", 3, 6}};
  std::vector<Uuid> ids;
  for (const auto& row : rows) {
    auto s = session(a, row.title, row.savedMS);
    s.position = row.position;
    store.saveEditorSession(s);
    ids.push_back(s.id);
  }
  auto listed = store.editorSessions(a);
  EXPECT_EQ(titles(listed), (std::vector<std::string>{"first", "second", "third", "tied older", "tied newer"}));
  EXPECT_EQ(listed[0].position, 0);

  // New places in one write; an id that is not stored is passed over.
  store.saveEditorSessionPositions({{ids[0], 0}, {ids[1], 4}, {Uuid::random(), 1}});
  // "third" moves to 0 and "first" to 4, while "second" stays at 1 and the tied pair at 3.
  EXPECT_EQ(titles(store.editorSessions(a)),
            (std::vector<std::string>{"third", "second", "tied older", "tied newer", "first"}));
  // The unknown id in the batch must not have created a sixth row.
  EXPECT_EQ(store.editorSessions(a).size(), 5u);
}

// The second save must write every field, including the links and the position set only after the
// first one. Comparing the whole list with one record checks the contents and the single row
// together.
TEST(EditorSessions, SavingTwiceKeepsOneRowWithTheSecondRecord) {
  OrvelStore store(":memory:");
  auto a = Uuid::random();
  auto s = session(a, "Query 1", 1);
  store.saveEditorSession(s);
  s.text = "select 2";
  s.updatedAt = dateAt(2);
  s.savedQueryID = Uuid::random();
  s.artifactID = Uuid::random();
  s.position = 7;
  store.saveEditorSession(s);
  EXPECT_EQ(store.editorSessions(a), std::vector<EditorSessionRecord>{s});
}

TEST(EditorSessions, DeletingRemovesTheRowAndAnUnknownIdIsNoError) {
  OrvelStore store(":memory:");
  auto s = session(std::nullopt, "x", 1);
  store.saveEditorSession(s);
  store.deleteEditorSession(Uuid::random());
  EXPECT_EQ(store.editorSessions(std::nullopt).size(), 1u);
  store.deleteEditorSession(s.id);
  EXPECT_TRUE(store.editorSessions(std::nullopt).empty());
}

// The creation time is fixed at 0, so only the update time can separate queries within a folder.
SavedQuery query(std::optional<Uuid> profile, std::string name, std::optional<std::string> folder, std::int64_t updatedMs) {
  return {Uuid::random(), profile, std::move(name), "select 1", std::move(folder), dateAt(0), dateAt(updatedMs)};
}

std::vector<std::string> names(const std::vector<SavedQuery>& queries) {
  std::vector<std::string> out;
  for (const auto& q : queries) out.push_back(q.name);
  return out;
}

TEST(SavedQueries, VisibilityAndOrder) {
  OrvelStore store(":memory:");
  auto a = Uuid::random(), b = Uuid::random();
  store.saveSavedQuery(query(a, "a-reports-old", "reports", 1));
  store.saveSavedQuery(query(a, "a-reports-new", "reports", 9));
  store.saveSavedQuery(query(a, "a-Zeta", "Zeta", 1));
  store.saveSavedQuery(query(a, "a-loose", std::nullopt, 1));
  store.saveSavedQuery(query(std::nullopt, "global-loose", std::nullopt, 5));
  store.saveSavedQuery(query(std::nullopt, "global-admin", "admin", 1));
  store.saveSavedQuery(query(b, "b-only", std::nullopt, 1));
  struct Case {
    std::optional<Uuid> profile;
    std::vector<std::string> expected;
  };
  // A profile sees its own queries and the global ones merged into one order, not grouped by
  // owner: "global-loose" at time 5 comes before "a-loose" at time 1. Without a profile, or with
  // one that owns nothing, only the global ones remain.
  const Case cases[] = {
      // No folder first; then folders bytewise ("Zeta" before "admin"); newest first inside one.
      {a, {"global-loose", "a-loose", "a-Zeta", "global-admin", "a-reports-new", "a-reports-old"}},
      {b, {"global-loose", "b-only", "global-admin"}},
      {std::nullopt, {"global-loose", "global-admin"}},
      {Uuid::random(), {"global-loose", "global-admin"}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(store.savedQueries(c.profile)), c.expected);
}

TEST(SavedQueries, SavingReplacesTheWholeRowCreatedAtIncluded) {
  OrvelStore store(":memory:");
  auto q = query(std::nullopt, "n", std::nullopt, 1);
  store.saveSavedQuery(q);
  q.name = "renamed";
  q.folder = "f";
  // Moves the creation time back by a second; a save that kept the first value on update would
  // fail the comparison below.
  q.createdAt = dateAt(-1000);
  q.updatedAt = dateAt(3);
  store.saveSavedQuery(q);
  EXPECT_EQ(store.savedQueries(std::nullopt), std::vector<SavedQuery>{q});
}

// The session's savedQueryID is a loose reference. Deleting the query neither removes the session
// nor clears the id, so code that follows it must expect to find no query.
TEST(SavedQueries, DeletingLeavesSessionsThatNameIt) {
  OrvelStore store(":memory:");
  auto q = query(std::nullopt, "n", std::nullopt, 1);
  store.saveSavedQuery(q);
  auto s = session(std::nullopt, "tab", 1);
  s.savedQueryID = q.id;
  store.saveEditorSession(s);
  store.deleteSavedQuery(q.id);
  store.deleteSavedQuery(Uuid::random());
  EXPECT_TRUE(store.savedQueries(std::nullopt).empty());
  // Stops the test if the list is empty, because the next line indexes its first element.
  ASSERT_EQ(store.editorSessions(std::nullopt).size(), 1u);
  EXPECT_EQ(store.editorSessions(std::nullopt)[0].savedQueryID, q.id);
}

}  // namespace
}  // namespace orvel
