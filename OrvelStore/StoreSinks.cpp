/*
 * Builds store records from executed statements and from schema object lists, then passes them to
 * the shared store. The conversions are static and never touch the store; the overriding methods
 * add the store call and a catch-all around both steps. For an object list the payload is
 * serialised first, so a list that cannot be serialised is neither hashed nor stored. The digest
 * is what the store compares with the profile's newest snapshot, so its text form decides what
 * counts as a change.
 */
#include "OrvelStore/StoreSinks.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "OrvelPlatform/Crypto.h"
#include "OrvelPlatform/RawEnum.h"
#include "OrvelPlatform/Unicode.h"
#include "OrvelStore/OrvelStore.h"

namespace orvel {

namespace {

std::string_view statusText(ExecutedStatement::Status status) {
  switch (status) {
    case ExecutedStatement::Status::success: return "success";
    case ExecutedStatement::Status::failed: return "failed";
    case ExecutedStatement::Status::cancelled: return "cancelled";
  }
  // Reached only by a value outside the three enumerators, which is then filed as a failure.
  return "failed";
}

std::string sha256Hex(const std::string& text) { return crypto::hexLower(crypto::sha256(text)); }

}  // namespace

QueryHistoryEntry StoreHistorySink::makeEntry(const ExecutedStatement& statement) {
  QueryHistoryEntry entry;
  entry.id = Uuid::random();
  entry.profileID = statement.profileID;
  entry.sql = statement.sql;
  entry.startedAt = statement.startedAt;
  // Truncated toward zero: 999.9 ms is 999.
  entry.durationMS = std::chrono::duration_cast<std::chrono::milliseconds>(statement.duration).count();
  entry.status = std::string(statusText(statement.status));
  // Without a reported count the entry keeps its default, so "no count" is not written as a number
  // here.
  if (statement.rowCount) entry.rowCount = *statement.rowCount;
  entry.errorMessage = statement.errorMessage;
  entry.typedSQL = statement.typedSQL;
  return entry;
}

void StoreHistorySink::record(const ExecutedStatement& statement) {
  try {
    store->record(makeEntry(statement));
  } catch (...) {
    // A lost history row must not disturb the statement that produced it.
  }
}

std::string StoreSnapshotSink::digest(const std::vector<SchemaObject>& objects) {
  struct Line {
    std::string text;
    std::string key;  // canonical form, for ordering
  };
  std::vector<Line> lines;
  lines.reserve(objects.size());
  for (const auto& o : objects) {
    // An absent database and an empty one give the same line, with nothing between the two bars.
    std::string text = std::string(rawValue(o.kind)) + "|" + o.database.value_or("") + "|" + o.name;
    // The normalised form only decides the order. The hash takes the original text, so two
    // spellings of one name sort alike but give different digests.
    auto key = unicode::nfc(text);
    lines.push_back({std::move(text), std::move(key)});
  }
  // UTF-8 byte order is Unicode scalar order.
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.key < b.key; });
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Line feeds stand between lines only, with none at the end; an empty list hashes the empty
    // string.
    if (i) joined += '\n';
    joined += lines[i].text;
  }
  return sha256Hex(joined);
}

std::optional<SchemaSnapshotRecord> StoreSnapshotSink::makeSnapshot(const std::optional<Uuid>& profileID,
                                                                    const std::vector<SchemaObject>& objects) {
  std::string payload;
  try {
    // nlohmann::json keeps object members in sorted key order.
    auto array = nlohmann::json::array();
    for (const auto& o : objects)
      array.push_back({{"kind", std::string(rawValue(o.kind))}, {"name", o.name}, {"database", o.database.value_or("")}});
    payload = array.dump();  // compact; throws on text that is not valid UTF-8
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  SchemaSnapshotRecord record;
  record.id = Uuid::random();
  record.profileID = profileID;
  record.takenAt = std::chrono::system_clock::now();
  record.digest = digest(objects);
  record.payload = std::move(payload);
  return record;
}

void StoreSnapshotSink::recordSnapshot(const std::optional<Uuid>& profileID, const std::vector<SchemaObject>& objects) {
  try {
    if (auto snapshot = makeSnapshot(profileID, objects)) store->recordSnapshotIfChanged(*snapshot);
  } catch (...) {
    // A missing snapshot is retried with the next fresh list.
  }
}

}  // namespace orvel
