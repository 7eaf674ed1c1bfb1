// The durable record of what the assistant writes into tabs and runs, and the three tools
// that read it back. Recording never fails a tool: store errors leave the result without
// its artifact keys. Reads answer only artifacts of the executor's own profile.
#include <algorithm>

#include "OrvelAI/AIText.h"
#include "OrvelPlatform/RawEnum.h"
#include "OrvelAI/QueryToolExecutor.h"
#include "OrvelAI/ToolJSON.h"

namespace orvel {

using json = nlohmann::json;

namespace {

// The artifact kind of a tab that is recorded, by its id's prefix; none for the others.
std::optional<Artifact::Kind> recordableKind(const std::string& tabID) {
  if (tabID.starts_with("editor:")) return Artifact::Kind::editorTab;
  if (tabID.starts_with("mongoShell:")) return Artifact::Kind::mongoShell;
  if (tabID.starts_with("qdrantQuery:")) return Artifact::Kind::qdrantQuery;
  // With no kind, tabResultPayload and recordRunTabStatementsArtifact record nothing, while
  // recordRunSQLArtifact turns to the ad-hoc artifact.
  return std::nullopt;
}

// Builds the record in memory only; it exists in the store once the caller has passed it to
// saveArtifact. One clock reading serves both times, so they start out equal.
Artifact newArtifact(const Uuid& profileID, Artifact::Kind kind, std::string title) {
  Artifact artifact;
  artifact.id = Uuid::random();
  artifact.profileID = profileID;
  artifact.kind = kind;
  artifact.title = std::move(title);
  artifact.createdAt = artifact.updatedAt = std::chrono::system_clock::now();
  return artifact;
}

// Picks the numbered version, or the latest when the number is absent or not an integer: "3" asks
// for version 3, "abc" gets the latest. A store error looks the same to callers as a version that
// does not exist.
std::optional<ArtifactVersion> resolveVersion(OrvelStore& store, const Uuid& artifactID,
                                              const std::optional<std::string>& versionNumber) {
  try {
    if (versionNumber)
      if (auto number = tooljson::strictInteger(*versionNumber)) return store.artifactVersion(artifactID, *number);
    return store.latestArtifactVersion(artifactID);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// Cuts a stored snapshot into the units that readArtifactChunk serves. An object whose
// "statements" is an array of objects gives one chunk per entry, so two entries give two chunks
// and an empty array gives none. Any other object, such as the result of a single run, is one
// chunk. A missing snapshot, text that does not parse and JSON that is not an object give none.
std::vector<json> QueryToolExecutor::resultChunks(const std::optional<std::string>& snapshotJSON) {
  if (!snapshotJSON) return {};
  auto parsed = json::parse(*snapshotJSON, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return {};
  if (auto statements = parsed.find("statements"); statements != parsed.end() && statements->is_array() &&
                                                    std::all_of(statements->begin(), statements->end(),
                                                                [](const json& entry) { return entry.is_object(); }))
    return std::vector<json>(statements->begin(), statements->end());
  return {parsed};
}

// Appends a version to the tab's artifact, first creating and linking one when the resolver knows
// none. kind matters only for that new artifact; it arrives as an int and is cast back here. The
// result is empty without a store or profile, or when the store throws.
std::optional<QueryToolExecutor::Recorded> QueryToolExecutor::recordIntoTab(const ActiveTabSnapshot& tab, int kind,
                                                                            const std::string& payload,
                                                                            const std::optional<std::string>& snapshot) {
  if (!setup_.store || !setup_.profileID) return std::nullopt;
  std::optional<Uuid> artifactID = setup_.resolveArtifactID ? setup_.resolveArtifactID(tab.tabID) : std::nullopt;
  if (!artifactID) {
    auto artifact = newArtifact(*setup_.profileID, static_cast<Artifact::Kind>(kind), tab.tabTitle);
    try {
      // Saved before it is linked, so a failed save never leaves the tab pointing at an artifact
      // the store does not have.
      setup_.store->saveArtifact(artifact);
    } catch (const std::exception&) {
      return std::nullopt;
    }
    if (setup_.linkArtifact) setup_.linkArtifact(tab.tabID, artifact.id);
    artifactID = artifact.id;
  }
  try {
    auto version = setup_.store->appendArtifactVersion(*artifactID, payload, snapshot);
    return Recorded{*artifactID, version.versionNumber};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Adds the active tab's identity to base, then records the tab's text as a new version. Without an
// active tab base comes back unchanged; a tab of a kind that is not recorded gets its id and title
// but no artifact keys.
json QueryToolExecutor::tabResultPayload(json base) {
  auto tab = setup_.readActiveTab ? setup_.readActiveTab() : std::nullopt;
  if (!tab) return base;
  base["tab_id"] = tab->tabID;
  base["tab_title"] = tab->tabTitle;
  if (tab->pane) base["pane"] = *tab->pane;
  auto kind = recordableKind(tab->tabID);
  if (!kind) return base;
  // The payload is the text readActiveTab returned above, so a tool that changes the tab must do
  // so before calling this. No run is involved, hence no snapshot.
  if (auto recorded = recordIntoTab(*tab, static_cast<int>(*kind), tab->text, std::nullopt)) {
    base["artifact_id"] = recorded->artifactID.uppercaseString();
    base["artifact_version"] = recorded->versionNumber;
  }
  return base;
}

// Runs without a recordable tab share one artifact per executor. Its id is kept in
// adHocArtifactID_, and each recorded run becomes a further version of it.
std::optional<QueryToolExecutor::Recorded> QueryToolExecutor::recordAdHocArtifactVersion(
    const std::string& sql, const std::string& snapshotJSON) {
  if (!setup_.store || !setup_.profileID) return std::nullopt;
  std::optional<Uuid> artifactID;
  {
    // The lock covers only the copy of the id, so the store is not called while it is held.
    std::lock_guard lock(mutex_);
    artifactID = adHocArtifactID_;
  }
  if (!artifactID) {
    auto artifact = newArtifact(*setup_.profileID, Artifact::Kind::editorTab, "Ad-hoc run");
    try {
      setup_.store->saveArtifact(artifact);
    } catch (const std::exception&) {
      return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    // Two first runs can both arrive here with an artifact of their own. The first sets the shared
    // id and the second adopts it, so both versions go to the same artifact.
    if (!adHocArtifactID_) adHocArtifactID_ = artifact.id;
    artifactID = adHocArtifactID_;
  }
  try {
    auto version = setup_.store->appendArtifactVersion(*artifactID, sql, snapshotJSON);
    return Recorded{*artifactID, version.versionNumber};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void QueryToolExecutor::recordRunSQLArtifact(const std::string& sql, json& payload) {
  // Taken before the artifact keys are added below, so the stored snapshot holds the run's result
  // without the id and version of its own record.
  const std::string snapshot = tooljson::compact(payload);
  auto tab = setup_.readActiveTab ? setup_.readActiveTab() : std::nullopt;
  auto kind = tab ? recordableKind(tab->tabID) : std::nullopt;
  // Either way the payload is the SQL that ran, not the tab's text, which may differ from it.
  auto recorded = kind ? recordIntoTab(*tab, static_cast<int>(*kind), sql, snapshot)
                       : recordAdHocArtifactVersion(sql, snapshot);
  if (recorded) {
    payload["artifact_id"] = recorded->artifactID.uppercaseString();
    payload["artifact_version"] = recorded->versionNumber;
  }
}

void QueryToolExecutor::recordRunTabStatementsArtifact(const std::vector<std::string>& statements,
                                                       const std::vector<json>& results, json& payload) {
  auto tab = setup_.readActiveTab ? setup_.readActiveTab() : std::nullopt;
  auto kind = tab ? recordableKind(tab->tabID) : std::nullopt;
  // There is no ad-hoc fallback here: without a recordable tab the payload stays as it was.
  if (!kind) return;
  std::string joined;
  for (std::size_t i = 0; i < statements.size(); ++i) joined += (i ? "\n" : "") + statements[i];
  // The results are wrapped under "statements", the key resultChunks splits on. Three results that
  // are objects can then be read one by one with chunk_index 0 to 2.
  if (auto recorded =
          recordIntoTab(*tab, static_cast<int>(*kind), joined, tooljson::compact(json{{"statements", results}}))) {
    payload["artifact_id"] = recorded->artifactID.uppercaseString();
    payload["artifact_version"] = recorded->versionNumber;
  }
}

// The store must be set; both callers test it first. A missing artifact, one of another profile
// and a store error all give the same empty answer, so the callers' message does not reveal that a
// foreign id exists. An executor without a profile owns nothing.
std::optional<Artifact> QueryToolExecutor::ownedArtifact(const Uuid& id) {
  try {
    auto artifact = setup_.store->artifact(id);
    // Another profile's artifact is not this connection's to read.
    if (!artifact || !setup_.profileID || artifact->profileID != *setup_.profileID) return std::nullopt;
    return artifact;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

ToolOutcome QueryToolExecutor::getArtifact(const std::optional<std::string>& artifactID,
                                           const std::optional<std::string>& versionNumber, bool overviewOnly) {
  const std::string tool = overviewOnly ? "get_artifact_overview" : "get_artifact";
  auto id = artifactID ? Uuid::parse(*artifactID) : std::nullopt;
  if (!id) return ToolOutcome::failed(tool + " requires a valid 'artifact_id'");
  if (!setup_.store) return ToolOutcome::failed("Artifact storage unavailable");
  auto artifact = ownedArtifact(*id);
  if (!artifact) return ToolOutcome::failed("No artifact found for id " + *artifactID);
  json result = {{"artifact_id", artifact->id.uppercaseString()},
                 {"kind", std::string(rawValue(artifact->kind))},
                 {"title", artifact->title}};
  if (!overviewOnly && artifact->objectRef) result["object_ref"] = *artifact->objectRef;
  // An artifact without a version to show still succeeds; the answer then has its id, kind and
  // title but no version keys.
  if (auto version = resolveVersion(*setup_.store, *id, versionNumber)) {
    result["version_number"] = version->versionNumber;
    if (overviewOnly) {
      // The overview gives sizes in place of contents. chunk_count comes from the same split that
      // readArtifactChunk uses, so it is the upper bound for chunk_index.
      result["payload_length"] = aitext::characterCount(version->payload);
      result["chunk_count"] = resultChunks(version->resultSnapshotJSON).size();
    } else {
      result["payload"] = version->payload;
      if (version->resultSnapshotJSON) {
        auto parsed = json::parse(*version->resultSnapshotJSON, nullptr, false);
        // A snapshot that is not valid JSON is handed out as plain text rather than dropped.
        result["result"] = parsed.is_discarded() ? json(*version->resultSnapshotJSON) : parsed;
      }
    }
  }
  return ToolOutcome::ok(tooljson::compact(result));
}

ToolOutcome QueryToolExecutor::readArtifactChunk(const std::optional<std::string>& artifactID,
                                                 const std::optional<std::string>& versionNumber,
                                                 const std::optional<std::string>& chunkIndex) {
  auto id = artifactID ? Uuid::parse(*artifactID) : std::nullopt;
  if (!id) return ToolOutcome::failed("read_artifact_chunk requires a valid 'artifact_id'");
  auto index = chunkIndex ? tooljson::strictInteger(*chunkIndex) : std::nullopt;
  // Refusing negative values here also keeps the unsigned conversion below from turning -1 into a
  // huge index.
  if (!index || *index < 0) return ToolOutcome::failed("read_artifact_chunk requires a valid non-negative 'chunk_index'");
  if (!setup_.store) return ToolOutcome::failed("Artifact storage unavailable");
  // Ownership is tested first because resolveVersion looks only at the artifact id and would also
  // answer for another profile.
  auto version = ownedArtifact(*id) ? resolveVersion(*setup_.store, *id, versionNumber) : std::nullopt;
  if (!version) return ToolOutcome::failed("No artifact version found for id " + *artifactID);
  // The split is made anew on each read. Without a version number each read takes the latest
  // version, so one appended between two reads can change the chunks; passing the number keeps a
  // series of reads on the same result.
  auto chunks = resultChunks(version->resultSnapshotJSON);
  if (chunks.empty()) return ToolOutcome::failed("Artifact version has no result to read");
  // Indexes start at zero: with three chunks, 2 is the last one and 3 is refused.
  if (static_cast<std::uint64_t>(*index) >= chunks.size())
    return ToolOutcome::failed("chunk_index " + std::to_string(*index) + " out of range — total_chunks is " +
                               std::to_string(chunks.size()));
  return ToolOutcome::ok(tooljson::compact(
      json{{"chunk_index", *index}, {"total_chunks", chunks.size()}, {"chunk", chunks[static_cast<std::size_t>(*index)]}}));
}

}  // namespace orvel
