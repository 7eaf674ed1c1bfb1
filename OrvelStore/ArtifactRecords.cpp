/*
 * Maps artifacts and their versions to store columns and back. The kind crosses as the raw text of
 * its enum case, so loading an artifact can fail on a value the enum does not know. A version
 * refers to its artifact by id alone, and its payload and snapshot pass through as unparsed text.
 */
#include "OrvelStore/ArtifactRecords.h"

#include "OrvelStore/StoreError.h"

namespace orvel {

// The kind is written through rawValue, so changing a case's raw text makes rows saved under the
// old text fail in fromRow.
StoreColumns Artifact::columns() const {
  return {
      {"id", storedValue(id)},
      {"profileID", storedValue(profileID)},
      {"kind", storedValue(rawValue(kind))},
      {"title", storedValue(title)},
      {"objectRef", storedValue(objectRef)},
      {"sourceThreadID", storedValue(sourceThreadID)},
      {"sourceMessageID", storedValue(sourceMessageID)},
      {"createdAt", storedValue(createdAt)},
      {"updatedAt", storedValue(updatedAt)},
  };
}

Artifact Artifact::fromRow(const StoreRow& row) {
  Artifact a;
  a.id = row.get<Uuid>("id");
  a.profileID = row.get<Uuid>("profileID");
  auto kindText = row.get<std::string>("kind");
  auto kind = fromRawValue<Kind>(kindText);
  // Throwing instead of falling back to a default keeps an unknown kind from being loaded as a
  // different one and then saved over the original.
  if (!kind) throw StoreError::decoding("Could not decode column `kind`: unknown artifact kind \"" + kindText + "\"");
  a.kind = *kind;
  a.title = row.get<std::string>("title");
  a.objectRef = row.get<std::optional<std::string>>("objectRef");
  a.sourceThreadID = row.get<std::optional<Uuid>>("sourceThreadID");
  a.sourceMessageID = row.get<std::optional<Uuid>>("sourceMessageID");
  a.createdAt = row.get<StoreDate>("createdAt");
  a.updatedAt = row.get<StoreDate>("updatedAt");
  return a;
}

StoreColumns ArtifactVersion::columns() const {
  return {
      {"id", storedValue(id)},
      {"artifactID", storedValue(artifactID)},
      {"versionNumber", storedValue(versionNumber)},
      {"payload", storedValue(payload)},
      {"resultSnapshotJSON", storedValue(resultSnapshotJSON)},
      {"createdAt", storedValue(createdAt)},
  };
}

ArtifactVersion ArtifactVersion::fromRow(const StoreRow& row) {
  ArtifactVersion v;
  v.id = row.get<Uuid>("id");
  v.artifactID = row.get<Uuid>("artifactID");
  v.versionNumber = row.get<std::int64_t>("versionNumber");
  v.payload = row.get<std::string>("payload");
  // NULL means no snapshot, which stays distinct from a stored empty text.
  v.resultSnapshotJSON = row.get<std::optional<std::string>>("resultSnapshotJSON");
  v.createdAt = row.get<StoreDate>("createdAt");
  return v;
}

}  // namespace orvel
