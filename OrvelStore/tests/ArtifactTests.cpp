// Artifacts and their numbered versions.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "OrvelStore/OrvelStore.h"
#include "TestSupport.h"

namespace orvel {
namespace {

using test::dateAt;

// Covers artifacts and the versions appended under them, with a new in-memory store for each test.
// Artifact rows are saved whole and read back singly or per profile. Versions are added through
// appendArtifactVersion, which picks the next number itself and returns the stored record. The two
// are loosely tied: appending needs no artifact and leaves its update time alone, but deleting an
// artifact takes its versions along, and a delete that fails removes neither.
Artifact artifactOf(const Uuid& profile, std::int64_t updatedMs, Artifact::Kind kind = Artifact::Kind::editorTab) {
  Artifact a;
  a.id = Uuid::random();
  a.profileID = profile;
  a.kind = kind;
  a.title = "report";
  a.createdAt = dateAt(0);
  a.updatedAt = dateAt(updatedMs);
  return a;
}

std::vector<std::int64_t> numbers(const std::vector<ArtifactVersion>& versions) {
  std::vector<std::int64_t> out;
  for (const auto& v : versions) out.push_back(v.versionNumber);
  return out;
}

TEST(Artifacts, KindsRoundTripAndAnUnknownKindFailsToDecode) {
  OrvelStore store(":memory:");
  auto profile = Uuid::random();
  // Loops over allCases, so a kind added to that list is covered without a change here.
  for (auto kind : allCases<Artifact::Kind>()) {
    auto a = artifactOf(profile, 0, kind);
    a.objectRef = ".table.orders";
    a.sourceThreadID = Uuid::random();
    a.sourceMessageID = Uuid::random();
    store.saveArtifact(a);
    EXPECT_EQ(store.artifact(a.id), a) << rawValue(kind);
  }
  EXPECT_EQ(fromRawValue<Artifact::Kind>("EditorTab"), std::nullopt);
  auto bad = artifactOf(profile, 5);
  store.saveArtifact(bad);
  // The unknown kind has to be written by raw SQL, because the enum offers no value for it.
  test::executeRaw(store, "UPDATE artifact SET kind = 'notebook' WHERE id = ?", {storedValue(bad.id)});
  EXPECT_THROW(store.artifact(bad.id), StoreError);
  // One row that cannot be decoded fails the whole listing; it is not skipped in favour of the
  // profile's valid artifacts.
  EXPECT_THROW(store.artifacts(profile), StoreError);
}

TEST(Artifacts, ListsAreByProfileNewestUpdateFirstAndSavingReplaces) {
  OrvelStore store(":memory:");
  auto profile = Uuid::random(), other = Uuid::random();
  auto older = artifactOf(profile, 1), newer = artifactOf(profile, 2);
  store.saveArtifact(older);
  store.saveArtifact(newer);
  store.saveArtifact(artifactOf(other, 3));
  EXPECT_EQ(store.artifacts(profile), (std::vector<Artifact>{newer, older}));
  EXPECT_TRUE(store.artifacts(Uuid::random()).empty());
  // The update time goes from 1 to 9 and passes the other artifact's 2, so the saved row moves to
  // the front. The list still has two entries, which shows the save replaced the row.
  older.title = "renamed";
  older.updatedAt = dateAt(9);
  store.saveArtifact(older);
  EXPECT_EQ(store.artifacts(profile), (std::vector<Artifact>{older, newer}));
  EXPECT_EQ(store.artifact(Uuid::random()), std::nullopt);
}

TEST(Artifacts, VersionsAreNumberedFromOneAndLeaveTheArtifactAlone) {
  OrvelStore store(":memory:");
  auto a = artifactOf(Uuid::random(), 7);
  store.saveArtifact(a);
  EXPECT_EQ(store.latestArtifactVersion(a.id), std::nullopt);
  auto first = store.appendArtifactVersion(a.id, "select 1", std::nullopt);
  // An empty payload is a valid version and takes number 2; it reads back as an empty string.
  store.appendArtifactVersion(a.id, "", R"({"columns":["a"],"rows":[["1"]]})");
  // The long payload must come back at full length when version 3 is compared with the record
  // returned here.
  auto third = store.appendArtifactVersion(a.id, std::string(100'000, 'x'), "{}");
  EXPECT_EQ(first.versionNumber, 1);
  EXPECT_EQ(numbers(store.artifactVersions(a.id)), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(store.appendArtifactVersion(a.id, "select 4", std::nullopt).versionNumber, 4);
  EXPECT_EQ(store.artifactVersions(a.id).front(), first);
  EXPECT_EQ(store.artifactVersion(a.id, 3), third);
  EXPECT_EQ(store.artifactVersion(a.id, 2)->payload, "");
  EXPECT_EQ(store.artifactVersion(a.id, 1)->resultSnapshotJSON, std::nullopt);
  EXPECT_EQ(store.artifactVersion(a.id, 9), std::nullopt);
  EXPECT_EQ(store.latestArtifactVersion(a.id)->versionNumber, 4);
  // Still the time of the original save, after four appends.
  EXPECT_EQ(store.artifact(a.id)->updatedAt, dateAt(7));
  // No artifact row is needed.
  EXPECT_EQ(store.appendArtifactVersion(Uuid::random(), "x", std::nullopt).versionNumber, 1);
}

// Four threads append ten versions each under one id. Finding the next number and inserting the
// row must act as one step, or two writers could pick the same number. The exact list 1 to 40
// rules out both repeats and gaps.
TEST(Artifacts, ConcurrentAppendsThroughOneStoreGetDistinctNumbers) {
  OrvelStore store(":memory:");
  auto id = Uuid::random();
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([&] {
      for (int i = 0; i < 10; ++i) store.appendArtifactVersion(id, "v", std::nullopt);
    });
  for (auto& t : writers) t.join();
  auto got = numbers(store.artifactVersions(id));
  std::vector<std::int64_t> expected;
  for (int n = 1; n <= 40; ++n) expected.push_back(n);
  EXPECT_EQ(got, expected);
}

TEST(Artifacts, DeletingRemovesEveryVersionAndNumberingStartsAgain) {
  OrvelStore store(":memory:");
  // Both artifacts share a profile, so only the artifact id can tell which versions have to go.
  auto a = artifactOf(Uuid::random(), 0), b = artifactOf(a.profileID, 0);
  store.saveArtifact(a);
  store.saveArtifact(b);
  for (int i = 0; i < 3; ++i) store.appendArtifactVersion(a.id, "x", std::nullopt);
  store.appendArtifactVersion(b.id, "y", std::nullopt);
  store.deleteArtifact(a.id);
  EXPECT_EQ(store.artifact(a.id), std::nullopt);
  EXPECT_TRUE(store.artifactVersions(a.id).empty());
  EXPECT_EQ(store.artifactVersions(b.id).size(), 1u);
  // No counter outlives the rows: with versions 1 to 3 deleted, the same id starts at 1 again.
  EXPECT_EQ(store.appendArtifactVersion(a.id, "again", std::nullopt).versionNumber, 1);
  EXPECT_NO_THROW(store.deleteArtifact(Uuid::random()));
}

// Versions and artifact go in one transaction: when the trigger refuses the artifact row, the
// version must still be there too.
TEST(Artifacts, AFailedDeleteKeepsBothTables) {
  OrvelStore store(":memory:");
  auto a = artifactOf(Uuid::random(), 0);
  store.saveArtifact(a);
  store.appendArtifactVersion(a.id, "x", std::nullopt);
  test::executeRaw(store,
                   "CREATE TRIGGER refuse BEFORE DELETE ON artifact BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_THROW(store.deleteArtifact(a.id), StoreError);
  EXPECT_EQ(store.artifactVersions(a.id).size(), 1u);
  EXPECT_TRUE(store.artifact(a.id));
}

}  // namespace
}  // namespace orvel
