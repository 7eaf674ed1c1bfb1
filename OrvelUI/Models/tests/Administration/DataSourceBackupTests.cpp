// Document, search and vector backups round-trip through the real drivers against their
// protocol fixtures; the staging and file-name rules against a double of the contract.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "OrvelDriverMongo/MongoDriver.h"
#include "OrvelDriverMongo/tests/MongoFixture.h"
#include "OrvelDriverQdrant/QdrantDriver.h"
#include "OrvelDriverQdrant/tests/QdrantFixture.h"
#include "OrvelPlatform/AppPaths.h"
#include "OrvelPlatform/Uuid.h"
#include "OrvelUI/Models/Administration/DataSourceBackupService.h"
#include "OrvelUI/Models/tests/Administration/DataSourceBackupFixture.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using JSON = nlohmann::ordered_json;

TEST_F(DataSourceBackup, MongoDocumentsKeepIdsDatesBinariesAndDoubles) {
  test::MongoFixtureServer server;
  MongoDriver driver;
  auto s = session(driver, server.config("app"));
  using D = OrvelDocument;
  // Holds the kinds that plain JSON cannot tell apart or cannot hold: an object id beside strings,
  // a date, raw bytes, and a whole double beside an integer. The date is 1,700,000,000.123 seconds
  // after the epoch, so its 123 milliseconds must survive too. The bytes include a zero and 0xff,
  // which is not valid UTF-8, so the blob cannot pass through as text.
  auto original = D::object({
      {"_id", D::objectID("65f1a2b3c4d5e6f708091a2b")},
      {"at", D::date(Instant(std::chrono::microseconds(1'700'000'000'123'000)))},
      {"blob", D::binary({0x00, 0xff, 0x7f})},
      {"ratio", D::fromDouble(2.0)},
      {"count", D::fromInt(42)},
      {"name", D::string("n\u00e9e")},
  });
  s.connection->write(DataSourceChangeSet::Insert{"people", original});

  auto folder = dir / "people-backup";
  EXPECT_EQ(DataSourceBackupService::backup(s, std::nullopt, folder, "2026-12-19T00:00:00Z"), 1);
  EXPECT_EQ(manifest(folder)["formatVersion"], 2);

  // Dropped first, so that the document read back can only come from the backup.
  s.connection->write(DataSourceChangeSet::DropCollection{"people"});
  auto result = DataSourceBackupService::restore(s, folder);
  EXPECT_EQ(result.documents, 1);
  EXPECT_EQ(result.refused, 0);
  auto back = readAll(s, DataSourceQuery::MongoFind{"people", D::object({}), std::nullopt, std::nullopt});
  ASSERT_EQ(back.size(), 1u);
  // Compares kinds as well as values: ratio must return as the double 2.0, not as the integer 2.
  EXPECT_EQ(back[0], original);
}

TEST_F(DataSourceBackup, MongoIndexesAreBuiltAgainWithTheirOptions) {
  test::MongoFixtureServer server;
  MongoDriver driver;
  auto s = session(driver, server.config("app"));
  using D = OrvelDocument;
  s.connection->write(DataSourceChangeSet::Insert{"people", D::object({{"_id", D::fromInt(1)}, {"email", D::string("a@x")}})});
  s.connection->write(DataSourceChangeSet::CreateIndex{
      "people", D::object({{"email", D::fromInt(1)}}), D::object({{"name", D::string("email_unique")}, {"unique", D::fromBool(true)}})});
  // The order of the keys is part of a compound index, here seen downwards and then email upwards.
  // The filter carries a date, so the options need the same exact value encoding as the documents.
  s.connection->write(DataSourceChangeSet::CreateIndex{
      "people", D::object({{"seen", D::fromInt(-1)}, {"email", D::fromInt(1)}}),
      D::object({{"name", D::string("recent")},
                 {"partialFilterExpression",
                  D::object({{"seen", D::object({{"$gt", D::date(Instant(std::chrono::microseconds(1'700'000'000'000'000)))}})}})},
                 {"expireAfterSeconds", D::fromInt(3600)}})});
  const auto before = readAll(s, DataSourceQuery::MongoListIndexes{"people"});
  // The two created above and the one on _id that comes with the collection.
  ASSERT_EQ(before.size(), 3u);

  auto folder = dir / "people-backup";
  DataSourceBackupService::backup(s, std::nullopt, folder, "2026-12-28T00:00:00Z");
  EXPECT_EQ(manifest(folder)["collections"][0]["indexes"].size(), 2u);  // not the one on _id

  s.connection->write(DataSourceChangeSet::DropCollection{"people"});
  auto result = DataSourceBackupService::restore(s, folder);
  EXPECT_EQ(result.documents, 1);
  // Only the two saved indexes are counted; the one on _id comes back with the collection itself.
  EXPECT_EQ(result.indexes, 2);
  EXPECT_EQ(result.refused, 0) << result.firstRefusal.value_or("");
  // The lists are compared whole, so names, key order, options and the order of the indexes must
  // all agree.
  EXPECT_EQ(readAll(s, DataSourceQuery::MongoListIndexes{"people"}), before);
}

// A collection comes back with the options it was created with (its validator among
// them), and a view as a view over its source, not as a collection of the documents it
// showed.
TEST_F(DataSourceBackup, MongoCollectionOptionsAndViewsComeBackAsTheyWere) {
  test::MongoFixtureServer server;
  MongoDriver driver;
  auto s = session(driver, server.config("app"));
  using D = OrvelDocument;
  const auto validator = D::object({{"$jsonSchema", D::object({{"required", D::array({D::string("email")})}})}});
  // The date inside the view's pipeline must come back as a date, because a string in its place
  // would change what the view matches.
  const auto since = D::object({{"at", D::object({{"$gte", D::date(Instant(std::chrono::microseconds(1'700'000'000'000'000)))}})}});
  s.connection->createCollection({std::nullopt, "people"},
                                 D::object({{"options", D::object({{"validator", validator}, {"validationLevel", D::string("strict")}})}}));
  // The viewOn option makes this a view: it stores nothing itself and shows what its pipeline
  // selects from people.
  s.connection->createCollection(
      {std::nullopt, "recent"},
      D::object({{"options", D::object({{"viewOn", D::string("people")}, {"pipeline", D::array({D::object({{"$match", since}})})}})}}));
  s.connection->write(DataSourceChangeSet::Insert{"people", D::object({{"_id", D::fromInt(1)}, {"email", D::string("a@x")}})});
  // Settings are taken while both still exist, to be compared with those of the restored ones.
  const auto people = s.connection->collectionSettings({std::nullopt, "people"});
  const auto recent = s.connection->collectionSettings({std::nullopt, "recent"});
  ASSERT_TRUE(people && recent);

  auto folder = dir / "app-backup";
  DataSourceBackupService::backup(s, std::nullopt, folder, "2026-12-28T00:00:00Z");
  // Both go, as a view left standing would make its later comparison prove nothing.
  for (const char* name : {"people", "recent"}) s.connection->write(DataSourceChangeSet::DropCollection{name});
  auto result = DataSourceBackupService::restore(s, folder);
  EXPECT_EQ(result.documents, 1);
  EXPECT_EQ(result.refused, 0) << result.firstRefusal.value_or("");
  EXPECT_EQ(s.connection->collectionSettings({std::nullopt, "people"}), people);
  EXPECT_EQ(s.connection->collectionSettings({std::nullopt, "recent"}), recent);
  EXPECT_EQ(fs::file_size(folder / "recent.ndjson"), 0u);
}

TEST_F(DataSourceBackup, AnOlderBundleWithPlainJSONStillRestores) {
  test::MongoFixtureServer server;
  MongoDriver driver;
  auto s = session(driver, server.config("app"));
  auto folder = dir / "old";
  fs::create_directories(folder);
  // This manifest has no formatVersion, and its entry names no file, so the reader has to find
  // old.ndjson from the collection's name.
  std::ofstream(folder / "manifest.json")
      << R"({"collections":[{"name":"old"}],"createdAt":"2024-01-01T00:00:00Z","driver":"MongoDB","kind":"document"})";
  std::ofstream(folder / "old.ndjson") << "{\"_id\":\"a\",\"n\":2.0}\n\nnot json\n{\"_id\":\"b\",\"n\":2.5}\n";
  auto result = DataSourceBackupService::restore(s, folder);
  EXPECT_EQ(result.collections, 1);
  EXPECT_EQ(result.documents, 2);
  // The blank line is passed over; the line that holds no record is told, not lost quietly.
  EXPECT_EQ(result.refused, 1);
  EXPECT_EQ(result.firstRefusal, "line 3 of old.ndjson holds no JSON record");
  auto back = readAll(s, DataSourceQuery::MongoFind{"old", OrvelDocument::object({}), std::nullopt, std::nullopt});
  ASSERT_EQ(back.size(), 2u);
  // Plain JSON does not say which kind a number had, so 2.0 is read as the integer 2 while 2.5
  // stays a double. The current format keeps a whole double, as the first Mongo test shows.
  EXPECT_EQ(*back[0]["n"], OrvelDocument::fromInt(2));
  EXPECT_EQ(*back[1]["n"], OrvelDocument::fromDouble(2.5));
}

TEST_F(DataSourceBackup, VectorCollectionsKeepTheirDistanceAndVectors) {
  QdrantDriver driver;
  auto folder = dir / "embeddings";
  {
    // The source ends with this block, so the restore works from the folder alone.
    testing::QdrantFixture source(JSON{
        {"collections",
         {{"items",
           {{"vectors", {{"size", 3}, {"distance", "Dot"}}},
            {"points", JSON::array({{{"id", 1}, {"vector", {0.5, 1.0, 0.0}}, {"payload", {{"tag", "x"}}}}})}}}}}});
    auto s = session(driver, source.config());
    DataSourceBackupService::backup(s, std::nullopt, folder, "now");
  }
  // Qdrant needs the size and the distance to create a collection, before any point can go in, so
  // the manifest has to carry both.
  auto entry = manifest(folder)["collections"][0];
  EXPECT_EQ(entry["distance"], "Dot");
  EXPECT_EQ(entry["vectorSize"], 3);

  testing::QdrantFixture target;
  auto s = session(driver, target.config());
  EXPECT_EQ(DataSourceBackupService::restore(s, folder).documents, 1);
  // Asks the target itself, which shows that the distance reached the new collection and not just
  // the manifest.
  auto schema = s.connection->introspector()->inferredSchema(CollectionRef{std::nullopt, "items"}, 1);
  EXPECT_EQ(schema["_vector.distance"], "Dot");
  auto points = readAll(s, DataSourceQuery::QdrantScroll{"items", std::nullopt, std::nullopt});
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ((*points[0]["payload"])["tag"]->stringValue(), "x");
}

// Several vectors a point, each with its own size and distance: the names, settings and
// values all come back.
TEST_F(DataSourceBackup, NamedVectorsKeepTheirNamesSizesDistancesAndValues) {
  QdrantDriver driver;
  auto folder = dir / "multi";
  // The text vector is declared before image on purpose for the checks below, which expect the
  // names in alphabetical order.
  const JSON vectors = {{"text", {{"size", 3}, {"distance", "Dot"}}}, {"image", {{"size", 2}, {"distance", "Euclid"}}}};
  // The two points differ in the kind of id, a number and a UUID, and the second has only the
  // image vector. The values are sums of powers of two, so they survive the step to float exactly
  // and can be compared with plain equality.
  const JSON points = JSON::array(
      {{{"id", 1}, {"vector", {{"text", {0.5, -0.25, 1.0}}, {"image", {0.125, 2.0}}}}, {"payload", {{"tag", "x"}}}},
       {{"id", "5f8e7a1c-0d2b-4c3e-9f10-aa11bb22cc33"}, {"vector", {{"image", {3.0, -1.5}}}}, {"payload", {{"tag", "y"}}}}});
  {
    testing::QdrantFixture source(JSON{{"collections", {{"multi", {{"vectors", vectors}, {"points", points}}}}}});
    auto s = session(driver, source.config());
    DataSourceBackupService::backup(s, std::nullopt, folder, "now");
  }
  auto entry = DataSourceBackupService::readManifest(folder).collections.at(0);
  // Each entry is name, size and distance, and image comes before text although the source
  // declared them the other way round.
  EXPECT_EQ(entry.namedVectors, (std::vector<DataSourceBackupService::NamedVector>{{"image", 2, "Euclid"},
                                                                                   {"text", 3, "Dot"}}));

  testing::QdrantFixture target;
  auto s = session(driver, target.config());
  auto result = DataSourceBackupService::restore(s, folder);
  EXPECT_EQ(result.documents, 2);
  EXPECT_EQ(result.refused, 0) << result.firstRefusal.value_or("");
  // A single request must create the collection with both vectors together.
  auto created = target.requests("PUT", "multi");
  ASSERT_EQ(created.size(), 1u);
  // JSON is ordered_json here, whose equality looks at the order of the keys, so the literal lists
  // image first and size before distance.
  EXPECT_EQ(created[0]["body"]["vectors"], JSON::parse(R"({"image": {"size": 2, "distance": "Euclid"},
                                                           "text": {"size": 3, "distance": "Dot"}})"));
  auto restored = readAll(s, DataSourceQuery::QdrantScroll{"multi", std::nullopt, std::nullopt});
  ASSERT_EQ(restored.size(), 2u);
  using D = OrvelDocument;
  EXPECT_EQ(*restored[0]["id"], D::fromInt(1));
  const auto& named = *restored[0]["vector"];  // the order of the names is the service's
  // A named set of vectors is an object. The kind is asserted first because objectValue and the
  // lookups by name below depend on it.
  ASSERT_EQ(named.kind(), D::Kind::object);
  EXPECT_EQ(named.objectValue().size(), 2u);
  EXPECT_EQ(*named["text"], D::vector({0.5f, -0.25f, 1.0f}));
  EXPECT_EQ(*named["image"], D::vector({0.125f, 2.0f}));
  EXPECT_EQ((*restored[0]["payload"])["tag"]->stringValue(), "x");
  EXPECT_EQ(*restored[1]["id"], D::string("5f8e7a1c-0d2b-4c3e-9f10-aa11bb22cc33"));
  // The whole value is compared, so a text vector filled in for this point, even an empty one,
  // would fail the test.
  EXPECT_EQ(*restored[1]["vector"], D::object({{"image", D::vector({3.0f, -1.5f})}}));
}

// ---- Staging and file names, against a double of the driver contract ------------------

class ScriptedStore : public DataSourceConnection {
 public:
  std::vector<CollectionRef> listCollections() override { return collections; }
  // Throws for the chosen name whether or not the collection is listed, so the caller must tell
  // the two cases apart. A creation that succeeds adds nothing to the list.
  void createCollection(const CollectionRef& collection, const OrvelDocument&) override {
    if (collection.name == uncreatable) throw DataSourceError::queryFailed("unknown analyzer [folded]");
  }
  Stream<DataSourceEvent> query(DataSourceQuery query) override {
    // The index listing is answered before the failing name is looked at, so a broken collection
    // still lists its indexes and fails only when its documents are read. The single index is the
    // one on _id.
    if (std::holds_alternative<DataSourceQuery::MongoListIndexes>(query.query()))
      return Stream<DataSourceEvent>::make([](const auto& out) {
        out.yield(DataSourceEvent::items({OrvelDocument::object(
            {{"key", OrvelDocument::object({{"_id", OrvelDocument::fromInt(1)}})}, {"name", OrvelDocument::string("_id_")}})}));
        out.finish();
      });
    // Takes a query of any other kind to be a find; std::get throws if it is something else.
    auto find = std::get<DataSourceQuery::MongoFind>(query.query());
    bool broken = find.collection == failing;
    // Both values are captured by copy, since the stream may run after this call has returned.
    // Whether it fails is settled when the query is made, not when it is read.
    return Stream<DataSourceEvent>::make([find, broken](const auto& out) {
      if (broken) return out.fail(DataSourceError::queryFailed("the server went away"));
      // The document names the collection it was read from, which lets a test see whether it was
      // restored into the right one.
      out.yield(DataSourceEvent::items({OrvelDocument::object({{"from", OrvelDocument::string(find.collection)}})}));
      out.finish();
    });
  }
  DataSourceWriteResult write(const DataSourceChangeSet& change) override {
    // Handles inserts alone; std::get throws for any other change.
    const auto& insert = std::get<DataSourceChangeSet::Insert>(change.change());
    // Thrown before the insert is recorded, so the inserted list holds accepted documents only.
    if (insert.collection == refusing) throw DataSourceError::queryFailed("duplicate key");
    // Pairs the collection written to with the one the document came from; after a correct restore
    // the two are equal.
    inserted.emplace_back(insert.collection, (*insert.document["from"]).stringValue());
    return {};
  }
  void cancelCurrentQuery() override {}
  std::shared_ptr<DataSourceIntrospector> introspector() override { return nullptr; }
  bool ping() override { return true; }
  void close() override {}

  // A store holding one document in each of the collections named.
  static std::shared_ptr<ScriptedStore> holding(const std::vector<std::string>& names) {
    auto store = std::make_shared<ScriptedStore>();
    for (const auto& name : names) store->collections.push_back({std::nullopt, name});
    return store;
  }

  std::vector<CollectionRef> collections;
  std::string failing;
  std::string refusing;
  std::string uncreatable;
  std::vector<std::pair<std::string, std::string>> inserted;
};

// Fills in only the connection and leaves the kind and the names at their defaults. The store
// stays shared with the test, which can switch a fault on between a backup and its restore.
DataSourceSession sessionOver(const std::shared_ptr<ScriptedStore>& store) {
  DataSourceSession s;
  s.connection = store;
  return s;
}

TEST_F(DataSourceBackup, NamesThatShareAFileNameGetFilesOfTheirOwn) {
  // With the slash turned into an underscore both names become a_b, so without a further
  // distinction the second file would overwrite the first.
  auto store = ScriptedStore::holding({"a/b", "a_b"});
  auto s = sessionOver(store);
  auto folder = dir / "both";
  DataSourceBackupService::backup(s, std::nullopt, folder, "now");
  auto entries = manifest(folder)["collections"];
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_NE(entries[0]["file"], entries[1]["file"]);
  DataSourceBackupService::restore(s, folder);
  // Different file names are not enough: each file must also be read back into its own collection.
  // Swapped files would give the pair "a/b" and "a_b" here.
  EXPECT_EQ(store->inserted, (std::vector<std::pair<std::string, std::string>>{{"a/b", "a/b"}, {"a_b", "a_b"}}));
}

// A collection the store will not create as the backup describes it is told; one that is
// there already refuses to be created again, and that is no failure.
// A backup is the user's alone: its folder 0700, its files 0600, whatever the umask.
TEST_F(DataSourceBackup, TheFolderAndItsFilesArePrivate) {
  auto store = ScriptedStore::holding({"notes", "more"});
  auto s = sessionOver(store);
  const auto folder = dir / "private";
  // Under this umask a plain creation would give 0755 and 0644, so the modes checked below have to
  // be set on purpose. The umask belongs to the whole process, so the old value is put back right
  // after the backup.
  const mode_t before = ::umask(0022);
  DataSourceBackupService::backup(s, std::nullopt, folder, "now");
  ::umask(before);
  const auto mode = [](const std::filesystem::path& path) { return std::filesystem::status(path).permissions(); };
  // An exact comparison, so any bit for the group or for others fails it.
  EXPECT_EQ(mode(folder), std::filesystem::perms::owner_all);
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    EXPECT_EQ(mode(entry.path()), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << entry.path();
    ++files;
  }
  EXPECT_EQ(files, 3u);  // the manifest and one file per collection
}

TEST_F(DataSourceBackup, ACollectionThatCannotBeCreatedAsItWasIsCountedAsRefused) {
  auto store = ScriptedStore::holding({"notes"});
  auto s = sessionOver(store);
  auto folder = dir / "notes";
  DataSourceBackupService::backup(s, std::nullopt, folder, "now");
  // Set after the backup. From here on the store refuses to create this collection, whether it is
  // listed or not.
  store->uncreatable = "notes";

  // The collection is still listed, so the refused creation only means that it is there already
  // and is not counted.
  auto there = DataSourceBackupService::restore(s, folder);
  EXPECT_EQ(there.refused, 0) << there.firstRefusal.value_or("");

  // With an empty list the same refusal means that the collection is missing and could not be
  // made, which does count.
  store->collections.clear();
  auto gone = DataSourceBackupService::restore(s, folder);
  // The restore carries on after the failed creation, and the store accepts the document, so one
  // document and one refusal are reported together.
  EXPECT_EQ(gone.documents, 1);
  EXPECT_EQ(gone.refused, 1);
  // The message names the collection first and then gives the store's own error text, so the user
  // learns both what was lost and why.
  EXPECT_EQ(gone.firstRefusal, "collection \"notes\" could not be created as it was: Query failed: unknown analyzer [folded]");
}

TEST_F(DataSourceBackup, RefusedInsertsAreCountedApartWithTheStoresText) {
  auto store = ScriptedStore::holding({"kept", "taken"});
  auto s = sessionOver(store);
  auto folder = dir / "counts";
  DataSourceBackupService::backup(s, std::nullopt, folder, "now");
  // Set after the backup, so both files hold their document and only the insert into taken fails.
  store->refusing = "taken";
  auto result = DataSourceBackupService::restore(s, folder);
  EXPECT_EQ(result.collections, 2);
  EXPECT_EQ(result.documents, 1);
  EXPECT_EQ(result.refused, 1);
  EXPECT_EQ(result.firstRefusal, "Query failed: duplicate key");
  using C = DataSourceBackupService::CollectionRestore;
  // Each entry is name, documents and refused. The first collection gives 1 and 0, the second 0
  // and 1, which add up to the totals of one document and one refusal above.
  EXPECT_EQ(result.perCollection, (std::vector<C>{{"kept", 1, 0}, {"taken", 0, 1}}));
}

TEST_F(DataSourceBackup, AFailedBackupLeavesTheEarlierOneWhole) {
  auto store = ScriptedStore::holding({"one", "two"});
  auto s = sessionOver(store);
  auto folder = dir / "nightly";
  // The time given is stored as plain text, so "first" and "second" mark which run wrote the
  // manifest.
  DataSourceBackupService::backup(s, std::nullopt, folder, "first");
  // The first collection still reads well, so the second run breaks off after it has begun its
  // work and not at the start.
  store->failing = "two";
  EXPECT_THROW(DataSourceBackupService::backup(s, std::nullopt, folder, "second"), DataSourceError);
  // The earlier manifest is still in place, so the new run must not write into the final folder
  // before it is complete.
  EXPECT_EQ(manifest(folder)["createdAt"], "first");
  int entries = 0;
  // Counts what lies beside the backup, dot names included; only the folder nightly may be there.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 1) << "the staging folder of the failed run was left behind";
}

TEST_F(DataSourceBackup, AFinalRenameThatFailsPutsTheEarlierBackupBack) {
  auto folder = dir / "nightly";
  auto staging = dir / ".nightly.partial";
  // Sets up the state just before the swap: an earlier backup under the final name and a finished
  // new one in staging. The text of each manifest tells them apart.
  for (const auto& [path, text] : {std::pair{folder, "old"}, std::pair{staging, "new"}}) {
    fs::create_directories(path);
    std::ofstream(path / "manifest.json") << text;
  }
  auto read = [](const fs::path& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // The second rename (the new backup into its place) fails.
  int renames = 0;
  // Stands in for the rename that putInPlace uses and counts its calls. The other calls go through
  // to the disk, so the folders really move.
  auto failingSecond = [&](const fs::path& from, const fs::path& to, std::error_code& ec) {
    if (++renames == 2) {
      // Reports the error through ec, as fs::rename does in this form, and leaves the disk
      // untouched.
      ec = std::make_error_code(std::errc::permission_denied);
      return;
    }
    fs::rename(from, to, ec);
  };
  try {
    DataSourceBackupService::putInPlace(staging, folder, failingSecond);
    // Reached only if putInPlace returns normally. It records a failure without throwing, so the
    // handler below does not swallow it.
    ADD_FAILURE() << "no failure reported";
  } catch (const std::exception& error) {
    EXPECT_NE(std::string(error.what()).find("Cannot put the backup in place"), std::string::npos) << error.what();
  }
  // The first call moves the earlier backup aside, the second is the refused one, and the third
  // brings the earlier backup back to its name.
  EXPECT_EQ(renames, 3);
  EXPECT_EQ(read(folder / "manifest.json"), "old");

  // Without a failure the new one takes the name and nothing else is left beside it.
  DataSourceBackupService::putInPlace(staging, folder);
  EXPECT_EQ(read(folder / "manifest.json"), "new");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
  // Both the staging folder and the earlier backup that was set aside must be gone after a
  // success.
  EXPECT_EQ(entries, 1);
}

TEST_F(DataSourceBackup, AManifestNamingAFileOutsideTheBackupIsRefused) {
  auto folder = dir / "evil";
  fs::create_directories(folder);
  // The file entry climbs two levels above the backup folder.
  std::ofstream(folder / "manifest.json")
      << R"({"collections":[{"name":"x","file":"../../secret"}],"createdAt":"","driver":"","kind":"document"})";
  // The refusal comes while the manifest is being read, so no such path is handed on to a caller.
  EXPECT_THROW(DataSourceBackupService::readManifest(folder), DataSourceError);
}

TEST_F(DataSourceBackup, AManifestIndexWithoutAKeyIsRefused) {
  auto folder = dir / "broken";
  fs::create_directories(folder);
  // The index has a name but no key, and without the key nobody could say which fields to build it
  // on.
  std::ofstream(folder / "manifest.json") << R"({"collections":[{"name":"x","indexes":[{"name":"a_1"}]}],)"
                                             R"("createdAt":"","driver":"","formatVersion":2,"kind":"document"})";
  try {
    DataSourceBackupService::readManifest(folder);
    // Reached only when the manifest is accepted, which is the failure this test looks for.
    ADD_FAILURE() << "read";
  } catch (const DataSourceError& e) {
    // One message covers a missing key and a missing name. The text is checked as well, since a
    // DataSourceError raised for some other reason would also end up here.
    EXPECT_EQ(e.message(), "An index of the backup's manifest.json has no key or name");
  }
}

}  // namespace
}  // namespace orvel
