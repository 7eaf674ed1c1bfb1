// Artifacts and their numbered versions.
#include <chrono>

#include "OrvelStore/OrvelStore.h"

namespace orvel {

// Hands the whole record to saveRecord in one write. The version rows are not touched here: they
// come from appendArtifactVersion alone.
void OrvelStore::saveArtifact(const Artifact& artifact) {
  dbQueue_->write([&](StoreDatabase& db) { saveRecord(db, artifact); });
}

std::optional<Artifact> OrvelStore::artifact(const Uuid& id) {
  return dbQueue_->read([&](StoreDatabase& db) {
    return fetchOneRecord<Artifact>(db, "SELECT * FROM artifact WHERE id = ?", {storedValue(id)});
  });
}

// The artifact updated last comes first. Artifacts with an equal updatedAt come in no fixed order,
// as the query has no second sort key.
std::vector<Artifact> OrvelStore::artifacts(const Uuid& profileID) {
  return dbQueue_->read([&](StoreDatabase& db) {
    return fetchRecords<Artifact>(db, "SELECT * FROM artifact WHERE profileID = ? ORDER BY updatedAt DESC",
                                  {storedValue(profileID)});
  });
}

void OrvelStore::deleteArtifact(const Uuid& id) {
  dbQueue_->write([&](StoreDatabase& db) {
    // The versions are deleted by their own statement, so their removal does not hang on a cascade
    // in the schema. Both deletes share one write: versions without their artifact, or the
    // reverse, are not left between two separate writes.
    db.execute("DELETE FROM artifact_version WHERE artifactID = ?", {storedValue(id)});
    deleteByKey(db, Artifact::tableName, "id", storedValue(id));
  });
}

ArtifactVersion OrvelStore::appendArtifactVersion(const Uuid& artifactID, const std::string& payload,
                                                  const std::optional<std::string>& resultSnapshotJSON) {
  return dbQueue_->write([&](StoreDatabase& db) {
    // Reading the highest number and inserting in one write transaction keeps two appends
    // through this queue from taking the same number.
    auto highest = db.query("SELECT MAX(versionNumber) FROM artifact_version WHERE artifactID = ?",
                            {storedValue(artifactID)});
    // MAX over no rows still answers one row, holding NULL. So at(0).at(0) exists for an artifact
    // without versions, and the optional comes out empty instead of failing to decode.
    auto greatest = decodeStored<std::optional<std::int64_t>>(highest.at(0).at(0), "versionNumber");
    ArtifactVersion version;
    version.id = Uuid::random();
    version.artifactID = artifactID;
    // Numbers count up per artifact from 1: no versions gives 1, and versions 1, 2 and 5 give 6,
    // so gaps are not filled.
    version.versionNumber = greatest ? *greatest + 1 : 1;
    version.payload = payload;
    version.resultSnapshotJSON = resultSnapshotJSON;
    // The stored form keeps milliseconds: the returned version equals the stored one.
    version.createdAt = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    saveRecord(db, version);
    return version;
  });
}

std::vector<ArtifactVersion> OrvelStore::artifactVersions(const Uuid& artifactID) {
  return dbQueue_->read([&](StoreDatabase& db) {
    return fetchRecords<ArtifactVersion>(
        db, "SELECT * FROM artifact_version WHERE artifactID = ? ORDER BY versionNumber ASC", {storedValue(artifactID)});
  });
}

// Newest means the highest versionNumber, not the latest createdAt, so a system clock that was set
// back does not change the answer.
std::optional<ArtifactVersion> OrvelStore::latestArtifactVersion(const Uuid& artifactID) {
  return dbQueue_->read([&](StoreDatabase& db) {
    return fetchOneRecord<ArtifactVersion>(
        db, "SELECT * FROM artifact_version WHERE artifactID = ? ORDER BY versionNumber DESC LIMIT 1",
        {storedValue(artifactID)});
  });
}

// Both columns are needed, since each artifact starts its own numbering at 1 and version 2 may
// exist for many of them.
std::optional<ArtifactVersion> OrvelStore::artifactVersion(const Uuid& artifactID, std::int64_t versionNumber) {
  return dbQueue_->read([&](StoreDatabase& db) {
    return fetchOneRecord<ArtifactVersion>(db, "SELECT * FROM artifact_version WHERE artifactID = ? AND versionNumber = ?",
                                           {storedValue(artifactID), storedValue(versionNumber)});
  });
}

}  // namespace orvel
